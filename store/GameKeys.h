#pragma once
// The game's keys as the tool opens them: through RegKey, so that no link is
// followed; and the installation lookup of the start-up.

#include <windows.h>

#include <string>

#include "win/RegKey.h"

namespace store {

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of `key`, up to its
// first NUL; "" when it is missing or holds no data, whatever its type.
// ERROR_INVALID_DATA for a value of another type that holds data.
[[nodiscard]] LONG ReadText(const win::RegKey& key, const std::wstring& name, std::wstring& text);

// "GameDir" of the game's key below `root` (HKEY_CURRENT_USER, or
// HKEY_LOCAL_MACHINE in the view of a 32-bit program, Wow6432Node on 64-bit
// Windows), as ReadText gives it. ERROR_NOT_SUPPORTED when the key or one on
// its path is a registry link; the open's code when the key is not there.
[[nodiscard]] LONG ReadGameDir(const win::RegKey& root, std::wstring& gameDir);

// Opens the key of all profiles below `root` for reading and renaming.
// ERROR_NOT_SUPPORTED when it, or any key on its path, is a registry link.
[[nodiscard]] LONG OpenProfilesKey(const win::RegKey& root, win::RegKey& profiles);

enum class InstallationFound {
  Found,            // `profileDir` is set
  NotInstalled,     // no GameDir in the player's key nor in the installer's
  GameDirNotText,   // the player's GameDir is a value of another type
  GameKeyIsLink,    // the player's game key, or a key on its path, is a link
};

struct Installation {
  InstallationFound found = InstallationFound::NotInstalled;
  std::string profileDir;  // in the ANSI code page, ends with a backslash
};

// The profile directory from the player's GameDir; where that is missing or
// empty, from the one the installer wrote for the whole machine.
[[nodiscard]] Installation LookUpInstallation();

}  // namespace store
