#include "store/rename/Drive.h"

#include "win/Flush.h"
#include "win/Strings.h"

namespace store {
namespace {

// One step of a rename; ERROR_SUCCESS or the code of the call that failed.
// Each change is on disk before the next one: a key copy before the folder
// moves onto it, the folder's move before a key it leaves goes.
LONG Perform(const ProfileStore& store, StepKind kind, const std::wstring& fromKey,
             const std::wstring& toKey, const std::string& fromFolder,
             const std::string& toFolder) {
  const win::RegKey& profiles = store.profiles;
  switch (kind) {
    case StepKind::CopyKey: {
      LONG rc = profiles.CopyTree(fromKey, toKey);
      if (rc != ERROR_SUCCESS) return rc;
      win::RegKey copy;
      rc = profiles.Open(toKey, KEY_READ, copy);
      return rc == ERROR_SUCCESS ? copy.Flush() : rc;
    }
    case StepKind::MoveFolder: {
      if (!store.files.moveFile(fromFolder.c_str(), toFolder.c_str())) {
        const DWORD error = ::GetLastError();
        return error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_GEN_FAILURE;
      }
      // Where the directory cannot be flushed, the next start still heals:
      // it finds the whole key by comparison, wherever the folder came back.
      static_cast<void>(win::FlushDirectory(win::Widen(store.profileDir)));
      return ERROR_SUCCESS;
    }
    case StepKind::DeleteKey: {
      LONG rc = profiles.DeleteTree(fromKey);
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;  // a failed copy took itself away
      return rc == ERROR_SUCCESS ? profiles.Flush() : rc;
    }
    case StepKind::Done:
    case StepKind::Stuck: break;
  }
  return ERROR_SUCCESS;
}

}  // namespace

Driven Drive(const ProfileStore& store, const RenameNames& names, RenameState& state, Slot goal,
             OnFailure onFailure) {
  Driven driven;
  driven.goal = goal;
  // The table reaches either end in at most seven steps, and a rename that
  // turns back in at most ten (tests/store/rename/rename_steps_test.cpp);
  // more means a bug.
  for (int steps = 0; steps < 16; ++steps) {
    const RenameStepTo step = NextStep(state, driven.goal);
    if (step.kind == StepKind::Done) {
      driven.done = true;
      return driven;
    }
    if (step.kind == StepKind::Stuck) break;
    const LONG rc = Perform(store, step.kind, names.Key(step.from), names.Key(step.to),
                            names.Folder(step.from), names.Folder(step.to));
    Apply(state, step, rc == ERROR_SUCCESS);
    driven.changed = true;
    if (rc == ERROR_SUCCESS) continue;
    if (driven.error == ERROR_SUCCESS) {
      driven.error = rc;
      driven.failedStep = step.kind;
    }
    if (onFailure == OnFailure::TurnBack && !driven.turned && driven.goal == Slot::New &&
        step.kind != StepKind::DeleteKey) {
      driven.turned = true;
      driven.goal = Slot::Old;
      continue;
    }
    return driven;
  }
  driven.stuck = true;
  return driven;
}

Driven DriveRoute(const ProfileStore& store, const RouteNames& names, RouteState& state,
                  std::size_t goal) {
  Driven driven;
  // Gathering reaches the goal in at most seven steps and one deletion for
  // each further name of the route (tests/store/rename/route_steps_test.cpp);
  // more means a bug.
  const std::size_t most = 8 + names.keys.size();
  for (std::size_t steps = 0; steps < most; ++steps) {
    const RouteStep step = NextRouteStep(state, goal);
    if (step.kind == StepKind::Done) {
      driven.done = true;
      return driven;
    }
    if (step.kind == StepKind::Stuck) break;
    const LONG rc = Perform(store, step.kind, names.keys[step.from], names.keys[step.to],
                            names.folders[step.from], names.folders[step.to]);
    Apply(state, step, rc == ERROR_SUCCESS);
    driven.changed = true;
    if (rc != ERROR_SUCCESS) {
      driven.error = rc;
      driven.failedStep = step.kind;
      return driven;  // the rest is left to the next start
    }
  }
  driven.stuck = true;
  return driven;
}

}  // namespace store
