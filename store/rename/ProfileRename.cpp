#include "store/rename/ProfileRename.h"

#include <string>

#include "store/rename/Drive.h"
#include "store/rename/Refusals.h"

namespace store {
namespace {

RenameOutcome With(RenameResult result, LONG error) {
  return {result, static_cast<std::uint32_t>(error)};
}

// What the steps came to. `recordFile` is the record's file copy, whose
// hold counts from the rename's last change (RecordFiles::Seal); should that
// fail, it counts from the copy's writing, before the first change.
RenameOutcome Ended(const ProfileStore& store, const Driven& driven, const RenameState& state,
                    std::wstring& recordFile) {
  if (!driven.done) {
    // The record stays, and the next start settles what is left.
    static_cast<void>(store.recordFiles.Seal(recordFile));
    const bool renamed = state.folder == Slot::New && state.Whole(Slot::New);
    return With(renamed ? RenameResult::OldKeyLeftOver : RenameResult::CutOff, driven.error);
  }
  // A record that cannot be removed is settled by the next start, which
  // finds the rename done or undone.
  const LONG removed = store.recordKey.Remove();
  if (!driven.turned) {
    static_cast<void>(store.recordFiles.Seal(recordFile));
    return With(RenameResult::Renamed, ERROR_SUCCESS);
  }
  // Back where it started: nothing is left that a power cut could undo. A
  // copy that stays is removed by a later start.
  if (removed == ERROR_SUCCESS) static_cast<void>(store.recordFiles.Remove(recordFile));
  return With(driven.failedStep == StepKind::MoveFolder ? RenameResult::Refused
                                                        : RenameResult::Failed,
              driven.error);
}

}  // namespace

RenameOutcome RenameProfile(const ProfileStore& store, std::wstring_view oldKey,
                            std::string_view newStored) {
  const RenamePlan plan = PlanRename(store, oldKey, newStored);
  if (plan.refusal) return *plan.refusal;

  // Both copies of the record before the first change: the file survives a
  // registry that falls back to before the rename.
  std::wstring recordFile;
  LONG rc = store.recordFiles.Write(plan.record, recordFile);
  if (rc != ERROR_SUCCESS) return With(RenameResult::RecordFileFailed, rc);
  rc = store.recordKey.Write(plan.record);
  if (rc != ERROR_SUCCESS) {
    // A failed write takes back what it wrote; a record found there is
    // another's, and stays. Should the file stay, a later start removes it.
    static_cast<void>(store.recordFiles.Remove(recordFile));
    return With(RenameResult::Failed, rc);
  }

  RenameState state;  // the folder and the whole key under the old name
  state.caseChange = plan.names.caseChange;
  const Driven driven = Drive(store, plan.names, state, Slot::New, OnFailure::TurnBack);
  return Ended(store, driven, state, recordFile);
}

}  // namespace store
