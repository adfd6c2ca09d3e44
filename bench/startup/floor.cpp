// The start-up floor: only what showing the profile list cannot do without.
// It opens the profiles key, lists its subkeys, fills a drop-down list of the
// main window's place (storage reserved, redraw off) and shows a window of
// the main window's class and size. It carries the tool's manifest, so the
// same control library is loaded.

#include <windows.h>

#include <string>

namespace {

constexpr char kProfilesKey[] =
    "Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles";

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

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

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "TForm1";
  if (::RegisterClassA(&windowClass) == 0) return 1;
  const HWND window = ::CreateWindowExA(0, "TForm1", "Floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 341, 196, nullptr, nullptr, instance,
                                        nullptr);
  if (window == nullptr) return 1;
  // The tool's list: 8, 40 inside the group box at 16, 16.
  const HWND list = ::CreateWindowExA(0, "COMBOBOX", "",
                                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                      24, 56, 281, 200, window, nullptr, instance, nullptr);
  if (list == nullptr) return 1;
  FillList(list);
  ::ShowWindow(window, show);
  ::UpdateWindow(window);
  MSG message;
  while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  return 0;
}
