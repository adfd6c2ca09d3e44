#pragma once
// Text in the ANSI code page, as the program keeps it, and UTF-16 for the W
// calls.

#include <optional>
#include <string>
#include <string_view>

namespace win {

// `text` from the ANSI code page (or `codePage`) as UTF-16; "" when it cannot
// be converted.
[[nodiscard]] std::wstring Widen(std::string_view text, unsigned codePage = 0 /* CP_ACP */);

// `text` in the ANSI code page as the A calls show it: characters the code
// page lacks become their nearest look-alike or "?".
[[nodiscard]] std::string Narrow(std::wstring_view text);

// `text` in the ANSI code page (or `codePage`) only when every character is
// there exactly, so that the A calls name the same thing; nothing otherwise.
[[nodiscard]] std::optional<std::string> NarrowExactly(std::wstring_view text,
                                                       unsigned codePage = 0 /* CP_ACP */);

// `text` upper-cased as the registry and the file system compare names:
// invariant, since a Turkish user's locale would make "i" a dotted I.
// `text` itself when it cannot be mapped.
[[nodiscard]] std::wstring UpperInvariant(std::wstring_view text);

// Whether `c` starts a two-byte character of the ANSI code page (932, 936,
// 949, 950): then the byte after it is that character's second half, whatever
// its value, "\\" included.
[[nodiscard]] bool IsAnsiLeadByte(char c) noexcept;

}  // namespace win
