/*
 * Sorts a name by how Win32 would read it at the end of a path. ClassifyFolderName tests in a
 * fixed order and the first match wins, with IsDeviceName last; StartsLikeDevice looks at three
 * letters only. Case is folded for ASCII letters alone.
 */
#include "store/FolderNames.h"

#include <array>

namespace store {
namespace {

wchar_t UpperAscii(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

// Only `name` is folded, so `upper` has to be given in capitals.
bool SameLetters(std::wstring_view name, std::wstring_view upper) noexcept {
  if (name.size() != upper.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (UpperAscii(name[i]) != upper[i]) return false;
  }
  return true;
}

// Windows also counts the superscript digits as port numbers.
bool IsPortDigit(wchar_t c) noexcept {
  return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

bool IsDeviceName(std::wstring_view name) noexcept {
  // Without a dot, find gives npos and substr keeps the whole name. "com1 .txt" is cut to "com1 "
  // here and to "com1" by the loop.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  if (base.size() == 3) {
    for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL"}) {
      if (SameLetters(base, device)) return true;
    }
    return false;
  }
  if (base.size() != 4 || !IsPortDigit(base[3])) return false;
  return SameLetters(base.substr(0, 3), L"COM") || SameLetters(base.substr(0, 3), L"LPT");
}

}  // namespace

FolderName ClassifyFolderName(std::wstring_view name) noexcept {
  if (name.empty() || name == L"." || name == L"..") return FolderName::LeadsElsewhere;
  if (name.find_first_of(L"\\/:") != std::wstring_view::npos) return FolderName::LeadsElsewhere;
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"*?\"<>|").find(c) != std::wstring_view::npos) {
      return FolderName::Altered;
    }
  }
  // back() needs the empty name to have returned above.
  if (name.back() == L'.' || name.back() == L' ') return FolderName::Altered;
  if (IsDeviceName(name)) return FolderName::Device;
  return FolderName::Plain;
}

bool StartsLikeDevice(std::wstring_view name) noexcept {
  constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN", L"AUX",
                                                         L"NUL", L"COM", L"LPT"};
  if (name.size() < 3) return false;
  for (const std::wstring_view device : kDevices) {
    // "Console" matches here by its first three letters, while IsDeviceName compares all seven and
    // lets it pass.
    if (SameLetters(name.substr(0, 3), device)) return true;
  }
  return false;
}

}  // namespace store
