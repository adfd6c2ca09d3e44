#pragma once
// Errors that reach the user carry the Win32 code of the call that failed.

#include <windows.h>

#include <stdexcept>
#include <string>

namespace win {

// An error raised by our own code; what() is the message shown to the user.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed Win32 call, carrying the code of the call that failed.
class Win32Error : public Error {
 public:
  Win32Error(DWORD code, const std::string& what);
  [[nodiscard]] DWORD code() const noexcept { return code_; }

 private:
  DWORD code_;
};

// The system's text for `code` (FormatMessageA, language 0), up to its first
// NUL, with the line break the system puts at its end; empty when the system
// has no text.
[[nodiscard]] std::string SystemErrorText(DWORD code);
// The same text in UTF-16 (FormatMessageW), for the W calls.
[[nodiscard]] std::wstring SystemErrorTextW(DWORD code);

}  // namespace win
