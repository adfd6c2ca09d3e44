// Times a whole rename, store::RenameProfile (its checks and folder walk, the
// record, the key copy, the flushes, the folder move and the old key's
// removal), against the system's own tree calls (RegCopyTreeA +
// RegDeleteTreeA) and one MoveFileA on the same profile: a key of 1,000
// values and 100 subkeys of a few values each, a folder of a few files. Rounds alternate between the two so that
// both see the same state of the registry. Prints figures; passes always.
//
// The tree calls exist from Vista on; they are looked up at run time so that
// the exe itself imports nothing XP lacks.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/rename/ProfileRename.h"
#include "win/RegKey.h"

namespace {

using CopyTreeA = LONG(WINAPI*)(HKEY, LPCSTR, HKEY);
using DeleteTreeA = LONG(WINAPI*)(HKEY, LPCSTR);

// Everything the benchmark writes to the registry lies below this key, so one tree delete clears
// it. The last parts of the next two paths must match the names given to RenameProfile and the two
// folder names in main.
const char kBase[] = "Software\\QuillaneBench";
const char kOld[] = "Software\\QuillaneBench\\Profiles\\_o_l_d";
const char kNew[] = "Software\\QuillaneBench\\Profiles\\_n_e_w";
constexpr int kValues = 1000;
constexpr int kSubkeys = 100;
constexpr int kSubkeyValues = 5;
constexpr int kRounds = 7;

// Missing parent keys are made on the way, and a key that is already there is simply opened. The
// caller closes the handle. A failure ends the process with code 2, so callers need no check.
HKEY Create(const std::string& path) {
  HKEY key = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(2);
  }
  return key;
}

// The size counts bytes, and for the string types it must include the terminating NUL.
void SetValue(HKEY key, const std::string& name, DWORD type, const void* data, std::size_t size) {
  ::RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                   static_cast<DWORD>(size));
}

// A mix of the kinds of values a game writes: paths, numbers, blobs.
void FillValues(HKEY key, int count, const std::string& prefix) {
  // The index picks the type, so a subkey's five values are two strings (0 and 4), a number, a
  // blob and a multi-string.
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    switch (i % 4) {
      case 0: {
        const std::string text = "C:\\Games\\BW\\Profiles\\value " + std::to_string(i);
        SetValue(key, name, REG_SZ, text.c_str(), text.size() + 1);
        break;
      }
      case 1: {
        const DWORD number = static_cast<DWORD>(i) * 7U;
        SetValue(key, name, REG_DWORD, &number, sizeof number);
        break;
      }
      case 2: {
        // Only indexes 2, 6, 10 and so on get here, so blobs run from 18 bytes (i = 2) to 78 (i =
        // 62), then start over.
        std::vector<BYTE> blob(static_cast<std::size_t>(16 + i % 64));
        for (std::size_t b = 0; b < blob.size(); ++b) blob[b] = static_cast<BYTE>(b * 31U);
        SetValue(key, name, REG_BINARY, blob.data(), blob.size());
        break;
      }
      default: {
        // The literal's own NUL follows the written one and ends the list: 6 + 7 + 1 = 14 bytes.
        const char multi[] = "first\0second\0";
        SetValue(key, name, REG_MULTI_SZ, multi, sizeof multi);
        break;
      }
    }
  }
}

// Creating the old key also makes the base and Profiles keys above it. With the subkeys it holds
// 1,000 + 100 * 5 = 1,500 values.
void BuildProfile() {
  const HKEY root = Create(kOld);
  FillValues(root, kValues, "value");
  for (int s = 0; s < kSubkeys; ++s) {
    const HKEY sub = Create(std::string(kOld) + "\\sub" + std::to_string(s));
    FillValues(sub, kSubkeyValues, "v");
    ::RegCloseKey(sub);
  }
  ::RegCloseKey(root);
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// Any failure to open counts as absent, not only a missing key.
bool Exists(const char* path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// A profile folder as the game leaves it, where no earlier round's is left.
bool BuildFolder(const std::string& dir, const std::string& folder, const std::string& moved) {
  // Either name may be left over, depending on how far the last turn came. RemoveDirectoryA takes
  // only empty folders, so files go first, then Saves, then the profile folder. Errors for what
  // isn't there are ignored.
  for (const std::string& old : {folder, moved}) {
    for (const char* file : {"\\helpstats.dat", "\\Saves\\game1.sav", "\\creature.chl"}) {
      ::DeleteFileA((old + file).c_str());
    }
    ::RemoveDirectoryA((old + "\\Saves").c_str());
    ::RemoveDirectoryA(old.c_str());
  }
  ::CreateDirectoryA(dir.c_str(), nullptr);
  // This fails if the old folder could not be cleared, so a turn never starts on leftovers. The
  // parent may already exist, which is why its result is not looked at.
  if (!::CreateDirectoryA(folder.c_str(), nullptr)) return false;
  ::CreateDirectoryA((folder + "\\Saves").c_str(), nullptr);
  for (const char* file : {"\\helpstats.dat", "\\Saves\\game1.sav", "\\creature.chl"}) {
    const HANDLE made = ::CreateFileA((folder + file).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ::WriteFile(made, file, 8, &written, nullptr);
    ::CloseHandle(made);
  }
  return true;
}

// Takes a copy, so the caller's order stays. The list must not be empty; seven rounds give index
// 3, the true middle.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const HMODULE advapi = ::GetModuleHandleA("advapi32.dll");
  const auto copyTree = reinterpret_cast<CopyTreeA>(
      reinterpret_cast<void*>(::GetProcAddress(advapi, "RegCopyTreeA")));
  const auto deleteTree = reinterpret_cast<DeleteTreeA>(
      reinterpret_cast<void*>(::GetProcAddress(advapi, "RegDeleteTreeA")));
  if (copyTree == nullptr || deleteTree == nullptr) {
    std::printf("RegCopyTreeA/RegDeleteTreeA not available (Windows before Vista)\n");
    return 1;
  }

  std::printf("profile key: %d values, %d subkeys of %d values; %d rounds each\n", kValues,
              kSubkeys, kSubkeyValues, kRounds);
  std::vector<double> ours;
  std::vector<double> system;
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  // The closing backslash is needed, because folder names are appended directly.
  const std::string profileDir = std::string(temp) + "quillane-bench\\";
  const std::string oldFolder = profileDir + "_o_l_d";
  const std::string newFolder = profileDir + "_n_e_w";
  for (int round = 0; round < kRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      // Both turns start from a freshly built key and folder, and all of this happens before the
      // clock starts. On a first run there is nothing to delete, and that result is ignored.
      deleteTree(HKEY_CURRENT_USER, kBase);
      BuildProfile();
      if (!BuildFolder(profileDir, oldFolder, newFolder)) {
        std::printf("round %d: cannot make the profile folder\n", round);
        return 1;
      }
      const win::RegKey root = win::RegKey::Root(HKEY_CURRENT_USER);
      win::RegKey profiles;
      if (root.OpenPath(L"Software\\QuillaneBench\\Profiles", KEY_READ | KEY_WRITE, profiles) !=
          ERROR_SUCCESS) {
        std::printf("round %d: cannot open the profiles key\n", round);
        return 1;
      }
      LARGE_INTEGER start;
      LARGE_INTEGER end;
      ::QueryPerformanceCounter(&start);
      if (which == 0) {
        // The record objects are made within the call's arguments, so their construction is timed
        // too.
        const store::RenameOutcome outcome =
            store::RenameProfile(
            {profiles, profileDir, store::RecordKey(root), {}, store::RecordFiles()}, L"_o_l_d",
            "_n_e_w");
        // Only a complete rename counts; one that leaves the old key behind ends the benchmark as
        // well.
        if (outcome.result != store::RenameResult::Renamed) {
          std::printf("round %d: the rename failed (%d, error %u)\n", round,
                      static_cast<int>(outcome.result), outcome.error);
          return 1;
        }
      } else {
        // RegCopyTreeA copies into a key that is already open, so making the target is part of the
        // timed work.
        const HKEY target = Create(kNew);
        copyTree(HKEY_CURRENT_USER, kOld, target);
        ::RegCloseKey(target);
        ::MoveFileA(oldFolder.c_str(), newFolder.c_str());
        deleteTree(HKEY_CURRENT_USER, kOld);
      }
      ::QueryPerformanceCounter(&end);
      // The tree calls' results are not looked at, so this check is what catches a failed copy,
      // move or deletion. It runs after the second clock reading and costs neither side time.
      if (Exists(kOld) || !Exists(kNew) ||
          ::GetFileAttributesA(newFolder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("round %d: the %s move did not move the key\n", round,
                    which == 0 ? "RenameProfile" : "tree-call");
        return 1;
      }
      (which == 0 ? ours : system).push_back(Seconds(start, end));
    }
    std::printf("round %d: RenameProfile %.1f ms, tree calls + MoveFileA %.1f ms\n", round,
                ours.back() * 1e3, system.back() * 1e3);
  }
  // A run that returned early leaves its keys behind; the first delete of the next run removes
  // them.
  deleteTree(HKEY_CURRENT_USER, kBase);

  const double oursMedian = Median(ours);
  const double systemMedian = Median(system);
  // A ratio above 1 means RenameProfile is slower: 30 ms against 20 ms prints 1.50. The goal is
  // only printed and does not affect the exit code.
  std::printf(
      "median: RenameProfile %.1f ms, RegCopyTreeA+RegDeleteTreeA+MoveFileA %.1f ms, ratio %.2f "
      "(goal <= 1.5)\n",
      oursMedian * 1e3, systemMedian * 1e3, oursMedian / systemMedian);
  return 0;
}
