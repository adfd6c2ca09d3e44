#pragma once
// A copy of each rename's record as a small file in the user's own local
// application-data folder ("Quillane" in it), never in the game's folders,
// where the game or this tool could take it for a profile.
//
// Why a file as well: under Wine the registry reaches the disk only every 30
// seconds, so a power cut can take the registry record with the rest of the
// rename's registry changes, while the folder's move stays. The file is
// written and flushed before the rename changes anything, and stays until
// the rename's final state can no longer be lost. A clock is no proof of
// that: a wall clock may be set forward or jump on a resume. So each copy's
// name carries the session (win::SessionStart) and the steady milliseconds
// of its rename's last change (Seal), and it is held until either the
// session has changed since (the registry was loaded from disk: what a
// start sees then is what the disk holds), or kHoldMilliseconds of the
// steady clock have passed in the same session, twice Wine's save period,
// which its server counts on a steady clock too. On Windows RegFlushKey
// makes the registry durable at once; the same rule holds there, only more
// cautious than it needs to be.

#include <windows.h>

#include <string>
#include <vector>

#include "store/rename/RenameRecord.h"

namespace store {

class RecordFiles {
 public:
  static constexpr ULONGLONG kHoldMilliseconds = 60'000;

  // `folder` holds the files; empty: "Quillane" in the user's local
  // application-data folder.
  explicit RecordFiles(std::wstring folder = {}) : folder_(std::move(folder)) {}

  // The game's folder: LOCALAPPDATA naming a place in it is not taken.
  void KeepOutOf(std::wstring gameFolder) { gameFolder_ = std::move(gameFolder); }

  struct Entry {
    std::wstring path;
    RenameRecord record;
    bool readable = false;        // false: not a record of this tool's, or cut off
    DWORD error = ERROR_SUCCESS;  // not readable, as it could not be opened or read
    bool held = true;             // its rename's state may still be lost to a power cut
  };

  // Writes `record` to a new file, flushed together with its folder, its
  // hold counted from now.
  [[nodiscard]] LONG Write(const RenameRecord& record, std::wstring& path) const;

  // Counts the hold of the copy at `path` from now, its rename's last
  // change: the file gets the name of this moment, in one step, and `path`
  // follows it. A copy from before this version counts by its age.
  [[nodiscard]] DWORD Seal(std::wstring& path) const;

  // The files there, oldest first; none when the folder is not there.
  [[nodiscard]] LONG List(std::vector<Entry>& entries) const;

  // Removes the file, then the folder when it is empty. ERROR_SUCCESS, or
  // the code of the file's deletion.
  [[nodiscard]] DWORD Remove(const std::wstring& path) const;

  // The folder the files go into; "" when there is none to be found. The
  // local application-data folder comes from LOCALAPPDATA where that is an
  // absolute path of a folder that is there, outside the game's folder;
  // else from the shell.
  [[nodiscard]] std::wstring Folder() const;

 private:
  std::wstring folder_;
  std::wstring gameFolder_;
};

}  // namespace store
