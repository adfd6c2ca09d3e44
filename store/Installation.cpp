#include "store/Installation.h"

namespace store {

std::string FormProfileDir(std::string_view gameDir, LeadByteTest isLeadByte) {
  // Only a walk from the start tells a trail byte from a character of its own.
  bool endsInSeparator = false;
  for (std::size_t i = 0; i < gameDir.size(); ++i) {
    endsInSeparator = gameDir[i] == '\\';
    if (isLeadByte(gameDir[i])) ++i;
  }
  std::string dir(gameDir);
  if (!endsInSeparator) dir += '\\';
  dir += "Profiles\\";
  return dir;
}

}  // namespace store
