#pragma once
// Renaming a profile: its folder below the profile directory and its key below
// the profiles key move together, or neither moves.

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
  Renamed,          // folder and key carry the new name
  ProfileMissing,   // no folder with "helpstats.dat" under the old name: nothing moved
  Refused,          // the folder could not move, or the new name is taken: nothing moved
  KeyMoveFailed,    // the key could not move: the folder was moved back, the old key is whole
  OldKeyLeftOver,   // folder and key carry the new name, but the old key could not be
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

// Moves the profile `oldStored` to `newStored`. Raises only for errors of the
// registry layer that leave nothing to undo.
[[nodiscard]] RenameOutcome RenameProfile(Registry& registry, const ProfileLocation& where,
                                          std::string_view oldStored, std::string_view newStored,
                                          const FileOps& files = {});

}  // namespace store
