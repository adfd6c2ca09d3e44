#pragma once
// The system's wait cursor while the window's thread works, and the cursor
// from before once the work is done. The thread handles no message
// meanwhile, so no WM_SETCURSOR puts another one up; a box opened after the
// work shows its own again.

#include <windows.h>

namespace ui {

class WaitCursor {
 public:
  WaitCursor() noexcept : previous_(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() {
    ::SetCursor(previous_ != nullptr ? previous_ : ::LoadCursorA(nullptr, IDC_ARROW));
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

}  // namespace ui
