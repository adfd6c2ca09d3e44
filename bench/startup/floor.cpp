// The start-up floor: only what showing the profile list cannot do without.
// It opens the profiles key, lists its subkeys, fills a drop-down list of the
// main window's place (storage reserved, redraw off) and shows a window of
// the main window's class and size. It carries the tool's manifest, so the
// same control library is loaded.

#include <windows.h>

#include <string>

#include "bench/startup/BenchWindow.h"

namespace {

constexpr char kProfilesKey[] =
    "Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles";

void FillList(HWND list) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kProfilesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD count = 0, longest = 0;
  ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  ::SendMessageA(list, CB_INITSTORAGE, count, static_cast<LPARAM>(count * (longest + 1)));
  ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  std::string name(longest + 1, '\0');
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    if (::RegEnumKeyExA(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  ::RegCloseKey(key);
}

// The tool's list: 8, 40 inside the group box at 16, 16.
bool AddList(HINSTANCE instance, HWND window) {
  const HWND list = ::CreateWindowExA(0, "COMBOBOX", "",
                                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                      24, 56, 281, 200, window, nullptr, instance, nullptr);
  if (list == nullptr) return false;
  FillList(list);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  return bench::RunBenchWindow(instance, "Floor", show, AddList);
}
