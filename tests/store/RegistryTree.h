#pragma once
// Registry trees for tests: building keys with exact bytes, and reading a
// whole key back into a canonical structure through the W calls.

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "win/UniqueHandle.h"

namespace regtest {

using Bytes = std::vector<BYTE>;

inline Bytes Str(std::wstring_view text) {  // with its NUL, as a string value is normally stored
  Bytes bytes((text.size() + 1) * sizeof(wchar_t));
  std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
  return bytes;
}

inline void CreateKey(const std::wstring& path) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

inline void Put(const std::wstring& path, const std::wstring& name, DWORD type, const Bytes& data) {
  win::UniqueHKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  // Non-zero bytes after the data, or RegSetValueExW adds a NUL to a string
  // that lacks one.
  Bytes buffer = data;
  buffer.insert(buffer.end(), {0xFF, 0xFF});
  ASSERT_EQ(::RegSetValueExW(key.get(), name.c_str(), 0, type, buffer.data(),
                             static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

// A key as a canonical structure, read through the W calls.
struct Value {
  DWORD type = REG_NONE;
  Bytes data;
  bool operator==(const Value&) const = default;
};
struct Tree {
  std::map<std::wstring, Value> values;
  std::map<std::wstring, Tree> keys;
  bool operator==(const Tree&) const = default;
};

inline std::optional<Tree> Dump(HKEY parent, const std::wstring& path) {
  win::UniqueHKey key;
  // A link shows as itself, with its target in "SymbolicLinkValue".
  if (::RegOpenKeyExW(parent, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, key.put()) !=
      ERROR_SUCCESS) {
    return {};
  }
  DWORD maxName = 0, maxData = 0;
  EXPECT_EQ(::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &maxName, &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  Tree tree;
  for (DWORD i = 0;; ++i) {
    std::wstring name(maxName + 1, L'\0');
    Bytes data(maxData + 1);
    DWORD nameChars = maxName + 1, dataBytes = maxData + 1, type = 0;
    if (::RegEnumValueW(key.get(), i, name.data(), &nameChars, nullptr, &type, data.data(),
                        &dataBytes) != ERROR_SUCCESS) {
      break;
    }
    name.resize(nameChars);
    data.resize(dataBytes);
    tree.values[name] = Value{type, data};
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameChars = 256;
    if (::RegEnumKeyExW(key.get(), i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    tree.keys[name] = Dump(key.get(), name).value_or(Tree{});
  }
  return tree;
}

inline std::optional<Tree> Dump(const std::wstring& path) { return Dump(HKEY_CURRENT_USER, path); }

// Whether every value and key of `part` is in `whole` as it is there: what a
// copy or a delete cut off half way leaves.
inline bool IsPartOf(const Tree& part, const Tree& whole) {
  for (const auto& [name, value] : part.values) {
    const auto found = whole.values.find(name);
    if (found == whole.values.end() || !(found->second == value)) return false;
  }
  for (const auto& [name, sub] : part.keys) {
    const auto found = whole.keys.find(name);
    if (found == whole.keys.end() || !IsPartOf(sub, found->second)) return false;
  }
  return true;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

inline void Print(const Tree& tree, std::ostream& os, const std::string& indent) {
  for (const auto& [name, value] : tree.values) {
    os << indent << "'" << Narrow(name) << "' type " << value.type << ":";
    for (const BYTE b : value.data) os << ' ' << std::hex << unsigned{b} << std::dec;
    os << '\n';
  }
  for (const auto& [name, sub] : tree.keys) {
    os << indent << "[" << Narrow(name) << "]\n";
    Print(sub, os, indent + "  ");
  }
}

inline void PrintTo(const Tree& tree, std::ostream* os) {
  *os << '\n';
  Print(tree, *os, "  ");
}

// Registry links, made and removed through the native calls that the W
// calls lack: a link's target is a kernel path ("\REGISTRY\USER\...").
inline std::wstring KernelKeyName(HKEY key) {
  using QueryKey = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryKey>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
  EXPECT_NE(query, nullptr);
  if (query == nullptr) return {};
  alignas(ULONG) BYTE buffer[4096] = {};
  ULONG size = 0;
  constexpr int kKeyNameInformation = 3;
  EXPECT_EQ(query(key, kKeyNameInformation, buffer, sizeof buffer, &size), 0);
  ULONG length = 0;  // bytes, then the name
  std::memcpy(&length, buffer, sizeof length);
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer + sizeof length),
                      length / sizeof(wchar_t));
}

inline void CreateLink(const std::wstring& path, const std::wstring& kernelTarget) {
  win::UniqueHKey link;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.put(), nullptr),
            ERROR_SUCCESS);
  if (kernelTarget.empty()) return;  // a link without target
  ASSERT_EQ(::RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(kernelTarget.data()),
                             static_cast<DWORD>(kernelTarget.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// RegDeleteKeyW would delete the link's target instead.
inline void DeleteLink(const std::wstring& path) {
  using DeleteKey = LONG(WINAPI*)(HANDLE);
  const auto deleteKey = reinterpret_cast<DeleteKey>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  win::UniqueHKey link;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS,
                      link.put()) == ERROR_SUCCESS) {
    EXPECT_EQ(deleteKey(link.get()), 0);
  }
}

// Writes `tree` at `path`, byte for byte: the inverse of Dump.
inline void Load(const std::wstring& path, const Tree& tree) {
  CreateKey(path);
  for (const auto& [name, value] : tree.values) Put(path, name, value.type, value.data);
  for (const auto& [name, sub] : tree.keys) Load(path.empty() ? name : path + L"\\" + name, sub);
}

// A profile key with every kind of value and a few levels of subkeys.
inline void BuildProfile(const std::wstring& at) {
  Put(at, L"", REG_SZ, Str(L"default value"));
  Put(at, L"sz", REG_SZ, Str(L"A\u0416Z"));
  Put(at, L"expand", REG_EXPAND_SZ, Str(L"%SystemRoot%\\x"));
  Put(at, L"multi", REG_MULTI_SZ, Str(std::wstring_view(L"a\0bc\0", 5)));
  Put(at, L"dword", REG_DWORD, {1, 2, 3, 4});
  Put(at, L"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
  Put(at, L"binary", REG_BINARY, {0, 0xFF, 0, 7, 0});
  Put(at, L"none", REG_NONE, {});
  Put(at, L"odd", REG_SZ, {0x41, 0, 0x42});
  Put(at, L"unterminated", REG_SZ, {0x41, 0, 0x42, 0});
  Put(at, L"name\u0416", REG_SZ, Str(L"x"));
  Put(at + L"\\a", L"level", REG_DWORD, {1, 0, 0, 0});
  Put(at + L"\\a\\b", L"level", REG_DWORD, {2, 0, 0, 0});
  Put(at + L"\\a\\b\\c", L"deep", REG_SZ, Str(L"bottom"));
  Put(at + L"\\a\\b2", L"", REG_BINARY, {9});
  Put(at + L"\\\u0416", L"", REG_SZ, Str(L"non-ANSI key"));
  CreateKey(at + L"\\empty");
}


// Maps HKEY_CURRENT_USER onto a freshly wiped scratch key for each test, so
// that absolute paths like "\Profiles\_a" land below it.
class ScratchCurrentUser : public ::testing::Test {
 protected:
  static constexpr wchar_t kScratch[] = L"Software\\QuillaneStoreTest";

  void SetUp() override {
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, scratch_.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, scratch_.get()), ERROR_SUCCESS);
  }
  void TearDown() override { ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr); }

  // Drops everything below the scratch key.
  void Wipe() {
    const std::optional<Tree> all = Dump(L"");
    for (const auto& [name, sub] : all->keys) ::SHDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
  }

  win::UniqueHKey scratch_;
};

}  // namespace regtest
