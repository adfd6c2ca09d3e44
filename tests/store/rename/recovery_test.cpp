// What the next start does with the record of a cut-off rename: each state
// a stop can leave ends whole under the old or the new name, and a record
// that cannot be trusted changes no profile.

#include "tests/store/rename/RenameFixture.h"
#include "win/UniqueHandle.h"

namespace {

using namespace renametest;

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
    ASSERT_EQ(Record().Write({win::Widen(profileDir_), c.old, c.neu, c.temporary,
                                            c.step}),
              ERROR_SUCCESS);

    const store::RecoveryOutcome outcome = Recover();

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.oldKey, c.old);
    EXPECT_EQ(outcome.newKey, c.neu);
    EXPECT_EQ(Snapshot(), c.carrier.empty() ? before : expected);
    EXPECT_FALSE(RecordThere());
    if (c.result == RecoveryResult::Stuck) {
      // Said once: the record leaves the registry, where it would stand in
      // the way of every other profile's rename, for a copy marked told,
      // which the next start reads again.
      EXPECT_FALSE(outcome.told);
      const std::vector<store::RecordFiles::Entry> copies = RecordCopies();
      EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const auto& copy) {
        return copy.record.told && copy.record.oldKey == c.old && copy.record.newKey == c.neu;
      }));
      const store::RecoveryOutcome again = Recover();
      EXPECT_EQ(again.result, RecoveryResult::Stuck);
      EXPECT_TRUE(again.told);
      EXPECT_TRUE(store::SaidAndParked(again));
      EXPECT_EQ(again.blocked, (std::vector<std::wstring>{c.old, c.neu, c.old + L"$", c.neu + L"$"}));
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

// The player played the profile before the next start: the game wrote into
// the key under the folder's name, so that no key holds the others byte for
// byte. That key is the live profile, kept with what the game wrote; the
// older copies go. One of another profile's values stays out of it.
TEST_F(RecoveryTest, WhatTheGameWroteIntoTheFoldersKeyAfterACutOffIsKept) {
  using store::RecoveryResult;
  const std::wstring hans = L"_H_a_n_s", peter = L"_H_a_n_s0020_P_e_t_e_r";
  const std::wstring john = L"_j_o_h_n", temp = L"_J_o_h_n$", newJohn = L"_J_o_h_n";
  const struct Case {
    const char* why;
    std::wstring old, neu, temporary;
    std::vector<std::pair<std::wstring, Key>> keys;
    std::wstring folder;
    RecoveryResult result;
  } cases[] = {
      {"copy cut off, then played under the old name", hans, peter, L"",
       {{hans, kPlayed}, {peter, kPart}}, hans, RecoveryResult::Undone},
      {"folder moved, old key partly deleted, then played", hans, peter, L"",
       {{hans, kPart}, {peter, kPlayed}}, peter, RecoveryResult::Completed},
      {"folder moved, old key not yet deleted, then played", hans, peter, L"",
       {{hans, kWhole}, {peter, kPlayed}}, peter, RecoveryResult::Completed},
      {"case: between the moves, then played", john, newJohn, temp,
       {{john, kPart}, {temp, kPlayed}}, temp, RecoveryResult::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    for (const auto& [name, key] : c.keys) LayKey(name, key);
    LayFolder(c.folder);
    LayKey(L"_O_t_t_o", kWhole);
    LayFolder(L"_O_t_t_o");
    const State before = Snapshot();
    const Tree played = before.keys.keys.at(c.folder);
    ASSERT_EQ(Record().Write({win::Widen(profileDir_), c.old, c.neu, c.temporary,
                              store::RenameStep::First}),
              ERROR_SUCCESS);

    EXPECT_EQ(Recover().result, c.result);

    const std::wstring carrier = c.result == RecoveryResult::Undone ? c.old : c.neu;
    State expected = Renamed(before, win::Narrow(c.folder), win::Narrow(carrier));
    for (const auto& [name, key] : c.keys) {
      if (name != c.folder) expected.keys.keys.erase(name);
    }
    expected.keys.keys.at(carrier) = played;
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_FALSE(RecordThere());
  }
}

// The game's disk not there at start-up (unplugged, a share not connected
// yet): nothing is decided, the record stays, and a later start settles.
// A settling is over only once its record is gone: while the record cannot
// be removed, each start says it is deferred, with the code, and none says
// completed; the first start that can remove it does.
TEST_F(RecoveryTest, ARecordThatCannotBeRemovedDefersTheSettlingWithItsCode) {
  const State completed = Whole(L"_H_a_n_s0020_P_e_t_e_r");
  Reset();
  LayKey(L"_H_a_n_s", kWhole);
  LayKey(L"_H_a_n_s0020_P_e_t_e_r", kWhole);
  LayFolder(L"_H_a_n_s0020_P_e_t_e_r");
  LayKey(L"_O_t_t_o", kWhole);
  LayFolder(L"_O_t_t_o");
  ASSERT_EQ(Record().Write({win::Widen(profileDir_), L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r", L"",
                            store::RenameStep::First}),
            ERROR_SUCCESS);
  // Every deletion fails: the old key stays, and so does the record.
  const auto failDeletes = [](win::RegistryCall call, void*) -> LONG {
    return call == win::RegistryCall::Delete ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
  };
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const store::RecoveryOutcome outcome = Recover({}, {failDeletes, nullptr});
    EXPECT_EQ(outcome.result, store::RecoveryResult::Deferred);
    EXPECT_EQ(outcome.error, DWORD{ERROR_WRITE_FAULT});
    EXPECT_TRUE(RecordThere());
  }
  // Once deletions work: completed, and nothing left.
  EXPECT_EQ(Recover().result, store::RecoveryResult::Completed);
  EXPECT_EQ(Snapshot(), completed);
  EXPECT_FALSE(RecordThere());
}

// A file named like a copy of a record that cannot be opened (another
// program holds it without sharing) hides no other: the real copy beside it
// is settled, and the one that could not be opened is said and kept.
TEST_F(RecoveryTest, ACopyThatCannotBeOpenedHidesNoOther) {
  const State expected = Whole(L"_H_a_n_s0020_P_e_t_e_r");
  // The registry lost the record and the copy; the folder's move stayed.
  Reset();
  LayKey(L"_H_a_n_s", kWhole);
  LayFolder(L"_H_a_n_s0020_P_e_t_e_r");
  LayKey(L"_O_t_t_o", kWhole);
  LayFolder(L"_O_t_t_o");
  std::wstring copy;
  ASSERT_EQ(RecordFiles().Write({win::Widen(profileDir_), L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r",
                                 L"", store::RenameStep::First},
                                copy),
            ERROR_SUCCESS);
  // Named to come first.
  const std::wstring held = recordDir_ + L"\\rename-0000000000000000-00000000.rec";
  std::ofstream(fs::path(held), std::ios::binary) << "whatever";
  const win::UniqueFile holding(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holding);

  const store::RecoveryOutcome outcome = Recover();

  EXPECT_EQ(outcome.result, store::RecoveryResult::Completed);
  EXPECT_EQ(outcome.unopenedCopy, held);
  EXPECT_EQ(outcome.unopenedError, DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(RecoveryTest, AProfileDirectoryNotThereDefersTheSettling) {
  LayKey(L"_H_a_n_s", kWhole);
  LayKey(L"_H_a_n_s0020_P_e_t_e_r", kPart);
  LayFolder(L"_H_a_n_s");
  const State before = Snapshot();
  ASSERT_EQ(Record().Write({win::Widen(profileDir_), L"_H_a_n_s",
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
    ASSERT_EQ(Record().Write(fits), ERROR_SUCCESS);
    c.spoil(record);
    EXPECT_EQ(Recover().result, c.result);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RecordThere());
  }
}

// The record's profile directory is judged by what it names: the same one
// spelled otherwise is this one; another that is there keeps its record
// for when GameDir names it again; one that has gone (the game's folder
// moved with its profiles) is settled here, where its folder went.
TEST_F(RecoveryTest, TheRecordsProfileDirectoryIsJudgedByWhatItNames) {
  std::wstring respelled = win::Widen(profileDir_);
  for (wchar_t& c : respelled) c = c == L'\\' ? L'/' : static_cast<wchar_t>(::towupper(c));
  respelled.pop_back();  // and no separator at its end
  const std::wstring other = fs::path(profileDir_).parent_path().parent_path().wstring() +
                             L"\\quillane-other-profiles\\";
  fs::create_directories(other);
  const struct {
    const char* why;
    std::wstring profileDir;
    store::RecoveryResult result;
  } cases[] = {
      {"this directory, spelled otherwise", respelled, store::RecoveryResult::Undone},
      {"another directory that is there", other, store::RecoveryResult::Deferred},
      {"a directory that has gone", L"C:\\Gone\\Games\\BW\\Profiles\\",
       store::RecoveryResult::Undone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    LayKey(L"_H_a_n_s", kWhole);
    LayFolder(L"_H_a_n_s");
    const State undone = Snapshot();
    LayKey(L"_H_a_n_s0020_P_e_t_e_r", kPart);
    const State before = Snapshot();
    ASSERT_EQ(Record().Write({c.profileDir, L"_H_a_n_s", L"_H_a_n_s0020_P_e_t_e_r", L"",
                              store::RenameStep::First}),
              ERROR_SUCCESS);
    EXPECT_EQ(Recover().result, c.result);
    const bool kept = c.result == store::RecoveryResult::Deferred;
    EXPECT_EQ(Snapshot(), kept ? before : undone);
    EXPECT_EQ(RecordThere(), kept);
  }
  fs::remove_all(other);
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
  ASSERT_EQ(Record().Write({win::Widen(profileDir_), L"_H_a_n_s", L"_n_e_w", L"",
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

}  // namespace
