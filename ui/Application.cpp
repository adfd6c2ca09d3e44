#include "ui/Application.h"

#include <windows.h>
#include <commctrl.h>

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

}  // namespace ui
