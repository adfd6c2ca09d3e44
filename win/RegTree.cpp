// The operations of RegKey over whole trees: copy, compare, delete, and the
// search for a link anywhere below a key.

#include <algorithm>
#include <cstring>

#include "win/RegKey.h"

namespace win {

// The walks, with the key's guard at every call they make.
class RegTree {
 public:
  template <typename Call>
  static LONG Guarded(const RegKey& key, RegistryCall call, Call&& realCall) {
    return key.Guarded(call, std::forward<Call>(realCall));
  }
  static LONG SubkeyAt(const RegKey& key, DWORD index, std::wstring& name) {
    return key.SubkeyAt(index, name);
  }
};

namespace {

constexpr DWORD kMaxValueNameChars = 16384;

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
  void Reserve(DWORD nameChars, DWORD dataBytes) {
    if (name_.size() < nameChars + 1) name_.resize(nameChars + 1);
    // Two spare bytes for the guard written after the data.
    if (data_.size() < dataBytes + 2) data_.resize(dataBytes + 2);
  }

  template <typename Sink>
  LONG WalkValues(const RegKey& from, Sink& sink) {
    DWORD maxNameChars = 0;
    DWORD maxDataBytes = 0;
    LONG rc = RegTree::Guarded(from, RegistryCall::Query, [&] {
      return ::RegQueryInfoKeyW(from.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxNameChars, &maxDataBytes, nullptr, nullptr);
    });
    if (rc != ERROR_SUCCESS) return rc;
    Reserve(maxNameChars, maxDataBytes);

    for (DWORD index = 0;;) {
      DWORD nameChars = static_cast<DWORD>(name_.size());
      DWORD dataBytes = static_cast<DWORD>(data_.size() - 2);
      DWORD type = REG_NONE;
      rc = RegTree::Guarded(from, RegistryCall::Query, [&] {
        return ::RegEnumValueW(from.get(), index, name_.data(), &nameChars, nullptr, &type,
                               data_.data(), &dataBytes);
      });
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc == ERROR_MORE_DATA) {
        // Grew since RegQueryInfoKeyW (another process): make room, same index again.
        Reserve(kMaxValueNameChars,
                std::max(dataBytes, static_cast<DWORD>(data_.size() - 2) * 2));
        continue;
      }
      if (rc != ERROR_SUCCESS) return rc;
      // A string whose counted data lacks its final NUL gets one added by
      // RegSetValueExW (Wine, like NT) when a NUL character follows the data in
      // the buffer. A non-zero guard there keeps a copy byte for byte.
      data_[dataBytes] = 0xFF;
      data_[dataBytes + 1] = 0xFF;
      rc = sink.Value(name_.data(), type, data_.data(), dataBytes);
      if (rc != ERROR_SUCCESS) return rc;
      ++index;
    }
  }

  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
};

// Writes what the walk reads into another key.
class CopySink {
 public:
  CopySink() noexcept = default;
  explicit CopySink(RegKey target) noexcept : target_(std::move(target)) {}

  LONG Value(const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes) const {
    return RegTree::Guarded(target_, RegistryCall::Set, [&] {
      return ::RegSetValueExW(target_.get(), name, 0, type, data, bytes);
    });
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

// Looks each value the walk reads up in the same place of another key, and
// stops at the first that is not there byte for byte.
class LookupSink {
 public:
  struct Shared {
    std::vector<BYTE> buffer;
    bool differs = false;
  };
  LookupSink() noexcept = default;
  LookupSink(RegKey whole, Shared& shared) noexcept : whole_(std::move(whole)), shared_(&shared) {}

  LONG Value(const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes) const {
    // One byte more than the part's: a longer value in the whole differs.
    std::vector<BYTE>& buffer = shared_->buffer;
    if (buffer.size() < bytes + 1) buffer.resize(bytes + 1);
    DWORD foundType = REG_NONE;
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG rc = RegTree::Guarded(whole_, RegistryCall::Query, [&] {
      return ::RegQueryValueExW(whole_.get(), name, nullptr, &foundType, buffer.data(), &size);
    });
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA) return Differs();
    if (rc != ERROR_SUCCESS) return rc;
    if (foundType != type || size != bytes || std::memcmp(buffer.data(), data, bytes) != 0) {
      return Differs();
    }
    return ERROR_SUCCESS;
  }
  LONG Enter(const std::wstring& name, LookupSink& child) const {
    child.shared_ = shared_;
    const LONG rc = whole_.Open(name, KEY_READ, child.whole_);
    return rc == ERROR_FILE_NOT_FOUND ? Differs() : rc;
  }

 private:
  // Ends the walk; the flag, not the code, tells why.
  LONG Differs() const {
    shared_->differs = true;
    return ERROR_CANCELLED;
  }
  RegKey whole_;
  Shared* shared_ = nullptr;
};

LONG ShapeBelow(const RegKey& key, const std::wstring& path, KeyShape& shape) {
  DWORD values = 0;
  LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
  });
  if (rc != ERROR_SUCCESS) return rc;
  shape.values[path] = values;
  for (DWORD index = 0;; ++index) {
    std::wstring name;
    rc = RegTree::SubkeyAt(key, index, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    RegKey child;
    rc = key.Open(name, KEY_READ, child);
    if (rc != ERROR_SUCCESS) return rc;
    rc = ShapeBelow(child, path.empty() ? name : path + L"\\" + name, shape);
    if (rc != ERROR_SUCCESS) return rc;
  }
}

// Deletes the key of `key`'s handle, whatever is now at its name: NtDeleteKey
// (ntdll, on every NT, looked up at run time as the SDK declares it nowhere)
// deletes the key it is given, where RegDeleteKeyW(parent, name) opens the
// name again, following a link put there since the check.
LONG DeleteOpened(const RegKey& key) {
  using NtDeleteKeyCall = LONG(WINAPI*)(HANDLE key);
  using ToWin32Call = ULONG(WINAPI*)(LONG status);
  static const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  static const auto deleteKey = reinterpret_cast<NtDeleteKeyCall>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtDeleteKey")));
  static const auto toWin32 = reinterpret_cast<ToWin32Call>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (deleteKey == nullptr || toWin32 == nullptr) return ERROR_PROC_NOT_FOUND;
  return RegTree::Guarded(key, RegistryCall::Delete, [&] {
    // An NTSTATUS: 0 for success, else its Win32 code.
    return static_cast<LONG>(toWin32(deleteKey(key.get())));
  });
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

bool IsSubkeyName(const std::wstring& name) noexcept {
  return !name.empty() && name.find(L'\\') == std::wstring::npos;
}

}  // namespace

bool FitsWithin(const KeyShape& part, const KeyShape& whole) {
  for (const auto& [path, values] : part.values) {
    const auto key = whole.values.find(path);
    if (key == whole.values.end() || key->second < values) return false;
  }
  return true;
}

LONG RegKey::ReadShape(const std::wstring& name, KeyShape& shape) const {
  shape.values.clear();
  RegKey key;
  LONG rc = Open(name, KEY_READ, key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = ShapeBelow(key, std::wstring(), shape);
  if (rc != ERROR_SUCCESS) shape.values.clear();
  return rc;
}

LONG RegKey::Holds(const std::wstring& whole, const std::wstring& part, bool& holds) const {
  holds = false;
  RegKey wholeKey;
  LONG rc = Open(whole, KEY_READ, wholeKey);
  if (rc != ERROR_SUCCESS) return rc;
  RegKey partKey;
  rc = Open(part, KEY_READ, partKey);
  if (rc != ERROR_SUCCESS) return rc;
  LookupSink::Shared shared;
  LookupSink sink(std::move(wholeKey), shared);
  rc = TreeWalker().Walk(partKey, sink);
  if (shared.differs) return ERROR_SUCCESS;
  holds = rc == ERROR_SUCCESS;
  return rc;
}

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
