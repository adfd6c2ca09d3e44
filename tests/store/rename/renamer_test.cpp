// The door to the rename as the window meets it: what each answer means for
// what is there, and a list of the profiles that is one moment's even while
// another instance renames.

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "store/Installation.h"
#include "store/rename/Renamer.h"
#include "tests/store/RegistryTree.h"
#include "tests/store/rename/OtherInstance.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace {

using namespace regtest;
using renametest::OtherInstance;
namespace fs = std::filesystem;

const std::wstring kProfiles = store::ProfilesKey;

class RenamerTest : public ScratchCurrentUser {
 public:
  void SetUp() override {
    ScratchCurrentUser::SetUp();
    char temp[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0U);
    profileDir_ = std::string(temp) + "quillane-renamer\\";
    recordDir_ = fs::path(temp) / "quillane-renamer-records";
    fs::remove_all(profileDir_);
    fs::remove_all(recordDir_);
    fs::create_directories(profileDir_);
    CreateKey(kProfiles);
  }
  void TearDown() override {
    fs::remove_all(profileDir_);
    fs::remove_all(recordDir_);
    ScratchCurrentUser::TearDown();
  }

  void AddProfile(const std::wstring& stored, bool withFolder = true) {
    BuildProfile(kProfiles + L"\\" + stored);
    if (!withFolder) return;
    const fs::path folder = fs::path(profileDir_) / stored;
    fs::create_directories(folder);
    std::ofstream(folder / L"helpstats.dat") << "stats";
  }

  // The record a rename of `oldKey` to `newKey` writes first.
  void PutRecord(const std::wstring& oldKey, const std::wstring& newKey) const {
    const std::wstring at = L"Software\\Quillane\\Rename";
    Put(at, L"ProfileDir", REG_SZ, Str(win::Widen(profileDir_)));
    Put(at, L"Old", REG_SZ, Str(oldKey));
    Put(at, L"New", REG_SZ, Str(newKey));
    Put(at, L"Temporary", REG_SZ, Str(L""));
    Put(at, L"Step", REG_DWORD, {1, 0, 0, 0});
  }

  store::Renamer Door(std::wstring recordDir = {}) const {
    store::RenamerPlaces places;
    places.recordFiles =
        store::RecordFiles(recordDir.empty() ? recordDir_.wstring() : std::move(recordDir));
    return store::Renamer(profileDir_, std::move(places));
  }

  // Everything the door may touch: the scratch registry, the profile
  // directory and the record copies.
  struct Everything {
    std::optional<Tree> registry;
    std::vector<std::wstring> files;
    bool operator==(const Everything&) const = default;
  };
  Everything Now() const {
    Everything now{Dump(L""), {}};
    for (const fs::path& dir : {fs::path(profileDir_), recordDir_}) {
      if (!fs::exists(dir)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        now.files.push_back(entry.path().wstring());
      }
    }
    std::sort(now.files.begin(), now.files.end());
    return now;
  }

  std::string profileDir_;
  fs::path recordDir_;
};

TEST_F(RenamerTest, EachAnswerSaysWhatIsThere) {
  AddProfile(L"_H_a_n_s");
  AddProfile(L"_a_b.");  // a name that does not name its folder exactly
  const Everything before = Now();
  const struct {
    const char* why;
    std::optional<std::wstring> oldKey;
    std::wstring typed;
    store::RenameAnswer answer;
  } refusals[] = {
      {"a letter the code page lacks", L"_H_a_n_s", L"\u0100xel",
       store::RenameAnswer::NameNotInCodePage},
      {"an old name that does not name its folder", L"_a_b.", L"Otto",
       store::RenameAnswer::OldNameUnusable},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Door().Rename(c.oldKey, c.typed).answer, c.answer);
    EXPECT_EQ(Now(), before);
  }
  {
    SCOPED_TRACE("another instance renames");
    const OtherInstance other;
    EXPECT_EQ(Door().Rename(L"_H_a_n_s", L"Hans Peter").answer, store::RenameAnswer::Busy);
    EXPECT_TRUE(Door().SettleAtStart().busy);
    EXPECT_EQ(Now(), before);
  }
  {
    SCOPED_TRACE("no folder for the record's copy");
    std::ofstream(fs::path(recordDir_.wstring() + L"-file")) << "in the way";
    const std::wstring folder = recordDir_.wstring() + L"-file\\Quillane";
    const store::RenameReply reply = Door(folder).Rename(L"_H_a_n_s", L"Hans Peter");
    EXPECT_EQ(reply.answer, store::RenameAnswer::Ran);
    EXPECT_EQ(reply.outcome.result, store::RenameResult::RecordFileFailed);
    EXPECT_EQ(reply.recordFolder, folder);
    fs::remove(recordDir_.wstring() + L"-file");
    EXPECT_EQ(Now(), before);
  }
  {
    SCOPED_TRACE("a record left by a rename cut off is settled instead");
    PutRecord(L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r");
    const store::RenameReply reply = Door().Rename(L"_H_a_n_s", L"Otto");
    EXPECT_EQ(reply.answer, store::RenameAnswer::SettledFirst);
    EXPECT_EQ(reply.settled.result, store::RecoveryResult::Undone);
    EXPECT_EQ(Now(), before);
  }
  const store::RenameReply reply = Door().Rename(L"_H_a_n_s", L"Hans Peter");
  EXPECT_EQ(reply.answer, store::RenameAnswer::Ran);
  EXPECT_EQ(reply.outcome.result, store::RenameResult::Renamed);
  const store::ProfileList list = Door().ListProfiles();
  EXPECT_EQ(list.keys, (std::vector<std::wstring>{L"_a_b.", L"_H_a_n_s0020_P_e_t_e_r"}));
}

TEST_F(RenamerTest, TheListNamesKeysWithoutFolderButNotThoseOfARenameInProgress) {
  AddProfile(L"_H_a_n_s");
  AddProfile(L"_H_a_n_s0020_P_e_t_e_r", false);  // the copy of a rename in progress
  AddProfile(L"_Z_o_e", false);                   // nobody's
  PutRecord(L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r");
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "while another instance renames" : "alone");
    std::optional<OtherInstance> other;
    if (busy) other.emplace();
    const DWORD start = ::GetTickCount();
    const store::ProfileList list = Door().ListProfiles();
    ASSERT_EQ(list.result, store::ListResult::Listed);
    ASSERT_EQ(list.keys.size(), 3U);
    for (std::size_t i = 0; i < list.keys.size(); ++i) {
      EXPECT_EQ(list.withoutFolder[i], list.keys[i] == L"_Z_o_e") << Narrow(list.keys[i]);
    }
    // A key without folder while another renames: the list was read again
    // once the other's rename could be over, and not sooner.
    if (busy) {
      EXPECT_GE(::GetTickCount() - start, 4000U);
    }
  }
}

// A rename that cannot be settled (no key of it holds the other: "Hans"
// and "Hans Peter" each hold something of their own, the folder under the
// new name) is said once, then stands in the way of its own profile only:
// every other profile renames, and the start lists its keys as no profile
// without folder. Deleting the tool's key by hand changes nothing of that;
// once the keys are put right, a start settles it.
TEST_F(RenamerTest, ARenameThatCannotBeSettledBlocksOnlyItsOwnProfile) {
  const std::wstring hans = L"_H_a_n_s", peter = L"_H_a_n_s0020_P_e_t_e_r";
  AddProfile(hans, false);
  Put(kProfiles + L"\\" + hans, L"own", REG_SZ, Str(L"only here"));
  AddProfile(peter);
  Put(kProfiles + L"\\" + peter, L"mine", REG_SZ, Str(L"only here"));
  AddProfile(L"_O_t_t_o");
  AddProfile(L"_Z_o_e");
  PutRecord(hans, peter);

  const store::StartSettling start = Door().SettleAtStart();
  EXPECT_EQ(start.settled.result, store::RecoveryResult::Stuck);
  EXPECT_FALSE(start.settled.told) << "said at this start";
  EXPECT_EQ(start.settled.keysThere, (std::vector<std::wstring>{hans, peter}));
  EXPECT_EQ(start.settled.folderThere, win::Widen(profileDir_) + peter);
  EXPECT_FALSE(Dump(L"Software\\Quillane").has_value()) << "the registry record is parked";
  const store::StartSettling next = Door().SettleAtStart();
  EXPECT_TRUE(store::SaidAndParked(next.settled)) << "and not said again at the next";

  // Beside it, another profile's rename whose registry changes a power cut
  // took: its copy is settled as ever.
  std::wstring copy;
  ASSERT_EQ(store::RecordFiles(recordDir_.wstring())
                .Write({win::Widen(profileDir_), L"_Z_o_e", L"_Z_o_e_y", L"",
                        store::RenameStep::First},
                       copy),
            ERROR_SUCCESS);
  fs::rename(fs::path(profileDir_) / L"_Z_o_e", fs::path(profileDir_) / L"_Z_o_e_y");
  const store::StartSettling both = Door().SettleAtStart();
  EXPECT_EQ(both.settled.result, store::RecoveryResult::Completed);
  EXPECT_EQ(both.settled.newKey, L"_Z_o_e_y");
  EXPECT_TRUE(Dump(kProfiles + L"\\_Z_o_e_y").has_value());
  EXPECT_TRUE(store::SaidAndParked(Door().SettleAtStart().settled));

  store::RenameReply reply = Door().Rename(L"_O_t_t_o", L"Otto Neu");
  EXPECT_EQ(reply.answer, store::RenameAnswer::Ran);
  EXPECT_EQ(reply.outcome.result, store::RenameResult::Renamed);
  for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{peter, L"Peter"},
                                 {L"_Z_o_e_y", L"Hans"}}) {
    SCOPED_TRACE(Narrow(from) + " to " + Narrow(to));
    reply = Door().Rename(from, to);
    EXPECT_EQ(reply.answer, store::RenameAnswer::SettledFirst);
    EXPECT_EQ(reply.settled.result, store::RecoveryResult::Stuck);
  }
  const store::ProfileList list = Door().ListProfiles();
  EXPECT_EQ(std::count(list.withoutFolder.begin(), list.withoutFolder.end(), true), 0)
      << "the rename's keys are no profiles without folder";

  ASSERT_EQ(::SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Quillane"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(store::SaidAndParked(Door().SettleAtStart().settled));
  // Put right by hand: the new key holds everything of the old one.
  Put(kProfiles + L"\\" + peter, L"own", REG_SZ, Str(L"only here"));
  const store::StartSettling settled = Door().SettleAtStart();
  EXPECT_EQ(settled.settled.result, store::RecoveryResult::Completed);
  EXPECT_FALSE(Dump(kProfiles + L"\\" + hans).has_value());
  EXPECT_EQ(Door().Rename(peter, L"Peter").answer, store::RenameAnswer::Ran);
}

}  // namespace
