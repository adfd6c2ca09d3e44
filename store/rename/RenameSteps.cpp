#include "store/rename/RenameSteps.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace store {
namespace {

// The way the profile travels: old, temporary (for a change of letter
// case), new. It moves one name at a time along it, in either direction.
std::vector<Slot> Route(const RenameState& state) {
  if (state.caseChange) return {Slot::Old, Slot::Temporary, Slot::New};
  return {Slot::Old, Slot::New};
}

std::ptrdiff_t Position(const std::vector<Slot>& route, Slot slot) {
  return std::find(route.begin(), route.end(), slot) - route.begin();
}

// The name next to `from` on the way to `towards` (which differs from it).
Slot NextOnRoute(const std::vector<Slot>& route, Slot from, Slot towards) {
  const std::ptrdiff_t at = Position(route, from);
  return route[static_cast<std::size_t>(at + (Position(route, towards) > at ? 1 : -1))];
}

// The old and the new name of a change of letter case are one key to the
// registry: one of them may hold a key only while the other holds none.
Slot Twin(Slot slot) { return slot == Slot::Old ? Slot::New : Slot::Old; }

// Makes the key of `to` whole from the whole key of its neighbour `from`.
RenameStepTo CopyTowards(const RenameState& state, Slot from, Slot to) {
  if (state.Key(to) != KeyState::None) return {StepKind::DeleteKey, to, to};
  if (state.caseChange && to != Slot::Temporary && state.Key(Twin(to)) != KeyState::None) {
    return {StepKind::DeleteKey, Twin(to), Twin(to)};
  }
  return {StepKind::CopyKey, from, to};
}

}  // namespace

RenameStepTo NextStep(const RenameState& state, Slot goal) {
  const std::vector<Slot> route = Route(state);
  if (Position(route, state.folder) >= static_cast<std::ptrdiff_t>(route.size())) {
    return {StepKind::Stuck};
  }
  const Slot folder = state.folder;
  if (state.Whole(folder)) {
    if (folder == goal) {
      // Everything is under the goal: what else the rename made or left goes.
      for (const Slot slot : route) {
        if (slot != goal && state.Key(slot) != KeyState::None) {
          return {StepKind::DeleteKey, slot, slot};
        }
      }
      return {StepKind::Done};
    }
    const Slot next = NextOnRoute(route, folder, goal);
    if (state.Whole(next)) return {StepKind::MoveFolder, folder, next};
    return CopyTowards(state, folder, next);
  }

  // The folder's own key is not whole: find the whole one nearest to it,
  // on the goal's side where two are as near.
  const auto distance = [&](Slot slot) {
    return std::abs(Position(route, slot) - Position(route, folder));
  };
  const auto towardsGoal = [&](Slot slot) {
    return (Position(route, slot) - Position(route, folder)) *
               (Position(route, goal) - Position(route, folder)) > 0;
  };
  const Slot* whole = nullptr;
  for (const Slot& slot : route) {
    if (!state.Whole(slot)) continue;
    if (whole == nullptr || distance(slot) < distance(*whole) ||
        (distance(slot) == distance(*whole) && towardsGoal(slot))) {
      whole = &slot;
    }
  }
  if (whole == nullptr) return {StepKind::Stuck};
  // Towards the goal the folder goes to the key; otherwise the key comes
  // to the folder. Either way the whole key stays until another is whole.
  if (towardsGoal(*whole)) return {StepKind::MoveFolder, folder, NextOnRoute(route, folder, *whole)};
  return CopyTowards(state, *whole, NextOnRoute(route, *whole, folder));
}

void Apply(RenameState& state, const RenameStepTo& step, bool succeeded) {
  auto& from = state.keys[static_cast<std::size_t>(step.from)];
  auto& to = state.keys[static_cast<std::size_t>(step.to)];
  switch (step.kind) {
    case StepKind::CopyKey: to = succeeded ? KeyState::Whole : KeyState::Part; break;
    case StepKind::MoveFolder:
      if (succeeded) state.folder = step.to;  // all or nothing
      break;
    case StepKind::DeleteKey: from = succeeded ? KeyState::None : KeyState::Part; break;
    case StepKind::Done:
    case StepKind::Stuck: break;
  }
}

}  // namespace store
