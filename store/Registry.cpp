/*
 * Opens registry keys by path and reads strings and subkey names from the current one. Both public
 * opens go through OpenBelow, which sets current_; ReadString and GetKeyNames work on that handle,
 * so an open must have succeeded first. A failed open returns false, while a failed read throws
 * through RaiseWin32.
 */
#include "store/Registry.h"

#include <algorithm>
#include <cstring>

#include "win/Strings.h"

namespace store {
namespace {

const HKEY kRoot = HKEY_CURRENT_USER;

[[noreturn]] void RaiseWin32(LONG code) {
  std::string text = win::SystemErrorText(static_cast<DWORD>(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  throw win::Win32Error(static_cast<DWORD>(code), text);
}

}  // namespace

std::string RelativeKeyPath(std::string_view path) {
  const auto first = path.find_first_not_of('\\');
  // Empty or all backslashes: without this return, substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const auto last = path.find_last_not_of('\\');
  return std::string(path.substr(first, last - first + 1));
}

bool Registry::OpenKey(std::string_view path) {
  return OpenBelow(kRoot, path, KEY_ALL_ACCESS);
}

bool Registry::OpenMachineKey(std::string_view path) {
  return OpenBelow(HKEY_LOCAL_MACHINE, path, KEY_READ);
}

bool Registry::OpenBelow(HKEY root, std::string_view path, REGSAM access) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(root, RelativeKeyPath(path).c_str(), 0, access, &key) != ERROR_SUCCESS) {
    return false;
  }
  current_ = win::UniqueHKey(key);
  return true;
}

std::string Registry::ReadString(std::string_view name) const {
  if (!current_) RaiseWin32(ERROR_INVALID_HANDLE);
  const std::string valueName(name);
  std::vector<BYTE> data;
  // The first pass has no buffer and only learns the size: "Hans" stored with its NUL gives 5, the
  // second pass reads 5 bytes and 4 are returned.
  for (;;) {
    DWORD type = REG_NONE;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = ::RegQueryValueExA(current_.get(), valueName.c_str(), nullptr, &type,
                                       data.empty() ? nullptr : data.data(), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    // The value may grow between the size query and the read: ask again.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size > 0)) {
      // Growing by at least one byte keeps a retry from repeating the same buffer size.
      data.resize(std::max<std::size_t>(size, data.size() + 1));
      continue;
    }
    if (rc != ERROR_SUCCESS) RaiseWin32(rc);
    if (size == 0) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      throw win::Error("Ungültiger Datentyp für '" + valueName + "'");
    }
    const char* text = reinterpret_cast<const char*>(data.data());
    // Stored data need not end in a NUL, so `size` bounds the search.
    return std::string(text, ::strnlen(text, size));
  }
}

std::vector<std::wstring> Registry::GetKeyNames() const {
  if (!current_) RaiseWin32(ERROR_INVALID_HANDLE);
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // the longest key name, and its NUL
    // Set anew on each pass, since the call overwrites it with the name's length without the NUL.
    DWORD chars = 256;
    const LONG rc =
        ::RegEnumKeyExW(current_.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return names;
    if (rc != ERROR_SUCCESS) RaiseWin32(rc);
    names.emplace_back(name, chars);
  }
}

}  // namespace store
