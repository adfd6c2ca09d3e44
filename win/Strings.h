#pragma once
// Text in the ANSI code page, as the program keeps it, widened for the W calls.

#include <string>
#include <string_view>

namespace win {

// `text` from the ANSI code page as UTF-16; "" when it cannot be converted.
[[nodiscard]] std::wstring Widen(std::string_view text);

}  // namespace win
