#include "store/rename/RouteSteps.h"

#include <optional>

namespace store {
namespace {

// The whole key to gather from: the goal's own; else one that is not the
// goal's twin (which the registry would take for the goal's key), the
// folder's first; else the twin, which goes by way of the temporary name.
std::size_t WholeKey(const RouteState& state, std::size_t goal) {
  const std::size_t none = state.keys.size();
  if (state.Whole(goal)) return goal;
  std::size_t twin = none;
  std::size_t other = none;
  for (std::size_t name = 0; name < state.keys.size(); ++name) {
    if (!state.Whole(name)) continue;
    if (state.Twins(name, goal)) {
      if (twin == none) twin = name;
    } else if (other == none || name == state.folder) {
      other = name;
    }
  }
  return other != none ? other : twin;
}

// A key that must go before `to` can be a copy of `whole`: a part under
// `to`, or any key the registry takes for `to`'s. `whole` stays, so no
// deletion takes the last whole key.
std::optional<std::size_t> InTheWay(const RouteState& state, std::size_t to, std::size_t whole) {
  if (state.keys[to] != KeyState::None) return to;
  for (std::size_t name = 0; name < state.keys.size(); ++name) {
    if (name != whole && state.Twins(name, to) && state.keys[name] != KeyState::None) return name;
  }
  return std::nullopt;
}

}  // namespace

RouteStep NextRouteStep(const RouteState& state, std::size_t goal) {
  const std::size_t names = state.keys.size();
  if (state.folder >= names || goal >= names) return {StepKind::Stuck};
  const std::size_t whole = WholeKey(state, goal);
  if (whole == names) return {StepKind::Stuck};

  if (whole == goal) {
    if (state.folder != goal) {
      // A move that changes the letter case only goes by way of the
      // temporary name, as a rename of the case does.
      const std::size_t to = state.Twins(state.folder, goal) ? state.goalTemporary : goal;
      return {StepKind::MoveFolder, state.folder, to};
    }
    // Everything is under the goal: what else the renames made or left goes.
    for (std::size_t name = 0; name < names; ++name) {
      if (name != goal && state.keys[name] != KeyState::None) {
        return {StepKind::DeleteKey, name, name};
      }
    }
    return {StepKind::Done};
  }

  // The goal's key is made whole from `whole`; one the registry takes for
  // the goal's is gathered under the temporary name first.
  const std::size_t to = state.Twins(whole, goal) ? state.goalTemporary : goal;
  if (const std::optional<std::size_t> inTheWay = InTheWay(state, to, whole)) {
    return {StepKind::DeleteKey, *inTheWay, *inTheWay};
  }
  return {StepKind::CopyKey, whole, to};
}

void Apply(RouteState& state, const RouteStep& step, bool succeeded) {
  switch (step.kind) {
    case StepKind::CopyKey:
      state.keys[step.to] = succeeded ? KeyState::Whole : KeyState::Part;
      break;
    case StepKind::MoveFolder:
      if (succeeded) state.folder = step.to;  // all or nothing
      break;
    case StepKind::DeleteKey:
      state.keys[step.from] = succeeded ? KeyState::None : KeyState::Part;
      break;
    case StepKind::Done:
    case StepKind::Stuck: break;
  }
}

}  // namespace store
