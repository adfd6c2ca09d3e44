#include "win/Strings.h"

#include <windows.h>

namespace win {
namespace {

std::string ToAnsi(std::wstring_view text, UINT codePage, DWORD flags, BOOL* usedDefault) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, usedDefault);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, flags, text.data(), size, narrow.data(), length, nullptr,
                        usedDefault);
  return narrow;
}

}  // namespace

std::wstring Widen(std::string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) { return ToAnsi(text, CP_ACP, 0, nullptr); }

std::optional<std::string> NarrowExactly(std::wstring_view text, unsigned codePage) {
  // UTF-8 as the ANSI code page (Windows 10 offers it) takes neither the flag
  // nor the default-character report, and has no best fit to avoid anyway.
  const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && ::GetACP() == CP_UTF8);
  BOOL usedDefault = FALSE;
  std::string narrow =
      ToAnsi(text, codePage, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, utf8 ? nullptr : &usedDefault);
  // The way back must give the same characters too (a lone surrogate does not).
  if (usedDefault || Widen(narrow, codePage) != text) return std::nullopt;
  return narrow;
}

std::wstring UpperInvariant(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  std::wstring upper(text.size(), L'\0');
  const int mapped = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), length,
                                    upper.data(), length);
  return mapped == length ? upper : std::wstring(text);
}

bool IsAnsiLeadByte(char c) noexcept { return ::IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

}  // namespace win
