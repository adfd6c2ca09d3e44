#include "store/RegKey.h"

#include <algorithm>
#include <cwchar>

namespace store {
namespace {

// Longest key name is 255 characters, longest value name 16,383.
constexpr DWORD kMaxKeyNameChars = 256;
constexpr DWORD kMaxValueNameChars = 16384;

// A link keeps its target in this value, seen only when the link itself is
// opened (REG_OPTION_OPEN_LINK).
constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";

// The injected failure for `call`, if any; else the result of the real call.
template <typename Call>
LONG Guarded(const RegistryFaults& faults, RegistryCall call, Call&& realCall) {
  const LONG injected = faults(call);
  return injected != ERROR_SUCCESS ? injected : realCall();
}

// The `index`-th subkey name of `key`, and its length in `chars` (a name may
// hold a NUL); ERROR_NO_MORE_ITEMS past the last.
LONG EnumKey(const RegistryFaults& faults, HKEY key, DWORD index,
             wchar_t (&name)[kMaxKeyNameChars], DWORD* chars = nullptr) {
  DWORD nameChars = kMaxKeyNameChars;
  const LONG rc = Guarded(faults, RegistryCall::Query, [&] {
    return ::RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
  });
  if (chars != nullptr) *chars = nameChars;
  return rc;
}

// Creates `name` below `parent`, or opens what is there as itself: a link
// made after any check is opened, never followed (REG_OPTION_OPEN_LINK), so
// that nothing is created or written at its target. `created` tells which;
// an existing link fails with ERROR_NOT_SUPPORTED.
LONG CreateUnfollowed(const RegistryFaults& faults, HKEY parent, const wchar_t* name,
                      REGSAM access, win::UniqueHKey& key, bool& created) {
  key.reset();
  created = false;
  DWORD disposition = 0;
  const LONG rc = Guarded(faults, RegistryCall::Create, [&] {
    return ::RegCreateKeyExW(parent, name, 0, nullptr,
                             REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK, access, nullptr,
                             key.put(), &disposition);
  });
  if (rc != ERROR_SUCCESS) return rc;
  // Decided by the create itself: REG_CREATED_NEW_KEY is a plain key of ours.
  created = disposition == REG_CREATED_NEW_KEY;
  if (created) return ERROR_SUCCESS;
  RegKey existing;
  const LONG opened = RegKey::Open(parent, name, KEY_QUERY_VALUE, existing, faults);
  if (opened != ERROR_SUCCESS) key.reset();
  return opened;
}

// Deletes the link `name` below `parent`, never its target: RegDeleteKeyW
// opens the key it deletes following links, while NtDeleteKey (ntdll, on
// every NT, looked up at run time as the SDK declares it nowhere) deletes the
// key of the handle it is given, here the link's own.
LONG DeleteLinkItself(const RegistryFaults& faults, HKEY parent, const wchar_t* name) {
  using NtDeleteKeyCall = LONG(WINAPI*)(HANDLE key);
  using ToWin32Call = ULONG(WINAPI*)(LONG status);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto deleteKey = reinterpret_cast<NtDeleteKeyCall>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtDeleteKey")));
  const auto toWin32 = reinterpret_cast<ToWin32Call>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (deleteKey == nullptr || toWin32 == nullptr) return ERROR_PROC_NOT_FOUND;
  win::UniqueHKey link;
  LONG rc = Guarded(faults, RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, DELETE, link.put());
  });
  if (rc != ERROR_SUCCESS) return rc;
  return Guarded(faults, RegistryCall::Delete, [&] {
    // An NTSTATUS: 0 for success, else its Win32 code.
    return static_cast<LONG>(toWin32(deleteKey(link.get())));
  });
}

// Walks a key's values and subkeys, handing each value to a sink, which
// makes the sink of each subkey. The buffers live for the whole walk, sized
// by the largest name and data seen so far.
class TreeWalker {
 public:
  explicit TreeWalker(const RegistryFaults& faults) : faults_(faults) {}

  template <typename Sink>
  LONG Walk(HKEY from, Sink& sink) {
    LONG rc = WalkValues(from, sink);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kMaxKeyNameChars];
      rc = EnumKey(faults_, from, index, name);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;

      RegKey source;
      rc = RegKey::Open(from, name, KEY_READ, source, faults_);
      if (rc != ERROR_SUCCESS) return rc;
      Sink child;
      rc = sink.Enter(name, child);
      if (rc != ERROR_SUCCESS) return rc;
      rc = Walk(source.get(), child);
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
  LONG WalkValues(HKEY from, Sink& sink) {
    DWORD maxNameChars = 0;
    DWORD maxDataBytes = 0;
    LONG rc = Guarded(faults_, RegistryCall::Query, [&] {
      return ::RegQueryInfoKeyW(from, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxNameChars, &maxDataBytes, nullptr, nullptr);
    });
    if (rc != ERROR_SUCCESS) return rc;
    Reserve(maxNameChars, maxDataBytes);

    for (DWORD index = 0;;) {
      DWORD nameChars = static_cast<DWORD>(name_.size());
      DWORD dataBytes = static_cast<DWORD>(data_.size() - 2);
      DWORD type = REG_NONE;
      rc = Guarded(faults_, RegistryCall::Query, [&] {
        return ::RegEnumValueW(from, index, name_.data(), &nameChars, nullptr, &type, data_.data(),
                               &dataBytes);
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

  const RegistryFaults& faults_;
  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
};

// Writes what the walk reads into another key.
class CopySink {
 public:
  CopySink() noexcept = default;
  CopySink(HKEY target, const RegistryFaults& faults) noexcept
      : target_(target), faults_(&faults) {}

  LONG Value(const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes) const {
    return Guarded(*faults_, RegistryCall::Set,
                   [&] { return ::RegSetValueExW(target_, name, 0, type, data, bytes); });
  }
  LONG Enter(const wchar_t* name, CopySink& child) const {
    bool created = false;
    const LONG rc = CreateUnfollowed(*faults_, target_, name, KEY_WRITE, child.owned_, created);
    child.target_ = child.owned_.get();
    child.faults_ = faults_;
    if (rc != ERROR_SUCCESS) return rc;
    // The copy is new: a key already there was put in by another process.
    return created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }

 private:
  HKEY target_ = nullptr;
  win::UniqueHKey owned_;  // the subkeys' own; the top one belongs to the caller
  const RegistryFaults* faults_ = nullptr;
};

// Keeps what the walk reads.
class ReadSink {
 public:
  ReadSink() noexcept = default;
  ReadSink(KeyContents& contents, std::wstring path) : contents_(&contents), path_(std::move(path)) {
    contents_->keys[path_];
  }

  LONG Value(const wchar_t* name, DWORD type, const BYTE* data, DWORD bytes) const {
    contents_->keys[path_][name] = {type, std::vector<BYTE>(data, data + bytes)};
    return ERROR_SUCCESS;
  }
  LONG Enter(const wchar_t* name, ReadSink& child) const {
    child = ReadSink(*contents_, path_.empty() ? std::wstring(name) : path_ + L"\\" + name);
    return ERROR_SUCCESS;
  }

 private:
  KeyContents* contents_ = nullptr;
  std::wstring path_;
};

// What a deletion does with a link it meets.
enum class Links { Refuse, DeleteThem };

// Deletes `name` below `parent` with everything below it, bottom-up, since
// RegDeleteKeyW refuses a key that has subkeys. A link is refused
// (ERROR_NOT_SUPPORTED), or deleted as itself.
LONG DeleteBelow(const RegistryFaults& faults, HKEY parent, const wchar_t* name,
                 Links links = Links::Refuse) {
  {
    RegKey key;
    LONG rc = RegKey::Open(parent, name, KEY_ENUMERATE_SUB_KEYS, key, faults);
    if (rc == ERROR_NOT_SUPPORTED && links == Links::DeleteThem) {
      return DeleteLinkItself(faults, parent, name);
    }
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
      wchar_t subkey[kMaxKeyNameChars];
      // Always the first one: the earlier ones are gone.
      rc = EnumKey(faults, key.get(), 0, subkey);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return rc;
      rc = DeleteBelow(faults, key.get(), subkey, links);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  return Guarded(faults, RegistryCall::Delete, [&] { return ::RegDeleteKeyW(parent, name); });
}

LONG FindLinkBelow(const RegistryFaults& faults, HKEY parent, const wchar_t* name) {
  RegKey key;
  LONG rc = RegKey::Open(parent, name, KEY_ENUMERATE_SUB_KEYS, key, faults);
  if (rc != ERROR_SUCCESS) return rc;
  for (DWORD index = 0;; ++index) {
    wchar_t subkey[kMaxKeyNameChars];
    rc = EnumKey(faults, key.get(), index, subkey);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = FindLinkBelow(faults, key.get(), subkey);
    if (rc != ERROR_SUCCESS) return rc;
  }
}

// An empty name would stand for the parent itself, and a backslash would
// lead below another key: neither is one subkey's name.
bool IsSubkeyName(const std::wstring& name) noexcept {
  return !name.empty() && name.find(L'\\') == std::wstring::npos;
}

}  // namespace

bool Contains(const KeyContents& whole, const KeyContents& part) {
  for (const auto& [path, values] : part.keys) {
    const auto key = whole.keys.find(path);
    if (key == whole.keys.end()) return false;
    for (const auto& [name, value] : values) {
      const auto found = key->second.find(name);
      if (found == key->second.end() || found->second != value) return false;
    }
  }
  return true;
}

LONG RegKey::Open(HKEY parent, const std::wstring& name, REGSAM access, RegKey& key,
                  const RegistryFaults& faults) {
  key.key_.reset();
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  HKEY opened = nullptr;
  LONG rc = Guarded(faults, RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, access | KEY_QUERY_VALUE,
                           &opened);
  });
  if (rc != ERROR_SUCCESS) return rc;
  RegKey candidate(opened);
  DWORD type = REG_NONE;
  rc = Guarded(faults, RegistryCall::Query, [&] {
    return ::RegQueryValueExW(opened, kLinkValue, nullptr, &type, nullptr, nullptr);
  });
  if (rc == ERROR_SUCCESS && type == REG_LINK) return ERROR_NOT_SUPPORTED;
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  // A link without a target has no such value; it opens as itself only.
  win::UniqueHKey followed;
  rc = Guarded(faults, RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(parent, name.c_str(), 0, KEY_QUERY_VALUE, followed.put());
  });
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_NOT_SUPPORTED;
  if (rc != ERROR_SUCCESS && rc != ERROR_ACCESS_DENIED) return rc;
  key = std::move(candidate);
  return ERROR_SUCCESS;
}

LONG RegKey::OpenPath(HKEY root, const std::wstring& path, REGSAM access, RegKey& key,
                      const RegistryFaults& faults) {
  key.key_.reset();
  RegKey current;
  HKEY parent = root;
  std::size_t start = 0;
  bool any = false;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L'\\', start), path.size());
    const std::wstring name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;  // a leading, trailing or doubled backslash
    RegKey next;
    // The keys on the way are only passed through; the last gets `access`.
    const REGSAM wanted = start > path.size() ? access : KEY_ENUMERATE_SUB_KEYS;
    const LONG rc = Open(parent, name, wanted, next, faults);
    if (rc != ERROR_SUCCESS) return rc;
    current = std::move(next);
    parent = current.get();
    any = true;
  }
  if (!any) return ERROR_INVALID_NAME;
  key = std::move(current);
  return ERROR_SUCCESS;
}

LONG RegKey::Create(const std::wstring& name, REGSAM access, RegKey& key, bool& created,
                    const RegistryFaults& faults) const {
  key.key_.reset();
  created = false;
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  // A key already there is opened as itself, so that a link is refused.
  win::UniqueHKey made;
  const LONG rc = CreateUnfollowed(faults, get(), name.c_str(), access, made, created);
  if (rc != ERROR_SUCCESS) return rc;
  key = RegKey(made.release());
  return ERROR_SUCCESS;
}

LONG RegKey::HasSubkey(const std::wstring& name, bool& exists) const {
  exists = false;
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  win::UniqueHKey key;
  const LONG rc =
      ::RegOpenKeyExW(get(), name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, key.put());
  // A key we may not read is still there.
  if (rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED) {
    exists = true;
    return ERROR_SUCCESS;
  }
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LONG RegKey::SubkeyNames(std::vector<std::wstring>& names) const {
  names.clear();
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxKeyNameChars];
    DWORD chars = 0;
    const LONG rc = EnumKey({}, get(), index, name, &chars);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    names.emplace_back(name, chars);
  }
}

LONG RegKey::CopyTree(const std::wstring& from, const std::wstring& to,
                      const RegistryFaults& faults) const {
  if (!IsSubkeyName(from) || !IsSubkeyName(to)) return ERROR_INVALID_NAME;
  RegKey source;
  LONG rc = Open(get(), from, KEY_READ, source, faults);
  if (rc != ERROR_SUCCESS) return rc;

  win::UniqueHKey target;
  bool created = false;
  rc = CreateUnfollowed(faults, get(), to.c_str(), KEY_WRITE, target, created);
  if (rc != ERROR_SUCCESS) return rc;  // ERROR_NOT_SUPPORTED: a link, left alone
  // Decided by the create itself, so no other process can slip a key in between.
  if (!created) return ERROR_ALREADY_EXISTS;

  CopySink sink(target.get(), faults);
  rc = TreeWalker(faults).Walk(source.get(), sink);
  if (rc != ERROR_SUCCESS) {
    target.reset();
    // Should this fail too, what is left is a partial copy that no folder
    // belongs to; the original is whole either way. A link another process
    // put into the copy goes as itself, its target untouched.
    static_cast<void>(DeleteBelow(faults, get(), to.c_str(), Links::DeleteThem));
  }
  return rc;
}

LONG RegKey::ReadTree(const std::wstring& name, KeyContents& contents,
                      const RegistryFaults& faults) const {
  contents.keys.clear();
  RegKey source;
  LONG rc = Open(get(), name, KEY_READ, source, faults);
  if (rc != ERROR_SUCCESS) return rc;
  ReadSink sink(contents, std::wstring());
  rc = TreeWalker(faults).Walk(source.get(), sink);
  if (rc != ERROR_SUCCESS) contents.keys.clear();
  return rc;
}

LONG RegKey::DeleteTree(const std::wstring& name, const RegistryFaults& faults) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return DeleteBelow(faults, get(), name.c_str());
}

LONG RegKey::RemoveTree(const std::wstring& name, const RegistryFaults& faults) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return DeleteBelow(faults, get(), name.c_str(), Links::DeleteThem);
}

LONG RegKey::FindLink(const std::wstring& name, const RegistryFaults& faults) const {
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  return FindLinkBelow(faults, get(), name.c_str());
}

LONG RegKey::Flush(const RegistryFaults& faults) const {
  return Guarded(faults, RegistryCall::Flush, [&] { return ::RegFlushKey(get()); });
}

LONG RegKey::QueryString(const std::wstring& name, std::wstring& value) const {
  value.clear();
  std::vector<BYTE> data;
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = ::RegQueryValueExW(get(), name.c_str(), nullptr, &type,
                                       data.empty() ? nullptr : data.data(), &size);
    // The value may grow between the size query and the read: ask again.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size > 0)) {
      data.resize(std::max<std::size_t>(size, data.size() + 1) + sizeof(wchar_t));
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    const std::size_t chars = size / sizeof(wchar_t);
    value.assign(text, size == 0 ? 0 : ::wcsnlen(text, chars));
    return ERROR_SUCCESS;
  }
}

LONG RegKey::SetString(const std::wstring& name, const std::wstring& value,
                       const RegistryFaults& faults) const {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return Guarded(faults, RegistryCall::Set, [&] {
    return ::RegSetValueExW(get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  });
}

LONG RegKey::QueryDword(const std::wstring& name, DWORD& value) const {
  value = 0;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof data;
  const LONG rc = ::RegQueryValueExW(get(), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&data), &size);
  if (rc == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != sizeof data) return ERROR_INVALID_DATA;
  value = data;
  return ERROR_SUCCESS;
}

LONG RegKey::SetDword(const std::wstring& name, DWORD value, const RegistryFaults& faults) const {
  return Guarded(faults, RegistryCall::Set, [&] {
    return ::RegSetValueExW(get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
  });
}

LONG RegKey::IsEmpty(bool& empty) const {
  DWORD subkeys = 0;
  DWORD values = 0;
  const LONG rc = ::RegQueryInfoKeyW(get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                     &values, nullptr, nullptr, nullptr, nullptr);
  empty = rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
  return rc;
}

}  // namespace store
