#include "names/NameCodec.h"
// placeholder until the codec lands
namespace names {
const std::array<std::string_view, kTableRows> CodeTable{};
const std::array<char, kTableRows> CharTable{};
int CodeIndexOf(std::string_view) noexcept { return -1; }
int CharIndexOf(char) noexcept { return -1; }
std::string DecodeName(std::string_view s) { return std::string(s); }
std::string EncodeName(std::string_view s) { return std::string(s); }
}  // namespace names
