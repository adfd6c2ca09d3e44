#pragma once
// Where the focus was in a form, so that it comes back to the same control
// after a message box or another program took over.

#include <windows.h>

namespace ui {

class FocusMemory {
 public:
  // The control that gets the focus when the form is first activated.
  void Start(HWND control) noexcept { last_ = control; }

  // WM_ACTIVATE with WA_INACTIVE: the focus leaves `form`.
  void Remember(HWND form) noexcept {
    const HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(form, focus)) last_ = focus;
  }

  // WM_SETFOCUS: back to the remembered control, or to the next tab stop
  // when that one is disabled or hidden by now.
  void Restore(HWND form) const noexcept {
    HWND target = last_;
    if (target == nullptr || !::IsWindow(target) || !::IsChild(form, target)) return;
    if (!::IsWindowEnabled(target) || !::IsWindowVisible(target)) {
      target = ::GetNextDlgTabItem(form, target, FALSE);
    }
    if (target != nullptr) ::SetFocus(target);
  }

 private:
  HWND last_ = nullptr;
};

}  // namespace ui
