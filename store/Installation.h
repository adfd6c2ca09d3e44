#pragma once
// Where the game keeps its profiles. Pure C++: no Windows headers.

#include <string>
#include <string_view>

namespace store {

// Below HKEY_CURRENT_USER.
inline constexpr std::string_view GameKey = "\\Software\\Lionhead Studios Ltd\\Black & White";
inline constexpr std::string_view GameDirValue = "GameDir";
// One subkey per profile, named by its stored name.
inline constexpr std::string_view ProfilesKey =
    "\\Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles\\";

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
