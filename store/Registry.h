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
  // up to its first NUL; "" when missing or without data (whatever its type).
  // Any other type raises win::Error "Ungültiger Datentyp für '<name>'".
  // Without a current key, or when the query itself fails, raises
  // win::Win32Error with the call's code.
  [[nodiscard]] std::string ReadString(std::string_view name) const;

  // Names of the current key's immediate subkeys, in enumeration order, in
  // the ANSI code page. Without a current key raises win::Win32Error.
  [[nodiscard]] std::vector<std::string> GetKeyNames() const;

  // Whether a key exists at `path` (key names compare without regard to case).
  [[nodiscard]] bool KeyExists(std::string_view path) const;

  // Copies the key at `oldPath` with every value and subkey to `newPath`, then
  // deletes the old tree. Does nothing when the old key cannot be opened with
  // full access or a key exists at `newPath`. When the copy fails, whatever
  // was created below `newPath` is removed again and the old key is whole;
  // raises KeyMoveError with the failing call's code. When only deleting the
  // old tree fails, raises KeyMoveError with newKeyComplete() true.
  // Values and subkey names are copied through the W calls, byte for byte.
  void MoveKey(std::string_view oldPath, std::string_view newPath);

 private:
  win::UniqueHKey current_;
};

// "\Software\X\" -> "Software\X": the Win32 calls reject a leading backslash.
// Every path is taken from the root key, with or without the backslash.
[[nodiscard]] std::string RelativeKeyPath(std::string_view path);

// Test seam for fault injection into MoveKey. When a hook is set, MoveKey
// asks it before each registry call of the move (not of the clean-up after a
// failed copy); a result other than ERROR_SUCCESS makes that call fail with
// this code instead of being made. Product code never sets a hook.
enum class RegistryCall {
  Open,    // RegOpenKeyExW of a key to copy or delete (the first is the old key)
  Create,  // RegCreateKeyExW of the new key or a key below it
  Query,   // RegQueryInfoKeyW, RegEnumValueW, RegEnumKeyExW
  Set,     // RegSetValueExW
  Delete,  // RegDeleteKeyW of a key of the old tree
};
using RegistryFaultHook = LONG (*)(RegistryCall call, void* context);
void SetRegistryFaultHook(RegistryFaultHook hook, void* context = nullptr) noexcept;

}  // namespace store
