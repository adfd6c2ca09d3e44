// Renaming a profile against the real registry and file system of a
// throwaway Wine prefix: folder and key must always agree, and nothing of
// either may be lost, whichever step fails.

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

#include "names/NameCodec.h"
#include "store/ProfileRename.h"
#include "tests/store/RegistryTree.h"
#include "win/Flush.h"
#include "win/Strings.h"

namespace {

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

  static store::RegKey Profiles() {
    store::RegKey profiles;
    EXPECT_EQ(store::RegKey::OpenPath(HKEY_CURRENT_USER, kProfilesKeyW, KEY_READ | KEY_WRITE,
                                      profiles),
              ERROR_SUCCESS);
    return profiles;
  }

  store::RenameOutcome Rename(std::wstring_view fromKey, std::string_view to,
                              const store::FileOps& files = {},
                              const store::RegistryFaults& faults = {}) {
    const store::RegKey profiles = Profiles();
    return store::RenameProfile(
        {profiles, profileDir_, store::RecordKey(), files, faults, RecordFiles()}, fromKey, to);
  }
  store::RecoveryOutcome Recover(const store::FileOps& files = {},
                                 const store::RegistryFaults& faults = {}) {
    const store::RegKey profiles = Profiles();
    return store::RecoverRename(
        {profiles, profileDir_, store::RecordKey(), files, faults, RecordFiles()});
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
                              const store::RegistryFaults& faults = {}) {
    return Rename(win::Widen(from), to, files, faults);
  }

  std::string profileDir_;
  std::wstring recordDir_;
};

TEST_F(RenameTest, MovesFolderAndKeyWithEverythingInThem) {
  AddProfile("_H_a_n_s");
  AddProfile("_O_t_t_o");
  const State before = Snapshot();

  const store::RenameOutcome outcome = Rename("_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r");

  EXPECT_EQ(outcome.result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(before, "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"));
  EXPECT_FALSE(RecordThere());
  EXPECT_TRUE(Dump(L"Software"));
}

TEST_F(RenameTest, NewNamesBecomeExactlyTheirStoredForm) {
  const char* const plainNames[] = {
      "Jo_hn", "x!?", "A-B-C", "Ó", "ñ", "a b ",
      "abcdefghijklmnopqrstuvwxyz.!?",  // 29 characters, the most the name box takes
  };
  AddProfile("_H_a_n_s");
  std::string current = "_H_a_n_s";
  for (const char* plain : plainNames) {
    const std::string stored = names::EncodeName(plain);
    SCOPED_TRACE(stored);
    const State before = Snapshot();
    ASSERT_EQ(Rename(current, stored).result, RenameResult::Renamed);
    EXPECT_EQ(Snapshot(), Renamed(before, current, stored));
    current = stored;
  }
}

TEST_F(RenameTest, ALetterCaseChangeRenamesBoth) {
  AddProfile("_j_o_h_n");
  AddProfile("_\xF1");  // ñ: the registry ignores the case of accented letters too
  const State before = Snapshot();

  ASSERT_EQ(Rename("_j_o_h_n", "_J_o_h_n").result, RenameResult::Renamed);
  ASSERT_EQ(Rename("_\xF1", "_\xD1").result, RenameResult::Renamed);

  EXPECT_EQ(Snapshot(), Renamed(Renamed(before, "_j_o_h_n", "_J_o_h_n"), "_\xF1", "_\xD1"));
}

TEST_F(RenameTest, RefusalsAndMissingProfilesChangeNothing) {
  AddProfile("_H_a_n_s");
  AddProfile("_t_a_k_e_n");
  AddProfile("_a_b");
  AddProfile("_A_n_n_a");
  AddProfile("_l_o_n_g_e_r_n_a_m_e");
  CreateKey(L"Profiles\\_k_e_y_o_n_l_y");
  fs::create_directory(fs::path(profileDir_) / L"_f_o_l_d_e_r_o_n_l_y");
  AddProfile("_n_o_p_r_o_b_e");
  fs::remove(fs::path(profileDir_) / L"_n_o_p_r_o_b_e" / L"helpstats.dat");
  AddProfile("_p_r_o_b_e_d_i_r");
  fs::remove(fs::path(profileDir_) / L"_p_r_o_b_e_d_i_r" / L"helpstats.dat");
  fs::create_directory(fs::path(profileDir_) / L"_p_r_o_b_e_d_i_r" / L"helpstats.dat");
  // A statistics file right in the profile directory must not make "" or
  // "." pass for a profile.
  std::ofstream(fs::path(profileDir_) / L"helpstats.dat") << "stray";

  // Keys whose names the file system takes for another profile's folder.
  // Without the checks each of these would move that folder.
  wchar_t shortPath[MAX_PATH] = {};
  const std::wstring longFolder = win::Widen(profileDir_) + L"_l_o_n_g_e_r_n_a_m_e";
  ASSERT_GT(::GetShortPathNameW(longFolder.c_str(), shortPath, MAX_PATH), 0U);
  const std::wstring shortName = fs::path(shortPath).filename().wstring();
  ASSERT_NE(shortName, L"_l_o_n_g_e_r_n_a_m_e") << "no short name to test with";
  const std::wstring lookAlikes[] = {L"_a_b.", L"_a_b ", shortName,
                                     L"_\u0100_n_n_a"};  // shown as "_A_n_n_a" by the A calls
  for (const std::wstring& key : lookAlikes) CreateKey(L"Profiles\\" + key);
  // Device names: a path names the device, not a folder (opening one may
  // wait on a serial port, so the test makes no such folder).
  const std::wstring devices[] = {L"CON", L"con.txt", L"Prn", L"AUX", L"nul", L"NUL ",
                                  L"COM1", L"com9.sav", L"LPT1", L"lpt9"};
  for (const std::wstring& device : devices) CreateKey(L"Profiles\\" + device);

  // New names one character too long for the profile's deepest file to be
  // reached by the A calls, and one that just fits.
  const std::size_t room = MAX_PATH - 1 - profileDir_.size() - std::strlen("\\saves\\slot1.sav");
  const std::string fits(room, 'x');
  const std::string tooLong(room + 1, 'x');
  AddProfile(fits);

  const struct {
    std::wstring from;
    std::string to;
    RenameResult result;
    DWORD error;
  } cases[] = {
      {L"_H_a_n_s", "_t_a_k_e_n", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_T_A_K_E_N", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_k_e_y_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_f_o_l_d_e_r_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_H_a_n_s", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", tooLong, RenameResult::Refused, ERROR_FILENAME_EXCED_RANGE},
      // A case change goes through a name one character longer.
      {win::Widen(fits) , std::string(room, 'X'), RenameResult::Refused,
       ERROR_FILENAME_EXCED_RANGE},
      {L"_a_b.", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_a_b ", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {shortName, "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_\u0100_n_n_a", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_n_o_p_r_o_b_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_p_r_o_b_e_d_i_r", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_g_o_n_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L".", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"..", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_H_a_n_s\\..\\_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_H_a_n_s/../_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"C:_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
  };
  const State before = Snapshot();
  const auto check = [&](const std::wstring& from, const std::string& to, RenameResult result,
                         DWORD error) {
    SCOPED_TRACE(Narrow(from) + " -> " + to);
    const store::RenameOutcome outcome = Rename(from, to);
    EXPECT_EQ(outcome.result, result);
    EXPECT_EQ(outcome.error, error);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RecordThere());
  };
  for (const auto& c : cases) check(c.from, c.to, c.result, c.error);
  for (const std::wstring& device : devices) {
    check(device, "_x", RenameResult::Refused, ERROR_INVALID_NAME);
  }

  // The real profiles beside the look-alikes still rename, up to the longest name that fits.
  ASSERT_EQ(Rename("_a_b", "_a_b_c").result, RenameResult::Renamed);
  const std::string alsoFits(room, 'z');
  ASSERT_EQ(Rename("_A_n_n_a", alsoFits).result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(Renamed(before, "_a_b", "_a_b_c"), "_A_n_n_a", alsoFits));
}

// A profile key that is a link, or holds one, would have the rename copy and
// delete what the link points to, outside the profiles key.
TEST_F(RenameTest, ProfilesWithRegistryLinksAreRefusedAndTheLinkedKeyIsUntouched) {
  const std::wstring victim = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  const struct {
    const char* why;
    const wchar_t* link;  // below the profiles key
    std::wstring target;
  } cases[] = {
      {"the profile key itself", L"_l_i_n_k", victim},
      {"two levels below the profile key", L"_l_i_n_k\\a\\b\\lnk", victim},
      {"a link that points nowhere", L"_l_i_n_k\\dangling", victim + L"\\Missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    BuildProfile(L"Software\\Victim");
    AddProfile("_H_a_n_s");
    // The folder of the profile whose key is, or holds, the link.
    AddProfile("_l_i_n_k");
    const std::wstring link = std::wstring(L"Profiles\\") + c.link;
    if (link == L"Profiles\\_l_i_n_k") ::SHDeleteKeyW(HKEY_CURRENT_USER, link.c_str());
    CreateLink(link, c.target);
    const std::optional<Tree> victimBefore = Dump(L"Software\\Victim");
    const State before = Snapshot();

    const store::RenameOutcome outcome = Rename("_l_i_n_k", "_n_e_w");

    EXPECT_EQ(outcome.result, RenameResult::Refused);
    EXPECT_EQ(outcome.error, DWORD{ERROR_NOT_SUPPORTED});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Dump(L"Software\\Victim"), victimBefore);
    DeleteLink(link);
  }

  // A link in the place of the new name, pointing nowhere: creating the new
  // key would create the link's target outside the profiles key.
  Reset();
  AddProfile("_H_a_n_s");
  CreateLink(L"Profiles\\_n_e_w", victim);
  const State before = Snapshot();
  const store::RenameOutcome outcome = Rename("_H_a_n_s", "_n_e_w");
  EXPECT_EQ(outcome.result, RenameResult::Refused);
  EXPECT_EQ(outcome.error, DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(Dump(L"Software\\Victim"));
  DeleteLink(L"Profiles\\_n_e_w");
}

// Makes the n-th registry call of one kind fail.
struct RegistryFault {
  store::RegistryCall call;
  int countdown;
  bool fired = false;

  static LONG Inject(store::RegistryCall call, void* context) {
    auto& fault = *static_cast<RegistryFault*>(context);
    if (call != fault.call || fault.fired || --fault.countdown > 0) return ERROR_SUCCESS;
    fault.fired = true;
    return kInjected;
  }
  store::RegistryFaults Faults() { return {&Inject, this}; }
  static constexpr LONG kInjected = ERROR_WRITE_FAULT;
};

// Makes the n-th folder move fail.
int g_moveCountdown = 0;
BOOL WINAPI FailingMove(LPCSTR from, LPCSTR to) {
  if (--g_moveCountdown == 0) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return ::MoveFileA(from, to);
}

class RenameFaultTest : public RenameTest {
 protected:
  // After a failed rename: the profile whole under exactly one of the names
  // it may carry, everything else as it was, and besides only keys without
  // folder that are part of the profile's key. Returns the name it carries.
  std::string CheckWholeUnderOneName(const State& before, const State& now,
                                     const std::string& from,
                                     const std::vector<std::string>& names) {
    const Tree& original = before.keys.keys.at(win::Widen(from));
    std::string carrier;
    for (const std::string& name : names) {
      if (now.files.count(win::Widen(name)) == 0) continue;
      EXPECT_TRUE(carrier.empty()) << "folders under " << carrier << " and " << name;
      carrier = name;
    }
    EXPECT_FALSE(carrier.empty()) << "the profile's folder is gone";
    if (carrier.empty()) return carrier;
    State expected = Renamed(before, from, carrier);
    EXPECT_EQ(now.files, expected.files);
    for (const std::string& name : names) {
      const std::wstring key = win::Widen(name);
      const auto found = now.keys.keys.find(key);
      if (name == carrier) {
        EXPECT_TRUE(found != now.keys.keys.end() && found->second == original)
            << "the key of " << name << " is not whole";
      } else if (found != now.keys.keys.end()) {
        EXPECT_TRUE(IsPartOf(found->second, original)) << "leftover " << name;
        expected.keys.keys[key] = found->second;  // a leftover key without folder
      }
    }
    EXPECT_EQ(now.keys, expected.keys);
    return carrier;
  }
};

TEST_F(RenameFaultTest, WhicheverStepFailsTheProfileIsWholeUnderOneName) {
  const store::RegistryCall calls[] = {store::RegistryCall::Open, store::RegistryCall::Create,
                                       store::RegistryCall::Query, store::RegistryCall::Set,
                                       store::RegistryCall::Delete, store::RegistryCall::Flush};
  for (const RenameOf& rename : kBothKinds) {
    const std::vector<std::string> names = {rename.from, rename.to, std::string(rename.to) + "$"};
    // Every registry call in turn.
    for (const store::RegistryCall call : calls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(rename.from) + " call kind " +
                     std::to_string(static_cast<int>(call)) + " #" + std::to_string(n));
        Reset();
        AddProfile(rename.from);
        AddProfile("_O_t_t_o");
        const State before = Snapshot();

        RegistryFault fault{call, n};
        const store::RenameOutcome outcome = Rename(rename.from, rename.to, {}, fault.Faults());
        const State now = Snapshot();

        if (!fault.fired) {
          EXPECT_EQ(outcome.result, RenameResult::Renamed);
          EXPECT_EQ(now, Renamed(before, rename.from, rename.to));
          EXPECT_FALSE(RecordThere());
          break;  // no n-th call of this kind: the next kind
        }
        const std::string carrier = CheckWholeUnderOneName(before, now, rename.from, names);
        if (outcome.result == RenameResult::Renamed) {
          // Only the record could not be removed: the next start finds the rename done.
          EXPECT_EQ(now, Renamed(before, rename.from, rename.to));
        } else {
          EXPECT_EQ(outcome.error, DWORD{RegistryFault::kInjected});
          switch (outcome.result) {
            case RenameResult::Failed:  // back where it was, with nothing left over
              EXPECT_EQ(now, before);
              EXPECT_FALSE(RecordThere());
              break;
            case RenameResult::OldKeyLeftOver: EXPECT_EQ(carrier, rename.to); break;
            case RenameResult::CutOff: EXPECT_TRUE(RecordThere()); break;
            default: ADD_FAILURE() << "result " << static_cast<int>(outcome.result);
          }
        }
        // Whatever is left, the next start settles: whole under the old or
        // the new name, nothing left over, no record. A record cut off
        // before its step was written had changed nothing.
        const std::optional<Tree> record = Dump(std::wstring(kRecordKey) + L"\\Rename");
        const bool recorded = record && record->values.count(L"Step") != 0;
        const store::RecoveryOutcome recovered = Recover();
        const State settled = Snapshot();
        EXPECT_FALSE(RecordThere());
        if (settled == before) {
          EXPECT_EQ(recovered.result,
                    recorded ? store::RecoveryResult::Undone : store::RecoveryResult::None);
        } else {
          EXPECT_EQ(settled, Renamed(before, rename.from, rename.to));
          EXPECT_EQ(recovered.result, recorded ? store::RecoveryResult::Completed
                                               : store::RecoveryResult::None);
        }
      }
    }
    // A folder move that the system refuses: the first, or the second leg's.
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(std::string(rename.from) + " folder move #" + std::to_string(n));
      Reset();
      AddProfile(rename.from);
      const State before = Snapshot();
      g_moveCountdown = n;
      store::FileOps files;
      files.moveFile = &FailingMove;
      const store::RenameOutcome outcome = Rename(rename.from, rename.to, files);
      if (g_moveCountdown > 0) break;  // fewer moves than n
      EXPECT_EQ(outcome.result, RenameResult::Refused);
      EXPECT_EQ(outcome.error, DWORD{ERROR_SHARING_VIOLATION});
      EXPECT_EQ(Snapshot(), before);
      EXPECT_FALSE(RecordThere());
    }
  }
}

// What the next start does with the record of a cut-off rename, for each
// state a stop can leave (and some it cannot): the profile ends whole under
// its old or its new name, or, where the record does not fit what is
// there, nothing changes. The record is gone afterwards in every case.
class RecoveryTest : public RenameTest {
 protected:
  enum Key { kNone, kWhole, kPart, kAlien };

  // A key of the profile, whole or as a stop leaves a partial copy, and its
  // folder; the same contents under whatever name.
  void LayKey(const std::wstring& name, Key key) {
    const std::wstring path = std::wstring(kProfilesKeyW) + L"\\" + name;
    if (key == kWhole) BuildProfile(path);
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

TEST_F(RecoveryTest, EachStateAStopCanLeaveEndsWholeUnderTheOldOrTheNewName) {
  using store::RecoveryResult;
  using store::RenameStep;
  const std::wstring hans = L"_H_a_n_s", peter = L"_H_a_n_s0020_P_e_t_e_r";
  const std::wstring john = L"_j_o_h_n", temp = L"_J_o_h_n$", newJohn = L"_J_o_h_n";
  const struct Case {
    const char* why;
    std::wstring old, neu, temporary;
    RenameStep step;
    std::vector<std::pair<std::wstring, Key>> keys;
    std::vector<std::wstring> folders;
    RecoveryResult result;
    std::wstring carrier;  // empty: nothing may change
  } cases[] = {
      {"record written, nothing else yet", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}}, {hans}, RecoveryResult::Undone, hans},
      {"partial copy", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kPart}}, {hans}, RecoveryResult::Undone, hans},
      {"copied, folder not moved", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kWhole}}, {hans}, RecoveryResult::Undone, hans},
      {"folder moved, old key still there", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kWhole}}, {peter}, RecoveryResult::Completed, peter},
      {"folder moved, old key partly deleted", hans, peter, L"", RenameStep::First,
       {{hans, kPart}, {peter, kWhole}}, {peter}, RecoveryResult::Completed, peter},
      {"all done but the record", hans, peter, L"", RenameStep::First,
       {{peter, kWhole}}, {peter}, RecoveryResult::Completed, peter},
      {"case: partial copy to the temporary name", john, newJohn, temp, RenameStep::First,
       {{john, kWhole}, {temp, kPart}}, {john}, RecoveryResult::Undone, john},
      {"case: first move committed", john, newJohn, temp, RenameStep::First,
       {{john, kPart}, {temp, kWhole}}, {temp}, RecoveryResult::Completed, newJohn},
      {"case: between the moves", john, newJohn, temp, RenameStep::Second,
       {{temp, kWhole}}, {temp}, RecoveryResult::Completed, newJohn},
      {"case: partial copy to the new name", john, newJohn, temp, RenameStep::Second,
       {{temp, kWhole}, {newJohn, kPart}}, {temp}, RecoveryResult::Completed, newJohn},
      {"case: second move committed", john, newJohn, temp, RenameStep::Second,
       {{temp, kPart}, {newJohn, kWhole}}, {newJohn}, RecoveryResult::Completed, newJohn},
      {"case: on the way back, not yet moved", john, newJohn, temp, RenameStep::Back,
       {{temp, kWhole}, {john, kPart}}, {temp}, RecoveryResult::Completed, newJohn},
      {"case: back under the old name", john, newJohn, temp, RenameStep::Back,
       {{temp, kPart}, {john, kWhole}}, {john}, RecoveryResult::Undone, john},
      // The registry ahead of the disk (a folder move not flushed), or the
      // player moving the folder by hand: the key that holds every other
      // is the whole one, and the folder goes to it or it to the folder.
      {"old key partly deleted, folder not moved", hans, peter, L"", RenameStep::First,
       {{hans, kPart}, {peter, kWhole}}, {hans}, RecoveryResult::Completed, peter},
      {"old key gone, folder not moved", hans, peter, L"", RenameStep::First,
       {{peter, kWhole}}, {hans}, RecoveryResult::Completed, peter},
      {"folder moved by hand onto a partial copy", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kPart}}, {peter}, RecoveryResult::Completed, peter},
      {"case: old key partly deleted, folder not moved", john, newJohn, temp, RenameStep::First,
       {{john, kPart}, {temp, kWhole}}, {john}, RecoveryResult::Completed, newJohn},
      {"case: temporary key partly deleted, folder not moved", john, newJohn, temp,
       RenameStep::Second, {{temp, kPart}, {newJohn, kWhole}}, {temp}, RecoveryResult::Completed,
       newJohn},
      {"case: both moves in the registry, neither on disk", john, newJohn, temp,
       RenameStep::Second, {{newJohn, kWhole}}, {john}, RecoveryResult::Completed, newJohn},
      // The old key is no stand-in for the new one, whose name differs in case only.
      {"case: the second move recorded, nothing moved", john, newJohn, temp, RenameStep::Second,
       {{john, kWhole}}, {john}, RecoveryResult::Undone, john},
      // No key holds the other: only hands make that. Nothing is touched,
      // and the record stays.
      {"neither key holds the other", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kAlien}}, {peter}, RecoveryResult::Stuck, L""},
      // Records that do not fit what is there: nothing is touched.
      {"folders under both names", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kPart}}, {hans, peter}, RecoveryResult::Unsettled, L""},
      {"no folder under either name", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}, {peter, kPart}}, {}, RecoveryResult::Unsettled, L""},
      // A power cut under Wine: the registry from before the copy, the folder moved.
      {"the folder moved, its key not copied", hans, peter, L"", RenameStep::First,
       {{hans, kWhole}}, {peter}, RecoveryResult::Completed, peter},
      {"a second move for a plain rename", hans, peter, L"", RenameStep::Second,
       {{hans, kWhole}, {peter, kPart}}, {hans}, RecoveryResult::Unsettled, L""},
      {"a temporary name that is not the new one's", john, newJohn, L"_x$", RenameStep::First,
       {{john, kWhole}, {L"_x$", kPart}}, {john}, RecoveryResult::Unsettled, L""},
      {"a name that leads elsewhere", L"..", peter, L"", RenameStep::First,
       {{peter, kPart}}, {}, RecoveryResult::Unsettled, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const State expected = c.carrier.empty() ? State{} : Whole(c.carrier);
    Reset();
    for (const auto& [name, key] : c.keys) LayKey(name, key);
    for (const std::wstring& folder : c.folders) LayFolder(folder);
    LayKey(L"_O_t_t_o", kWhole);
    LayFolder(L"_O_t_t_o");
    const State before = Snapshot();
    ASSERT_EQ(store::RecordKey().Write({win::Widen(profileDir_), c.old, c.neu, c.temporary,
                                            c.step}),
              ERROR_SUCCESS);

    const store::RecoveryOutcome outcome = Recover();

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.oldKey, c.old);
    EXPECT_EQ(outcome.newKey, c.neu);
    EXPECT_EQ(Snapshot(), c.carrier.empty() ? before : expected);
    EXPECT_EQ(RecordThere(), c.result == RecoveryResult::Stuck);
    if (c.result == RecoveryResult::Stuck) {
      // Said once: the next start knows it has been told.
      EXPECT_FALSE(outcome.told);
      const store::RecoveryOutcome again = Recover();
      EXPECT_EQ(again.result, RecoveryResult::Stuck);
      EXPECT_TRUE(again.told);
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// The game's disk not there at start-up (unplugged, a share not connected
// yet): nothing is decided, the record stays, and a later start settles.
TEST_F(RecoveryTest, AProfileDirectoryNotThereDefersTheSettling) {
  LayKey(L"_H_a_n_s", kWhole);
  LayKey(L"_H_a_n_s0020_P_e_t_e_r", kPart);
  LayFolder(L"_H_a_n_s");
  const State before = Snapshot();
  ASSERT_EQ(store::RecordKey().Write({win::Widen(profileDir_), L"_H_a_n_s",
                                          L"_H_a_n_s0020_P_e_t_e_r", L"", store::RenameStep::First}),
            ERROR_SUCCESS);
  const std::string away = profileDir_.substr(0, profileDir_.size() - 1) + "-away";
  fs::remove_all(away);
  fs::rename(profileDir_, away);
  const std::optional<Tree> keys = Dump(kProfilesKeyW);

  EXPECT_EQ(Recover().result, store::RecoveryResult::Deferred);
  EXPECT_EQ(Dump(kProfilesKeyW), keys);
  EXPECT_TRUE(RecordThere());

  fs::rename(away, profileDir_);
  EXPECT_EQ(Recover().result, store::RecoveryResult::Undone);
  EXPECT_FALSE(RecordThere());
  State undone = before;
  undone.keys.keys.erase(L"_H_a_n_s0020_P_e_t_e_r");
  EXPECT_EQ(Snapshot(), undone);
}

TEST_F(RecoveryTest, RecordsThatCannotBeTrustedChangeNoProfile) {
  const std::wstring record = std::wstring(kRecordKey) + L"\\Rename";
  LayKey(L"_H_a_n_s", kWhole);
  LayFolder(L"_H_a_n_s");
  LayKey(L"_H_a_n_s0020_P_e_t_e_r", kPart);
  const State before = Snapshot();
  const store::RenameRecord fits{win::Widen(profileDir_), L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r",
                                 L"", store::RenameStep::First};
  const struct {
    const char* why;
    void (*spoil)(const std::wstring& record);
    store::RecoveryResult result;
  } cases[] = {
      {"an unknown step",
       [](const std::wstring& at) { Put(at, L"Step", REG_DWORD, {9, 0, 0, 0}); },
       store::RecoveryResult::Unsettled},
      {"a step of the wrong type",
       [](const std::wstring& at) { Put(at, L"Step", REG_SZ, Str(L"1")); },
       store::RecoveryResult::Unsettled},
      {"no new name",
       [](const std::wstring& at) { ::SHDeleteValueW(HKEY_CURRENT_USER, at.c_str(), L"New"); },
       store::RecoveryResult::Unsettled},
      // Written up to its last value: the rename had not begun.
      {"no step",
       [](const std::wstring& at) { ::SHDeleteValueW(HKEY_CURRENT_USER, at.c_str(), L"Step"); },
       store::RecoveryResult::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(store::RecordKey().Write(fits), ERROR_SUCCESS);
    c.spoil(record);
    EXPECT_EQ(Recover().result, c.result);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RecordThere());
  }
  // Another profile directory than the one the rename worked in.
  store::RenameRecord elsewhere = fits;
  elsewhere.profileDir = L"C:\\Other\\Profiles\\";
  ASSERT_EQ(store::RecordKey().Write(elsewhere), ERROR_SUCCESS);
  EXPECT_EQ(Recover().result, store::RecoveryResult::Unsettled);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(RecordThere());
}

// A leftover key that is a link is never deleted: it would delete its target.
TEST_F(RecoveryTest, ALinkInThePlaceOfALeftoverKeyIsLeftAlone) {
  const std::wstring victim = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  BuildProfile(L"Software\\Victim");
  LayKey(L"_H_a_n_s", kWhole);
  LayFolder(L"_H_a_n_s");
  CreateLink(L"Profiles\\_n_e_w", victim);
  const State before = Snapshot();
  const std::optional<Tree> victimBefore = Dump(L"Software\\Victim");
  ASSERT_EQ(store::RecordKey().Write({win::Widen(profileDir_), L"_H_a_n_s", L"_n_e_w", L"",
                                          store::RenameStep::First}),
            ERROR_SUCCESS);
  EXPECT_EQ(Recover().result, store::RecoveryResult::Unsettled);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Dump(L"Software\\Victim"), victimBefore);
  EXPECT_FALSE(RecordThere());
  DeleteLink(L"Profiles\\_n_e_w");
}


// A power cut: the registry and the disk each come back at a moment of
// their own, each some prefix of what the rename did to it. Every pair of
// such moments, for a plain rename and for a change of letter case, is built
// afresh and settled by one start: the profile must be whole, byte for byte,
// under its old or its new name, with nothing else changed and nothing of
// the tool's left in the registry; a second start changes nothing.
class CrashStateTest : public RecoveryTest {
 protected:
  static void WriteFiles(const fs::path& dir, const Files& files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [path, contents] : files) {
      if (contents == "<dir>") {
        fs::create_directories(dir / path);
      } else {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path, std::ios::binary) << contents;
      }
    }
  }

  // What the disk holds: the profile directory and the record copies.
  struct Disk {
    Files profiles;
    Files records;
    bool operator==(const Disk&) const = default;
  };
  Disk DiskNow() const { return {FilesBelow(profileDir_), FilesBelow(recordDir_)}; }
  void Restore(const Tree& registry, const Disk& disk) {
    Wipe();
    for (const auto& [name, key] : registry.keys) Load(name, key);
    WriteFiles(profileDir_, disk.profiles);
    if (disk.records.empty()) {
      fs::remove_all(recordDir_);
    } else {
      WriteFiles(recordDir_, disk.records);
    }
  }

  // Notes each moment of the registry before a change, and of the disk
  // before each folder move.
  struct Recorder {
    std::vector<Tree> registry;
    std::vector<Disk> disk;
    const CrashStateTest* test = nullptr;

    void Note(std::vector<Tree>& moments, Tree now) {
      if (moments.empty() || !(moments.back() == now)) moments.push_back(std::move(now));
    }
    static LONG BeforeRegistryCall(store::RegistryCall call, void* context) {
      auto& recorder = *static_cast<Recorder*>(context);
      if (call == store::RegistryCall::Create || call == store::RegistryCall::Set ||
          call == store::RegistryCall::Delete) {
        recorder.Note(recorder.registry, *Dump(L""));
      }
      return ERROR_SUCCESS;
    }
    static BOOL WINAPI BeforeMove(LPCSTR from, LPCSTR to) {
      g_recorder->disk.push_back(g_recorder->test->DiskNow());
      return ::MoveFileA(from, to);
    }
    static inline Recorder* g_recorder = nullptr;
  };
};

TEST_F(CrashStateTest, EveryPairOfWhatTheRegistryAndTheDiskKeptHeals) {
  // The disk's side of the order: the profile directory itself can be
  // flushed here (Wine makes it an fsync).
  ASSERT_EQ(win::FlushDirectory(win::Widen(profileDir_)), DWORD{ERROR_SUCCESS});
  int states = 0;
  int healed = 0;
  for (const RenameOf& rename : kBothKinds) {
    Reset();
    AddProfile(rename.from);
    AddProfile("_O_t_t_o");
    std::ofstream(fs::path(profileDir_) / L"notes.txt") << "the player's own";
    const State before = Snapshot();
    const State after = Renamed(before, rename.from, rename.to);

    Recorder recorder;
    recorder.test = this;
    Recorder::g_recorder = &recorder;
    recorder.Note(recorder.registry, *Dump(L""));
    const Disk untouched = DiskNow();
    store::FileOps files;
    files.moveFile = &Recorder::BeforeMove;
    ASSERT_EQ(Rename(rename.from, rename.to, files, {&Recorder::BeforeRegistryCall, &recorder})
                  .result,
              RenameResult::Renamed);
    recorder.Note(recorder.registry, *Dump(L""));
    // The disk: before the record's copy was written, before each folder
    // move, at the end, and once the copy has gone after its hold time.
    std::vector<Disk> disks = {untouched};
    disks.insert(disks.end(), recorder.disk.begin(), recorder.disk.end());
    disks.push_back(DiskNow());
    disks.push_back({disks.back().profiles, {}});
    ASSERT_EQ(Snapshot(), after);

    const std::size_t lastRegistry = recorder.registry.size() - 1;
    for (std::size_t r = 0; r <= lastRegistry; ++r) {
      for (std::size_t d = 0; d < disks.size(); ++d) {
        // Two kinds of pair cannot happen: the record's copy is on disk,
        // flushed, before the registry's first change; and it goes only
        // once the registry's last change can no longer be lost.
        if ((d == 0 && r > 0) || (d == disks.size() - 1 && r != lastRegistry)) continue;
        SCOPED_TRACE(std::string(rename.from) + ": registry moment " + std::to_string(r) + " of " +
                     std::to_string(recorder.registry.size()) + ", disk moment " +
                     std::to_string(d) + " of " + std::to_string(disks.size()));
        Restore(recorder.registry[r], disks[d]);
        const State built = Snapshot();
        const store::RecoveryOutcome outcome = Recover();
        const State settled = Snapshot();
        const bool asOld = settled == before;
        const bool asNew = settled == after;
        bool ok = (asOld || asNew) && !RecordThere();
        switch (outcome.result) {
          case store::RecoveryResult::None: ok = ok && settled == built; break;
          case store::RecoveryResult::Completed: ok = ok && asNew; break;
          case store::RecoveryResult::Undone: ok = ok && asOld; break;
          default: ok = false;
        }
        EXPECT_TRUE(ok) << "result " << static_cast<int>(outcome.result) << ", built:"
                        << ::testing::PrintToString(built)
                        << "settled:" << ::testing::PrintToString(settled);
        const store::RecoveryOutcome again = Recover();
        EXPECT_EQ(again.result, store::RecoveryResult::None);
        EXPECT_EQ(Snapshot(), settled);
        ++states;
        if (ok && again.result == store::RecoveryResult::None && Snapshot() == settled) ++healed;
      }
    }
  }
  std::printf("crash states: %d, healed: %d\n", states, healed);
  EXPECT_EQ(healed, states);
}

}  // namespace
