#pragma once
// What the settlings of a cut-off rename share: whether a record's names are
// a rename this tool makes, where its profile directory is, and the outcome
// that says what became of it.

#include <windows.h>

#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"
#include "store/rename/RenameRecord.h"

#include <string>
#include <vector>

namespace store {

// Whether the record's names are those of a rename this tool makes.
[[nodiscard]] bool NamesFit(const RenameRecord& r);

// Where the record's profile directory is, told by what it names, not by
// how it is spelled ("C:/Games/BW/Profiles" is "c:\games\bw\profiles\").
enum class Place {
  Here,       // the profile directory of this start
  Elsewhere,  // another directory that is there: another installation, for
              // which the record is kept until GameDir names it again
  Gone,       // not there: moved with the game's folder, or on a disk not
              // connected now; the folder may be in this start's directory
};
[[nodiscard]] Place PlaceOf(const ProfileStore& store, const RenameRecord& record);

[[nodiscard]] RecoveryOutcome Outcome(RecoveryResult result, const RenameRecord& record,
                                      LONG error = 0);

// Removes the record of a settled rename; while it stays, the settling is
// not over.
[[nodiscard]] RecoveryOutcome Removed(const ProfileStore& store, RecoveryResult result,
                                      const RenameRecord& record);

// A rename that cannot be settled now (no key holds the whole profile, or a
// step of the settling failed) is said once and then blocks only its own
// profile: its record goes from the registry, where it would stand in the
// way of every other rename, to a file copy marked told, which every start
// reads again and settles once it can. ERROR_SUCCESS, or the code of the
// write that failed; then the registry record stays.
[[nodiscard]] LONG Park(const ProfileStore& store, const RenameRecord& record);

// Adds what one more settling came to: the first that says something is
// what is said, before one parked at an earlier start (SaidAndParked); the
// names parked ones block add up.
void Merge(RecoveryOutcome& outcome, const RecoveryOutcome& next);

}  // namespace store
