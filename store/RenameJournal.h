#pragma once
// The record of a rename in progress, kept in the tool's own key so that a
// rename cut off half way (the process ended, the power gone) can be
// settled at the next start. Between renames nothing of it is there.

#include <windows.h>

#include <optional>
#include <string>

#include "store/RegKey.h"

namespace store {

// Which move of the rename is in progress.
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

  // The names of the move in progress.
  [[nodiscard]] const std::wstring& From() const noexcept;
  [[nodiscard]] const std::wstring& To() const noexcept;
};

class RenameJournal {
 public:
  // The record lives in "Software\Quillane\Rename" below `root`.
  explicit RenameJournal(HKEY root = HKEY_CURRENT_USER) noexcept : root_(root) {}

  // Writes the whole record, the step last, and flushes it to disk.
  [[nodiscard]] LONG Write(const RenameRecord& record, const RegistryFaults& faults = {}) const;
  // Moves a written record on to `step`: one value, so never half changed.
  [[nodiscard]] LONG SetStep(RenameStep step, const RegistryFaults& faults = {}) const;

  // ERROR_SUCCESS with no record when there is none; ERROR_INVALID_DATA when
  // one is there but cannot be read whole. A record without its step was
  // cut off while being written: nothing of its rename had begun, and it
  // counts as none (`unbegun` tells).
  [[nodiscard]] LONG Read(std::optional<RenameRecord>& record, bool& unbegun) const;

  // Removes the record, and the tool's key when nothing else is in it.
  [[nodiscard]] LONG Remove(const RegistryFaults& faults = {}) const;

 private:
  [[nodiscard]] LONG OpenRecord(REGSAM access, RegKey& record) const;
  HKEY root_;
};

}  // namespace store
