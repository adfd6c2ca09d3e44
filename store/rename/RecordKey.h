#pragma once
// The record of a rename in progress, kept in the tool's own key. Between
// renames nothing of it is there.

#include <windows.h>

#include <optional>
#include <string>

#include "store/rename/RenameRecord.h"
#include "win/RegKey.h"

namespace store {

class RecordKey {
 public:
  // The record lives in "Software\Quillane\Rename" below `root`, which
  // must outlive it (a predefined key does), and every call made there
  // carries the root's test seam.
  explicit RecordKey(const win::RegKey& root) noexcept
      : root_(root.get()), faults_(root.Faults()) {}

  // The tool's key, as a player finds it in the Registry Editor.
  static constexpr wchar_t kToolKeyPath[] = L"HKEY_CURRENT_USER\\Software\\Quillane";

  // Writes the whole record, the step last, and flushes it to disk. Never
  // over another: ERROR_ALREADY_EXISTS, with nothing changed, when a record
  // key is there, whole or not. ERROR_NOT_SUPPORTED, with nothing changed,
  // when the tool's key is or holds a registry link. A write that fails
  // removes what it made (the record key, and the tool's key when it made
  // that too), and nothing else.
  [[nodiscard]] LONG Write(const RenameRecord& record) const;

  // ERROR_SUCCESS with the record, or with none when there is no record key,
  // or when the record key lacks its step: the step is written last, so such
  // a record was cut off while being written, before anything of its rename
  // began. (A step of the wrong type is no such case: see below.)
  // ERROR_NOT_SUPPORTED, with nothing read, when the tool's key is, or holds,
  // a registry link: nothing there is a record of the tool's.
  // ERROR_INVALID_DATA when the record is read whole but is not one the tool
  // writes: a value missing or of the wrong type, or an unknown step.
  // Any other code is that of a call that failed: nothing is known of the
  // record then, and it must be kept.
  [[nodiscard]] LONG Read(std::optional<RenameRecord>& record) const;

  // Notes in the record that the player has been told it cannot be settled.
  [[nodiscard]] LONG MarkTold() const;

  // Removes the record, and the tool's key when nothing else is in it. A link
  // inside the record goes as itself, never its target; where the tool's key
  // is a link, nothing is deleted (ERROR_NOT_SUPPORTED).
  [[nodiscard]] LONG Remove() const;

 private:
  [[nodiscard]] LONG OpenRecord(REGSAM access, win::RegKey& record) const;
  [[nodiscard]] win::RegKey Root() const noexcept { return win::RegKey::Root(root_, faults_); }
  HKEY root_;
  win::RegistryFaults faults_;
};

}  // namespace store
