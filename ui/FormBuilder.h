#pragma once
// Creates a form's child controls from its description.

#include <windows.h>

#include <span>

#include "ui/FormLook.h"
#include "ui/Layout.h"
#include "ui/Scaler.h"

namespace ui {

// Creates the controls of `layout` on `form` in order, placed by `scaler`,
// with the fonts of `look`. Returns the first tab stop, null when there is
// none. Raises win::Win32Error when a control cannot be made.
HWND BuildControls(HWND form, std::span<const ControlSpec> layout, const Scaler& scaler,
                   FormLook& look);

}  // namespace ui
