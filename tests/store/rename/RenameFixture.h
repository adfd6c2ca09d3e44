#pragma once
// The shared fixture of the rename's tests, against the real registry and
// file system of a throwaway Wine prefix: HKEY_CURRENT_USER mapped onto a
// freshly wiped scratch key with a "Profiles" key, and a profile directory
// of its own; snapshots of both, whole, to judge by.

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "store/rename/ProfileRename.h"
#include "store/rename/Recovery.h"
#include "tests/store/RegistryTree.h"
#include "win/RegKey.h"
#include "win/Strings.h"

namespace renametest {

using namespace regtest;
namespace fs = std::filesystem;
using store::RenameResult;

constexpr wchar_t kProfilesKeyW[] = L"Profiles";
constexpr wchar_t kRecordKey[] = L"Software\\Quillane";

// Everything below the profile directory and the profiles key, names with
// their exact letter case.
struct State {
  std::map<std::wstring, std::string> files;  // relative path -> contents ("<dir>" for folders)
  Tree keys;
  bool operator==(const State&) const = default;
};

void PrintTo(const State& state, std::ostream* os) {
  *os << '\n';
  for (const auto& [path, contents] : state.files) {
    *os << "  " << Narrow(path) << " = " << contents << '\n';
  }
  Print(state.keys, *os, "  ");
}

class RenameTest : public ScratchCurrentUser {
 protected:
  void SetUp() override {
    ScratchCurrentUser::SetUp();
    char temp[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0U);
    profileDir_ = std::string(temp) + "quillane-rename\\";
    recordDir_ = win::Widen(temp) + L"quillane-records";
    Reset();
  }

  // An empty profile directory and an empty profiles key.
  void Reset() {
    Wipe();
    CreateKey(kProfilesKeyW);
    CreateKey(L"Software");
    fs::remove_all(profileDir_);
    fs::create_directories(profileDir_);
    fs::remove_all(recordDir_);
  }
  void TearDown() override {
    fs::remove_all(profileDir_);
    fs::remove_all(recordDir_);
    ScratchCurrentUser::TearDown();
  }

  // A profile as the game leaves it: a key with every kind of value, a
  // folder with its statistics and more.
  void AddProfile(std::string_view stored) {
    const std::wstring key = std::wstring(kProfilesKeyW) + L"\\" + win::Widen(stored);
    BuildProfile(key);
    // Each profile's key holds something of its own, as the game's do.
    Put(key, L"Player", REG_SZ, Str(win::Widen(stored)));
    const fs::path folder = fs::path(profileDir_) / win::Widen(stored);
    fs::create_directories(folder / L"saves");
    std::ofstream(folder / L"helpstats.dat", std::ios::binary) << "stats\0\xff" << stored;
    std::ofstream(folder / L"saves" / L"slot1.sav", std::ios::binary) << "creature";
  }

  using Files = std::map<std::wstring, std::string>;

  // Every file below `dir`, by path relative to it ("<dir>" for folders).
  static Files FilesBelow(const fs::path& dir) {
    Files files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const std::wstring relative = fs::relative(entry.path(), dir).wstring();
      if (entry.is_directory()) {
        files[relative] = "<dir>";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        files[relative] = contents.str();
      }
    }
    return files;
  }

  State Snapshot() const {
    return {FilesBelow(profileDir_), Dump(kProfilesKeyW).value_or(Tree{})};
  }

  // A plain rename, and a change of letter case only, which goes through a
  // temporary name: two folder moves, two key moves.
  struct RenameOf {
    const char* from;
    const char* to;
  };
  static constexpr RenameOf kBothKinds[] = {
      {"_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"},
      {"_j_o_h_n", "_J_o_h_n"},
  };

  // `state` with one profile's folder and key under another name.
  static State Renamed(State state, std::string_view from, std::string_view to) {
    const std::wstring oldName = win::Widen(from), newName = win::Widen(to);
    std::map<std::wstring, std::string> files;
    for (auto& [path, contents] : state.files) {
      const bool inProfile = path == oldName || path.rfind(oldName + L"\\", 0) == 0;
      files[inProfile ? newName + path.substr(oldName.size()) : path] = contents;
    }
    state.files = files;
    auto node = state.keys.keys.extract(oldName);
    node.key() = newName;
    state.keys.keys.insert(std::move(node));
    return state;
  }

  static win::RegKey Profiles() {
    win::RegKey profiles;
    EXPECT_EQ(win::RegKey::Root(HKEY_CURRENT_USER)
                  .OpenPath(kProfilesKeyW, KEY_READ | KEY_WRITE, profiles),
              ERROR_SUCCESS);
    return profiles;
  }
  // The record below HKEY_CURRENT_USER, its calls asking `faults` first.
  static store::RecordKey Record(const win::RegistryFaults& faults = {}) {
    return store::RecordKey(win::RegKey::Root(HKEY_CURRENT_USER, faults));
  }

  // The profiles key is opened as usual and then seen through the seam, so
  // that every registry call of the rename asks it, and only those.
  store::RenameOutcome Rename(std::wstring_view fromKey, std::string_view to,
                              const store::FileOps& files = {},
                              const win::RegistryFaults& faults = {}) {
    const win::RegKey profiles = Profiles();
    const win::RegKey seen = win::RegKey::Root(profiles.get(), faults);
    return store::RenameProfile({seen, profileDir_, Record(faults), files, RecordFiles()},
                                fromKey, to);
  }
  store::RecoveryOutcome Recover(const store::FileOps& files = {},
                                 const win::RegistryFaults& faults = {}) {
    const win::RegKey profiles = Profiles();
    const win::RegKey seen = win::RegKey::Root(profiles.get(), faults);
    return store::RecoverRename({seen, profileDir_, Record(faults), files, RecordFiles()});
  }
  store::RecordFiles RecordFiles() const { return store::RecordFiles(recordDir_); }
  // The file copies of records there now.
  std::vector<store::RecordFiles::Entry> RecordCopies() const {
    std::vector<store::RecordFiles::Entry> entries;
    EXPECT_EQ(RecordFiles().List(entries), ERROR_SUCCESS);
    return entries;
  }
  static bool RecordThere() { return Dump(kRecordKey).has_value(); }
  store::RenameOutcome Rename(std::string_view from, std::string_view to,
                              const store::FileOps& files = {},
                              const win::RegistryFaults& faults = {}) {
    return Rename(win::Widen(from), to, files, faults);
  }

  std::string profileDir_;
  std::wstring recordDir_;
};

// Makes the n-th registry call of one kind fail.
struct RegistryFault {
  win::RegistryCall call;
  int countdown;
  bool fired = false;

  static LONG Inject(win::RegistryCall call, void* context) {
    auto& fault = *static_cast<RegistryFault*>(context);
    if (call != fault.call || fault.fired || --fault.countdown > 0) return ERROR_SUCCESS;
    fault.fired = true;
    return kInjected;
  }
  win::RegistryFaults Faults() { return {&Inject, this}; }
  static constexpr LONG kInjected = ERROR_WRITE_FAULT;
};

// What the next start does with the record of a cut-off rename, for each
// state a stop can leave (and some it cannot): the profile ends whole under
// its old or its new name, or, where the record does not fit what is
// there, nothing changes. The record is gone afterwards in every case.
class RecoveryTest : public RenameTest {
 protected:
  // kPlayed: whole, and then played by the game: one value new, one changed.
  enum Key { kNone, kWhole, kPart, kAlien, kPlayed };

  // A key of the profile, whole or as a stop leaves a partial copy, and its
  // folder; the same contents under whatever name.
  void LayKey(const std::wstring& name, Key key) {
    const std::wstring path = std::wstring(kProfilesKeyW) + L"\\" + name;
    if (key == kWhole || key == kPlayed) BuildProfile(path);
    if (key == kPlayed) {
      Put(path, L"sz", REG_SZ, Str(L"played since"));
      Put(path, L"Score", REG_DWORD, {7, 0, 0, 0});
    }
    if (key == kPart) Put(path, L"sz", REG_SZ, Str(L"A\u0416Z"));
    if (key == kAlien) Put(path, L"alien", REG_SZ, Str(L"no part of the profile"));
  }
  void LayFolder(const std::wstring& name) {
    const fs::path folder = fs::path(profileDir_) / name;
    fs::create_directories(folder / L"saves");
    std::ofstream(folder / L"helpstats.dat", std::ios::binary) << "stats";
    std::ofstream(folder / L"saves" / L"slot1.sav", std::ios::binary) << "creature";
  }
  // Everything there when the profile is whole under `name`, beside another one.
  State Whole(const std::wstring& name) {
    Reset();
    LayKey(name, kWhole);
    LayFolder(name);
    LayKey(L"_O_t_t_o", kWhole);
    LayFolder(L"_O_t_t_o");
    return Snapshot();
  }
};

}  // namespace renametest
