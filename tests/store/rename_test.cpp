// Renaming a profile against the real registry and file system of a
// throwaway Wine prefix: folder and key must always agree, and nothing of
// either may be lost, whichever step fails.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "names/NameCodec.h"
#include "store/ProfileRename.h"
#include "store/Registry.h"
#include "tests/store/RegistryTree.h"
#include "win/Strings.h"

namespace {

using namespace regtest;
namespace fs = std::filesystem;
using store::RenameResult;

constexpr char kProfilesKey[] = "\\Profiles\\";
constexpr wchar_t kProfilesKeyW[] = L"Profiles";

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
    Reset();
  }

  // An empty profile directory and an empty profiles key.
  void Reset() {
    Wipe();
    CreateKey(kProfilesKeyW);
    fs::remove_all(profileDir_);
    fs::create_directories(profileDir_);
  }
  void TearDown() override {
    store::SetRegistryFaultHook(nullptr);
    fs::remove_all(profileDir_);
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

  State Snapshot() const {
    State state;
    for (const auto& entry : fs::recursive_directory_iterator(profileDir_)) {
      const std::wstring relative = fs::relative(entry.path(), profileDir_).wstring();
      if (entry.is_directory()) {
        state.files[relative] = "<dir>";
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        state.files[relative] = contents.str();
      }
    }
    state.keys = Dump(kProfilesKeyW).value_or(Tree{});
    return state;
  }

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

  store::RenameOutcome Rename(std::string_view from, std::string_view to,
                              const store::FileOps& files = {}) {
    return store::RenameProfile(registry_, {profileDir_, kProfilesKey}, from, to, files);
  }

  std::string profileDir_;
  store::Registry registry_;
};

TEST_F(RenameTest, MovesFolderAndKeyWithEverythingInThem) {
  AddProfile("_H_a_n_s");
  AddProfile("_O_t_t_o");
  const State before = Snapshot();

  const store::RenameOutcome outcome = Rename("_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r");

  EXPECT_EQ(outcome.result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(before, "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"));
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

  const struct {
    const char* from;
    const char* to;
    RenameResult result;
    DWORD error;
  } cases[] = {
      {"_H_a_n_s", "_t_a_k_e_n", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {"_H_a_n_s", "_T_A_K_E_N", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {"_H_a_n_s", "_k_e_y_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {"_H_a_n_s", "_f_o_l_d_e_r_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {"_n_o_p_r_o_b_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"_p_r_o_b_e_d_i_r", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"_g_o_n_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {".", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"..", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"_H_a_n_s\\..\\_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"_H_a_n_s/../_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {"C:_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
  };
  const State before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const store::RenameOutcome outcome = Rename(c.from, c.to);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(Snapshot(), before);
  }
}

// Makes the n-th registry call of one kind fail during the moves.
struct RegistryFault {
  store::RegistryCall call;
  int countdown;
  bool fired = false;
};

constexpr LONG kInjected = ERROR_WRITE_FAULT;

LONG FailNth(store::RegistryCall call, void* context) {
  auto& fault = *static_cast<RegistryFault*>(context);
  if (call != fault.call || fault.fired || --fault.countdown > 0) return ERROR_SUCCESS;
  fault.fired = true;
  return kInjected;
}

// Makes the n-th folder move fail.
int g_moveCountdown = 0;
BOOL WINAPI FailingMove(LPCSTR from, LPCSTR to) {
  if (--g_moveCountdown == 0) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return ::MoveFileA(from, to);
}

TEST_F(RenameTest, WhicheverStepFailsFolderAndKeyAgreeAndNothingIsLost) {
  const struct {
    const char* from;
    const char* to;
  } renames[] = {
      {"_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"},
      {"_j_o_h_n", "_J_o_h_n"},  // through a temporary name: two moves of each
  };
  const store::RegistryCall calls[] = {store::RegistryCall::Open, store::RegistryCall::Create,
                                       store::RegistryCall::Query, store::RegistryCall::Set,
                                       store::RegistryCall::Delete};
  for (const auto& rename : renames) {
    // Every registry call of the moves in turn.
    for (const store::RegistryCall call : calls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(rename.from) + " call kind " +
                     std::to_string(static_cast<int>(call)) + " #" + std::to_string(n));
        Reset();
        AddProfile(rename.from);
        AddProfile("_O_t_t_o");
        const State before = Snapshot();
        const State after = Renamed(before, rename.from, rename.to);

        RegistryFault fault{call, n};
        store::SetRegistryFaultHook(&FailNth, &fault);
        const store::RenameOutcome outcome = Rename(rename.from, rename.to);
        store::SetRegistryFaultHook(nullptr);

        const State now = Snapshot();
        switch (outcome.result) {
          case RenameResult::Renamed:
            EXPECT_EQ(now, after);
            break;
          case RenameResult::KeyMoveFailed:
            EXPECT_TRUE(fault.fired);
            EXPECT_EQ(now, before);
            break;
          case RenameResult::OldKeyLeftOver: {
            // Only removing the old tree failed: the profile is whole under
            // its new name (or, on the first leg of a case change, under the
            // temporary one), and a part of the old key remains.
            EXPECT_TRUE(fault.call == store::RegistryCall::Open ||
                        fault.call == store::RegistryCall::Query ||
                        fault.call == store::RegistryCall::Delete);
            const std::string temporary = std::string(rename.to) + "$";
            const std::string& at = now.files.count(win::Widen(temporary)) ? temporary : rename.to;
            const State whole = Renamed(before, rename.from, at);
            EXPECT_EQ(now.files, whole.files);
            EXPECT_EQ(now.keys.keys.count(win::Widen(at)), 1U);
            if (now.keys.keys.count(win::Widen(at))) {
              EXPECT_EQ(now.keys.keys.at(win::Widen(at)), whole.keys.keys.at(win::Widen(at)));
            }
            break;
          }
          default:
            ADD_FAILURE() << "unexpected result " << static_cast<int>(outcome.result);
        }
        if (outcome.result != RenameResult::Renamed) {
          // The error that really happened, not whatever a later call left
          // behind. A key that cannot be opened is not moved at all, and
          // reads as one without full access.
          if (call == store::RegistryCall::Open && outcome.error == ERROR_ACCESS_DENIED) {
            EXPECT_EQ(outcome.result, RenameResult::KeyMoveFailed);
          } else {
            EXPECT_EQ(outcome.error, DWORD{kInjected});
          }
        }
        if (!fault.fired) {
          EXPECT_EQ(outcome.result, RenameResult::Renamed);
          break;  // no n-th call of this kind: the next kind
        }
      }
    }
    // A folder move that the system refuses, first or second (case change).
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
      EXPECT_NE(outcome.result, RenameResult::Renamed);
      EXPECT_EQ(outcome.error, DWORD{ERROR_SHARING_VIOLATION});
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

}  // namespace
