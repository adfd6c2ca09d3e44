#include "store/rename/Recovery.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "store/rename/Drive.h"
#include "store/rename/History.h"
#include "store/rename/HistorySettling.h"
#include "store/rename/Observe.h"
#include "store/rename/Settling.h"
#include "win/Strings.h"

namespace store {
namespace {

// What is there for `record`; a record whose names do not fit is a
// contradiction. A record is let go only once its own profile directory has
// been seen: one of another directory that is there is kept, and one whose
// directory has gone is settled in this start's, where its folder went.
Seen ObserveFor(const ProfileStore& store, const RenameRecord& record,
                std::optional<RenameNames>& names, RenameState& state) {
  names = NamesOf(store.profileDir, record);
  if (!NamesFit(record) || !names) return Seen::Contradiction;
  switch (PlaceOf(store, record)) {
    case Place::Here: return Observe(store, *names, state);
    case Place::Elsewhere: return Seen::Unreadable;
    case Place::Gone: break;
  }
  const Seen seen = Observe(store, *names, state);
  return seen == Seen::Contradiction ? Seen::Unreadable : seen;
}

// Settles the rename of a registry record.
RecoveryOutcome SettleRecord(const ProfileStore& store, const RenameRecord& record) {
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return Outcome(RecoveryResult::Deferred, record);
  // Seen whole and readable, and no rename of this tool leaves it so.
  if (seen == Seen::Contradiction) return Removed(store, RecoveryResult::Unsettled, record);
  // The folder still under the old name on its whole key: the rename had
  // not got past its commit, and goes back. Anything else goes forward.
  const Slot goal = state.folder == Slot::Old && state.Whole(Slot::Old) ? Slot::Old : Slot::New;
  const Driven driven = Drive(store, *names, state, goal, OnFailure::Stop);
  if (driven.stuck || (!driven.done && driven.error != ERROR_SUCCESS)) {
    // Said once; from then on it stands in the way of its own profile only,
    // and every start tries again. Where it cannot be parked, the registry
    // record stays and notes that it was said.
    RecoveryOutcome beyond = Outcome(driven.stuck ? RecoveryResult::Stuck : RecoveryResult::Deferred,
                                     record, driven.error);
    beyond.told = record.told;
    beyond.blocked = NamesOfRecord(record);
    if (driven.stuck) {
      for (const Slot slot : {Slot::Old, Slot::Temporary, Slot::New}) {
        if (state.Key(slot) != KeyState::None) beyond.keysThere.push_back(names->Key(slot));
      }
      beyond.folderThere = win::Widen(names->Folder(state.folder));
    }
    if (Park(store, record) != ERROR_SUCCESS && !record.told) {
      static_cast<void>(store.recordKey.MarkTold());
    }
    return beyond;
  }
  // The next start tries again.
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record, driven.error);
  if (driven.changed) {
    // The settling changed the registry too: its file copy is held once
    // more. Should that fail, the rename's own copy still covers it.
    std::wstring path;
    static_cast<void>(store.recordFiles.Write(record, path));
  }
  return Removed(store, goal == Slot::New ? RecoveryResult::Completed : RecoveryResult::Undone,
                 record);
}

// Settles what a file copy of a record tells where the registry lost the
// record itself: acted on only in a state its rename leaves when the
// registry came back from before the record, or from after it was removed
// while the folder's move did not reach the disk: one key of its names, and
// the folder under another. Else it changes nothing.
RecoveryOutcome SettleFile(const ProfileStore& store, const RecordFiles::Entry& file) {
  const RenameRecord& record = file.record;
  const bool held = file.held;
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return {};
  const auto keys = std::count_if(state.keys.begin(), state.keys.end(),
                                  [](KeyState key) { return key != KeyState::None; });
  if (seen == Seen::Contradiction || keys != 1 || state.Whole(state.folder)) {
    // Settled, or nothing of this rename's: the copy goes once its rename
    // can no longer fall back. A copy that cannot be removed is looked at
    // again by the next start.
    if (!held) static_cast<void>(store.recordFiles.Remove(file.path));
    return {};
  }
  // The registry record again, so that the settling is itself settled
  // should it be cut off too.
  if (const LONG rc = store.recordKey.Write(record); rc != ERROR_SUCCESS) {
    return Outcome(RecoveryResult::Deferred, record, rc);
  }
  const Driven driven = Drive(store, *names, state, Slot::New, OnFailure::Stop);
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record, driven.error);
  const RecoveryOutcome outcome = Removed(store, RecoveryResult::Completed, record);
  if (outcome.result != RecoveryResult::Completed) return outcome;
  // The old copy goes only once a new one holds the settled state.
  std::wstring path;
  if (store.recordFiles.Write(record, path) == ERROR_SUCCESS) {
    static_cast<void>(store.recordFiles.Remove(file.path));
  }
  return outcome;
}


}  // namespace

RecoveryOutcome RecoverRename(const ProfileStore& store) {
  RecoveryOutcome outcome;
  std::optional<RenameRecord> record;
  const LONG read = store.recordKey.Read(record);
  if (read == ERROR_NOT_SUPPORTED) {
    // The tool's key is, or holds, a link: no record of the tool's is there,
    // and a file copy is settled only through a record in the registry.
    outcome.result = RecoveryResult::ToolKeyIsLink;
    return outcome;
  }
  if (read != ERROR_SUCCESS && read != ERROR_INVALID_DATA) {
    outcome.result = RecoveryResult::Deferred;  // kept, for the next start to read again
    outcome.error = static_cast<std::uint32_t>(read);
    return outcome;
  }

  // Every copy is read before anything changes: renames that followed each
  // other are settled together.
  std::vector<RecordFiles::Entry> files;
  const bool listed = store.recordFiles.List(files) == ERROR_SUCCESS;
  if (!listed) files.clear();
  const HistoriesSettled histories = SettleHistories(store, Histories(record, files));
  outcome = histories.outcome;
  const std::vector<std::wstring>& settledFiles = histories.files;
  const bool registrySettled = histories.registry;
  // While the registry's own record waits, so do the copies: they may be
  // of the same rename.
  bool registryWaits = false;
  if (read == ERROR_INVALID_DATA) {
    // Seen, but not a record this tool writes.
    const LONG rc = store.recordKey.Remove();
    RecoveryOutcome removed;
    removed.result = rc == ERROR_SUCCESS ? RecoveryResult::Unsettled : RecoveryResult::Deferred;
    removed.error = static_cast<std::uint32_t>(rc);
    registryWaits = rc != ERROR_SUCCESS;
    Merge(outcome, removed);
  } else if (record && !registrySettled) {
    const RecoveryOutcome settled = SettleRecord(store, *record);
    registryWaits = settled.result == RecoveryResult::Deferred ||
                    settled.result == RecoveryResult::Stuck;
    Merge(outcome, settled);
  } else if (!record) {
    if (const LONG rc = store.recordKey.Remove(); rc != ERROR_SUCCESS) {
      // A record cut off while it was written, before anything else changed;
      // or the tool's key left empty. Until it goes, no rename can write one.
      RecoveryOutcome waits;
      waits.result = RecoveryResult::Deferred;
      waits.error = static_cast<std::uint32_t>(rc);
      registryWaits = true;
      Merge(outcome, waits);
    }
  }
  if (!listed || registryWaits) return outcome;

  std::wstring unopened;
  DWORD unopenedError = ERROR_SUCCESS;
  for (const RecordFiles::Entry& file : files) {
    if (std::find(settledFiles.begin(), settledFiles.end(), file.path) != settledFiles.end()) {
      continue;  // settled with its history
    }
    if (file.error != ERROR_SUCCESS) {
      // Perhaps a record: kept, said, and looked at again at the next start.
      if (unopened.empty()) {
        unopened = file.path;
        unopenedError = file.error;
      }
      continue;
    }
    if (!file.readable) {
      // Cut off while written: its rename had not begun. Should it stay, the
      // next start looks at it again.
      static_cast<void>(store.recordFiles.Remove(file.path));
      continue;
    }
    Merge(outcome, SettleFile(store, file));
  }
  outcome.unopenedCopy = std::move(unopened);
  outcome.unopenedError = static_cast<std::uint32_t>(unopenedError);
  return outcome;
}

}  // namespace store
