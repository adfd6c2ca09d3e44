#pragma once
// Errors that reach the user carry their text in UTF-16, and those of a
// failed call the Win32 code of that call.

#include <windows.h>

#include <stdexcept>
#include <string>

namespace win {

// An error raised by our own code; Message() is the text shown to the user,
// the same on every code page. what() is that text in the ANSI code page.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::wstring& message);
  [[nodiscard]] const std::wstring& Message() const noexcept { return message_; }

 private:
  std::wstring message_;
};

// A failed Win32 call, carrying the code of the call that failed.
class Win32Error : public Error {
 public:
  Win32Error(DWORD code, const std::wstring& message);
  // The system's text for `code` as the message, without its line break.
  explicit Win32Error(DWORD code);
  [[nodiscard]] DWORD code() const noexcept { return code_; }

 private:
  DWORD code_;
};

// The system's text for `code` (FormatMessageW, language 0), up to its first
// NUL, with the line break the system puts at its end; empty when the system
// has no text.
[[nodiscard]] std::wstring SystemErrorTextW(DWORD code);

}  // namespace win
