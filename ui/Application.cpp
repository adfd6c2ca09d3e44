#include "ui/Application.h"

#include <commctrl.h>

#include "ui/Form.h"

namespace ui {

// A static member, not a function's static: the guard of a function's static
// pulls in winpthreads' condition code, which imports the Vista-only
// GetTickCount64.
constinit Application Application::instance_;

Application& Application::Instance() noexcept { return instance_; }

void Application::Initialize() {
  // Needed on XP when a manifest selects common controls 6, harmless otherwise.
  ::InitCommonControls();
}

void Application::Terminate() noexcept {
  terminated_ = true;
  ::PostQuitMessage(0);
}

int Application::Run(Form& form) {
  const HWND window = form.Handle();
  if (window != nullptr) {
    ::ShowWindow(window, SW_SHOWNORMAL);
    // Paint now: after a termination request WM_QUIT comes before WM_PAINT.
    ::UpdateWindow(window);
  }
  MSG msg{};
  for (;;) {
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // 0: WM_QUIT; -1: the call failed
    // Tab, Enter and Escape as in a dialog; the window may be gone already.
    const HWND current = form.Handle();
    if (current != nullptr && ::IsDialogMessageA(current, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace ui
