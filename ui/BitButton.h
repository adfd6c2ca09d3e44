#pragma once
// An owner-drawn push button with a glyph beside its caption, in a font and
// text colour of its own. BS_OWNERDRAW and BS_DEFPUSHBUTTON share one style
// field, so the default-button frame is drawn here as well.

#include <windows.h>

#include <vector>

namespace ui {

enum class Glyph {
  None,
  Check,  // the green check mark of an OK button
};

struct ButtonLook {
  Glyph glyph;
  int fontWeight;  // FW_BOLD, FW_NORMAL
  COLORREF textColor;
};

// Paints the whole button for WM_DRAWITEM: face, frame (the thick one when
// `isDefault`), glyph and caption, greyed while disabled, pushed while
// held, with a focus rectangle while focused.
void DrawBitButton(const DRAWITEMSTRUCT& item, const ButtonLook& look, HFONT font,
                   bool isDefault) noexcept;

// The buttons a form draws itself, by control id. Holds neither the looks
// nor the fonts: the form's description and its fonts outlive it.
class DrawnButtons {
 public:
  void Add(int id, const ButtonLook& look, HFONT font);
  // Paints `item` when it is one of these buttons; false otherwise.
  bool Draw(const DRAWITEMSTRUCT& item, int defaultButtonId) const noexcept;

 private:
  struct Button {
    int id;
    const ButtonLook* look;
    HFONT font;  // may be null: the dc's font then
  };
  std::vector<Button> buttons_;
};

}  // namespace ui
