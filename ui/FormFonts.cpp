/*
 * Makes the normal-weight font at once and any other weight on first request, then reuses it. The
 * object owns every handle it returns.
 */
#include "ui/FormFonts.h"

namespace ui {
namespace {

HFONT MakeFont(const wchar_t* face, int height, int weight) noexcept {
  return ::CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

FormFonts::FormFonts(const wchar_t* face, int height)
    : face_(face), height_(height), font_(MakeFont(face, height, FW_NORMAL)) {}

HFONT FormFonts::Font(int weight) {
  if (weight == FW_NORMAL) return Font();
  for (const Weighted& made : weighted_) {
    // A failed creation is remembered as an empty entry, so later requests get the normal font
    // without another attempt.
    if (made.weight == weight) return made.font ? made.font.get() : Font();
  }
  weighted_.push_back({weight, win::UniqueHFont(MakeFont(face_, height_, weight))});
  const win::UniqueHFont& own = weighted_.back().font;
  return own ? own.get() : Font();
}

}  // namespace ui
