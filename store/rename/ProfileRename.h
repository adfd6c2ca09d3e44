#pragma once
// Renaming a profile: its key below the profiles key and its folder below the
// profile directory. A record of the rename is written first, to a file and
// to the registry; then the key is copied, the folder moves in one step, and
// the old key goes (RenameSteps.h has the table of steps and the crash
// model). So at every instant, and after a power cut in every pair of what
// the registry and the disk kept, the profile is whole under one of its
// names, and the next start can tell from the record, the folder and the
// keys themselves how to bring it together.

#include <string_view>

#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"

namespace store {

// Moves the profile whose key is named exactly `oldKey` to `newStored`,
// unless PlanRename (Refusals.h) refuses. Raises nothing but std::bad_alloc:
// every failure is in the outcome, with the code of the call that failed.
// The caller holds the rename lock, and has settled any record first.
[[nodiscard]] RenameOutcome RenameProfile(const ProfileStore& store, std::wstring_view oldKey,
                                          std::string_view newStored);

}  // namespace store
