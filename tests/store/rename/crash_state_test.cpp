// A power cut: every pair of what the registry and the disk kept of a
// rename, settled by one start.

#include "tests/store/rename/RenameFixture.h"

#include <algorithm>
#include <functional>

#include "win/Flush.h"

namespace {

using namespace renametest;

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

  // The records' profile directory as another spelling of the same one
  // (GameDir set again in other letters): in the registry record and in
  // every file copy alike.
  template <typename Container>
  static void Replace(Container& bytes, const std::string& from, const std::string& to) {
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
         at != bytes.end(); at = std::search(at, bytes.end(), from.begin(), from.end())) {
      at = std::copy(to.begin(), to.end(), at);
    }
  }
  static std::string Utf16(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
  }
  void Respell(Tree& tree, Disk& disk) const {
    const std::wstring dir = win::Widen(profileDir_);
    std::wstring upper = dir;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
    const std::string from = Utf16(dir), to = Utf16(upper);
    std::function<void(Tree&)> walk = [&](Tree& node) {
      for (auto& [name, value] : node.values) Replace(value.data, from, to);
      for (auto& [name, sub] : node.keys) walk(sub);
    };
    walk(tree);
    for (auto& [path, contents] : disk.records) Replace(contents, from, to);
  }

  // Notes each moment of the registry before a change, and of the disk
  // before each folder move.
  struct Recorder {
    std::vector<Tree> registry;
    std::vector<Disk> disk;
    // Of each registry moment: how many renames had begun when it was seen.
    std::vector<int> begun;
    int renames = 0;
    const CrashStateTest* test = nullptr;

    void Note(std::vector<Tree>& moments, Tree now) {
      if (moments.empty() || !(moments.back() == now)) {
        moments.push_back(std::move(now));
        begun.push_back(renames);
      }
    }
    static LONG BeforeRegistryCall(win::RegistryCall call, void* context) {
      auto& recorder = *static_cast<Recorder*>(context);
      if (call == win::RegistryCall::Create || call == win::RegistryCall::Set ||
          call == win::RegistryCall::Delete) {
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

// Several renames a few seconds apart, then one power cut: the registry at
// any moment of any of them (Wine's last save, or the server's start), the
// disk at any moment as well, as long as each rename's record copy was on
// disk before its first registry change.
TEST_F(CrashStateTest, EveryPairOfWhatTheRegistryAndTheDiskKeptOfSeveralRenamesHeals) {
  ASSERT_EQ(win::FlushDirectory(win::Widen(profileDir_)), DWORD{ERROR_SUCCESS});
  struct Renames {
    const char* what;
    std::vector<RenameOf> renames;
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
    std::vector<State> along = {Snapshot()};

    Recorder recorder;
    recorder.test = this;
    Recorder::g_recorder = &recorder;
    recorder.Note(recorder.registry, *Dump(L""));
    std::vector<Disk> disks = {DiskNow()};
    store::FileOps files;
    files.moveFile = &Recorder::BeforeMove;
    for (const RenameOf& rename : history.renames) {
      ++recorder.renames;
      const std::size_t movesBefore = recorder.disk.size();
      ASSERT_EQ(Rename(rename.from, rename.to, files, {&Recorder::BeforeRegistryCall, &recorder})
                    .result,
                RenameResult::Renamed);
      recorder.Note(recorder.registry, *Dump(L""));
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
        if (copiesGone ? r != lastRegistry : copies < recorder.begun[r]) continue;
        SCOPED_TRACE(std::string(history.what) + ": registry moment " + std::to_string(r) +
                     " of " + std::to_string(recorder.registry.size()) + ", disk moment " +
                     std::to_string(d) + " of " + std::to_string(disks.size()));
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
          case store::RecoveryResult::None: ok = ok && settled == built; break;
          case store::RecoveryResult::Completed:
          case store::RecoveryResult::Undone: break;
          default: ok = false;
        }
        EXPECT_TRUE(ok) << "result " << static_cast<int>(outcome.result)
                        << ", built:" << ::testing::PrintToString(built)
                        << "settled:" << ::testing::PrintToString(settled);
        const store::RecoveryOutcome again = Recover();
        EXPECT_EQ(again.result, store::RecoveryResult::None);
        EXPECT_EQ(Snapshot(), settled);
        ++historyStates;
        if (ok && again.result == store::RecoveryResult::None && Snapshot() == settled) ++healed;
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
