#include "ui/MessageBoxes.h"

#include <cstring>
#include <string>

#include "ui/Application.h"
#include "ui/Text.h"
#include "ui/Texts.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"
#include "win/Win32Error.h"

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
      ::SetDlgItemTextW(box, IDOK, texts::kYesButton);
      ::SetDlgItemTextW(box, IDCANCEL, texts::kNoButton);
    }
  }
  return ::CallNextHookEx(g_relabelHook, code, wParam, lParam);
}

// `owner` when it is on screen; before that no owner and MB_TASKMODAL, so a
// start-up message gets its own task-bar entry instead of hiding behind a
// window nobody can see.
HWND BoxOwner(HWND owner, UINT& flags) noexcept {
  if (owner != nullptr && ::IsWindow(owner) && ::IsWindowVisible(owner)) return owner;
  flags |= MB_TASKMODAL;
  return nullptr;
}

}  // namespace

BoxAnswer ShowMessageBox(HWND owner, std::wstring_view text, BoxKind kind, BoxButtons buttons) {
  if (Application::Instance().Terminated()) return BoxAnswer::Cancel;

  const wchar_t* caption = texts::kErrorCaption;
  UINT flags = MB_ICONSTOP;
  switch (kind) {
    case BoxKind::Error: break;
    case BoxKind::Information:
      caption = texts::kInformationCaption;
      flags = MB_ICONINFORMATION;
      break;
    case BoxKind::Confirmation:
      caption = texts::kConfirmationCaption;
      flags = MB_ICONQUESTION;
      break;
  }
  const bool question = buttons == BoxButtons::YesNo;
  flags |= question ? MB_OKCANCEL : MB_OK;
  const HWND shownOwner = BoxOwner(owner, flags);
  const std::wstring shown = StripAccelerators(text);

  int answer = 0;
  if (question) {
    win::UniqueHHook hook(::SetWindowsHookExW(WH_CBT, RelabelButtons, nullptr,
                                              ::GetCurrentThreadId()));
    g_relabelHook = hook.get();
    answer = ::MessageBoxW(shownOwner, shown.c_str(), caption, flags);
    g_relabelHook = nullptr;
  } else {
    answer = ::MessageBoxW(shownOwner, shown.c_str(), caption, flags);
  }

  if (answer == 0) return BoxAnswer::Cancel;  // the box could not be shown
  // Windows answers IDOK for Escape on an OK box, Wine IDCANCEL; either way
  // the only button is OK.
  if (!question) return BoxAnswer::Ok;
  return answer == IDOK ? BoxAnswer::Yes : BoxAnswer::No;
}

void ShowErrorBox(HWND owner, std::wstring_view message) noexcept {
  try {
    const Application& application = Application::Instance();
    if (application.Terminated()) return;
    UINT flags = MB_OK | MB_ICONSTOP;
    const HWND shownOwner = BoxOwner(owner, flags);
    const std::wstring text = ErrorBoxText(message);
    ::MessageBoxW(shownOwner, text.c_str(), application.Title().c_str(), flags);
  } catch (...) {
    // Out of memory while building the text: nothing sensible is left to show.
  }
}

void ShowErrorBox(HWND owner, const std::exception& error) noexcept {
  if (const auto* own = dynamic_cast<const win::Error*>(&error); own != nullptr) {
    ShowErrorBox(owner, own->Message());
    return;
  }
  try {
    ShowErrorBox(owner, std::wstring_view(win::Widen(error.what())));
  } catch (...) {
    // As above: no memory for the wide text.
  }
}

}  // namespace ui
