#pragma once
// Making a change of the file system durable before the next one.

#include <windows.h>

#include <string>

namespace win {

// Writes the directory `path` itself to disk, so that an entry renamed,
// made or removed in it survives a power cut. ERROR_SUCCESS, or the code of
// the call that failed: not every file system lets a directory be flushed.
[[nodiscard]] DWORD FlushDirectory(const std::wstring& path);

}  // namespace win
