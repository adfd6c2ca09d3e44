#pragma once
// Paths from the system, in the ANSI code page.

#include <string>

namespace win {

// The process's current directory, "" when it cannot be read.
[[nodiscard]] std::string CurrentDirectory();

// `path` made absolute against the current directory, "" when it cannot be.
[[nodiscard]] std::string FullPath(const std::string& path);

}  // namespace win
