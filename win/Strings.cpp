#include "win/Strings.h"

#include <windows.h>

namespace win {
namespace {

std::string ToAnsi(std::wstring_view text, DWORD flags, BOOL* usedDefault) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, usedDefault);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, narrow.data(), length, nullptr,
                        usedDefault);
  return narrow;
}

}  // namespace

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) { return ToAnsi(text, 0, nullptr); }

std::optional<std::string> NarrowExactly(std::wstring_view text) {
  BOOL usedDefault = FALSE;
  std::string narrow = ToAnsi(text, WC_NO_BEST_FIT_CHARS, &usedDefault);
  // The way back must give the same characters too (a lone surrogate does not).
  if (usedDefault || Widen(narrow) != text) return std::nullopt;
  return narrow;
}

}  // namespace win
