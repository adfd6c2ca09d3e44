#pragma once
// The fonts of a form and the buttons it draws itself: the form's font for
// every control, and for each button with a look a font of its own.

#include <windows.h>

#include <vector>

#include "ui/BitButton.h"
#include "win/UniqueHandle.h"

namespace ui {

class FormLook {
 public:
  FormLook() noexcept = default;
  // `face` at `height`, the height already scaled to the screen.
  FormLook(const char* face, int height);

  // The font for control `id`: with a look, one of its own in the look's
  // weight (the form's when it cannot be made); otherwise the form's. Null
  // when even that could not be made.
  [[nodiscard]] HFONT FontFor(int id, const ButtonLook* look);

  // Paints `item` when it is one of the buttons with a look; false otherwise.
  bool Draw(const DRAWITEMSTRUCT& item, int defaultButtonId) const noexcept;

 private:
  struct Drawn {
    int id;
    const ButtonLook* look;
    win::UniqueHFont font;
  };

  const char* face_ = nullptr;
  int height_ = 0;
  win::UniqueHFont font_;
  std::vector<Drawn> drawn_;
};

}  // namespace ui
