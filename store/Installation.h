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

// The profile directory of an installation in `gameDir` (not empty), always
// ending in a backslash: "C:\Games\BW" and "C:\Games\BW\" both give
// "C:\Games\BW\Profiles\".
[[nodiscard]] std::string FormProfileDir(std::string_view gameDir);

}  // namespace store
