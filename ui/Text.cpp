/*
 * Builds the text a message box shows, as a new string.
 */
#include "ui/Text.h"

namespace ui {

std::wstring StripAccelerators(std::wstring_view text) {
  std::wstring shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      shown += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == L'&') {
      // Skipping the second mark keeps it from pairing with a third: "&&&x" becomes "&x".
      shown += L'&';
      ++i;
    }
  }
  return shown;
}

std::wstring ErrorBoxText(std::wstring_view message) {
  std::wstring text(message);
  if (!text.empty() && text.back() > L'.') text += L'.';
  return text;
}

}  // namespace ui
