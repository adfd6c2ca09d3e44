#pragma once
// Text rules of the message boxes, for text in the ANSI code page and in
// UTF-16 alike. Pure C++: no Windows headers.

#include <string>
#include <string_view>

namespace ui {

// The box's text static shows "&" literally, but our texts are written with
// accelerator marks: "&&" stands for one "&", and a single "&" only marks the
// next character, so it is dropped.
[[nodiscard]] std::string StripAccelerators(std::string_view text);
[[nodiscard]] std::wstring StripAccelerators(std::wstring_view text);

// The text of the box for an unhandled error: the message, with a full stop
// added when its last character's code is higher than '.' (as unsigned bytes,
// so "ü" counts as higher; in UTF-16 every letter outside ASCII does too).
[[nodiscard]] std::string ErrorBoxText(std::string_view message);
[[nodiscard]] std::wstring ErrorBoxText(std::wstring_view message);

}  // namespace ui
