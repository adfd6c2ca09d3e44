#include "store/FolderListing.h"

#include <array>

namespace store {
namespace {

// Windows' MAX_PATH; SetCurrentDirectory needs room for a backslash and a NUL.
constexpr std::size_t kLongestEnterablePath = 260 - 2;

wchar_t UpperAscii(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

bool IsDeviceLike(std::wstring_view name) noexcept {
  constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX",
                                                         L"NUL", L"COM", L"LPT"};
  if (name.size() < 3) return false;
  const std::wstring_view head = name.substr(0, 3);
  for (const std::wstring_view device : kDevices) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) same = same && UpperAscii(head[i]) == device[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

void FolderListing::Add(std::wstring_view longName, std::wstring_view shortName,
                        bool plainDirectory) {
  // A directory lists itself and its parent; neither is a profile folder.
  if (longName == L"." || longName == L"..") return;
  AddName(longName, plainDirectory);
  if (!shortName.empty()) AddName(shortName, plainDirectory);
}

void FolderListing::AddName(std::wstring_view name, bool plainDirectory) {
  const auto [entry, added] = entries_.try_emplace(std::wstring(name), plainDirectory);
  if (!added) entry->second = entry->second && plainDirectory;
}

bool FolderListing::HasFolder(std::wstring_view name) const {
  const auto entry = entries_.find(std::wstring(name));
  return entry != entries_.end() && entry->second;
}

bool ListingCanSettle(std::size_t dirLength, std::wstring_view name) noexcept {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.size() >= kLongestEnterablePath || dirLength >= kLongestEnterablePath - name.size()) {
    return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
      return false;
    }
  }
  return !IsDeviceLike(name);
}

}  // namespace store
