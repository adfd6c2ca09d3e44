#pragma once
// Where the game keeps its profiles. Pure C++: no Windows headers.

#include <string>
#include <string_view>

namespace store {

// The game's key, below HKEY_CURRENT_USER (and, as its installer writes it,
// below HKEY_LOCAL_MACHINE).
inline constexpr wchar_t GameKey[] = L"Software\\Lionhead Studios Ltd\\Black & White";
inline constexpr wchar_t GameDirValue[] = L"GameDir";
// The key of all profiles, one subkey each, below HKEY_CURRENT_USER.
inline constexpr wchar_t ProfilesKey[] =
    L"Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles";

// Whether a byte of the ANSI code page starts a two-byte character (in the
// Windows build, IsDBCSLeadByte).
using LeadByteTest = bool (*)(char) noexcept;

// The profile directory of an installation in `gameDir` (not empty, ANSI),
// always ending in a backslash: "C:\Games\BW" and "C:\Games\BW\" both give
// "C:\Games\BW\Profiles\". The separator test looks at the last character,
// not the last byte: in code page 932 "\x83\x5C" is one letter, not a letter
// and a backslash.
[[nodiscard]] std::string FormProfileDir(std::string_view gameDir, LeadByteTest isLeadByte);

}  // namespace store
