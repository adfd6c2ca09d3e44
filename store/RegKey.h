#pragma once
// One open registry key, and everything the rename and its recovery do with
// the keys below it: names relative to the key, every result a Win32 code.
// Built from calls that exist on Windows XP. No call follows a registry
// link: a link met anywhere fails with ERROR_NOT_SUPPORTED, so nothing is
// ever read, copied or deleted through one.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "win/UniqueHandle.h"

namespace store {

// The kinds of registry call the rename and its record make.
enum class RegistryCall {
  Open,    // RegOpenKeyExW
  Create,  // RegCreateKeyExW
  Query,   // RegQueryInfoKeyW, RegEnumValueW, RegEnumKeyExW, RegQueryValueExW
  Set,     // RegSetValueExW
  Delete,  // RegDeleteKeyW, RegDeleteValueW
  Flush,   // RegFlushKey
};

// Test seam, passed in like the file operations of a rename: asked before
// each registry call; a result other than ERROR_SUCCESS makes that call fail
// with this code instead of being made.
struct RegistryFaults {
  LONG (*inject)(RegistryCall call, void* context) = nullptr;
  void* context = nullptr;

  [[nodiscard]] LONG operator()(RegistryCall call) const {
    return inject != nullptr ? inject(call, context) : ERROR_SUCCESS;
  }
};

// Everything a key holds, as a copy writes it: each key by its path below
// the top one ("" for the top, "Saves\Slot1" below it), each of its values
// by exact name with its type and bytes.
struct KeyContents {
  struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const Value&) const = default;
  };
  std::map<std::wstring, std::map<std::wstring, Value>> keys;
  bool operator==(const KeyContents&) const = default;
};

// Whether every key of `part` is in `whole` with every one of its values,
// byte for byte. A copy cut off, and a key whose deletion was cut off, are
// each contained in the key they come from or go to.
[[nodiscard]] bool Contains(const KeyContents& whole, const KeyContents& part);

class RegKey {
 public:
  RegKey() noexcept = default;

  [[nodiscard]] HKEY get() const noexcept { return key_.get(); }
  [[nodiscard]] explicit operator bool() const noexcept { return static_cast<bool>(key_); }

  // Opens the subkey `name` of `parent` (a root such as HKEY_CURRENT_USER, or
  // an open key). ERROR_NOT_SUPPORTED when it is a link, with or without a
  // target.
  [[nodiscard]] static LONG Open(HKEY parent, const std::wstring& name, REGSAM access,
                                 RegKey& key, const RegistryFaults& faults = {});

  // Opens `path` ("A\B\C") below `root` one key at a time, so that no key on
  // the way may be a link either.
  [[nodiscard]] static LONG OpenPath(HKEY root, const std::wstring& path, REGSAM access,
                                     RegKey& key, const RegistryFaults& faults = {});

  // Creates the subkey `name`, or opens it when it is there: `created` tells.
  // A link there, even one made after the check, is opened as itself and
  // refused (ERROR_NOT_SUPPORTED), never followed.
  [[nodiscard]] LONG Create(const std::wstring& name, REGSAM access, RegKey& key,
                            bool& created, const RegistryFaults& faults = {}) const;

  // Whether a subkey `name` is there; a link counts as one, even when it
  // points nowhere, since creating a key there would create its target.
  [[nodiscard]] LONG HasSubkey(const std::wstring& name, bool& exists) const;

  // The exact names of the immediate subkeys, in enumeration order.
  [[nodiscard]] LONG SubkeyNames(std::vector<std::wstring>& names) const;

  // Copies the subkey `from` with every value and subkey, byte for byte, to a
  // new subkey `to`.
  // ERROR_ALREADY_EXISTS, with nothing changed, when `to` is there, and
  // ERROR_NOT_SUPPORTED when it is a link: the creates open a link made after
  // any check as itself and never write through it. When the copy fails, what
  // it created is removed again as far as possible.
  [[nodiscard]] LONG CopyTree(const std::wstring& from, const std::wstring& to,
                              const RegistryFaults& faults = {}) const;

  // Reads the subkey `name` with every value and subkey below it; a link
  // anywhere fails with ERROR_NOT_SUPPORTED.
  [[nodiscard]] LONG ReadTree(const std::wstring& name, KeyContents& contents,
                              const RegistryFaults& faults = {}) const;

  // Deletes the subkey `name` with everything below it, bottom-up.
  [[nodiscard]] LONG DeleteTree(const std::wstring& name, const RegistryFaults& faults = {}) const;

  // As DeleteTree, but a link met, `name` itself included, is deleted as the
  // link it is, never its target: for the tool's own keys, which no profile
  // data can be in.
  [[nodiscard]] LONG RemoveTree(const std::wstring& name, const RegistryFaults& faults = {}) const;

  // ERROR_SUCCESS when neither the subkey `name` nor any key below it is a
  // link; ERROR_NOT_SUPPORTED when one is; else the code of the failed call.
  [[nodiscard]] LONG FindLink(const std::wstring& name, const RegistryFaults& faults = {}) const;

  // Writes the key's hive to disk before returning (Windows writes it lazily).
  [[nodiscard]] LONG Flush(const RegistryFaults& faults = {}) const;

  // A REG_SZ or REG_EXPAND_SZ value up to its first NUL. ERROR_FILE_NOT_FOUND
  // when missing, ERROR_INVALID_DATA for another type.
  [[nodiscard]] LONG QueryString(const std::wstring& name, std::wstring& value) const;
  [[nodiscard]] LONG SetString(const std::wstring& name, const std::wstring& value,
                               const RegistryFaults& faults = {}) const;

  // A REG_DWORD value. ERROR_INVALID_DATA for another type or size.
  [[nodiscard]] LONG QueryDword(const std::wstring& name, DWORD& value) const;
  [[nodiscard]] LONG SetDword(const std::wstring& name, DWORD value,
                              const RegistryFaults& faults = {}) const;

  // Whether the key holds no value and no subkey.
  [[nodiscard]] LONG IsEmpty(bool& empty) const;

 private:
  explicit RegKey(HKEY key) noexcept : key_(key) {}
  win::UniqueHKey key_;
};

}  // namespace store
