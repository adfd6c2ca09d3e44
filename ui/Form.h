#pragma once
// A top-level window that owns its HWND, built from a constant description,
// and its message dispatch. One noexcept window procedure: no exception
// crosses it, an error from a handler is shown in the error box and the
// program goes on.
//
// A form class is abstract until it is made as Sealed<T>, whose destructor
// destroys the window while all of T still exists: OnDestroy sees the whole
// form without the form class having to ask for it.

#include <windows.h>

#include <cstddef>
#include <exception>
#include <span>

#include "ui/FocusMemory.h"
#include "ui/FormLook.h"
#include "ui/Layout.h"
#include "ui/MessageBoxes.h"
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
  template <typename T>
  friend class Sealed;

  // Only Sealed<T> gives it a body.
  virtual void MadeSealed() noexcept = 0;
  // Destroys the window now; the handle goes at WM_NCDESTROY, so every
  // message until then still finds it.
  void Destroy() noexcept;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) noexcept;
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  win::UniqueHwnd window_;  // from WM_NCCREATE to WM_NCDESTROY
  int defaultButtonId_ = 0;
  FormLook look_;
  FocusMemory focus_;
};

// Form class T as it is made: `ui::Sealed<app::TForm1> form;`.
template <typename T>
class Sealed final : public T {
 public:
  using T::T;
  Sealed() = default;
  ~Sealed() override { this->Destroy(); }

 private:
  void MadeSealed() noexcept override {}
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
