#pragma once
// The game's key as the start-up reads it: through RegKey, so that it is
// opened as the rename opens the profiles key, and no link is followed.

#include <windows.h>

#include <string>

#include "store/RegKey.h"

namespace store {

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of `key`, up to its
// first NUL; "" when it is missing or holds no data, whatever its type.
// ERROR_INVALID_DATA for a value of another type that holds data.
[[nodiscard]] LONG ReadText(const RegKey& key, const std::wstring& name, std::wstring& text);

// "GameDir" of the game's key below `root` (HKEY_CURRENT_USER, or
// HKEY_LOCAL_MACHINE in the view of a 32-bit program, Wow6432Node on 64-bit
// Windows), as ReadText gives it. ERROR_NOT_SUPPORTED when the key or one on
// its path is a registry link; the open's code when the key is not there.
[[nodiscard]] LONG ReadGameDir(HKEY root, std::wstring& gameDir);

}  // namespace store
