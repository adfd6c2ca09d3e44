#pragma once
// Inside the registry layer only: the guarded calls of a key for the walks
// over whole trees (RegTree.cpp, RegCompare.cpp), and the reading of a key's
// values one call each.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

namespace registry_detail {

// One subkey's name, and no more: an empty name stands for the parent
// itself, a backslash leads below another key, and the calls take a name
// up to its first NUL, so a name that holds one would name another key.
inline bool IsSubkeyName(const std::wstring& name) noexcept {
  return !name.empty() &&
         name.find_first_of(std::wstring_view(L"\\\0", 2)) == std::wstring::npos;
}

inline constexpr DWORD kMaxValueNameChars = 16384;

// The native calls of ntdll the layer uses, looked up at run time: ntdll
// exports them on every NT, the SDK declares few of them. Their NTSTATUS
// results are handed on as Win32 codes.
struct Native {
  // UNICODE_STRING: a name counted in bytes, NULs and all.
  struct CountedName {
    USHORT length;
    USHORT maximumLength;
    const wchar_t* buffer;
  };
  static constexpr int kKeyValueFullInformation = 1;
  static constexpr int kKeyValuePartialInformation = 2;

  using EnumerateValueCall = LONG(WINAPI*)(HANDLE key, ULONG index, int informationClass,
                                           void* information, ULONG length, ULONG* needed);
  using QueryValueCall = LONG(WINAPI*)(HANDLE key, const CountedName* name, int informationClass,
                                       void* information, ULONG length, ULONG* needed);
  using SetValueCall = LONG(WINAPI*)(HANDLE key, const CountedName* name, ULONG titleIndex,
                                     ULONG type, const void* data, ULONG bytes);
  using DeleteKeyCall = LONG(WINAPI*)(HANDLE key);
  using ToWin32Call = ULONG(WINAPI*)(LONG status);

  static inline const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  template <typename Call>
  static Call Find(const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
  }
  static inline const auto enumerateValue = Find<EnumerateValueCall>("NtEnumerateValueKey");
  static inline const auto queryValue = Find<QueryValueCall>("NtQueryValueKey");
  static inline const auto setValue = Find<SetValueCall>("NtSetValueKey");
  static inline const auto deleteKey = Find<DeleteKeyCall>("NtDeleteKey");
  static inline const auto toWin32 = Find<ToWin32Call>("RtlNtStatusToDosError");

  static LONG Win32(LONG status) {
    return status == 0 ? ERROR_SUCCESS : static_cast<LONG>(toWin32(status));
  }
  static CountedName Counted(std::wstring_view name) {
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    return {bytes, bytes, name.data()};
  }
};

// Sets the value of exactly the name `name` (a counted name: one that holds
// a NUL is that name, not the part before the NUL) to exactly these bytes.
inline LONG SetValueExact(const RegKey& key, std::wstring_view name, DWORD type, const BYTE* data,
                          DWORD bytes) {
  return RegTree::Guarded(key, RegistryCall::Set, [&] {
    if (Native::setValue != nullptr && Native::toWin32 != nullptr) {
      const Native::CountedName counted = Native::Counted(name);
      return Native::Win32(Native::setValue(key.get(), &counted, 0, type, data, bytes));
    }
    // Without ntdll's call the name goes up to its first NUL: refused.
    if (name.find(L'\0') != std::wstring_view::npos) return LONG{ERROR_INVALID_NAME};
    return ::RegSetValueExW(key.get(), std::wstring(name).c_str(), 0, type, data, bytes);
  });
}

// One value of a key as a lookup by name finds it.
struct ValueFound {
  DWORD type = REG_NONE;
  const BYTE* data = nullptr;
  DWORD bytes = 0;
};

// Looks up the value of exactly the name `name` in `key`, its data read into
// `buffer`: ERROR_FILE_NOT_FOUND when there is none, ERROR_MORE_DATA when
// it holds more than `room` bytes.
inline LONG QueryValueExact(const RegKey& key, std::wstring_view name, DWORD room,
                            std::vector<BYTE>& buffer, ValueFound& found) {
  if (Native::queryValue != nullptr && Native::toWin32 != nullptr) {
    // KEY_VALUE_PARTIAL_INFORMATION: title index, type, length, then the data.
    constexpr std::size_t kHeader = 3 * sizeof(ULONG);
    if (buffer.size() < kHeader + room) buffer.resize(kHeader + room);
    ULONG needed = 0;
    const LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
      const Native::CountedName counted = Native::Counted(name);
      return Native::Win32(Native::queryValue(key.get(), &counted,
                                              Native::kKeyValuePartialInformation, buffer.data(),
                                              static_cast<ULONG>(kHeader + room), &needed));
    });
    if (rc != ERROR_SUCCESS) return rc == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : rc;
    ULONG header[3] = {};
    std::memcpy(header, buffer.data(), sizeof header);
    if (header[2] > room) return ERROR_MORE_DATA;
    found = {header[1], buffer.data() + kHeader, header[2]};
    return ERROR_SUCCESS;
  }
  if (name.find(L'\0') != std::wstring_view::npos) return ERROR_INVALID_NAME;
  if (buffer.size() < room) buffer.resize(room);
  DWORD bytes = room;
  const LONG rc = RegTree::Guarded(key, RegistryCall::Query, [&] {
    return ::RegQueryValueExW(key.get(), std::wstring(name).c_str(), nullptr, &found.type,
                              buffer.data(), &bytes);
  });
  if (rc != ERROR_SUCCESS) return rc;
  found.data = buffer.data();
  found.bytes = bytes;
  return ERROR_SUCCESS;
}

// One value of a key as an enumeration reads it: its exact name (counted,
// with a NUL after it), type and data, with two spare bytes after the data.
struct ValueRead {
  std::wstring_view name;
  DWORD type = REG_NONE;
  BYTE* data = nullptr;
  DWORD bytes = 0;
};

// Reads a key's values by index, one call each: NtEnumerateValueKey into a
// buffer that grows to the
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
      const LONG rc = Native::enumerateValue != nullptr && Native::toWin32 != nullptr
                          ? ReadNative(key, index, value)
                          : ReadWin32(key, index, value);
      // Grew since the room was made (another process): more room, same index.
      if (rc != ERROR_MORE_DATA) return rc;
    }
  }

 private:
  // KEY_VALUE_FULL_INFORMATION up to its name.
  struct FullInformation {
    ULONG titleIndex;
    ULONG type;
    ULONG dataOffset;
    ULONG dataLength;
    ULONG nameLength;  // in bytes
  };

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
      return Native::Win32(Native::enumerateValue(key.get(), index,
                                                  Native::kKeyValueFullInformation, raw_.data(),
                                                  static_cast<ULONG>(raw_.size()), &needed));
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

  std::vector<wchar_t> name_;
  std::vector<BYTE> data_;
  std::vector<BYTE> raw_;
};

}  // namespace registry_detail
}  // namespace win
