#pragma once
// One open registry key: names relative to it, every result a Win32 code.
// Built from calls that exist on Windows XP. No call follows a registry
// link: a link met anywhere fails with ERROR_NOT_SUPPORTED, so nothing is
// ever read, copied or deleted through one.
//
// A key carries a test seam (RegistryFaults) from the root it was opened
// below, and hands it on to every key it opens: each registry call made
// through it asks the seam first, so a new call is covered without anyone
// remembering to pass it on.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "win/UniqueHandle.h"

namespace win {

// The kinds of registry call a key makes.
enum class RegistryCall {
  Open,    // RegOpenKeyExW
  Create,  // RegCreateKeyExW
  Query,   // RegQueryInfoKeyW, RegEnumValueW, RegEnumKeyExW, RegQueryValueExW
  Set,     // RegSetValueExW
  Delete,  // NtDeleteKey, RegDeleteValueW
  Flush,   // RegFlushKey
};

// Test seam: asked before each registry call; a result other than
// ERROR_SUCCESS makes that call fail with this code instead of being made.
struct RegistryFaults {
  LONG (*inject)(RegistryCall call, void* context) = nullptr;
  void* context = nullptr;

  [[nodiscard]] LONG operator()(RegistryCall call) const {
    return inject != nullptr ? inject(call, context) : ERROR_SUCCESS;
  }
};

// Whether two key (and folder) names are the same to the registry: without
// regard to case, accented letters included.
[[nodiscard]] bool SameKeyName(std::wstring_view a, std::wstring_view b);

// How a comparison of two keys tells a value held: byte for byte, or by
// its name alone.
enum class KeyMatch { Exact, Names };

class RegKey {
 public:
  RegKey() noexcept = default;

  // A predefined root (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE), never closed;
  // every key opened below it carries `faults`.
  [[nodiscard]] static RegKey Root(HKEY root, RegistryFaults faults = {}) noexcept;

  [[nodiscard]] HKEY get() const noexcept { return owned_ ? owned_.get() : borrowed_; }
  [[nodiscard]] explicit operator bool() const noexcept { return get() != nullptr; }
  [[nodiscard]] const RegistryFaults& Faults() const noexcept { return faults_; }
  // The same key and seam without owning the handle: valid while this key is.
  [[nodiscard]] RegKey View() const noexcept;

  // Opens the subkey `name`. ERROR_NOT_SUPPORTED when it is a link, with or
  // without a target.
  [[nodiscard]] LONG Open(const std::wstring& name, REGSAM access, RegKey& key) const;

  // Opens `path` ("A\B\C") one key at a time, so that no key on the way may
  // be a link either.
  [[nodiscard]] LONG OpenPath(const std::wstring& path, REGSAM access, RegKey& key) const;

  // Creates the subkey `name`, or opens it when it is there: `created` tells.
  // A link there, even one made after the check, is opened as itself and
  // refused (ERROR_NOT_SUPPORTED), never followed.
  [[nodiscard]] LONG Create(const std::wstring& name, REGSAM access, RegKey& key,
                            bool& created) const;

  // Whether a subkey `name` is there; a link counts as one, even when it
  // points nowhere, since creating a key there would create its target.
  [[nodiscard]] LONG HasSubkey(const std::wstring& name, bool& exists) const;

  // The exact names of the immediate subkeys, in enumeration order, each
  // whole even when it holds a NUL (the game may make such a name).
  [[nodiscard]] LONG SubkeyNames(std::vector<std::wstring>& names) const;

  // Copies the subkey `from` with every value and subkey, byte for byte, to a
  // new subkey `to`.
  // ERROR_ALREADY_EXISTS, with nothing changed, when `to` is there, and
  // ERROR_NOT_SUPPORTED when it is a link: the creates open a link made after
  // any check as itself and never write through it. When the copy fails, what
  // it created is removed again as far as possible.
  [[nodiscard]] LONG CopyTree(const std::wstring& from, const std::wstring& to) const;

  // Whether the subkey `b` holds every key of the subkey `a` with every one
  // of its values, byte for byte (`aInB`), and `a` every one of `b`'s
  // (`bInA`): a copy cut off, and a key whose deletion was cut off, are each
  // held by the key they come from or go to. Both keys are read in step, the
  // counts of each key first: a key that has more values or subkeys than its
  // counterpart cannot be held by it, so only the smaller one's values are
  // looked up in the other, and the first difference ends it. The cost grows
  // with the smaller key. A link met fails with ERROR_NOT_SUPPORTED.
  // With KeyMatch::Names a value counts as held where the other key has one
  // of its name, whatever its data.
  [[nodiscard]] LONG Compare(const std::wstring& a, const std::wstring& b, bool& aInB,
                             bool& bInA, KeyMatch match = KeyMatch::Exact) const;

  // Deletes the subkey `name` with everything below it, bottom-up, each key
  // through the handle that was checked not to be a link.
  [[nodiscard]] LONG DeleteTree(const std::wstring& name) const;

  // As DeleteTree, but a link met, `name` itself included, is deleted as the
  // link it is, never its target: for keys no data of anyone else's can be in.
  [[nodiscard]] LONG RemoveTree(const std::wstring& name) const;

  // ERROR_SUCCESS when neither the subkey `name` nor any key below it is a
  // link; ERROR_NOT_SUPPORTED when one is; else the code of the failed call.
  [[nodiscard]] LONG FindLink(const std::wstring& name) const;

  // Writes the key's hive to disk before returning (Windows writes it lazily).
  [[nodiscard]] LONG Flush() const;

  // A REG_SZ or REG_EXPAND_SZ value up to its first NUL. ERROR_FILE_NOT_FOUND
  // when missing, ERROR_INVALID_DATA for another type.
  [[nodiscard]] LONG QueryString(const std::wstring& name, std::wstring& value) const;
  [[nodiscard]] LONG SetString(const std::wstring& name, const std::wstring& value) const;

  // A REG_DWORD value. ERROR_INVALID_DATA for another type or size.
  [[nodiscard]] LONG QueryDword(const std::wstring& name, DWORD& value) const;
  [[nodiscard]] LONG SetDword(const std::wstring& name, DWORD value) const;

  // The size in bytes of the value `name`, whatever its type.
  [[nodiscard]] LONG QuerySize(const std::wstring& name, DWORD& bytes) const;

  // Whether the key holds no value and no subkey.
  [[nodiscard]] LONG IsEmpty(bool& empty) const;

 private:
  RegKey(HKEY owned, const RegistryFaults& faults) noexcept : owned_(owned), faults_(faults) {}

  // The injected failure for `call`, if any; else the result of `realCall`.
  template <typename Call>
  LONG Guarded(RegistryCall call, Call&& realCall) const {
    const LONG injected = faults_(call);
    return injected != ERROR_SUCCESS ? injected : realCall();
  }

  // The `index`-th subkey's exact name; ERROR_NO_MORE_ITEMS past the last.
  [[nodiscard]] LONG SubkeyAt(DWORD index, std::wstring& name) const;

  friend class RegTree;  // the walks over whole trees (RegTree.cpp)

  UniqueHKey owned_;
  HKEY borrowed_ = nullptr;  // a root, or the key of a view
  RegistryFaults faults_;
};

}  // namespace win
