// A power cut: every pair of what the registry and the disk kept of a
// rename, settled by one start.

#include "tests/store/rename/CrashStateFixture.h"

namespace {

using namespace renametest;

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
