#include "store/Installation.h"

namespace store {

std::string FormProfileDir(std::string_view gameDir) {
  std::string dir(gameDir);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  dir += "Profiles\\";
  return dir;
}

bool IsPlainFolderName(std::string_view storedName) noexcept {
  if (storedName.empty() || storedName == "." || storedName == "..") return false;
  return storedName.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace store
