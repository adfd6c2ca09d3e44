#pragma once
// Renaming a profile: its key below the profiles key and its folder below the
// profile directory. The key is copied first, then the folder moves in one
// step, then the old key goes; so at every instant the profile is whole under
// its old or its new name, and whatever is left over is a key without folder.

#include <windows.h>

#include <string>
#include <string_view>

#include "store/Registry.h"

namespace store {

// The file calls the rename makes, so that a test can make any of them fail.
struct FileOps {
  BOOL(WINAPI* moveFile)(LPCSTR from, LPCSTR to) = ::MoveFileA;
  DWORD(WINAPI* getAttributes)(LPCSTR path) = ::GetFileAttributesA;
};

enum class RenameResult {
  Renamed,         // folder and key carry the new name
  ProfileMissing,  // no folder with "helpstats.dat" under the old name: nothing changed
  Refused,         // the names do not allow the rename, or the folder could not move:
                   // nothing changed
  Failed,          // a registry step failed: the profile is whole under one of its
                   // names, and the list is to be read again
  OldKeyLeftOver,  // the profile carries the new name, but the old key could not be
                   // removed entirely
};

struct RenameOutcome {
  RenameResult result = RenameResult::Renamed;
  DWORD error = ERROR_SUCCESS;  // the Win32 code of the step that failed
};

struct ProfileLocation {
  std::string_view profileDir;   // ends with a backslash
  std::string_view profilesKey;  // absolute, ends with a backslash
};

// Moves the profile whose key is named exactly `oldKey` to `newStored`.
// Refused, before anything changes, when the old name does not name its own
// folder exactly (trailing dots or spaces, a short alias, a device name, a
// character outside the ANSI code page: ERROR_INVALID_NAME), when the new
// paths would not fit in MAX_PATH (ERROR_FILENAME_EXCED_RANGE), when the key
// is or holds a registry link (ERROR_NOT_SUPPORTED) or when the new name is
// taken (ERROR_ALREADY_EXISTS). Raises nothing but std::bad_alloc: every
// failure is in the outcome, with the code of the call that failed.
[[nodiscard]] RenameOutcome RenameProfile(Registry& registry, const ProfileLocation& where,
                                          std::wstring_view oldKey, std::string_view newStored,
                                          const FileOps& files = {},
                                          const RegistryFaults& faults = {});

}  // namespace store
