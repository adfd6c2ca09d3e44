/*
 * Turns design sizes into screen sizes through one ratio, which stays 1 / 1 when nothing needs
 * scaling.
 */
#include "ui/Scaler.h"

namespace ui {
namespace {

constexpr int kFallbackDpi = 96;

int ScreenDpi() noexcept {
  const HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return kFallbackDpi;
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kFallbackDpi;
}

}  // namespace

Scaler::Scaler(int dpi, int designDpi) noexcept {
  if (dpi != designDpi && designDpi > 0) {
    num_ = dpi;
    den_ = designDpi;
  }
}

Scaler Scaler::ForScreen(int designDpi) noexcept { return Scaler(ScreenDpi(), designDpi); }

Bounds Scaler::Scaled(Bounds place) const noexcept {
  const int left = Scale(place.left);
  const int top = Scale(place.top);
  // From 96 to 120 dpi, left 10 and width 11 give edges 13 and 26, so width 13; scaling the width
  // alone would give 14.
  return {left, top, Scale(place.left + place.width) - left, Scale(place.top + place.height) - top};
}

}  // namespace ui
