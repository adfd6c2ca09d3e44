#pragma once
// The registry object of the window: one current key below HKEY_CURRENT_USER,
// opened by absolute paths ("\Software\..."), for reading the installation
// and listing the profiles. The rename works on a RegKey of its own.

#include <string>
#include <string_view>
#include <vector>

#include "win/UniqueHandle.h"
#include "win/Win32Error.h"

namespace store {

class Registry {
 public:
  Registry() = default;  // root key HKEY_CURRENT_USER, no current key
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens an existing key with KEY_ALL_ACCESS and makes it current. A failure
  // creates nothing, raises nothing and keeps the previous current key.
  [[nodiscard]] bool OpenKey(std::string_view path);

  // The same path below HKEY_LOCAL_MACHINE, read only, as the installer wrote
  // it: a 32-bit program sees the 32-bit view (Wow6432Node on 64-bit Windows).
  [[nodiscard]] bool OpenMachineKey(std::string_view path);

  // A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of the current key,
  // up to its first NUL; "" when missing or without data (whatever its type).
  // Any other type raises win::Error "Ungültiger Datentyp für '<name>'".
  // Without a current key, or when the query itself fails, raises
  // win::Win32Error with the call's code.
  [[nodiscard]] std::string ReadString(std::string_view name) const;

  // The exact names of the current key's immediate subkeys, in enumeration
  // order. Without a current key raises win::Win32Error.
  [[nodiscard]] std::vector<std::wstring> GetKeyNames() const;

 private:
  // The current key only when the open succeeds.
  [[nodiscard]] bool OpenBelow(HKEY root, std::string_view path, REGSAM access);
  win::UniqueHKey current_;
};

// "\Software\X\" -> "Software\X": the Win32 calls reject a leading backslash.
// Every path is taken from the root key, with or without the backslash.
[[nodiscard]] std::string RelativeKeyPath(std::string_view path);

}  // namespace store
