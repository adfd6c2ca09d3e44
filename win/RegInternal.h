#pragma once
// Inside the registry layer only: the guarded calls of a key for the walks
// over whole trees (RegTree.cpp, RegCompare.cpp), and the reading of a key's
// values one call each.

#include <windows.h>

#include <algorithm>
#include <cstring>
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

inline constexpr DWORD kMaxValueNameChars = 16384;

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

}  // namespace registry_detail
}  // namespace win
