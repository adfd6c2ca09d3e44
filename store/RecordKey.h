#pragma once
// The record of a rename in progress, kept in the tool's own key so that a
// rename cut off half way (the process ended, the power gone) can be
// settled at the next start. Between renames nothing of it is there.

#include <windows.h>

#include <optional>
#include <string>

#include "store/RegKey.h"

namespace store {

// Written last, so that a record without it was cut off while written. The
// rename writes First; Second and Back come from records of the version
// that moved the record on with each leg of a change of letter case. The
// settling needs only the names: it looks at the keys and the folder.
enum class RenameStep : DWORD {
  First = 1,     // the old name to the new one, or to the temporary one
  Second = 2,    // the temporary name to the new one (a change of letter case)
  Back = 3,      // the temporary name back to the old one
};

struct RenameRecord {
  std::wstring profileDir;  // as the tool formed it, ends with a backslash
  std::wstring oldKey;      // the exact name of the profile's key
  std::wstring newKey;      // the stored form of the new name
  std::wstring temporaryKey;  // only for a change of letter case
  RenameStep step = RenameStep::First;
  bool told = false;  // a start has said that this rename cannot be settled

};

class RecordKey {
 public:
  // The record lives in "Software\Quillane\Rename" below `root`.
  explicit RecordKey(HKEY root = HKEY_CURRENT_USER) noexcept : root_(root) {}

  // The tool's key, as a player finds it in the Registry Editor.
  static constexpr wchar_t kToolKeyPath[] = L"HKEY_CURRENT_USER\\Software\\Quillane";

  // Writes the whole record, the step last, and flushes it to disk. Never
  // over another: ERROR_ALREADY_EXISTS, with nothing changed, when a record
  // key is there, whole or not. ERROR_NOT_SUPPORTED, with nothing changed,
  // when the tool's key is or holds a registry link. A write that fails
  // removes what it made (the record key, and the tool's key when it made
  // that too), and nothing else.
  [[nodiscard]] LONG Write(const RenameRecord& record, const RegistryFaults& faults = {}) const;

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
  [[nodiscard]] LONG Read(std::optional<RenameRecord>& record,
                          const RegistryFaults& faults = {}) const;

  // Notes in the record that the player has been told it cannot be settled.
  [[nodiscard]] LONG MarkTold(const RegistryFaults& faults = {}) const;

  // Removes the record, and the tool's key when nothing else is in it. A link
  // inside the record goes as itself, never its target; where the tool's key
  // is a link, nothing is deleted (ERROR_NOT_SUPPORTED).
  [[nodiscard]] LONG Remove(const RegistryFaults& faults = {}) const;

 private:
  [[nodiscard]] LONG OpenRecord(REGSAM access, RegKey& record) const;
  HKEY root_;
};

}  // namespace store
