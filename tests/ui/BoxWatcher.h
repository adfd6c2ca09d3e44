#pragma once
// Answers the message boxes a test opens, on the test's own thread: a thread
// timer fires inside the box's modal loop, waits until the box has been up
// for one tick, records what it shows and presses a key or the close box.

#include <windows.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "ui/MessageBoxes.h"
#include "win/Strings.h"

namespace testing_support {

// A termination request or the main form's end asks the loop to end; a test
// drops that request, or the next test's boxes would close at once.
inline void DropQuitRequest() noexcept {
  MSG msg{};
  while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

enum class Press { Enter, Escape, Close };

// What a box shows, read as UTF-16.
struct BoxTexts {
  std::wstring caption;
  std::wstring text;
  std::wstring okButton;      // IDOK's caption
  std::wstring cancelButton;  // IDCANCEL's caption, "" when there is none
};

struct SeenBox {
  BoxTexts wide;
  // The same in the ANSI code page.
  std::string caption;
  std::string text;
  std::string okButton;
  std::string cancelButton;
  bool ownerDisabled = false;
  HCURSOR cursor = nullptr;  // the thread's cursor while the box is up
};

class BoxWatcher {
 public:
  // One press per box expected; boxes beyond them get Enter.
  explicit BoxWatcher(std::vector<Press> presses = {}) : presses_(std::move(presses)) {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 30, &BoxWatcher::Tick);
  }
  ~BoxWatcher() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  std::vector<SeenBox> seen;

 private:
  static std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    if (window != nullptr) ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
  }
  static std::wstring ItemText(HWND box, int id) { return WindowText(::GetDlgItem(box, id)); }

  static BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    char className[16] = {};
    ::GetClassNameA(window, className, sizeof className);
    if (std::string(className) == ui::kBoxClassName && ::IsWindowVisible(window)) {
      *reinterpret_cast<HWND*>(found) = window;
      return FALSE;
    }
    return TRUE;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    BoxWatcher* self = current_;
    if (self == nullptr) return;
    HWND box = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &BoxWatcher::FindBox,
                        reinterpret_cast<LPARAM>(&box));
    if (box == nullptr || box == self->answered_) return;
    if (box != self->pending_) {  // first sight: let it settle for a tick
      self->pending_ = box;
      return;
    }
    SeenBox seenBox;
    seenBox.wide = {WindowText(box), ItemText(box, ui::kBoxTextId), ItemText(box, IDOK),
                    ItemText(box, IDCANCEL)};
    seenBox.caption = win::Narrow(seenBox.wide.caption);
    seenBox.text = win::Narrow(seenBox.wide.text);
    seenBox.okButton = win::Narrow(seenBox.wide.okButton);
    seenBox.cancelButton = win::Narrow(seenBox.wide.cancelButton);
    const HWND owner = ::GetWindow(box, GW_OWNER);
    seenBox.ownerDisabled = owner != nullptr && !::IsWindowEnabled(owner);
    seenBox.cursor = ::GetCursor();
    const std::size_t index = self->seen.size();
    self->seen.push_back(seenBox);
    self->answered_ = box;

    const Press press = index < self->presses_.size() ? self->presses_[index] : Press::Enter;
    const HWND focus = ::GetFocus();
    const HWND target = focus != nullptr && ::IsChild(box, focus) ? focus : box;
    switch (press) {
      case Press::Enter: ::PostMessageA(target, WM_KEYDOWN, VK_RETURN, 0); break;
      case Press::Escape: ::PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 0); break;
      case Press::Close: ::PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
  }

  static inline BoxWatcher* current_ = nullptr;
  std::vector<Press> presses_;
  UINT_PTR timer_ = 0;
  HWND pending_ = nullptr;
  HWND answered_ = nullptr;
};

}  // namespace testing_support
