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

RegistryFaultHook g_faultHook = nullptr;
void* g_faultContext = nullptr;

// The injected failure for `call`, if any; else the result of the real call.
template <typename Call>
LONG Guarded(bool hooked, RegistryCall call, Call&& realCall) {
  if (hooked && g_faultHook != nullptr) {
    const LONG injected = g_faultHook(call, g_faultContext);
    if (injected != ERROR_SUCCESS) return injected;
  }
  return realCall();
}

std::string SystemText(LONG code) {
  std::string text = win::SystemErrorText(static_cast<DWORD>(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

[[noreturn]] void RaiseWin32(LONG code) {
  throw win::Win32Error(static_cast<DWORD>(code), SystemText(code));
}

// Copies values and subkeys of one key into another. The buffers live for the
// whole move, sized by the largest name and data seen so far.
class TreeCopier {
 public:
  LONG Copy(HKEY from, HKEY to) {
    LONG rc = CopyValues(from, to);
    if (rc != ERROR_SUCCESS) return rc;
    for (DWORD index = 0;; ++index) {
      wchar_t name[kMaxKeyNameChars];
      DWORD nameChars = kMaxKeyNameChars;
      rc = Guarded(true, RegistryCall::Query, [&] {
        return ::RegEnumKeyExW(from, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
      });
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;

      win::UniqueHKey source;
      rc = Guarded(true, RegistryCall::Open,
                   [&] { return ::RegOpenKeyExW(from, name, 0, KEY_READ, source.put()); });
      if (rc != ERROR_SUCCESS) return rc;
      win::UniqueHKey target;
      rc = Guarded(true, RegistryCall::Create, [&] {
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
    LONG rc = Guarded(true, RegistryCall::Query, [&] {
      return ::RegQueryInfoKeyW(from, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxNameChars, &maxDataBytes, nullptr, nullptr);
    });
    if (rc != ERROR_SUCCESS) return rc;
    Reserve(maxNameChars, maxDataBytes);

    for (DWORD index = 0;;) {
      DWORD nameChars = static_cast<DWORD>(name_.size());
      DWORD dataBytes = static_cast<DWORD>(data_.size() - 2);
      DWORD type = REG_NONE;
      rc = Guarded(true, RegistryCall::Query, [&] {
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
      rc = Guarded(true, RegistryCall::Set, [&] {
        return ::RegSetValueExW(to, name_.data(), 0, type, data_.data(), dataBytes);
      });
      if (rc != ERROR_SUCCESS) return rc;
      ++index;
    }
  }

  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
};

// Deletes `name` below `parent` with everything below it, bottom-up, since
// RegDeleteKeyW refuses a key that has subkeys.
LONG DeleteTree(HKEY parent, const wchar_t* name, bool hooked) {
  {
    win::UniqueHKey key;
    LONG rc = Guarded(hooked, RegistryCall::Open, [&] {
      return ::RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key.put());
    });
    if (rc != ERROR_SUCCESS) return rc;
    for (;;) {
      wchar_t subkey[kMaxKeyNameChars];
      DWORD subkeyChars = kMaxKeyNameChars;
      // Always the first one: the earlier ones are gone.
      rc = Guarded(hooked, RegistryCall::Query, [&] {
        return ::RegEnumKeyExW(key.get(), 0, subkey, &subkeyChars, nullptr, nullptr, nullptr,
                               nullptr);
      });
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) return rc;
      rc = DeleteTree(key.get(), subkey, hooked);
      if (rc != ERROR_SUCCESS) return rc;
    }
  }
  return Guarded(hooked, RegistryCall::Delete, [&] { return ::RegDeleteKeyW(parent, name); });
}

}  // namespace

std::string RelativeKeyPath(std::string_view path) {
  const auto first = path.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('\\');
  return std::string(path.substr(first, last - first + 1));
}

void SetRegistryFaultHook(RegistryFaultHook hook, void* context) noexcept {
  g_faultHook = hook;
  g_faultContext = context;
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

std::vector<std::string> Registry::GetKeyNames() const {
  if (!current_) RaiseWin32(ERROR_INVALID_HANDLE);
  // ANSI names of up to 255 characters can take two bytes a character.
  std::vector<char> name(2 * kMaxKeyNameChars + 1);
  std::vector<std::string> names;
  for (DWORD index = 0;;) {
    DWORD chars = static_cast<DWORD>(name.size());
    const LONG rc = ::RegEnumKeyExA(current_.get(), index, name.data(), &chars, nullptr, nullptr,
                                    nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    if (rc == ERROR_MORE_DATA) {
      name.resize(name.size() * 2);
      continue;
    }
    if (rc != ERROR_SUCCESS) RaiseWin32(rc);
    names.emplace_back(name.data(), chars);
    ++index;
  }
}

bool Registry::KeyExists(std::string_view path) const {
  HKEY key = nullptr;
  const LONG rc = ::RegOpenKeyExA(kRoot, RelativeKeyPath(path).c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) ::RegCloseKey(key);
  // A key we may not read is still there.
  return rc == ERROR_SUCCESS || rc == ERROR_ACCESS_DENIED;
}

void Registry::MoveKey(std::string_view oldPath, std::string_view newPath) {
  const std::string oldRelative = RelativeKeyPath(oldPath);
  const std::string newRelative = RelativeKeyPath(newPath);
  // The root itself is no key that could move.
  if (oldRelative.empty() || newRelative.empty()) return;
  const std::wstring oldWide = win::Widen(oldRelative);
  const std::wstring newWide = win::Widen(newRelative);

  win::UniqueHKey source;
  if (Guarded(true, RegistryCall::Open, [&] {
        return ::RegOpenKeyExW(kRoot, oldWide.c_str(), 0, KEY_ALL_ACCESS, source.put());
      }) != ERROR_SUCCESS) {
    return;
  }

  const auto fail = [&](LONG code, bool newKeyComplete) -> KeyMoveError {
    return KeyMoveError(static_cast<DWORD>(code),
                        "Cannot move the registry key '" + oldRelative + "' to '" + newRelative +
                            "': " + SystemText(code),
                        newKeyComplete);
  };

  win::UniqueHKey target;
  DWORD disposition = 0;
  LONG rc = Guarded(true, RegistryCall::Create, [&] {
    return ::RegCreateKeyExW(kRoot, newWide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_WRITE, nullptr, target.put(), &disposition);
  });
  if (rc != ERROR_SUCCESS) {
    source.reset();
    throw fail(rc, false);
  }
  // Checked by the create itself, so no other process can slip a key in between.
  if (disposition == REG_OPENED_EXISTING_KEY) return;

  rc = TreeCopier{}.Copy(source.get(), target.get());
  source.reset();
  target.reset();
  if (rc != ERROR_SUCCESS) {
    DeleteTree(kRoot, newWide.c_str(), false);
    throw fail(rc, false);
  }
  rc = DeleteTree(kRoot, oldWide.c_str(), true);
  if (rc != ERROR_SUCCESS) throw fail(rc, true);
}

}  // namespace store
