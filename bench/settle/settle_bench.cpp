// Times a start of quillane.exe that settles a cut-off rename of a big
// profile (values of 1 KiB in 200 subkeys), from CreateProcess to its first
// visible window or box, against a plain start of the same installation, a
// start that shows a box and settles nothing (what the settling adds is the
// difference), and the rename's own copy of the key, run in this process. The cuts:
// early in the copy (1% of the key copied), after the whole copy (the folder
// not moved yet), and during the deletion of the old key (half of it gone,
// the folder moved). Prints figures and the goals; passes always.
//
// usage: settle_bench QUILLANE_EXE [ROUNDS]

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "store/Installation.h"
#include "store/rename/RecordKey.h"
#include "win/RegKey.h"
#include "win/UniqueHandle.h"

namespace {

constexpr int kSubkeys = 200;
constexpr wchar_t kGameDir[] = L"C:\\QuillaneSettleBench";
constexpr wchar_t kProfileDir[] = L"C:\\QuillaneSettleBench\\Profiles\\";
constexpr wchar_t kOld[] = L"_B_i_g";
constexpr wchar_t kNew[] = L"_B_i_g_g_e_r";

[[noreturn]] void Fail(const char* what, LONG code) {
  std::fprintf(stderr, "%s failed (%ld)\n", what, static_cast<long>(code));
  std::exit(1);
}

std::wstring ProfileKey(const wchar_t* name) {
  return std::wstring(store::ProfilesKey) + L"\\" + name;
}

// The values of subkeys [first, last) of the profile, `values` in all,
// written below `key`.
void Fill(const std::wstring& key, int values, int first, int last) {
  std::vector<BYTE> data(1024);
  for (int s = first; s < last; ++s) {
    const std::wstring sub = key + L"\\Land" + std::to_wstring(1000 + s);
    win::UniqueHKey handle;
    LONG rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, handle.put(), nullptr);
    if (rc != ERROR_SUCCESS) Fail("RegCreateKeyExW", rc);
    for (int v = s; v < values; v += kSubkeys) {
      for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<BYTE>(v + static_cast<int>(b));
      const std::wstring name = L"Map" + std::to_wstring(v);
      rc = ::RegSetValueExW(handle.get(), name.c_str(), 0, REG_BINARY, data.data(),
                            static_cast<DWORD>(data.size()));
      if (rc != ERROR_SUCCESS) Fail("RegSetValueExW", rc);
    }
  }
}

void Folder(const std::wstring& name) {
  const std::wstring folder = std::wstring(kProfileDir) + name;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const win::UniqueFile file(::CreateFileW((folder + L"\\helpstats.dat").c_str(), GENERIC_WRITE, 0,
                                           nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) Fail("CreateFileW", static_cast<LONG>(::GetLastError()));
}

std::wstring RecordFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(path) + L"\\Quillane" : std::wstring();
}

// A fresh installation: the game's key, its folder, nothing of the tool's.
void Reset() {
  ::SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Quillane");
  ::SHDeleteKeyW(HKEY_CURRENT_USER, store::ProfilesKey);
  win::UniqueHKey game;
  LONG rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, store::GameKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, game.put(), nullptr);
  if (rc != ERROR_SUCCESS) Fail("RegCreateKeyExW", rc);
  rc = ::RegSetValueExW(game.get(), L"GameDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(kGameDir),
                        sizeof kGameDir);
  if (rc != ERROR_SUCCESS) Fail("RegSetValueExW", rc);
  std::error_code ignored;
  std::filesystem::remove_all(kProfileDir, ignored);
  if (const std::wstring records = RecordFolder(); !records.empty()) {
    std::filesystem::remove_all(records, ignored);
  }
  ::CreateDirectoryW(kGameDir, nullptr);
  ::CreateDirectoryW(kProfileDir, nullptr);
}

enum class Cut { None, Boxed, EarlyInCopy, WholeCopy, InDeletion };

const char* Name(Cut cut) {
  switch (cut) {
    case Cut::None: return "plain start";
    case Cut::Boxed: return "a start with a box";
    case Cut::EarlyInCopy: return "early in the copy";
    case Cut::WholeCopy: return "after the whole copy";
    case Cut::InDeletion: return "during the deletion";
  }
  return "?";
}

// The installation with the rename of the profile cut off at `cut`.
void Lay(Cut cut, int values) {
  Reset();
  const std::wstring old = ProfileKey(kOld), neu = ProfileKey(kNew);
  switch (cut) {
    case Cut::None: Fill(old, values, 0, kSubkeys); Folder(kOld); return;
    case Cut::Boxed:
      // A record of another installation: said at once, nothing to settle.
      Fill(old, values, 0, kSubkeys);
      Folder(kOld);
      break;
    case Cut::EarlyInCopy:
      Fill(old, values, 0, kSubkeys);
      Fill(neu, values, 0, kSubkeys / 100);
      Folder(kOld);
      break;
    case Cut::WholeCopy:
      Fill(old, values, 0, kSubkeys);
      Fill(neu, values, 0, kSubkeys);
      Folder(kOld);
      break;
    case Cut::InDeletion:
      Fill(old, values, kSubkeys / 2, kSubkeys);  // the first half is gone
      Fill(neu, values, 0, kSubkeys);
      Folder(kNew);
      break;
  }
  const store::RenameRecord record{cut == Cut::Boxed ? L"C:\\Elsewhere\\Profiles\\" : kProfileDir,
                                   kOld, kNew, L"", store::RenameStep::First};
  const LONG rc = store::RecordKey(win::RegKey::Root(HKEY_CURRENT_USER)).Write(record);
  if (rc != ERROR_SUCCESS) Fail("RecordKey::Write", rc);
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// A visible top-level window of the process: its main window, or a box it
// shows before that (the settling's).
struct Search {
  DWORD process;
  bool found;
};

BOOL CALLBACK FindShown(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search.process && ::IsWindowVisible(window)) search.found = true;
  return !search.found;
}

bool Shows(DWORD process) {
  Search search{process, false};
  ::EnumWindows(&FindShown, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Seconds from CreateProcess until the tool shows a window or a box.
double TimeStart(const std::wstring& exe) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  LARGE_INTEGER start{}, now{};
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    Fail("CreateProcessW", static_cast<LONG>(::GetLastError()));
  }
  const win::UniqueHandleKernel process(info.hProcess);
  const win::UniqueHandleKernel thread(info.hThread);
  double elapsed = -1;
  for (;;) {
    const bool shown = Shows(info.dwProcessId);
    ::QueryPerformanceCounter(&now);
    if (shown) {
      elapsed = Seconds(start, now);
      break;
    }
    if (Seconds(start, now) > 120) break;
    if (::WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0) break;
  }
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 30000);
  if (elapsed < 0) Fail("the tool's start", 0);
  return elapsed;
}

// Seconds `step` takes on the profiles key of the installation laid out
// with the cut `cut`.
template <typename Step>
double TimeOn(Cut cut, int values, const char* what, Step&& step) {
  Lay(cut, values);
  win::RegKey profiles;
  LONG rc = win::RegKey::Root(HKEY_CURRENT_USER).OpenPath(store::ProfilesKey, KEY_ALL_ACCESS,
                                                          profiles);
  if (rc != ERROR_SUCCESS) Fail("OpenPath", rc);
  LARGE_INTEGER start{}, end{};
  ::QueryPerformanceCounter(&start);
  rc = step(profiles);
  ::QueryPerformanceCounter(&end);
  if (rc != ERROR_SUCCESS) Fail(what, rc);
  return Seconds(start, end);
}

// The rename's own copy of the whole key.
double TimeCopy(int values) {
  return TimeOn(Cut::None, values, "CopyTree",
                [](const win::RegKey& profiles) { return profiles.CopyTree(kOld, kNew); });
}

// The deletion of what a copy cut off early leaves, as a settling does it.
double TimeDeleteEarlyCopy(int values) {
  return TimeOn(Cut::EarlyInCopy, values, "DeleteTree", [](const win::RegKey& profiles) {
    const LONG rc = profiles.DeleteTree(kNew);
    return rc == ERROR_SUCCESS ? profiles.Flush() : rc;
  });
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: settle_bench QUILLANE_EXE [ROUNDS]\n", stderr);
    return 2;
  }
  const std::wstring exe(argv[1], argv[1] + std::strlen(argv[1]));
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const Cut cuts[] = {Cut::None, Cut::Boxed, Cut::EarlyInCopy, Cut::WholeCopy, Cut::InDeletion};
  std::printf("medians of %d rounds; a start is timed from CreateProcess to its first window "
              "or box\n",
              rounds);
  for (const int values : {2000, 20000}) {
    std::vector<std::vector<double>> starts(std::size(cuts));
    std::vector<double> copies, deletions;
    Lay(Cut::None, values);
    static_cast<void>(TimeStart(exe));  // untimed: caches and the server warm
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t c = 0; c < std::size(cuts); ++c) {
        Lay(cuts[c], values);
        starts[c].push_back(TimeStart(exe));
      }
      copies.push_back(TimeCopy(values));
      deletions.push_back(TimeDeleteEarlyCopy(values));
    }
    const double plain = Median(starts[0]);
    const double boxed = Median(starts[1]);
    const double copy = Median(copies);
    const double deletion = Median(deletions);
    std::printf("%d values of 1 KiB in %d subkeys: plain start %.0f ms, a start with a box %.0f ms, "
                "the rename's copy %.0f ms, deleting an early copy %.0f ms\n",
                values, kSubkeys, plain * 1e3, boxed * 1e3, copy * 1e3, deletion * 1e3);
    for (std::size_t c = 2; c < std::size(cuts); ++c) {
      const double settling = Median(starts[c]);
      // What the settling adds to a start that shows its box is its own cost.
      const double own = settling - boxed;
      std::printf("  settling start, cut %-21s %6.0f ms: the settling %5.0f ms, %.2f of the copy "
                  "(goal <= 2)",
                  Name(cuts[c]), settling * 1e3, own * 1e3, own / copy);
      if (cuts[c] == Cut::EarlyInCopy) {
        std::printf("; the start less the deletion %.2f of a plain start, %.2f of one with "
                    "its box (goal <= 1.5)",
                    (settling - deletion) / plain, (settling - deletion) / boxed);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  Reset();
  return 0;
}
