#pragma once
// The registry object: one current key below HKEY_CURRENT_USER, absolute paths
// ("\Software\..."), and a recursive key move built from calls that exist on
// Windows XP.

#include <string>
#include <string_view>
#include <vector>

#include "win/UniqueHandle.h"
#include "win/Win32Error.h"

namespace store {

// A key move that failed. `newKeyComplete` tells whether the copy below the new
// path had been finished (and only removing the old key failed), so that the
// caller knows which of the two keys now holds the whole profile.
class KeyMoveError : public win::Win32Error {
 public:
  KeyMoveError(DWORD code, const std::string& what, bool newKeyComplete)
      : Win32Error(code, what), newKeyComplete_(newKeyComplete) {}
  [[nodiscard]] bool newKeyComplete() const noexcept { return newKeyComplete_; }

 private:
  bool newKeyComplete_;
};

class Registry {
 public:
  Registry() = default;  // root key HKEY_CURRENT_USER, no current key
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens an existing key with KEY_ALL_ACCESS and makes it current. A failure
  // creates nothing, raises nothing and keeps the previous current key.
  [[nodiscard]] bool OpenKey(std::string_view path);

  // A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of the current key,
  // up to its first NUL; "" when missing or without data. Any other type
  // raises win::Error "Ungültiger Datentyp für '<name>'".
  [[nodiscard]] std::string ReadString(std::string_view name) const;

  // Names of the current key's immediate subkeys, in enumeration order.
  [[nodiscard]] std::vector<std::string> GetKeyNames() const;

  // Whether a key exists at `path` (key names compare without regard to case).
  [[nodiscard]] bool KeyExists(std::string_view path) const;

  // Copies the key at `oldPath` with every value and subkey to `newPath`, then
  // deletes the old tree. Does nothing when the old key cannot be opened with
  // full access or a key exists at `newPath`. When the copy fails, whatever
  // was created below `newPath` is removed again and the old key is whole;
  // raises KeyMoveError with the failing call's code.
  void MoveKey(std::string_view oldPath, std::string_view newPath);

 private:
  win::UniqueHKey current_;
};

// "\Software\X\" -> "Software\X": the Win32 calls reject a leading backslash.
[[nodiscard]] std::string RelativeKeyPath(std::string_view path);

}  // namespace store
