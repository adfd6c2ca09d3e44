#pragma once
// Paths from the system, exactly as UTF-16 (the W forms), for names that the
// ANSI code page cannot hold.

#include <string>

namespace win {

// The process's current directory, "" when it cannot be read.
[[nodiscard]] std::wstring CurrentDirectoryW();

// `path` made absolute against the current directory, "" when it cannot be.
[[nodiscard]] std::wstring FullPathW(const std::wstring& path);

// `path` as one form for every spelling of the same place: absolute, in its
// long form where it is there (no 8.3 alias), without a trailing separator,
// "/" as "\", upper-cased as the file system compares names. "" when it
// cannot be made absolute.
[[nodiscard]] std::wstring ComparablePath(const std::wstring& path);

// Whether `a` and `b` name the same place, however each is spelled.
[[nodiscard]] bool SamePlace(const std::wstring& a, const std::wstring& b);

}  // namespace win
