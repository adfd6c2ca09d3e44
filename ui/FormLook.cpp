/*
 * Makes the form's fonts and paints the buttons it draws itself. FontFor records a button with its
 * look and font, and Draw later searches those records by control id, so a button must go through
 * FontFor before it can be painted.
 */
#include "ui/FormLook.h"

namespace ui {
namespace {

HFONT MakeFont(const char* face, int height, int weight) noexcept {
  return ::CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

FormLook::FormLook(const char* face, int height)
    : face_(face), height_(height), font_(MakeFont(face, height, FW_NORMAL)) {}

HFONT FormLook::FontFor(int id, const ButtonLook* look) {
  if (look == nullptr) return font_.get();
  // Growing the vector moves the owners but leaves the HFONT values unchanged, so fonts handed out
  // earlier stay valid.
  drawn_.push_back({id, look, win::UniqueHFont(MakeFont(face_, height_, look->fontWeight))});
  const win::UniqueHFont& own = drawn_.back().font;
  return own ? own.get() : font_.get();
}

bool FormLook::Draw(const DRAWITEMSTRUCT& item, int defaultButtonId) const noexcept {
  for (const Drawn& button : drawn_) {
    if (static_cast<UINT>(button.id) != item.CtlID) continue;
    const HFONT font = button.font ? button.font.get() : font_.get();
    DrawBitButton(item, *button.look, font, button.id == defaultButtonId);
    return true;
  }
  return false;
}

}  // namespace ui
