/*
 * Builds exceptions that keep the UTF-16 message beside the narrowed copy that what() returns; a
 * bare code is first turned into the system's text.
 */
#include "win/Win32Error.h"

#include <cwchar>

#include "win/Strings.h"

namespace win {

Error::Error(const std::wstring& message) : std::runtime_error(Narrow(message)), message_(message) {}

Win32Error::Win32Error(DWORD code, const std::wstring& message) : Error(message), code_(code) {}

Win32Error::Win32Error(DWORD code)
    : Win32Error(code, [code] {
        // Runs before the base class exists, so it uses only the captured code. A text ending in
        // "\r\n" loses both characters; an empty one stays empty.
        std::wstring text = SystemErrorTextW(code);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
        return text;
      }()) {}

std::wstring SystemErrorTextW(DWORD code) {
  // 261 characters zero-filled, at most 260 written: the result always ends in NUL.
  wchar_t buffer[261] = {};
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   buffer, 260, nullptr);
  return std::wstring(buffer, ::wcsnlen(buffer, 261));
}

}  // namespace win
