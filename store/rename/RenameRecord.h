#pragma once
// The record of a rename in progress: what a rename writes down before it
// changes anything, so that a rename cut off half way (the process ended,
// the power gone) can be settled at the next start. Pure C++: no Windows
// headers.

#include <cstdint>
#include <string>
#include <vector>

namespace store {

// Written last, so that a record without it was cut off while written. The
// rename writes First; Second and Back come from records of the version
// that moved the record on with each leg of a change of letter case. The
// settling needs only the names: it looks at the keys and the folder.
enum class RenameStep : std::uint32_t {
  First = 1,   // the old name to the new one, or to the temporary one
  Second = 2,  // the temporary name to the new one (a change of letter case)
  Back = 3,    // the temporary name back to the old one
};

struct RenameRecord {
  std::wstring profileDir;    // as the tool formed it, ends with a backslash
  std::wstring oldKey;        // the exact name of the profile's key
  std::wstring newKey;        // the stored form of the new name
  std::wstring temporaryKey;  // only for a change of letter case
  RenameStep step = RenameStep::First;
  bool told = false;  // a start has said that this rename cannot be settled
};

// The encoder writes "$" as a code, so no stored name contains it: a name
// with this suffix can never be a profile's own. A change of letter case
// goes through the new name with it.
inline constexpr wchar_t kTemporarySuffix[] = L"$";

// The names a record's profile may carry: old, temporary (a change of
// letter case only), new.
[[nodiscard]] inline std::vector<std::wstring> NamesOfRecord(const RenameRecord& record) {
  std::vector<std::wstring> names;
  for (const std::wstring* name : {&record.oldKey, &record.temporaryKey, &record.newKey}) {
    if (!name->empty()) names.push_back(*name);
  }
  return names;
}

}  // namespace store
