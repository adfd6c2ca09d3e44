#pragma once
// The registry object: one current key below HKEY_CURRENT_USER, absolute paths
// ("\Software\..."), and the tree copy and delete that a profile rename is
// made of, built from calls that exist on Windows XP.

#include <string>
#include <string_view>
#include <vector>

#include "win/UniqueHandle.h"
#include "win/Win32Error.h"

namespace store {

// The kinds of registry call a copy, a delete or a link check makes.
enum class RegistryCall {
  Open,    // RegOpenKeyExW of a key to read or delete
  Create,  // RegCreateKeyExW of the new key or a key below it
  Query,   // RegQueryInfoKeyW, RegEnumValueW, RegEnumKeyExW, RegQueryValueExW
  Set,     // RegSetValueExW
  Delete,  // RegDeleteKeyW
};

// Test seam, passed in like the file operations of a rename: asked before
// each registry call of a copy, delete or link check; a result other than
// ERROR_SUCCESS makes that call fail with this code instead of being made.
struct RegistryFaults {
  LONG (*inject)(RegistryCall call, void* context) = nullptr;
  void* context = nullptr;

  [[nodiscard]] LONG operator()(RegistryCall call) const {
    return inject != nullptr ? inject(call, context) : ERROR_SUCCESS;
  }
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

  // The exact names of the current key's immediate subkeys, in enumeration
  // order. Without a current key raises win::Win32Error.
  [[nodiscard]] std::vector<std::wstring> GetKeyNames() const;

  // Whether a key, or a link, exists at `path` (from KeyPath; names compare
  // without regard to case).
  [[nodiscard]] bool KeyExists(const std::wstring& path) const;

  // Copies the key at `from` with every value and subkey, byte for byte, to a
  // new key at `to`. ERROR_ALREADY_EXISTS, with nothing changed, when a key
  // is there already. When the copy fails, what it created is removed again.
  // Links are not followed: a link met on the way fails the copy with
  // ERROR_NOT_SUPPORTED.
  [[nodiscard]] LONG CopyKey(const std::wstring& from, const std::wstring& to,
                             const RegistryFaults& faults = {});

  // Deletes the key at `path` with everything below it, bottom-up. Refuses
  // (ERROR_NOT_SUPPORTED) to delete through a link.
  [[nodiscard]] LONG DeleteKey(const std::wstring& path, const RegistryFaults& faults = {});

  // ERROR_SUCCESS when neither the key at `path` nor any key below it is a
  // registry link; ERROR_NOT_SUPPORTED when one is; else the code of the
  // call that could not look.
  [[nodiscard]] LONG FindLink(const std::wstring& path, const RegistryFaults& faults = {}) const;

 private:
  win::UniqueHKey current_;
};

// "\Software\X\" -> "Software\X": the Win32 calls reject a leading backslash.
// Every path is taken from the root key, with or without the backslash.
[[nodiscard]] std::string RelativeKeyPath(std::string_view path);

// The path of the subkey `name` (exact, as listed) below the key at `parent`
// (an absolute path as above), for the W calls; `parent` alone when `name`
// is empty.
[[nodiscard]] std::wstring KeyPath(std::string_view parent, std::wstring_view name = {});

}  // namespace store
