#pragma once
// The bytes of a record's file copy: NUL-ended texts in UTF-16LE, a mark of
// the format first, then the profile directory and the rename's names. Pure
// C++: no Windows headers; built and fuzzed natively too.

#include <cstddef>
#include <vector>

#include "store/rename/RenameRecord.h"

namespace store {

[[nodiscard]] std::vector<unsigned char> RecordBytes(const RenameRecord& record);

// The record in `bytes`, when they are one of this tool's: the mark, then
// four texts, each ended by a NUL, then "told" for a rename that cannot be
// settled and has been said so, nothing after. Accepted only where the
// profile directory ends in a backslash and every name is one plain entry
// of it, so that no name read from a file can lead anywhere else. A copy
// cut off while written is no record.
[[nodiscard]] bool ParseRecordBytes(const unsigned char* bytes, std::size_t size,
                                    RenameRecord& record);

}  // namespace store
