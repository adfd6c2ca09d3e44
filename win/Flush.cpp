#include "win/Flush.h"

#include "win/UniqueHandle.h"

namespace win {

DWORD FlushDirectory(const std::wstring& path) {
  // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, and
  // FlushFileBuffers wants write access. On NTFS this writes the
  // directory's index and the log of its changes; Wine makes it an fsync of
  // the directory, which is what a rename on a Linux file system needs.
  const UniqueFile directory(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
  if (!directory) return ::GetLastError();
  return ::FlushFileBuffers(directory.get()) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace win
