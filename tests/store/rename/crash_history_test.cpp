// A power cut after several renames a few seconds apart: every pair of
// what the registry and the disk kept of them, settled by one start.

#include "tests/store/rename/CrashStateFixture.h"

namespace {

using namespace renametest;

// Several renames a few seconds apart, then one power cut: the registry at
// any moment of any of them (Wine's last save, or the server's start), the
// disk at any moment as well, as long as each rename's record copy was on
// disk before its first registry change.
TEST_F(CrashStateTest, EveryPairOfWhatTheRegistryAndTheDiskKeptOfSeveralRenamesHeals) {
  ASSERT_EQ(win::FlushDirectory(win::Widen(profileDir_)), DWORD{ERROR_SUCCESS});
  struct Renames {
    const char* what;
    std::vector<RenameOf> renames;
    // Profiles added beside the one that the first rename starts from. A history whose later
    // rename starts from another profile has to list that one here, as "_A_n_n_a" is below.
    std::vector<const char*> others = {"_O_t_t_o"};
    bool respelled = false;  // GameDir set again in other letters before the start
  };
  const Renames histories[] = {
      {"A to B to C",
       {{"_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"}, {"_H_a_n_s0020_P_e_t_e_r", "_H_a_n_s0020_P"}}},
      {"A to B and back", {{"_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"}, {"_H_a_n_s0020_P_e_t_e_r", "_H_a_n_s"}}},
      {"a case change, then a plain rename",
       {{"_j_o_h_n", "_J_o_h_n"}, {"_J_o_h_n", "_J_o_h_n_n_y"}}},
      {"three renames", {{"_H_a_n_s", "_B_i_g"}, {"_B_i_g", "_b_i_g"}, {"_b_i_g", "_B_i_g_g_e_r"}}},
      {"a name taken by another profile",
       {{"_B_i_g", "_B_i_g_g_e_r"}, {"_A_n_n_a", "_B_i_g"}},
       {"_A_n_n_a", "_O_t_t_o"}},
      {"A to B to C, the profile directory spelled otherwise since",
       {{"_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"}, {"_H_a_n_s0020_P_e_t_e_r", "_H_a_n_s0020_P"}},
       {"_O_t_t_o"},
       true},
  };
  int states = 0;
  int healed = 0;
  int underLast = 0;
  for (const Renames& history : histories) {
    Reset();
    AddProfile(history.renames.front().from);
    for (const char* other : history.others) AddProfile(other);
    std::ofstream(fs::path(profileDir_) / L"notes.txt") << "the player's own";
    // The acceptable outcomes: entry k is the whole state after k finished renames, with entry 0
    // before any. Recovery may settle on any of them, but on nothing in between.
    std::vector<State> along = {Snapshot()};

    Recorder recorder;
    recorder.test = this;
    // The replacement for MoveFileA gets no context argument, so it finds the recorder through
    // this static pointer, which must be set before the first rename.
    Recorder::g_recorder = &recorder;
    recorder.Note(recorder.registry, *Dump(L""));
    std::vector<Disk> disks = {DiskNow()};
    store::FileOps files;
    files.moveFile = &Recorder::BeforeMove;
    for (const RenameOf& rename : history.renames) {
      // Raised before the rename, so that its moments count it as begun. The state just before its
      // first change equals the last one noted and is not noted again, so it keeps the lower
      // count.
      ++recorder.renames;
      const std::size_t movesBefore = recorder.disk.size();
      ASSERT_EQ(Rename(rename.from, rename.to, files, {&Recorder::BeforeRegistryCall, &recorder})
                    .result,
                RenameResult::Renamed);
      // The hook notes the registry before each change, so the state after the last change has to
      // be added by hand.
      recorder.Note(recorder.registry, *Dump(L""));
      // The recorder collects moves over all renames. Only those of this rename are appended, then
      // the disk after it, which keeps the disk moments in order of time.
      disks.insert(disks.end(), recorder.disk.begin() + static_cast<std::ptrdiff_t>(movesBefore),
                   recorder.disk.end());
      disks.push_back(DiskNow());
      along.push_back(Renamed(along.back(), rename.from, rename.to));
      ASSERT_EQ(Snapshot(), along.back());
    }
    disks.push_back({disks.back().profiles, {}});  // the copies gone after their hold

    int historyStates = 0;
    int historyUnderLast = 0;
    const std::size_t lastRegistry = recorder.registry.size() - 1;
    for (std::size_t r = 0; r <= lastRegistry; ++r) {
      for (std::size_t d = 0; d < disks.size(); ++d) {
        const int copies = static_cast<int>(disks[d].records.size());
        const bool copiesGone = d == disks.size() - 1;
        // A disk moment needs at least as many record copies as renames had begun: with two begun,
        // a disk holding one copy is skipped. The last disk moment, without copies, is paired only
        // with the final registry moment.
        if (copiesGone ? r != lastRegistry : copies < recorder.begun[r]) continue;
        SCOPED_TRACE(std::string(history.what) + ": registry moment " + std::to_string(r) +
                     " of " + std::to_string(recorder.registry.size()) + ", disk moment " +
                     std::to_string(d) + " of " + std::to_string(disks.size()));
        // Working copies, because respelling changes them in place and the recorded moments are
        // used again in other pairs.
        Tree registry = recorder.registry[r];
        Disk disk = disks[d];
        if (history.respelled) Respell(registry, disk);
        Restore(registry, disk);
        const State built = Snapshot();
        const store::RecoveryOutcome outcome = Recover();
        const State settled = Snapshot();
        const bool whole = std::find(along.begin(), along.end(), settled) != along.end();
        bool ok = whole && !RecordThere();
        switch (outcome.result) {
          // Finding nothing to do is only right if nothing was changed, so the state as built must
          // already have been one of the whole ones.
          case store::RecoveryResult::None: ok = ok && settled == built; break;
          case store::RecoveryResult::Completed:
          case store::RecoveryResult::Undone: break;
          default: ok = false;
        }
        EXPECT_TRUE(ok) << "result " << static_cast<int>(outcome.result)
                        << ", built:" << ::testing::PrintToString(built)
                        << "settled:" << ::testing::PrintToString(settled);
        // A second start must find nothing left to settle. This catches a record or file copy that
        // would still act after the first recovery.
        const store::RecoveryOutcome again = Recover();
        EXPECT_EQ(again.result, store::RecoveryResult::None);
        EXPECT_EQ(Snapshot(), settled);
        ++historyStates;
        // Failed expectations do not end the loops, so this tally goes on over all pairs and is
        // compared with the number of states at the end.
        if (ok && again.result == store::RecoveryResult::None && Snapshot() == settled) ++healed;
        // Only counted and printed, not required: ending under an earlier name is a valid outcome
        // too.
        if (settled == along.back()) ++historyUnderLast;
      }
    }
    std::printf("%s: %d states, %d under the last name\n", history.what, historyStates,
                historyUnderLast);
    states += historyStates;
    underLast += historyUnderLast;
  }
  std::printf("crash states of several renames: %d, healed: %d, under the last name: %d\n",
              states, healed, underLast);
  EXPECT_EQ(healed, states);
}

}  // namespace
