// The operations of RegKey over whole trees: copy, compare, delete, and the
// search for a link anywhere below a key.

#include <algorithm>
#include <cstring>
#include <string_view>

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

// One value of a key as an enumeration reads it: its exact name (counted,
// with a NUL after it), type and data, with two spare bytes after the data.
struct ValueRead {
  std::wstring_view name;
  DWORD type = REG_NONE;
  BYTE* data = nullptr;
  DWORD bytes = 0;
};

// Reads a key's values by index, one call each: NtEnumerateValueKey (ntdll,
// on every NT, looked up at run time) into a buffer that grows to the
// largest value seen, where RegEnumValueW makes two calls for any value
// longer than its own small buffer. RegEnumValueW where ntdll lacks it.
class ValueReader {
 public:
  // Room for the largest value `key` holds now.
  LONG Prepare(const RegKey& key) {
    DWORD maxNameChars = 0;
    DWORD maxDataBytes = 0;
    const LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
      return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxNameChars, &maxDataBytes, nullptr, nullptr);
    });
    if (rc == ERROR_SUCCESS) Reserve(maxNameChars, maxDataBytes);
    return rc;
  }

  // The `index`-th value of `key`; ERROR_NO_MORE_ITEMS past the last.
  LONG Read(const RegKey& key, DWORD index, ValueRead& value) {
    for (;;) {
      const LONG rc = enumerate_ != nullptr ? ReadNative(key, index, value)
                                            : ReadWin32(key, index, value);
      // Grew since the room was made (another process): more room, same index.
      if (rc != ERROR_MORE_DATA) return rc;
    }
  }

 private:
  using EnumerateCall = LONG(WINAPI*)(HANDLE key, ULONG index, int informationClass,
                                      void* information, ULONG length, ULONG* needed);
  using ToWin32Call = ULONG(WINAPI*)(LONG status);
  // KEY_VALUE_FULL_INFORMATION up to its name.
  struct FullInformation {
    ULONG titleIndex;
    ULONG type;
    ULONG dataOffset;
    ULONG dataLength;
    ULONG nameLength;  // in bytes
  };
  static constexpr int kKeyValueFullInformation = 1;

  void Reserve(DWORD nameChars, DWORD dataBytes) {
    if (name_.size() < nameChars + 1) name_.resize(nameChars + 1);
    // Two spare bytes for the guard written after the data.
    if (data_.size() < dataBytes + 2) data_.resize(dataBytes + 2);
    const std::size_t raw = sizeof(FullInformation) + (nameChars + 1) * sizeof(wchar_t) +
                            dataBytes + 8;
    if (raw_.size() < raw) raw_.resize(raw);
  }

  LONG ReadNative(const RegKey& key, DWORD index, ValueRead& value) {
    ULONG needed = 0;
    const LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
      const LONG status = enumerate_(key.get(), index, kKeyValueFullInformation, raw_.data(),
                                     static_cast<ULONG>(raw_.size()), &needed);
      return status == 0 ? ERROR_SUCCESS : static_cast<LONG>(toWin32_(status));
    });
    if (rc == ERROR_MORE_DATA || rc == ERROR_INSUFFICIENT_BUFFER) {
      raw_.resize(std::max<std::size_t>(needed, raw_.size() * 2));
      return ERROR_MORE_DATA;
    }
    if (rc != ERROR_SUCCESS) return rc;
    FullInformation info{};
    if (needed < sizeof info || needed > raw_.size()) return ERROR_INVALID_DATA;
    std::memcpy(&info, raw_.data(), sizeof info);
    const std::size_t nameAt = sizeof info;
    if (info.nameLength % sizeof(wchar_t) != 0 || info.nameLength > needed - nameAt ||
        info.dataOffset > needed || info.dataLength > needed - info.dataOffset) {
      return ERROR_INVALID_DATA;
    }
    Reserve(info.nameLength / sizeof(wchar_t), info.dataLength);
    const std::size_t nameChars = info.nameLength / sizeof(wchar_t);
    std::memcpy(name_.data(), raw_.data() + nameAt, info.nameLength);
    name_[nameChars] = L'\0';
    std::memcpy(data_.data(), raw_.data() + info.dataOffset, info.dataLength);
    value = {std::wstring_view(name_.data(), nameChars), info.type, data_.data(), info.dataLength};
    return ERROR_SUCCESS;
  }

  LONG ReadWin32(const RegKey& key, DWORD index, ValueRead& value) {
    DWORD nameChars = static_cast<DWORD>(name_.size());
    DWORD dataBytes = static_cast<DWORD>(data_.size() - 2);
    DWORD type = REG_NONE;
    const LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
      return ::RegEnumValueW(key.get(), index, name_.data(), &nameChars, nullptr, &type,
                             data_.data(), &dataBytes);
    });
    if (rc == ERROR_MORE_DATA) {
      Reserve(kMaxValueNameChars, std::max(dataBytes, static_cast<DWORD>(data_.size() - 2) * 2));
      return ERROR_MORE_DATA;
    }
    if (rc != ERROR_SUCCESS) return rc;
    value = {std::wstring_view(name_.data(), nameChars), type, data_.data(), dataBytes};
    return ERROR_SUCCESS;
  }

  static inline const HMODULE ntdll_ = ::GetModuleHandleW(L"ntdll.dll");
  static inline const auto enumerate_ = reinterpret_cast<EnumerateCall>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll_, "NtEnumerateValueKey")));
  static inline const auto toWin32_ = reinterpret_cast<ToWin32Call>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll_, "RtlNtStatusToDosError")));
  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
  std::vector<BYTE> raw_;
};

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
    return RegTree::Guarded(target_, RegistryCall::Set, [&] {
      return ::RegSetValueExW(target_.get(), value.name.data(), 0, value.type, value.data,
                              value.bytes);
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

// The numbers of subkeys and values of `key`.
LONG CountsOf(const RegKey& key, DWORD& subkeys, DWORD& values) {
  return RegTree::Guarded(key, RegistryCall::Query, [&] {
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
  });
}

// The readers and the buffer of one comparison, for every key of it.
struct Comparison {
  ValueReader from;
  ValueReader other;
  std::vector<BYTE> lookup;
};

// Whether every value of `from` is in `other`, byte for byte; the first
// that is not ends it. The values are first looked for in the same place of
// `other`'s enumeration: a copy writes them in the order it reads them, so a
// copy and its original are read side by side, one call a value each.
LONG ValuesIn(const RegKey& from, const RegKey& other, Comparison& comparison, bool& all) {
  all = false;
  LONG rc = comparison.from.Prepare(from);
  if (rc == ERROR_SUCCESS) rc = comparison.other.Prepare(other);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD next = 0;
  for (DWORD index = 0;; ++index) {
    ValueRead value;
    rc = comparison.from.Read(from, index, value);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    ValueRead found;
    rc = comparison.other.Read(other, next, found);
    if (rc == ERROR_SUCCESS && found.name == value.name) {
      ++next;
    } else {
      if (rc != ERROR_SUCCESS && rc != ERROR_NO_MORE_ITEMS) return rc;
      // Elsewhere, or not there: looked up by name. One byte more than the
      // value's: a longer one differs.
      std::vector<BYTE>& buffer = comparison.lookup;
      if (buffer.size() < value.bytes + 1) buffer.resize(value.bytes + 1);
      found.bytes = static_cast<DWORD>(buffer.size());
      rc = RegTree::Guarded(other, RegistryCall::Query, [&] {
        return ::RegQueryValueExW(other.get(), value.name.data(), nullptr, &found.type,
                                  buffer.data(), &found.bytes);
      });
      if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;
      found.data = buffer.data();
    }
    if (found.type != value.type || found.bytes != value.bytes ||
        std::memcmp(found.data, value.data, value.bytes) != 0) {
      return ERROR_SUCCESS;
    }
  }
  all = true;
  return ERROR_SUCCESS;
}

// Whether `b` holds `a` and `a` holds `b`, as far as each still may: both
// are read in step, key by key, the values of the one that may be held
// looked up in the other, until neither can be.
LONG CompareBelow(const RegKey& a, const RegKey& b, Comparison& comparison, bool& aInB,
                  bool& bInA) {
  DWORD aKeys = 0, aValues = 0, bKeys = 0, bValues = 0;
  LONG rc = CountsOf(a, aKeys, aValues);
  if (rc == ERROR_SUCCESS) rc = CountsOf(b, bKeys, bValues);
  if (rc != ERROR_SUCCESS) return rc;
  aInB = aInB && aKeys <= bKeys && aValues <= bValues;
  bInA = bInA && bKeys <= aKeys && bValues <= aValues;
  if (!aInB && !bInA) return ERROR_SUCCESS;
  // The one that may be held is read; where both may, they have as many
  // values and subkeys, and one of `a`'s missing in `b` means one of `b`'s
  // is missing in `a`.
  const bool walkA = aInB;
  const RegKey& from = walkA ? a : b;
  const RegKey& other = walkA ? b : a;
  bool all = false;
  rc = ValuesIn(from, other, comparison, all);
  if (rc != ERROR_SUCCESS) return rc;
  if (!all) {
    aInB = bInA = false;
    return ERROR_SUCCESS;
  }
  for (DWORD index = 0; aInB || bInA; ++index) {
    std::wstring name;
    rc = RegTree::SubkeyAt(from, index, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    RegKey fromChild, otherChild;
    rc = from.Open(name, KEY_READ, fromChild);
    if (rc != ERROR_SUCCESS) return rc;
    rc = other.Open(name, KEY_READ, otherChild);
    if (rc == ERROR_FILE_NOT_FOUND) {
      aInB = bInA = false;
      return ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) return rc;
    rc = walkA ? CompareBelow(fromChild, otherChild, comparison, aInB, bInA)
               : CompareBelow(otherChild, fromChild, comparison, aInB, bInA);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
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

LONG RegKey::Compare(const std::wstring& a, const std::wstring& b, bool& aInB,
                     bool& bInA) const {
  aInB = bInA = false;
  RegKey aKey, bKey;
  LONG rc = Open(a, KEY_READ, aKey);
  if (rc == ERROR_SUCCESS) rc = Open(b, KEY_READ, bKey);
  if (rc != ERROR_SUCCESS) return rc;
  aInB = bInA = true;
  Comparison comparison;
  rc = CompareBelow(aKey, bKey, comparison, aInB, bInA);
  if (rc != ERROR_SUCCESS) aInB = bInA = false;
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
