#include "store/Registry.h"

#include <algorithm>
#include <cstring>

#include "win/Strings.h"

namespace store {
namespace {

const HKEY kRoot = HKEY_CURRENT_USER;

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

[[noreturn]] void RaiseWin32(LONG code) {
  std::string text = win::SystemErrorText(static_cast<DWORD>(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  throw win::Win32Error(static_cast<DWORD>(code), text);
}

// Opens `name` below `parent` without following it should it be a link; a
// link fails with ERROR_NOT_SUPPORTED, so nothing is ever read, copied or
// deleted through one.
LONG OpenUnlinked(const RegistryFaults& faults, HKEY parent, const wchar_t* name, REGSAM access,
                  win::UniqueHKey& key) {
  LONG rc = Guarded(faults, RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, access | KEY_QUERY_VALUE,
                           key.put());
  });
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = REG_NONE;
  rc = Guarded(faults, RegistryCall::Query, [&] {
    return ::RegQueryValueExW(key.get(), kLinkValue, nullptr, &type, nullptr, nullptr);
  });
  if (rc == ERROR_SUCCESS && type == REG_LINK) {
    key.reset();
    return ERROR_NOT_SUPPORTED;
  }
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  key.reset();
  return rc;
}

// The `index`-th subkey name of `key`; ERROR_NO_MORE_ITEMS past the last.
LONG EnumKey(const RegistryFaults& faults, HKEY key, DWORD index, wchar_t (&name)[kMaxKeyNameChars]) {
  DWORD nameChars = kMaxKeyNameChars;
  return Guarded(faults, RegistryCall::Query, [&] {
    return ::RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
  });
}

// Copies values and subkeys of one key into another. The buffers live for the
// whole copy, sized by the largest name and data seen so far.
class TreeCopier {
 public:
  explicit TreeCopier(const RegistryFaults& faults) : faults_(faults) {}

  LONG Copy(HKEY from, HKEY to) {
    LONG rc = CopyValues(from, to);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kMaxKeyNameChars];
      rc = EnumKey(faults_, from, index, name);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;

      win::UniqueHKey source;
      rc = OpenUnlinked(faults_, from, name, KEY_READ, source);
      if (rc != ERROR_SUCCESS) return rc;
      win::UniqueHKey target;
      rc = Guarded(faults_, RegistryCall::Create, [&] {
        return ::RegCreateKeyExW(to, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                 target.put(), nullptr);
      });
      if (rc != ERROR_SUCCESS) return rc;
      rc = Copy(source.get(), target.get());
      if (rc != ERROR_SUCCESS) return rc;
    }
  }

 private:
  void Reserve(DWORD nameChars, DWORD dataBytes) {
    if (name_.size() < nameChars + 1) name_.resize(nameChars + 1);
    // Two spare bytes for the guard written after the data.
    if (data_.size() < dataBytes + 2) data_.resize(dataBytes + 2);
  }

  LONG CopyValues(HKEY from, HKEY to) {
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
      // the buffer. A non-zero guard there keeps the copy byte for byte.
      data_[dataBytes] = 0xFF;
      data_[dataBytes + 1] = 0xFF;
      rc = Guarded(faults_, RegistryCall::Set, [&] {
        return ::RegSetValueExW(to, name_.data(), 0, type, data_.data(), dataBytes);
      });
      if (rc != ERROR_SUCCESS) return rc;
      ++index;
    }
  }

  const RegistryFaults& faults_;
  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
};

// Deletes `name` below `parent` with everything below it, bottom-up, since
// RegDeleteKeyW refuses a key that has subkeys.
LONG DeleteTree(const RegistryFaults& faults, HKEY parent, const wchar_t* name) {
  {
    win::UniqueHKey key;
    LONG rc = OpenUnlinked(faults, parent, name, KEY_ENUMERATE_SUB_KEYS, key);
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
      wchar_t subkey[kMaxKeyNameChars];
      // Always the first one: the earlier ones are gone.
      rc = EnumKey(faults, key.get(), 0, subkey);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return rc;
      rc = DeleteTree(faults, key.get(), subkey);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  return Guarded(faults, RegistryCall::Delete, [&] { return ::RegDeleteKeyW(parent, name); });
}

LONG FindLinkBelow(const RegistryFaults& faults, HKEY parent, const wchar_t* name) {
  win::UniqueHKey key;
  LONG rc = OpenUnlinked(faults, parent, name, KEY_ENUMERATE_SUB_KEYS, key);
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

// The root itself is no key that could be copied or deleted.
bool IsRoot(const std::wstring& path) { return path.empty(); }

}  // namespace

std::string RelativeKeyPath(std::string_view path) {
  const auto first = path.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('\\');
  return std::string(path.substr(first, last - first + 1));
}

std::wstring KeyPath(std::string_view parent, std::wstring_view name) {
  std::wstring path = win::Widen(RelativeKeyPath(parent));
  if (!name.empty()) {
    if (!path.empty()) path += L'\\';
    path += name;
  }
  return path;
}

bool Registry::OpenKey(std::string_view path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(kRoot, RelativeKeyPath(path).c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  current_ = win::UniqueHKey(key);
  return true;
}

std::string Registry::ReadString(std::string_view name) const {
  if (!current_) RaiseWin32(ERROR_INVALID_HANDLE);
  const std::string valueName(name);
  std::vector<BYTE> data;
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = ::RegQueryValueExA(current_.get(), valueName.c_str(), nullptr, &type,
                                       data.empty() ? nullptr : data.data(), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    // The value may grow between the size query and the read: ask again.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size > 0)) {
      data.resize(std::max<std::size_t>(size, data.size() + 1));
      continue;
    }
    if (rc != ERROR_SUCCESS) RaiseWin32(rc);
    if (size == 0) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      throw win::Error("Ungültiger Datentyp für '" + valueName + "'");
    }
    const char* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, ::strnlen(text, size));
  }
}

std::vector<std::wstring> Registry::GetKeyNames() const {
  if (!current_) RaiseWin32(ERROR_INVALID_HANDLE);
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxKeyNameChars];
    const LONG rc = EnumKey({}, current_.get(), index, name);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    if (rc != ERROR_SUCCESS) RaiseWin32(rc);
    names.emplace_back(name);
  }
}

bool Registry::KeyExists(const std::wstring& path) const {
  win::UniqueHKey key;
  // A link counts as the key it is, even when it points nowhere: creating a
  // key there would create its target instead.
  const LONG rc = ::RegOpenKeyExW(kRoot, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, key.put());
  // A key we may not read is still there.
  return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

LONG Registry::CopyKey(const std::wstring& from, const std::wstring& to,
                       const RegistryFaults& faults) {
  if (IsRoot(from) || IsRoot(to)) return ERROR_INVALID_PARAMETER;
  win::UniqueHKey source;
  LONG rc = OpenUnlinked(faults, kRoot, from.c_str(), KEY_READ, source);
  if (rc != ERROR_SUCCESS) return rc;

  win::UniqueHKey target;
  DWORD disposition = 0;
  rc = Guarded(faults, RegistryCall::Create, [&] {
    return ::RegCreateKeyExW(kRoot, to.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                             nullptr, target.put(), &disposition);
  });
  if (rc != ERROR_SUCCESS) return rc;
  // Decided by the create itself, so no other process can slip a key in between.
  if (disposition == REG_OPENED_EXISTING_KEY) return ERROR_ALREADY_EXISTS;

  rc = TreeCopier(faults).Copy(source.get(), target.get());
  if (rc != ERROR_SUCCESS) {
    target.reset();
    // Should this fail too, what is left is a partial copy that no folder
    // belongs to; the original is whole either way.
    static_cast<void>(DeleteTree(faults, kRoot, to.c_str()));
  }
  return rc;
}

LONG Registry::DeleteKey(const std::wstring& path, const RegistryFaults& faults) {
  if (IsRoot(path)) return ERROR_INVALID_PARAMETER;
  return DeleteTree(faults, kRoot, path.c_str());
}

LONG Registry::FindLink(const std::wstring& path, const RegistryFaults& faults) const {
  if (IsRoot(path)) return ERROR_INVALID_PARAMETER;
  return FindLinkBelow(faults, kRoot, path.c_str());
}

}  // namespace store
