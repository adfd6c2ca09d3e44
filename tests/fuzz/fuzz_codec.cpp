// libFuzzer target: any bytes decode without a fault, and any non-empty name
// without NUL survives encoding and decoding unchanged.

#include "names/NameCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string plain = names::DecodeName(input);
  // Removing markers and collapsing codes only ever shortens.
  if (plain.size() > input.size()) std::abort();

  if (!input.empty() && input.find('\0') == std::string_view::npos) {
    const std::string stored = names::EncodeName(input);
    if (stored.size() < 2 * input.size() || stored.size() > 4 * input.size()) std::abort();
    if (names::DecodeName(stored) != input) std::abort();
  }
  return 0;
}
