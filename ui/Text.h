#pragma once
// Text rules of the message boxes, in UTF-16. Pure C++: no Windows headers.

#include <string>
#include <string_view>

namespace ui {

// The box's text static shows "&" literally, but our texts are written with
// accelerator marks: "&&" stands for one "&", and a single "&" only marks the
// next character, so it is dropped.
[[nodiscard]] std::wstring StripAccelerators(std::wstring_view text);

// The text of the box for an unhandled error: the message, with a full stop
// added when its last character's code is higher than '.' ("ü" counts as
// higher, as every letter outside ASCII does).
[[nodiscard]] std::wstring ErrorBoxText(std::wstring_view message);

}  // namespace ui
