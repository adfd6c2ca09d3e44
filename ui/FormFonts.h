#pragma once
// The fonts of a form: its own for every control, and the same face and
// height in another weight for a button that asks for one. They live as long
// as the form, so they outlive its controls.

#include <windows.h>

#include <vector>

#include "win/UniqueHandle.h"

namespace ui {

class FormFonts {
 public:
  FormFonts() noexcept = default;
  // `face` at `height`, the height already scaled to the screen.
  FormFonts(const wchar_t* face, int height);

  // The form's font; null when it could not be made.
  [[nodiscard]] HFONT Font() const noexcept { return font_.get(); }
  // The form's face and height in `weight`, made once per weight; the form's
  // font when it cannot be made.
  [[nodiscard]] HFONT Font(int weight);

 private:
  struct Weighted {
    int weight;
    win::UniqueHFont font;
  };

  const wchar_t* face_ = nullptr;
  int height_ = 0;
  win::UniqueHFont font_;
  std::vector<Weighted> weighted_;
};

}  // namespace ui
