#pragma once
// Taking the steps of the table (RenameSteps.h) for real, each one on disk
// before the next: the rename's and the settling's one engine.

#include <windows.h>

#include "store/rename/Observe.h"
#include "store/rename/ProfileStore.h"
#include "store/rename/RenameSteps.h"
#include "store/rename/RouteSteps.h"

namespace store {

// How far the steps took the profile towards the goal.
struct Driven {
  Slot goal = Slot::New;
  bool done = false;    // folder and whole key under the goal, nothing else left
  bool stuck = false;   // no key holds the whole profile
  bool turned = false;  // a step failed before the folder left for good: back to the old name
  StepKind failedStep = StepKind::Done;
  LONG error = ERROR_SUCCESS;  // of the first step that failed
  bool changed = false;
};

enum class OnFailure {
  TurnBack,  // the rename itself: back to the old name when copying or moving fails
  Stop,      // the settling of a cut-off rename: the rest is left to the next start
};

// Takes steps from `state` until the profile is under `goal`, a step fails
// or none is safe; `state` follows what each step did.
[[nodiscard]] Driven Drive(const ProfileStore& store, const RenameNames& names,
                           RenameState& state, Slot goal, OnFailure onFailure);

// The same for the settling of several renames of one profile: steps along
// `names` (RouteSteps.h) until the profile is gathered under `goal`, a step
// fails (the rest is left to the next start) or none is safe.
[[nodiscard]] Driven DriveRoute(const ProfileStore& store, const RouteNames& names,
                                RouteState& state, std::size_t goal);

}  // namespace store
