#pragma once
// Translation between a profile's plain name and its stored name, the form
// that names the profile's registry key and folder. Strings are bytes of the
// system's ANSI code page, as the game keeps them, and the codec works on the
// bytes whatever the code page: a table row stands for a byte value (0xFC, "ü"
// in Windows-1252, is "ь" in 1251), and in a double-byte code page it may
// take a byte that is half a character. Pure C++: no Windows headers, so it
// builds natively too.

#include <array>
#include <string>
#include <string_view>

namespace names {

inline constexpr int kTableRows = 76;

// Row i of CodeTable is four lowercase hex digits; row i of CharTable is the
// byte with that value. Both are searched from row 0 upward.
extern const std::array<std::string_view, kTableRows> CodeTable;
extern const std::array<char, kTableRows> CharTable;

// The row whose code equals `text` exactly (case-sensitive), or -1.
[[nodiscard]] int CodeIndexOf(std::string_view text) noexcept;
// The row whose character is `c`, or -1.
[[nodiscard]] int CharIndexOf(char c) noexcept;

// Stored name -> plain name. Accepts any string, also ones the encoder never makes.
[[nodiscard]] std::string DecodeName(std::string_view stored);
// Plain name -> stored name. The empty name gives the empty string.
[[nodiscard]] std::string EncodeName(std::string_view plain);

}  // namespace names
