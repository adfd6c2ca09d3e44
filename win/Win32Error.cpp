#include "win/Win32Error.h"

#include <cstring>
#include <cwchar>

namespace win {

Win32Error::Win32Error(DWORD code, const std::string& what)
    : Error(what), code_(code) {}

std::string SystemErrorText(DWORD code) {
  // 261 characters zero-filled, at most 260 written: the result always ends in NUL.
  char buffer[261] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   buffer, 260, nullptr);
  return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::wstring SystemErrorTextW(DWORD code) {
  wchar_t buffer[261] = {};
  ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   buffer, 260, nullptr);
  return std::wstring(buffer, ::wcsnlen(buffer, 261));
}

}  // namespace win
