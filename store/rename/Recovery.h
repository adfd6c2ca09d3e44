#pragma once
// Settling a rename that was cut off, from its record in the registry or
// in a file copy.

#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"

namespace store {

// Where the folder is still under the old name on a whole key, the rename
// is undone; anywhere else it is completed. The key that holds every other
// key of the rename is the whole one; only keys the record names are copied
// or deleted, never the last whole one, never through a link. Then the
// record goes; its file copy stays for the hold time. The caller holds the
// rename lock.
[[nodiscard]] RecoveryOutcome RecoverRename(const ProfileStore& store);

}  // namespace store
