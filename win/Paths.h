#pragma once
// Paths from the system, exactly as UTF-16 (the W forms), for names that the
// ANSI code page cannot hold.

#include <string>

namespace win {

// The process's current directory, "" when it cannot be read.
[[nodiscard]] std::wstring CurrentDirectoryW();

// `path` made absolute against the current directory, "" when it cannot be.
[[nodiscard]] std::wstring FullPathW(const std::wstring& path);

}  // namespace win
