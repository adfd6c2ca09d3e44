#pragma once
// Paths from the system: in the ANSI code page, and exactly as UTF-16 (the W
// forms), for names that the code page cannot hold.

#include <string>

namespace win {

// The process's current directory, "" when it cannot be read.
[[nodiscard]] std::string CurrentDirectory();
[[nodiscard]] std::wstring CurrentDirectoryW();

// `path` made absolute against the current directory, "" when it cannot be.
[[nodiscard]] std::string FullPath(const std::string& path);
[[nodiscard]] std::wstring FullPathW(const std::wstring& path);

}  // namespace win
