// libFuzzer target: the reader of a record's file copy takes any bytes
// without a fault, reads none past them, and accepts only what names plain
// entries of a profile directory, written back byte for byte as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "store/FolderNames.h"
#include "store/rename/RecordText.h"

namespace {

bool Plain(const std::wstring& name) {
  return store::ClassifyFolderName(name) == store::FolderName::Plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of its own, so that a read past the input is one past this buffer.
  const std::vector<unsigned char> bytes(data, data + size);
  store::RenameRecord record;
  if (!store::ParseRecordBytes(bytes.data(), bytes.size(), record)) return 0;
  if (record.profileDir.empty() || record.profileDir.back() != L'\\') std::abort();
  if (!Plain(record.oldKey) || !Plain(record.newKey)) std::abort();
  if (!record.temporaryKey.empty() && !Plain(record.temporaryKey)) std::abort();
  if (store::RecordBytes(record) != bytes) std::abort();
  return 0;
}
