#include "win/RegKey.h"

#include <algorithm>
#include <cwchar>

#include "win/RegInternal.h"
#include "win/Strings.h"

namespace win {
namespace {

using registry_detail::IsSubkeyName;

// A link keeps its target in this value, seen only when the link itself is
// opened (REG_OPTION_OPEN_LINK).
constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";

}  // namespace

bool SameKeyName(std::wstring_view a, std::wstring_view b) {
  return UpperInvariant(a) == UpperInvariant(b);
}

RegKey RegKey::Root(HKEY root, RegistryFaults faults) noexcept {
  RegKey key;
  key.borrowed_ = root;
  key.faults_ = faults;
  return key;
}

RegKey RegKey::View() const noexcept { return Root(get(), faults_); }

LONG RegKey::Open(const std::wstring& name, REGSAM access, RegKey& key) const {
  key = RegKey();
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  HKEY opened = nullptr;
  LONG rc = Guarded(RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(get(), name.c_str(), REG_OPTION_OPEN_LINK, access | KEY_QUERY_VALUE,
                           &opened);
  });
  if (rc != ERROR_SUCCESS) return rc;
  RegKey candidate(opened, faults_);
  DWORD type = REG_NONE;
  rc = Guarded(RegistryCall::Query, [&] {
    return ::RegQueryValueExW(opened, kLinkValue, nullptr, &type, nullptr, nullptr);
  });
  if (rc == ERROR_SUCCESS && type == REG_LINK) return ERROR_NOT_SUPPORTED;
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  // A link without a target has no such value; it opens as itself only.
  UniqueHKey followed;
  rc = Guarded(RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(get(), name.c_str(), 0, KEY_QUERY_VALUE, followed.put());
  });
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_NOT_SUPPORTED;
  if (rc != ERROR_SUCCESS && rc != ERROR_ACCESS_DENIED) return rc;
  key = std::move(candidate);
  return ERROR_SUCCESS;
}

LONG RegKey::OpenPath(const std::wstring& path, REGSAM access, RegKey& key) const {
  key = RegKey();
  RegKey current = View();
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
    const LONG rc = current.Open(name, wanted, next);
    if (rc != ERROR_SUCCESS) return rc;
    current = std::move(next);
    any = true;
  }
  if (!any) return ERROR_INVALID_NAME;
  key = std::move(current);
  return ERROR_SUCCESS;
}

LONG RegKey::Create(const std::wstring& name, REGSAM access, RegKey& key, bool& created) const {
  key = RegKey();
  created = false;
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  // A link made after any check is opened, never followed
  // (REG_OPTION_OPEN_LINK), so that nothing is created or written at its
  // target.
  HKEY made = nullptr;
  DWORD disposition = 0;
  const LONG rc = Guarded(RegistryCall::Create, [&] {
    return ::RegCreateKeyExW(get(), name.c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK, access, nullptr,
                             &made, &disposition);
  });
  if (rc != ERROR_SUCCESS) return rc;
  RegKey candidate(made, faults_);
  // Decided by the create itself: REG_CREATED_NEW_KEY is a plain key of ours.
  created = disposition == REG_CREATED_NEW_KEY;
  if (!created) {
    // A key already there is opened as itself, so that a link is refused.
    RegKey existing;
    const LONG opened = Open(name, KEY_QUERY_VALUE, existing);
    if (opened != ERROR_SUCCESS) return opened;
  }
  key = std::move(candidate);
  return ERROR_SUCCESS;
}

LONG RegKey::HasSubkey(const std::wstring& name, bool& exists) const {
  exists = false;
  if (!IsSubkeyName(name)) return ERROR_INVALID_NAME;
  UniqueHKey key;
  const LONG rc = Guarded(RegistryCall::Open, [&] {
    return ::RegOpenKeyExW(get(), name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, key.put());
  });
  // A key we may not read is still there.
  if (rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED) {
    exists = true;
    return ERROR_SUCCESS;
  }
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LONG RegKey::SubkeyAt(DWORD index, std::wstring& name) const {
  // The longest key name is 255 characters; a name may hold a NUL.
  wchar_t buffer[256];
  DWORD chars = 256;
  const LONG rc = Guarded(RegistryCall::Query, [&] {
    return ::RegEnumKeyExW(get(), index, buffer, &chars, nullptr, nullptr, nullptr, nullptr);
  });
  if (rc == ERROR_SUCCESS) name.assign(buffer, chars);
  return rc;
}

LONG RegKey::SubkeyNames(std::vector<std::wstring>& names) const {
  names.clear();
  for (DWORD index = 0;; ++index) {
    std::wstring name;
    const LONG rc = SubkeyAt(index, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    names.push_back(std::move(name));
  }
}

LONG RegKey::Flush() const {
  return Guarded(RegistryCall::Flush, [&] { return ::RegFlushKey(get()); });
}

LONG RegKey::QueryString(const std::wstring& name, std::wstring& value) const {
  value.clear();
  std::vector<BYTE> data;
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = Guarded(RegistryCall::Query, [&] {
      return ::RegQueryValueExW(get(), name.c_str(), nullptr, &type,
                                data.empty() ? nullptr : data.data(), &size);
    });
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

LONG RegKey::SetString(const std::wstring& name, const std::wstring& value) const {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return Guarded(RegistryCall::Set, [&] {
    return ::RegSetValueExW(get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  });
}

LONG RegKey::QueryDword(const std::wstring& name, DWORD& value) const {
  value = 0;
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof data;
  const LONG rc = Guarded(RegistryCall::Query, [&] {
    return ::RegQueryValueExW(get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                              &size);
  });
  if (rc == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != sizeof data) return ERROR_INVALID_DATA;
  value = data;
  return ERROR_SUCCESS;
}

LONG RegKey::SetDword(const std::wstring& name, DWORD value) const {
  return Guarded(RegistryCall::Set, [&] {
    return ::RegSetValueExW(get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value);
  });
}

LONG RegKey::QuerySize(const std::wstring& name, DWORD& bytes) const {
  bytes = 0;
  return Guarded(RegistryCall::Query, [&] {
    return ::RegQueryValueExW(get(), name.c_str(), nullptr, nullptr, nullptr, &bytes);
  });
}

LONG RegKey::IsEmpty(bool& empty) const {
  DWORD subkeys = 0;
  DWORD values = 0;
  const LONG rc = Guarded(RegistryCall::Query, [&] {
    return ::RegQueryInfoKeyW(get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
  });
  empty = rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
  return rc;
}

}  // namespace win
