#pragma once
// A top-level window that owns its HWND and creates its child controls from
// a constant layout. One noexcept window procedure: no exception crosses it,
// an error from a handler is shown in the error box and the program goes on.

#include <windows.h>

#include <cstddef>
#include <exception>
#include <span>
#include <vector>

#include "ui/Layout.h"
#include "ui/MessageBoxes.h"
#include "win/UniqueHandle.h"

namespace ui {

class Form {
 public:
  Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  // Null once the window has been destroyed.
  [[nodiscard]] HWND Handle() const noexcept { return window_.get(); }

 protected:
  // Registers the class, creates the hidden window centred on the desktop and
  // its controls. Raises win::Win32Error when a window cannot be made.
  void Create(const FormSpec& design, std::span<const ControlSpec> layout);
  // Destroys the window now; a derived form calls it from its destructor so
  // that OnDestroy still sees the whole object.
  void Destroy() noexcept;

  [[nodiscard]] HWND Item(int id) const;

  // Runs `handler` as the window procedure runs every handler: an escaping
  // error is shown in the error box.
  template <typename Handler>
  void Guarded(Handler&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowErrorBox(error.what());
    } catch (...) {
      ShowErrorBox("Unknown error");
    }
  }

  // A WM_COMMAND notification from control `id` (IDOK and IDCANCEL never come here).
  virtual void OnCommand(int id, int code) = 0;
  // WM_DESTROY, before the window's children go.
  virtual void OnDestroy() {}

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void RestoreFocus() noexcept;
  void CreateControls(std::span<const ControlSpec> layout, const char* fontFace, int fontHeight);
  [[nodiscard]] int Scale(int value) const noexcept;
  [[nodiscard]] int Unscale(int value) const noexcept;
  [[nodiscard]] Place Scaled(Place place) const noexcept;

  // A button that the form draws itself, with its own font.
  struct OwnerDrawn {
    int id;
    const ButtonLook* look;
    win::UniqueHFont font;
  };

  win::UniqueHwnd window_;
  HWND raw_ = nullptr;  // valid from WM_NCCREATE to WM_NCDESTROY
  win::UniqueHFont font_;
  HWND lastFocus_ = nullptr;
  int defaultButtonId_ = 0;
  std::vector<OwnerDrawn> ownerDrawn_;
  // Places are multiplied by scaleNum_ / scaleDen_.
  int scaleNum_ = 1;
  int scaleDen_ = 1;
};

// Maps a control's notification to a handler of form T: the handler sees no
// WPARAM or LPARAM.
template <typename T>
struct CommandRoute {
  int id;
  int code;
  void (T::*handler)();
};

template <typename T, std::size_t N>
void Route(T& form, const CommandRoute<T> (&routes)[N], int id, int code) {
  for (const CommandRoute<T>& route : routes) {
    if (route.id == id && route.code == code) (form.*route.handler)();
  }
}

}  // namespace ui
