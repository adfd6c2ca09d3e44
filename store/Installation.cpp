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

bool IsPlainFolderName(std::string_view storedName) noexcept {
  if (storedName.empty() || storedName == "." || storedName == "..") return false;
  return storedName.find_first_of("\\/:") == std::string_view::npos;
}

bool IsReservedDeviceName(std::string_view name) noexcept {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() != 3 && base.size() != 4) return false;
  char upper[4] = {};
  for (std::size_t i = 0; i < base.size(); ++i) {
    const char c = base[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view stem(upper, 3);
  if (base.size() == 3) return stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL";
  return (stem == "COM" || stem == "LPT") && upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace store
