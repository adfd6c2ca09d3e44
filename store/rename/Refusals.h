#pragma once
// Everything a rename checks before it changes anything: the names, the
// folder and the keys. A check that cannot be made (a listing that fails)
// refuses as well.

#include <optional>
#include <string_view>

#include "store/rename/Observe.h"
#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"
#include "store/rename/RenameRecord.h"

namespace store {

struct RenamePlan {
  std::optional<RenameOutcome> refusal;  // set: the rename may not begin
  RenameRecord record;                   // else what it writes down first
  RenameNames names;                     // and the names it goes through
};

// Refused, before anything changes: the old name does not name its own
// folder exactly (trailing dots or spaces, a short alias, a device name, a
// character outside the ANSI code page: ERROR_INVALID_NAME); a new path, made
// absolute, whose deepest entry would pass MAX_PATH
// (ERROR_FILENAME_EXCED_RANGE); the folder is a link or junction, or the key
// is or holds a registry link (ERROR_NOT_SUPPORTED); the key holds a subkey
// whose name holds a NUL, which no call names as itself (ERROR_INVALID_NAME);
// the new name is taken,
// for a change of letter case also by an entry of exactly the new or the
// temporary name (ERROR_ALREADY_EXISTS); the profile's folder or the profile
// directory cannot be listed (the listing's code). No folder with
// "helpstats.dat" under the old name: ProfileMissing.
[[nodiscard]] RenamePlan PlanRename(const ProfileStore& store, std::wstring_view oldKey,
                                    std::string_view newStored);

}  // namespace store
