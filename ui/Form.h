#pragma once
// A top-level window that owns its HWND, built from a constant description,
// its message dispatch, and the event loop that runs the main form. One
// noexcept window procedure: no exception crosses it, an error from a
// handler is shown in the error box and the program goes on.
//
// ~Form destroys the window, but by then the form class's part is gone, so
// the window goes without reaching any handler. A form class whose OnDestroy
// must run when the form goes calls Destroy() in its own destructor.

#include <windows.h>

#include <cstddef>
#include <exception>
#include <span>
#include <string_view>

#include "ui/BitButton.h"
#include "ui/FocusMemory.h"
#include "ui/FormFonts.h"
#include "ui/Layout.h"
#include "ui/MessageBoxes.h"
#include "ui/Texts.h"
#include "win/UniqueHandle.h"

namespace ui {

class Form {
 public:
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  // Null once the window has been destroyed.
  [[nodiscard]] HWND Handle() const noexcept { return window_.get(); }

 protected:
  Form() = default;

  // Registers the class, creates the hidden window centred on the desktop and
  // its controls. Raises win::Win32Error when a window cannot be made.
  void Create(const FormSpec& design, std::span<const ControlSpec> layout);

  // Destroys the window now, while the whole form still exists: OnDestroy
  // runs. The handle goes at WM_NCDESTROY, so every message until then still
  // finds it. Does nothing once the window has gone.
  void Destroy() noexcept;

  [[nodiscard]] HWND Item(int id) const;

  // Runs `handler` as the window procedure runs every handler: an escaping
  // error is shown in the error box.
  template <typename Handler>
  void ShowingErrors(Handler&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowErrorBox(Handle(), error);
    } catch (...) {
      ShowErrorBox(Handle(), texts::kUnknownError);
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

  friend int Run(Form& form);

  win::UniqueHwnd window_;  // from WM_NCCREATE to WM_NCDESTROY
  bool main_ = false;       // set by Run: destroying the window ends the loop
  int defaultButtonId_ = 0;
  FormFonts fonts_;
  DrawnButtons drawn_;
  FocusMemory focus_;
};

// Makes `form` the main form, shows it, then handles messages until WM_QUIT:
// destroying the main form's window posts it, and so does
// Application::Terminate(). Returns the quit code.
int Run(Form& form);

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
