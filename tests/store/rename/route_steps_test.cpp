// The settling of several renames of one profile, walked from every state
// their routes can be in while some key still holds the whole profile, to
// the goal: with every step succeeding, and with any one step failing.

#include "store/rename/RouteSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using store::KeyState;
using store::NextRouteStep;
using store::RouteState;
using store::RouteStep;
using store::StepKind;

// A route as the settling builds it: the names in the order the renames
// gave them, with the goal's temporary name after them unless a case change
// of the renames went through it. Names that differ in letter case only
// are one key to the registry.
struct Route {
  const char* what;
  std::vector<std::string> names;
  std::size_t goal;
  std::size_t temporary;
};

const Route kRoutes[] = {
    {"A to B to C", {"A", "B", "C", "C$"}, 2, 3},
    {"A to B to C, undone", {"A", "B", "C", "A$"}, 0, 3},
    {"A to B and back", {"A", "B", "A$"}, 0, 2},
    {"john to John to Johnny", {"john", "John$", "John", "Johnny", "Johnny$"}, 3, 4},
    {"john to John to Johnny, undone", {"john", "John$", "John", "Johnny", "john$"}, 0, 4},
    {"john to Bob to John", {"john", "Bob", "John", "John$"}, 2, 3},
    {"john to JOHN to John", {"john", "JOHN$", "JOHN", "John$", "John"}, 4, 3},
    {"big to Bigger to Big", {"big", "Bigger", "Big", "Big$"}, 2, 3},
};

// A route's names' keys as the registry sees them: letters only, in upper case.
std::vector<std::size_t> KeysOf(const std::vector<std::string>& names) {
  std::vector<std::string> upper;
  std::vector<std::size_t> keyOf;
  for (const std::string& name : names) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
      return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    const auto found = std::find(upper.begin(), upper.end(), key);
    keyOf.push_back(static_cast<std::size_t>(found - upper.begin()));
    if (found == upper.end()) upper.push_back(key);
  }
  return keyOf;
}

std::string Describe(const Route& route, const RouteState& state) {
  std::string text = std::string(route.what) + ": folder " + route.names[state.folder] + ", keys";
  for (std::size_t i = 0; i < state.keys.size(); ++i) {
    text += " " + route.names[i] + "=" +
            (state.keys[i] == KeyState::None ? "None"
             : state.keys[i] == KeyState::Part ? "Part" : "Whole");
  }
  return text;
}

std::string Describe(const Route& route, const RouteStep& step) {
  switch (step.kind) {
    case StepKind::CopyKey: return "CopyKey " + route.names[step.from] + "->" + route.names[step.to];
    case StepKind::MoveFolder:
      return "MoveFolder " + route.names[step.from] + "->" + route.names[step.to];
    case StepKind::DeleteKey: return "DeleteKey " + route.names[step.from];
    case StepKind::Done: return "Done";
    case StepKind::Stuck: return "Stuck";
  }
  return "?";
}

int WholeKeys(const RouteState& state) {
  return static_cast<int>(std::count(state.keys.begin(), state.keys.end(), KeyState::Whole));
}

bool TwinsBothHoldAKey(const RouteState& state) {
  for (std::size_t a = 0; a < state.keys.size(); ++a) {
    for (std::size_t b = 0; b < state.keys.size(); ++b) {
      if (state.Twins(a, b) && state.keys[a] != KeyState::None &&
          state.keys[b] != KeyState::None) {
        return true;
      }
    }
  }
  return false;
}

// Every folder name times every key on each name, where some key is whole
// and no two names of one registry key both hold one.
std::vector<RouteState> StatesWithAWholeKey(const Route& route) {
  const std::size_t names = route.names.size();
  std::size_t assignments = 1;
  for (std::size_t i = 0; i < names; ++i) assignments *= 3;
  std::vector<RouteState> states;
  for (std::size_t folder = 0; folder < names; ++folder) {
    for (std::size_t assignment = 0; assignment < assignments; ++assignment) {
      RouteState state;
      state.folder = folder;
      state.keyOf = KeysOf(route.names);
      state.goalTemporary = route.temporary;
      std::size_t rest = assignment;
      for (std::size_t i = 0; i < names; ++i, rest /= 3) {
        state.keys.push_back(static_cast<KeyState>(rest % 3));
      }
      if (WholeKeys(state) == 0 || TwinsBothHoldAKey(state)) continue;
      states.push_back(state);
    }
  }
  return states;
}

// What a step may never do to the state before it; empty when it is safe.
std::string Unsafe(const RouteState& state, const RouteStep& step, std::size_t goal) {
  switch (step.kind) {
    case StepKind::Stuck: return "Stuck is never returned while a key holds the whole profile";
    case StepKind::Done: return "";
    case StepKind::DeleteKey:
      if (state.Whole(step.from) && WholeKeys(state) == 1) return "the last whole key is never deleted";
      return "";
    case StepKind::CopyKey:
      if (!state.Whole(step.from) || state.keys[step.to] != KeyState::None) {
        return "a key is copied only from a whole key, to a name that holds none";
      }
      return "";
    case StepKind::MoveFolder:
      if (step.from != state.folder || step.to == step.from) return "the folder moves from where it is";
      if (!state.Whole(step.to) && !(step.to == state.goalTemporary && state.Whole(goal))) {
        return "the folder moves only onto a whole key, or past the temporary name to one";
      }
      return "";
  }
  return "unknown step";
}

// A run from `start` to Done, the step numbered `failing` failing; gives the
// steps taken, or nothing when an invariant broke.
std::optional<int> Walk(const Route& route, const RouteState& start,
                        std::optional<int> failing) {
  RouteState state = start;
  std::string history;
  for (int taken = 0; taken < 64; ++taken) {
    const RouteStep step = NextRouteStep(state, route.goal);
    const auto fail = [&](const std::string& invariant) {
      ADD_FAILURE() << invariant << "\n  " << Describe(route, state) << ": "
                    << Describe(route, step) << "\n  after:" << history;
      return std::nullopt;
    };
    if (const std::string unsafe = Unsafe(state, step, route.goal); !unsafe.empty()) {
      return fail(unsafe);
    }
    if (step.kind == StepKind::Done) {
      bool onlyGoal = true;
      for (std::size_t i = 0; i < state.keys.size(); ++i) {
        if (i != route.goal && state.keys[i] != KeyState::None) onlyGoal = false;
      }
      if (state.folder != route.goal || !state.Whole(route.goal) || !onlyGoal) {
        return fail("at Done the folder and the whole key are under the goal, no other key left");
      }
      return taken;
    }
    const bool succeeded = !failing || taken != *failing;
    store::Apply(state, step, succeeded);
    history += " " + Describe(route, step) + (succeeded ? "" : " (failed)") + ",";
    if (WholeKeys(state) == 0) return fail("no single failure loses the whole key");
    if (TwinsBothHoldAKey(state)) return fail("two names of one registry key never both hold one");
  }
  ADD_FAILURE() << "Done is reached: still not there after 64 steps from "
                << Describe(route, start) << "\n  after:" << history;
  return std::nullopt;
}

// Gathering takes at most: delete a part under the temporary name, copy the
// twin's key there, delete the twin, copy to the goal, move the folder to
// the temporary name and on to the goal, delete the temporary key, and one
// deletion for every other name.
int MostSteps(const Route& route) { return 7 + static_cast<int>(route.names.size()) - 2; }

TEST(RouteSteps, EveryStateOfEveryRouteReachesTheGoalSafely) {
  int states = 0;
  int runs = 0;
  int longest = 0;
  int longestWithAFailure = 0;
  for (const Route& route : kRoutes) {
    for (const RouteState& start : StatesWithAWholeKey(route)) {
      ++states;
      SCOPED_TRACE(Describe(route, start));
      ++runs;
      const std::optional<int> steps = Walk(route, start, std::nullopt);
      if (!steps) continue;
      longest = std::max(longest, *steps);
      EXPECT_LE(*steps, MostSteps(route));
      for (int failing = 0; failing < *steps; ++failing) {
        ++runs;
        const std::optional<int> withFailure = Walk(route, start, failing);
        if (!withFailure) continue;
        longestWithAFailure = std::max(longestWithAFailure, *withFailure);
        EXPECT_LE(*withFailure, 2 * MostSteps(route));
      }
    }
  }
  std::printf("route steps: %zu routes, %d states, %d runs, longest %d steps (%d with a step failing)\n",
              std::size(kRoutes), states, runs, longest, longestWithAFailure);
}

TEST(RouteSteps, StuckOnlyWhereNoKeyIsWhole) {
  RouteState state;
  state.folder = 2;
  state.keys = {KeyState::Part, KeyState::Part, KeyState::None, KeyState::None};
  state.keyOf = {0, 1, 2, 3};
  state.goalTemporary = 3;
  EXPECT_EQ(NextRouteStep(state, 2).kind, StepKind::Stuck);
  state.keys[1] = KeyState::Whole;
  EXPECT_EQ(NextRouteStep(state, 2).kind, StepKind::CopyKey);
}

}  // namespace
