// The operations of RegKey over whole trees: copy, delete, and the search
// for a link anywhere below a key.

#include <string>

#include "win/RegInternal.h"
#include "win/RegKey.h"

namespace win {
namespace {

using registry_detail::IsSubkeyName;
using registry_detail::ValueRead;
using registry_detail::ValueReader;

// Walks a key's values and subkeys, handing each value to a sink, which
// makes the sink of each subkey. The buffers live for the whole walk, sized
// by the largest name and data seen so far.
class TreeWalker {
 public:
  template <typename Sink>
  LONG Walk(const RegKey& from, Sink& sink) {
    LONG rc = WalkValues(from, sink);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
      std::wstring name;
      rc = RegTree::SubkeyAt(from, index, name);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;

      RegKey source;
      rc = from.Open(name, KEY_READ, source);
      if (rc != ERROR_SUCCESS) return rc;
      Sink child;
      rc = sink.Enter(name, child);
      if (rc != ERROR_SUCCESS) return rc;
      rc = Walk(source, child);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }

 private:
  template <typename Sink>
  LONG WalkValues(const RegKey& from, Sink& sink) {
    LONG rc = reader_.Prepare(from);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
      ValueRead value;
      rc = reader_.Read(from, index, value);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;
      // A string whose counted data lacks its final NUL gets one added by
      // RegSetValueExW (Wine, like NT) when a NUL character follows the data in
      // the buffer. A non-zero guard there keeps a copy byte for byte.
      value.data[value.bytes] = 0xFF;
      value.data[value.bytes + 1] = 0xFF;
      rc = sink.Value(value);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }

  ValueReader reader_;
};

// Writes what the walk reads into another key.
class CopySink {
 public:
  CopySink() noexcept = default;
  explicit CopySink(RegKey target) noexcept : target_(std::move(target)) {}

  LONG Value(const ValueRead& value) const {
    return registry_detail::SetValueExact(target_, value.name, value.type, value.data,
                                          value.bytes);
  }
  LONG Enter(const std::wstring& name, CopySink& child) const {
    bool created = false;
    const LONG rc = target_.Create(name, KEY_WRITE, child.target_, created);
    if (rc != ERROR_SUCCESS) return rc;
    // The copy is new: a key already there was put in by another process.
    return created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }

 private:
  RegKey target_;
};


// Deletes the key of `key`'s handle, whatever is now at its name: NtDeleteKey
// (ntdll, on every NT, looked up at run time as the SDK declares it nowhere)
// deletes the key it is given, where RegDeleteKeyW(parent, name) opens the
// name again, following a link put there since the check.
LONG DeleteOpened(const RegKey& key) {
  using registry_detail::Native;
  if (Native::deleteKey == nullptr || Native::toWin32 == nullptr) return ERROR_PROC_NOT_FOUND;
  return RegTree::Guarded(key, RegistryCall::Delete,
                          [&] { return Native::Win32(Native::deleteKey(key.get())); });
}

// Deletes the link `name` below `parent` as itself, never its target.
LONG DeleteLinkItself(const RegKey& parent, const std::wstring& name) {
  HKEY opened = nullptr;
  const LONG rc = RegTree::Guarded(parent, RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(parent.get(), name.c_str(), REG_OPTION_OPEN_LINK, DELETE, &opened);
  });
  if (rc != ERROR_SUCCESS) return rc;
  const UniqueHKey link(opened);
  return DeleteOpened(RegKey::Root(link.get(), parent.Faults()));
}

// What a deletion does with a link it meets.
enum class Links { Refuse, DeleteThem };

// Deletes `name` below `parent` with everything below it, bottom-up, since a
// key with subkeys cannot be deleted. Each key is deleted through the handle
// that was opened as itself and found to be no link. A link is refused
// (ERROR_NOT_SUPPORTED), or deleted as itself.
LONG DeleteBelow(const RegKey& parent, const std::wstring& name, Links links) {
  RegKey key;
  LONG rc = parent.Open(name, KEY_ENUMERATE_SUB_KEYS | DELETE, key);
  if (rc == ERROR_NOT_SUPPORTED && links == Links::DeleteThem) {
    return DeleteLinkItself(parent, name);
  }
  if (rc != ERROR_SUCCESS) return rc;
  for (;;) {
    std::wstring subkey;
    // Always the first one: the earlier ones are gone.
    rc = RegTree::SubkeyAt(key, 0, subkey);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    rc = DeleteBelow(key, subkey, links);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return DeleteOpened(key);
}

LONG FindLinkBelow(const RegKey& parent, const std::wstring& name) {
  RegKey key;
  LONG rc = parent.Open(name, KEY_ENUMERATE_SUB_KEYS, key);
  if (rc != ERROR_SUCCESS) return rc;
  for (DWORD index = 0;; ++index) {
    std::wstring subkey;
    rc = RegTree::SubkeyAt(key, index, subkey);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = FindLinkBelow(key, subkey);
    if (rc != ERROR_SUCCESS) return rc;
  }
}



}  // namespace

LONG RegKey::CopyTree(const std::wstring& from, const std::wstring& to) const {
  if (!IsSubkeyName(from) || !IsSubkeyName(to)) return ERROR_INVALID_NAME;
  RegKey source;
  LONG rc = Open(from, KEY_READ, source);
  if (rc != ERROR_SUCCESS) return rc;

  RegKey target;
  bool created = false;
  rc = Create(to, KEY_WRITE, target, created);
  if (rc != ERROR_SUCCESS) return rc;  // ERROR_NOT_SUPPORTED: a link, left alone
  // Decided by the create itself, so no other process can slip a key in between.
  if (!created) return ERROR_ALREADY_EXISTS;

  CopySink sink(std::move(target));
  rc = TreeWalker().Walk(source, sink);
  if (rc != ERROR_SUCCESS) {
    sink = CopySink();
    // Should this fail too, what is left is a partial copy that no folder
    // belongs to; the original is whole either way. A link another process
    // put into the copy goes as itself, its target untouched.
    static_cast<void>(DeleteBelow(*this, to, Links::DeleteThem));
  }
  return rc;
}

LONG RegKey::DeleteTree(const std::wstring& name) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return DeleteBelow(*this, name, Links::Refuse);
}

LONG RegKey::RemoveTree(const std::wstring& name) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return DeleteBelow(*this, name, Links::DeleteThem);
}

LONG RegKey::FindLink(const std::wstring& name) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return FindLinkBelow(*this, name);
}

}  // namespace win
