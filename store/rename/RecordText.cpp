#include "store/rename/RecordText.h"

#include <string>
#include <string_view>

#include "store/FolderNames.h"

namespace store {
namespace {

constexpr std::wstring_view kMark = L"Quillane rename record 1";
constexpr std::size_t kParts = 5;  // the mark, the profile directory, old, new, temporary
// After them, only in a copy of a rename that cannot be settled and has been
// said so: this word.
constexpr std::wstring_view kTold = L"told";

void Append(std::vector<unsigned char>& bytes, std::wstring_view text) {
  for (const wchar_t c : text) {
    const auto unit = static_cast<unsigned>(c);
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>((unit >> 8) & 0xFF));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

}  // namespace

std::vector<unsigned char> RecordBytes(const RenameRecord& record) {
  std::vector<unsigned char> bytes;
  for (const std::wstring_view part : {kMark, std::wstring_view(record.profileDir),
                                       std::wstring_view(record.oldKey),
                                       std::wstring_view(record.newKey),
                                       std::wstring_view(record.temporaryKey)}) {
    Append(bytes, part);
  }
  if (record.told) Append(bytes, kTold);
  return bytes;
}

bool ParseRecordBytes(const unsigned char* bytes, std::size_t size, RenameRecord& record) {
  // Whole UTF-16 units only: an odd byte was cut off while written.
  if (size % 2 != 0) return false;
  std::wstring parts[kParts + 1];
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    const auto unit = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == L'\0') {
      if (++part > kParts + 1) return false;
      continue;
    }
    if (part > kParts) return false;  // something after the last text
    parts[part] += unit;
  }
  // Each text ended by its NUL: one cut off while written lacks it.
  if ((part != kParts && part != kParts + 1) || parts[0] != kMark) return false;
  const bool told = part == kParts + 1;
  if (!told && !parts[kParts].empty()) return false;  // a last text without its NUL
  if (told && parts[kParts] != kTold) return false;
  const auto plain = [](const std::wstring& name) {
    return ClassifyFolderName(name) == FolderName::Plain;
  };
  if (parts[1].empty() || parts[1].back() != L'\\' || !plain(parts[2]) || !plain(parts[3]) ||
      (!parts[4].empty() && !plain(parts[4]))) {
    return false;
  }
  record = {parts[1], parts[2], parts[3], parts[4], RenameStep::First, told};
  return true;
}

}  // namespace store
