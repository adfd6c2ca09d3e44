// The table of a rename's steps, walked from every state it can be in while
// some key still holds the whole profile, to either end: with every step
// succeeding, and with any one step failing.

#include "store/rename/RenameSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using store::Apply;
using store::KeyState;
using store::NextStep;
using store::RenameState;
using store::RenameStepTo;
using store::Slot;
using store::StepKind;

// The longest runs where every step succeeds. A plain rename with a part
// left under the new name: delete it, copy the key, move the folder, delete
// the old key. A change of case with a part left under the temporary name:
// delete it, copy to the temporary name, move the folder, delete the old key
// (the registry's twin of the new one), copy to the new name, move the
// folder, delete the temporary key.
constexpr int kPlainMostSteps = 4;
constexpr int kCaseMostSteps = 7;
// With one failed step: the steps up to and including it are a prefix of a
// run that succeeds, and what it leaves is again a state of the walk, from
// which a second run finishes. A rename that turns back after the failure
// needs both runs in full.
constexpr int MostStepsWithOneFailure(int mostSteps) { return 2 * mostSteps; }
// A run this long is taken as going round in circles.
constexpr int kGivingUp = 64;

std::vector<Slot> Route(bool caseChange) {
  if (caseChange) return {Slot::Old, Slot::Temporary, Slot::New};
  return {Slot::Old, Slot::New};
}

std::ptrdiff_t Position(const std::vector<Slot>& route, Slot slot) {
  return std::find(route.begin(), route.end(), slot) - route.begin();
}

const char* Name(Slot slot) {
  switch (slot) {
    case Slot::Old: return "Old";
    case Slot::Temporary: return "Temporary";
    case Slot::New: return "New";
  }
  return "?";
}

const char* Name(KeyState key) {
  switch (key) {
    case KeyState::None: return "None";
    case KeyState::Part: return "Part";
    case KeyState::Whole: return "Whole";
  }
  return "?";
}

std::string Describe(const RenameState& state) {
  std::string text = state.caseChange ? "case change, folder " : "plain rename, folder ";
  text += Name(state.folder);
  text += ", keys";
  for (const Slot slot : Route(state.caseChange)) {
    text += std::string(" ") + Name(slot) + "=" + Name(state.Key(slot));
  }
  return text;
}

std::string Describe(const RenameStepTo& step) {
  switch (step.kind) {
    case StepKind::CopyKey: return std::string("CopyKey ") + Name(step.from) + "->" + Name(step.to);
    case StepKind::MoveFolder:
      return std::string("MoveFolder ") + Name(step.from) + "->" + Name(step.to);
    case StepKind::DeleteKey: return std::string("DeleteKey ") + Name(step.from);
    case StepKind::Done: return "Done";
    case StepKind::Stuck: return "Stuck";
  }
  return "?";
}

int WholeKeys(const RenameState& state) {
  return static_cast<int>(std::count(state.keys.begin(), state.keys.end(), KeyState::Whole));
}

// Every folder slot on the route times every key on each slot of it, where
// some key is whole; for a change of case the old and the new name are one
// key to the registry, so at most one of them holds one.
std::vector<RenameState> StatesWithAWholeKey(bool caseChange) {
  const std::vector<Slot> route = Route(caseChange);
  std::size_t assignments = 1;
  for (std::size_t i = 0; i < route.size(); ++i) assignments *= 3;
  std::vector<RenameState> states;
  for (const Slot folder : route) {
    for (std::size_t assignment = 0; assignment < assignments; ++assignment) {
      RenameState state;
      state.caseChange = caseChange;
      state.folder = folder;
      state.keys.fill(KeyState::None);
      std::size_t rest = assignment;
      for (const Slot slot : route) {
        state.keys[static_cast<std::size_t>(slot)] = static_cast<KeyState>(rest % 3);
        rest /= 3;
      }
      if (WholeKeys(state) == 0) continue;
      if (caseChange && state.Key(Slot::Old) != KeyState::None &&
          state.Key(Slot::New) != KeyState::None) {
        continue;
      }
      states.push_back(state);
    }
  }
  return states;
}

// What a step may never do to the state before it; empty when it is safe.
std::string Unsafe(const RenameState& state, const RenameStepTo& step) {
  const std::vector<Slot> route = Route(state.caseChange);
  switch (step.kind) {
    case StepKind::Stuck: return "Stuck is never returned while a key holds the whole profile";
    case StepKind::Done: return "";
    case StepKind::DeleteKey:
      if (state.Whole(step.from) && WholeKeys(state) == 1) {
        return "the last whole key is never deleted";
      }
      return "";
    case StepKind::CopyKey:
      if (!state.Whole(step.from) || state.Key(step.to) != KeyState::None) {
        return "a key is copied only from a whole key, to a name that holds none";
      }
      return "";
    case StepKind::MoveFolder: {
      // One move at a time along the route, each bringing the folder nearer
      // to a whole key that stays where it is: onto it or past a keyless name.
      const std::ptrdiff_t from = Position(route, state.folder);
      const std::ptrdiff_t to = Position(route, step.to);
      const bool towardsWhole = std::any_of(route.begin(), route.end(), [&](Slot slot) {
        const std::ptrdiff_t at = Position(route, slot);
        return state.Whole(slot) && (to - from) * (at - to) >= 0;
      });
      if (step.from != state.folder || to == from ||
          to >= static_cast<std::ptrdiff_t>(route.size()) || !towardsWhole) {
        return "the folder moves only from where it is, towards a whole key";
      }
      return "";
    }
  }
  return "unknown step";
}

// What no state after a step, succeeded or failed, may be; empty when fine.
std::string Broken(const RenameState& state) {
  if (WholeKeys(state) == 0) return "no single failure loses the whole key";
  if (state.caseChange && state.Key(Slot::Old) != KeyState::None &&
      state.Key(Slot::New) != KeyState::None) {
    return "in a change of case the old and the new name never both hold a key";
  }
  return "";
}

// One run from `start` to Done: towards `goal`, the step numbered `failing`
// (from 0) failing, the rest succeeding and going towards `goalAfterFailure`,
// as the rename turning back or a later start would. Checks every step and
// the end; gives the steps taken, or nothing when an invariant broke.
std::optional<int> Walk(const RenameState& start, Slot goal, std::optional<int> failing,
                        Slot goalAfterFailure) {
  RenameState state = start;
  std::string history;
  for (int taken = 0; taken < kGivingUp; ++taken) {
    const Slot towards = failing && taken > *failing ? goalAfterFailure : goal;
    const RenameStepTo step = NextStep(state, towards);
    const auto fail = [&](const std::string& invariant) {
      ADD_FAILURE() << invariant << "\n  " << Describe(state) << ", towards " << Name(towards)
                    << ": " << Describe(step) << "\n  after:" << history;
      return std::nullopt;
    };
    if (const std::string unsafe = Unsafe(state, step); !unsafe.empty()) return fail(unsafe);
    if (step.kind == StepKind::Done) {
      bool onlyGoal = true;
      for (const Slot slot : {Slot::Old, Slot::Temporary, Slot::New}) {
        if (slot != towards && state.Key(slot) != KeyState::None) onlyGoal = false;
      }
      if (state.folder != towards || !state.Whole(towards) || !onlyGoal) {
        return fail("at Done the folder and the whole key are under the goal, no other key left");
      }
      return taken;
    }
    const bool succeeded = !failing || taken != *failing;
    Apply(state, step, succeeded);
    history += " " + Describe(step) + (succeeded ? "" : " (failed)") + ",";
    if (const std::string broken = Broken(state); !broken.empty()) return fail(broken);
  }
  ADD_FAILURE() << "Done is reached: still not there after " << kGivingUp << " steps from "
                << Describe(start) << "\n  after:" << history;
  return std::nullopt;
}

struct Tally {
  int states = 0;
  int runs = 0;
  int longestPlain = 0;
  int longestCase = 0;
};

// The walks below take Apply as what each step leaves, so it must follow the
// crash model: a cut-off copy or deletion leaves a part, a failed move nothing.
TEST(RenameSteps, ApplyLeavesWhatACutOffStepLeaves) {
  constexpr KeyState N = KeyState::None, P = KeyState::Part, W = KeyState::Whole;
  const struct {
    RenameStepTo step;
    bool succeeded;
    Slot folder;
    std::array<KeyState, store::kSlots> keys;
  } cases[] = {
      {{StepKind::CopyKey, Slot::Old, Slot::Temporary}, true, Slot::Old, {W, W, P}},
      {{StepKind::CopyKey, Slot::Old, Slot::Temporary}, false, Slot::Old, {W, P, P}},
      {{StepKind::MoveFolder, Slot::Old, Slot::New}, true, Slot::New, {W, N, P}},
      {{StepKind::MoveFolder, Slot::Old, Slot::New}, false, Slot::Old, {W, N, P}},
      {{StepKind::DeleteKey, Slot::New, Slot::New}, true, Slot::Old, {W, N, N}},
      {{StepKind::DeleteKey, Slot::Old, Slot::Old}, false, Slot::Old, {P, N, P}},
  };
  for (const auto& c : cases) {
    RenameState state;
    state.keys = {W, N, P};
    Apply(state, c.step, c.succeeded);
    EXPECT_EQ(state.folder, c.folder) << Describe(c.step) << (c.succeeded ? "" : " (failed)");
    EXPECT_EQ(state.keys, c.keys) << Describe(c.step) << (c.succeeded ? "" : " (failed)");
  }
}

TEST(RenameSteps, EveryStateReachesEitherEndSafelyAndInBoundedSteps) {
  Tally tally;
  for (const bool caseChange : {false, true}) {
    const int bound = caseChange ? kCaseMostSteps : kPlainMostSteps;
    int& longest = caseChange ? tally.longestCase : tally.longestPlain;
    for (const RenameState& start : StatesWithAWholeKey(caseChange)) {
      ++tally.states;
      for (const Slot goal : {Slot::Old, Slot::New}) {
        SCOPED_TRACE(Describe(start) + ", towards " + Name(goal));
        ++tally.runs;
        const std::optional<int> steps = Walk(start, goal, std::nullopt, goal);
        if (!steps) continue;
        longest = std::max(longest, *steps);
        EXPECT_LE(*steps, bound) << "Done is reached within " << bound << " steps";
      }
    }
  }
  std::printf("step table: %d states, %d runs, longest %d steps (plain) and %d (case change)\n",
              tally.states, tally.runs, tally.longestPlain, tally.longestCase);
}

TEST(RenameSteps, OneFailedStepAnywhereLosesNothingAndStillEnds) {
  Tally tally;
  for (const bool caseChange : {false, true}) {
    const int bound = MostStepsWithOneFailure(caseChange ? kCaseMostSteps : kPlainMostSteps);
    int& longest = caseChange ? tally.longestCase : tally.longestPlain;
    for (const RenameState& start : StatesWithAWholeKey(caseChange)) {
      ++tally.states;
      for (const Slot goal : {Slot::Old, Slot::New}) {
        const std::optional<int> unfailed = Walk(start, goal, std::nullopt, goal);
        ASSERT_TRUE(unfailed) << Describe(start) << ", towards " << Name(goal);
        for (int failing = 0; failing < *unfailed; ++failing) {
          for (const Slot goalAfterFailure : {Slot::Old, Slot::New}) {
            SCOPED_TRACE(Describe(start) + ", towards " + Name(goal) + ", step " +
                         std::to_string(failing) + " failing, then towards " +
                         Name(goalAfterFailure));
            ++tally.runs;
            const std::optional<int> steps = Walk(start, goal, failing, goalAfterFailure);
            if (!steps) continue;
            longest = std::max(longest, *steps);
            EXPECT_LE(*steps, bound) << "with one failed step Done is reached within " << bound
                                     << " steps";
          }
        }
      }
    }
  }
  std::printf(
      "step table, one step failing: %d states, %d runs, longest %d steps (plain) and %d "
      "(case change)\n",
      tally.states, tally.runs, tally.longestPlain, tally.longestCase);
}

}  // namespace
