#include "win/Paths.h"

#include <windows.h>

namespace win {
namespace {

// Runs `call(size, buffer)` of a Win32 path call that answers the length
// written, or the size needed (NUL included) when the buffer is too small;
// "" when it fails.
template <typename Call>
std::string GrowingCall(Call&& call) {
  std::string text(MAX_PATH, '\0');
  DWORD length = call(static_cast<DWORD>(text.size()), text.data());
  if (length > text.size()) {
    text.resize(length);
    length = call(static_cast<DWORD>(text.size()), text.data());
  }
  text.resize(length < text.size() ? length : 0);
  return text;
}

}  // namespace

std::string CurrentDirectory() {
  return GrowingCall([](DWORD size, char* buffer) { return ::GetCurrentDirectoryA(size, buffer); });
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return {};
  return GrowingCall([&](DWORD size, char* buffer) {
    return ::GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  });
}

}  // namespace win
