#pragma once
// What a rename and the settling of a cut-off rename come to. Pure C++: no
// Windows headers; codes are Win32 codes.

#include <cstdint>
#include <string>
#include <vector>

namespace store {

enum class RenameResult {
  Renamed,           // folder and key carry the new name
  ProfileMissing,    // no folder with "helpstats.dat" under the old name: nothing changed
  Refused,           // the names do not allow the rename, the profile directory cannot be
                     // listed, or the folder could not move: the profile is under its
                     // old name as it was
  RecordFileFailed,  // the record's file copy could not be written: nothing changed
  Failed,            // a registry step failed, and the profile is back under its old
                     // name with nothing left over; the list is to be read again
  OldKeyLeftOver,    // the profile carries the new name, but the old key could not be
                     // removed entirely; the record stays for the next start to finish
  CutOff,            // a step failed and so did the way back: the profile is whole under
                     // one of its names, and the record stays for the next start
};

struct RenameOutcome {
  RenameResult result = RenameResult::Renamed;
  std::uint32_t error = 0;  // the Win32 code of the call that failed
};

enum class RecoveryResult {
  None,           // no record: no rename was cut off
  Completed,      // the profile now carries the new name, and the record is gone
  Undone,         // the profile carries its old name again, and the record is gone
  Unsettled,      // the record did not fit what is there: it went, and no profile was
                  // changed
  Stuck,          // no key of the rename holds the whole profile: nothing was changed,
                  // and the record stays
  Deferred,       // something could not be read or changed: the record stays, and the
                  // next start tries again
  ToolKeyIsLink,  // the tool's key is or holds a registry link: nothing there is a
                  // record of the tool's, and nothing is read, written or deleted there
};

struct RecoveryOutcome {
  RecoveryResult result = RecoveryResult::None;
  std::wstring oldKey;  // from the record; empty when it could not be read
  std::wstring newKey;
  bool told = false;        // Stuck or Deferred, and an earlier start has said so
  std::vector<std::wstring> blocked;  // Stuck or Deferred: the names its profile may be under
  std::vector<std::wstring> keysThere;  // Stuck: the keys of those names that are there,
  std::wstring folderThere;             // and the full path of its folder
  std::uint32_t error = 0;  // Deferred by a call that failed: its code; 0 when
                            // something was not there to be read
  std::wstring unopenedCopy;      // a file copy of a record that could not be opened,
  std::uint32_t unopenedError = 0;  // and why; it was left as it is
};

// Whether `outcome` is of a rename that cannot be settled now and that an
// earlier start has said: it stands in the way of its own profile only.
[[nodiscard]] inline bool SaidAndParked(const RecoveryOutcome& outcome) {
  return outcome.told &&
         (outcome.result == RecoveryResult::Stuck || outcome.result == RecoveryResult::Deferred);
}

}  // namespace store
