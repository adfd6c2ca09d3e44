/*
 * Reads the game's directory from the registry: ReadGameDir opens the key, and ReadText fetches
 * the value and turns a missing or empty one into success.
 */
#include "store/GameKey.h"

#include "store/Installation.h"

namespace store {

LONG ReadText(const RegKey& key, const std::wstring& name, std::wstring& text) {
  const LONG rc = key.QueryString(name, text);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc == ERROR_INVALID_DATA) {
    // A value without data reads as "", whatever its type.
    DWORD size = 0;
    // Null type and buffer ask for the size alone.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS &&
        size == 0) {
      return ERROR_SUCCESS;
    }
  }
  return rc;
}

LONG ReadGameDir(HKEY root, std::wstring& gameDir) {
  // A key that fails to open thus leaves no earlier path behind.
  gameDir.clear();
  RegKey game;
  const LONG rc = RegKey::OpenPath(root, GameKey, KEY_READ, game);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadText(game, GameDirValue, gameDir);
}

}  // namespace store
