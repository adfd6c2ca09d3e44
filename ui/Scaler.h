#pragma once
// Sizes and places of a form description, taken from its design dpi to the
// screen's.

#include <windows.h>

#include "ui/Layout.h"

namespace ui {

class Scaler {
 public:
  Scaler() noexcept = default;
  // From `designDpi` to `dpi`; no scaling when they agree or no design dpi is given.
  Scaler(int dpi, int designDpi) noexcept;
  // For the screen's dpi.
  [[nodiscard]] static Scaler ForScreen(int designDpi) noexcept;

  [[nodiscard]] int Scale(int value) const noexcept { return ::MulDiv(value, num_, den_); }
  [[nodiscard]] int Unscale(int value) const noexcept { return ::MulDiv(value, den_, num_); }
  // Edges scale, so that controls that touch at the design dpi still touch.
  [[nodiscard]] Bounds Scaled(Bounds place) const noexcept;

 private:
  int num_ = 1;
  int den_ = 1;
};

}  // namespace ui
