#pragma once
// Renaming a profile: its key below the profiles key and its folder below the
// profile directory. A record of the rename is written first, to the
// registry and to a file; then the key is copied, the folder moves in one
// step, and the old key goes (store/RenameSteps.h has the table of steps
// and the crash model). So at every instant, and after a power cut in
// every pair of what the registry and the disk kept, the profile is whole
// under one of its names, and the next start can tell from the record,
// the folder and the keys themselves how to bring it together.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/RecordFiles.h"
#include "store/RegKey.h"
#include "store/RecordKey.h"
#include "store/RenameSteps.h"
#include "store/StoredNames.h"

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
                   // the profile is under its old name as it was
  Failed,          // a registry step failed, and the profile is back under its old
                   // name with nothing left over; the list is to be read again
  OldKeyLeftOver,  // the profile carries the new name, but the old key could not be
                   // removed entirely; the record stays for the next start to finish
  CutOff,          // a step failed and so did the way back: the profile is whole under
                   // one of its names, and the record stays for the next start
};

struct RenameOutcome {
  RenameResult result = RenameResult::Renamed;
  DWORD error = ERROR_SUCCESS;  // the Win32 code of the step that failed
};

// The places a rename works in, and its test seams.
struct ProfileStore {
  ProfileStore(const RegKey& profilesKey, std::string_view dir, RecordKey record = RecordKey(),
               FileOps fileOps = {}, RegistryFaults registryFaults = {},
               RecordFiles recordCopies = RecordFiles())
      : profiles(profilesKey), profileDir(dir), recordKey(record), files(fileOps),
        faults(registryFaults), recordFiles(std::move(recordCopies)) {}

  const RegKey& profiles;       // the profiles key, opened with OpenProfilesKey
  std::string_view profileDir;  // ends with a backslash
  RecordKey recordKey;
  FileOps files;
  RegistryFaults faults;
  RecordFiles recordFiles;
};

// Opens the key of all profiles below `root` for a rename. ERROR_NOT_SUPPORTED
// when it, or any key on its path, is a registry link.
[[nodiscard]] LONG OpenProfilesKey(RegKey& profiles, HKEY root = HKEY_CURRENT_USER);

// Moves the profile whose key is named exactly `oldKey` to `newStored`.
// Refused, before anything changes: the old name does not name its own folder
// exactly (trailing dots or spaces, a short alias, a device name, a character
// outside the ANSI code page: ERROR_INVALID_NAME); a new path, made absolute,
// whose deepest entry would pass MAX_PATH (ERROR_FILENAME_EXCED_RANGE); the
// folder is a link or junction, or the key is or holds a registry link
// (ERROR_NOT_SUPPORTED); the new name is taken, for a change of letter case
// also by an entry of exactly the new or the temporary name
// (ERROR_ALREADY_EXISTS). Raises nothing but std::bad_alloc: every failure is
// in the outcome, with the code of the call that failed.
[[nodiscard]] RenameOutcome RenameProfile(const ProfileStore& store, std::wstring_view oldKey,
                                          std::string_view newStored);

enum class RecoveryResult {
  None,       // no record: no rename was cut off
  Completed,  // the profile now carries the new name
  Undone,     // the profile carries its old name again
  Unsettled,  // the record did not fit what is there: it went, and no profile was changed
  Stuck,      // no key of the rename holds the whole profile: nothing was changed, and
              // the record stays
  Deferred,   // something could not be read or changed: the record stays, and the next
              // start tries again
};

struct RecoveryOutcome {
  RecoveryResult result = RecoveryResult::None;
  std::wstring oldKey;  // from the record; empty when it could not be read
  std::wstring newKey;
  bool told = false;    // Stuck, and an earlier start has said so
};

// Settles the record of a rename that was cut off, in the registry or in
// its file copy: where the folder is still under the old name on a whole
// key, the rename is undone; anywhere else it is completed. The key that
// holds every other key of the rename is the whole one; only keys the
// record names are copied or deleted, never the last whole one, never
// through a link. Then the record goes; its file copy stays for the hold
// time. The caller holds the rename lock.
[[nodiscard]] RecoveryOutcome RecoverRename(const ProfileStore& store);

}  // namespace store
