#include "ui/Text.h"

#include <type_traits>

namespace ui {
namespace {

template <typename Char>
std::basic_string<Char> Stripped(std::basic_string_view<Char> text) {
  constexpr Char kMark = '&';
  std::basic_string<Char> shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kMark) {
      shown += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == kMark) {
      shown += kMark;
      ++i;
    }
  }
  return shown;
}

template <typename Char>
std::basic_string<Char> WithFullStop(std::basic_string_view<Char> message) {
  using Code = std::make_unsigned_t<Char>;
  std::basic_string<Char> text(message);
  if (!text.empty() && static_cast<Code>(text.back()) > static_cast<Code>('.')) text += Char('.');
  return text;
}

}  // namespace

std::string StripAccelerators(std::string_view text) { return Stripped(text); }
std::wstring StripAccelerators(std::wstring_view text) { return Stripped(text); }

std::string ErrorBoxText(std::string_view message) { return WithFullStop(message); }
std::wstring ErrorBoxText(std::wstring_view message) { return WithFullStop(message); }

}  // namespace ui
