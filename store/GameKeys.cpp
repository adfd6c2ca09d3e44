#include "store/GameKeys.h"

#include "store/Installation.h"
#include "win/Strings.h"

namespace store {

LONG ReadText(const win::RegKey& key, const std::wstring& name, std::wstring& text) {
  const LONG rc = key.QueryString(name, text);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc == ERROR_INVALID_DATA) {
    // A value without data reads as "", whatever its type.
    DWORD size = 0;
    if (key.QuerySize(name, size) == ERROR_SUCCESS && size == 0) return ERROR_SUCCESS;
  }
  return rc;
}

LONG ReadGameDir(const win::RegKey& root, std::wstring& gameDir) {
  gameDir.clear();
  win::RegKey game;
  const LONG rc = root.OpenPath(GameKey, KEY_READ, game);
  if (rc != ERROR_SUCCESS) return rc;
  return ReadText(game, GameDirValue, gameDir);
}

LONG OpenProfilesKey(const win::RegKey& root, win::RegKey& profiles) {
  return root.OpenPath(ProfilesKey, KEY_READ | KEY_WRITE, profiles);
}

Installation LookUpInstallation() {
  std::wstring gameDir;
  const LONG own = ReadGameDir(win::RegKey::Root(HKEY_CURRENT_USER), gameDir);
  if (own == ERROR_INVALID_DATA) return {InstallationFound::GameDirNotText, {}};
  if (own == ERROR_NOT_SUPPORTED) return {InstallationFound::GameKeyIsLink, {}};
  // The player's own key wins; the installer's machine-wide one fills in,
  // and one that is no text there counts as none.
  if (gameDir.empty() &&
      ReadGameDir(win::RegKey::Root(HKEY_LOCAL_MACHINE), gameDir) != ERROR_SUCCESS) {
    gameDir.clear();
  }
  if (gameDir.empty()) return {};
  // The A calls of the game take it in the code page, as they would have read it.
  return {InstallationFound::Found, FormProfileDir(win::Narrow(gameDir), win::IsAnsiLeadByte)};
}

}  // namespace store
