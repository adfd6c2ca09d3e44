#include "win/Paths.h"

#include <windows.h>

#include "win/Strings.h"

namespace win {
namespace {

// Runs `call(size, buffer)` of a Win32 path call that answers the length
// written, or the size needed (NUL included) when the buffer is too small;
// "" when it fails.
template <typename Char, typename Call>
std::basic_string<Char> GrowingCall(Call&& call) {
  std::basic_string<Char> text(MAX_PATH, Char{});
  DWORD length = call(static_cast<DWORD>(text.size()), text.data());
  if (length > text.size()) {
    text.resize(length);
    length = call(static_cast<DWORD>(text.size()), text.data());
  }
  text.resize(length < text.size() ? length : 0);
  return text;
}

}  // namespace

std::wstring CurrentDirectoryW() {
  return GrowingCall<wchar_t>(
      [](DWORD size, wchar_t* buffer) { return ::GetCurrentDirectoryW(size, buffer); });
}

std::wstring FullPathW(const std::wstring& path) {
  if (path.empty()) return {};
  return GrowingCall<wchar_t>([&](DWORD size, wchar_t* buffer) {
    return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

std::wstring ComparablePath(const std::wstring& path) {
  std::wstring full = FullPathW(path);
  if (full.empty()) return {};
  const std::wstring longer = GrowingCall<wchar_t>([&](DWORD size, wchar_t* buffer) {
    return ::GetLongPathNameW(full.c_str(), buffer, size);
  });
  if (!longer.empty()) full = longer;
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return UpperInvariant(full);
}

bool SamePlace(const std::wstring& a, const std::wstring& b) {
  const std::wstring first = ComparablePath(a);
  return !first.empty() && first == ComparablePath(b);
}

}  // namespace win
