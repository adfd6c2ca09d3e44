#include "store/Installation.h"

namespace store {

std::string FormProfileDir(std::string_view gameDir) {
  std::string dir(gameDir);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  dir += "Profiles\\";
  return dir;
}

}  // namespace store
