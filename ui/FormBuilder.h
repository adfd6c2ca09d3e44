#pragma once
// Creates a form's child controls from its description.

#include <windows.h>

#include <span>

#include "ui/BitButton.h"
#include "ui/FormFonts.h"
#include "ui/Layout.h"
#include "ui/Scaler.h"

namespace ui {

struct BuiltControls {
  HWND firstTabStop = nullptr;  // null when there is none
  DrawnButtons drawn;           // the buttons the form paints itself
};

// Creates the controls of `layout` on `form` in order, placed by `scaler`,
// in fonts from `fonts`. Raises win::Win32Error when a control cannot be made.
[[nodiscard]] BuiltControls BuildControls(HWND form, std::span<const ControlSpec> layout,
                                          const Scaler& scaler, FormFonts& fonts);

}  // namespace ui
