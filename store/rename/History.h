#pragma once
// The renames of one profile that followed each other before their state
// was safe on disk: "Big" to "Bigger", then "Bigger" to "Biggest" a few
// seconds later. A power cut can take the registry back to before both
// while the folder is under the last name; only the chain of their records
// tells where the profile's key is.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "store/rename/RecordFiles.h"
#include "store/rename/RenameRecord.h"

namespace store {

struct HistoryRename {
  RenameRecord record;
  std::vector<std::wstring> files;  // its file copies
  bool held = false;  // one of those copies holds its state (RecordFiles::Entry::held)
  bool inRegistry = false;  // the registry's record is this rename's
};

// Renames in the order they were made, each one's old name the one before's
// new name, all in one profile directory.
using History = std::vector<HistoryRename>;

// The records grouped into histories: the readable file copies in the order
// they were made (RecordFiles::List), then the registry record, which joins
// the rename it is a copy of, or stands alone.
[[nodiscard]] std::vector<History> Histories(const std::optional<RenameRecord>& registry,
                                             const std::vector<RecordFiles::Entry>& files);

// Whether two records are of one rename.
[[nodiscard]] bool SameRename(const RenameRecord& a, const RenameRecord& b);

}  // namespace store
