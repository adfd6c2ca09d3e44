/*
 * Judges a rename record by its names and its directory, and turns what a settling came to into
 * one outcome. No state is kept here: store, record and outcome come from the caller. Removed and
 * Park both end the registry record, Park only after a file copy is written.
 */
#include "store/rename/Settling.h"

#include "store/FolderNames.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace store {

bool NamesFit(const RenameRecord& r) {
  const bool caseChange = !r.temporaryKey.empty();
  const auto plain = [](const std::wstring& name) {
    return ClassifyFolderName(name) == FolderName::Plain;
  };
  // A temporary name and a change of letter case only come together: "_j_o_h_n" to "_J_o_h_n"
  // needs "_J_o_h_n$", and other renames must have none.
  return plain(r.oldKey) && plain(r.newKey) && (!caseChange || plain(r.temporaryKey)) &&
         caseChange == win::SameKeyName(r.oldKey, r.newKey) &&
         (!caseChange || r.temporaryKey == r.newKey + kTemporarySuffix) &&
         (caseChange || r.step == RenameStep::First);
}

Place PlaceOf(const ProfileStore& store, const RenameRecord& record) {
  if (win::SamePlace(record.profileDir, win::Widen(store.profileDir))) return Place::Here;
  const DWORD attributes = ::GetFileAttributesW(record.profileDir.c_str());
  // The failure value has every bit set, the directory bit too, so it is ruled out first.
  const bool there = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return there ? Place::Elsewhere : Place::Gone;
}

RecoveryOutcome Outcome(RecoveryResult result, const RenameRecord& record, LONG error) {
  RecoveryOutcome outcome;
  outcome.result = result;
  outcome.oldKey = record.oldKey;
  outcome.newKey = record.newKey;
  outcome.error = static_cast<std::uint32_t>(error);
  return outcome;
}

RecoveryOutcome Removed(const ProfileStore& store, RecoveryResult result,
                        const RenameRecord& record) {
  const LONG rc = store.recordKey.Remove();
  return rc == ERROR_SUCCESS ? Outcome(result, record)
                             : Outcome(RecoveryResult::Deferred, record, rc);
}

LONG Park(const ProfileStore& store, const RenameRecord& record) {
  RenameRecord told = record;
  told.told = true;
  std::wstring path;
  const LONG rc = store.recordFiles.Write(told, path);
  // Returning before the removal keeps the record in at least one place.
  if (rc != ERROR_SUCCESS) return rc;
  // Should the registry record stay, the next start parks it again.
  static_cast<void>(store.recordKey.Remove());
  return ERROR_SUCCESS;
}

void Merge(RecoveryOutcome& outcome, const RecoveryOutcome& next) {
  // Saved first, since taking `next` whole would drop the names gathered so far.
  std::vector<std::wstring> blocked = outcome.blocked;
  blocked.insert(blocked.end(), next.blocked.begin(), next.blocked.end());
  const bool quiet = outcome.result == RecoveryResult::None || SaidAndParked(outcome);
  const bool says = next.result != RecoveryResult::None && !SaidAndParked(next);
  // Parked, then settled: the settled one is told; of two that say something, the first stays.
  if (outcome.result == RecoveryResult::None || (quiet && says)) outcome = next;
  outcome.blocked = std::move(blocked);
}

}  // namespace store
