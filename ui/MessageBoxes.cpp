#include "ui/MessageBoxes.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "ui/Application.h"
#include "ui/Text.h"
#include "win/UniqueHandle.h"

namespace ui {
namespace {

// The hook of the box being shown; CallNextHookEx wants it.
HHOOK g_relabelHook = nullptr;

// A question box is MB_OKCANCEL relabelled: unlike MB_YESNO it keeps Escape
// and the close box working on Windows (they answer IDCANCEL).
LRESULT CALLBACK RelabelButtons(int code, WPARAM wParam, LPARAM lParam) noexcept {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    char className[16] = {};
    if (::GetClassNameA(box, className, sizeof className) > 0 &&
        std::strcmp(className, kBoxClassName) == 0) {
      // HCBT_ACTIVATE may come more than once; setting the texts again is harmless.
      ::SetDlgItemTextA(box, IDOK, "&Ja");
      ::SetDlgItemTextA(box, IDCANCEL, "&Nein");
    }
  }
  return ::CallNextHookEx(g_relabelHook, code, wParam, lParam);
}

// Main window when it is on screen; before that no owner and MB_TASKMODAL, so
// a start-up message gets its own task-bar entry instead of hiding behind a
// window nobody can see.
HWND BoxOwner(UINT& flags) noexcept {
  const HWND main = Application::Instance().MainWindow();
  if (main != nullptr && ::IsWindow(main) && ::IsWindowVisible(main)) return main;
  flags |= MB_TASKMODAL;
  return nullptr;
}

}  // namespace

BoxAnswer ShowMessageBox(std::string_view text, BoxKind kind, BoxButtons buttons) {
  if (Application::Instance().Terminated()) return BoxAnswer::Cancel;

  const char* caption = "Fehler";
  UINT flags = MB_ICONSTOP;
  switch (kind) {
    case BoxKind::Error: break;
    case BoxKind::Information:
      caption = "Information";
      flags = MB_ICONINFORMATION;
      break;
    case BoxKind::Confirmation:
      caption = "Bestätigung";
      flags = MB_ICONQUESTION;
      break;
  }
  const bool question = buttons == BoxButtons::YesNo;
  flags |= question ? MB_OKCANCEL : MB_OK;
  const HWND owner = BoxOwner(flags);
  const std::string shown = StripAccelerators(text);

  int answer = 0;
  if (question) {
    win::UniqueHHook hook(::SetWindowsHookExA(WH_CBT, RelabelButtons, nullptr,
                                              ::GetCurrentThreadId()));
    g_relabelHook = hook.get();
    answer = ::MessageBoxA(owner, shown.c_str(), caption, flags);
    g_relabelHook = nullptr;
  } else {
    answer = ::MessageBoxA(owner, shown.c_str(), caption, flags);
  }

  if (answer == 0) return BoxAnswer::Cancel;  // the box could not be shown
  // Windows answers IDOK for Escape on an OK box, Wine IDCANCEL; either way
  // the only button is OK.
  if (!question) return BoxAnswer::Ok;
  return answer == IDOK ? BoxAnswer::Yes : BoxAnswer::No;
}

void ShowErrorBox(std::string_view message) noexcept {
  try {
    Application& application = Application::Instance();
    if (application.Terminated()) return;
    UINT flags = MB_OK | MB_ICONSTOP;
    const HWND owner = BoxOwner(flags);
    const std::string text = ErrorBoxText(message);
    ::MessageBoxA(owner, text.c_str(), application.Title().c_str(), flags);
  } catch (...) {
    // Out of memory while building the text: nothing sensible is left to show.
  }
}

}  // namespace ui
