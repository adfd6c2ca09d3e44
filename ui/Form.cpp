#include "ui/Form.h"

#include <cstring>

#include "ui/Application.h"
#include "win/Win32Error.h"

namespace ui {
namespace {

// A closed drop-down list is created with the height of its open list: eight
// entries, as the list shows them.
constexpr int kDropDownCount = 8;
constexpr int kDefaultItemHeight = 13;

void RegisterFormClass(const FormSpec& spec, WNDPROC procedure) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  if (::GetClassInfoExA(instance, spec.className, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = spec.className;
  if (spec.iconId != 0) windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(spec.iconId));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = ::LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hIconSm = nullptr;  // taken from hIcon
  if (!::RegisterClassExA(&windowClass)) {
    throw win::Win32Error(::GetLastError(), "Cannot register the window class");
  }
}

const ControlSpec* FindSpec(std::span<const ControlSpec> layout, int id) noexcept {
  for (const ControlSpec& spec : layout) {
    if (spec.id == id) return &spec;
  }
  return nullptr;
}

}  // namespace

Form::~Form() {
  // A derived form has gone already: no message may reach its handlers.
  if (const HWND window = window_.get(); window != nullptr) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    Application& application = Application::Instance();
    if (application.MainWindow() == window) application.SetMainWindow(nullptr);
  }
  Destroy();
}

void Form::Destroy() noexcept { window_.reset(); }

void Form::Create(const FormSpec& spec, std::span<const ControlSpec> layout) {
  RegisterFormClass(spec, &Form::WindowProc);
  defaultButtonId_ = spec.defaultButtonId;

  const int left = (::GetSystemMetrics(SM_CXSCREEN) - spec.width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - spec.height) / 2;
  const HWND window = ::CreateWindowExA(spec.exStyle, spec.className, spec.caption, spec.style,
                                        left, top, spec.width, spec.height, nullptr, nullptr,
                                        ::GetModuleHandleA(nullptr), this);
  if (window == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create the window");
  window_.reset(window);
  Application& application = Application::Instance();
  if (application.MainWindow() == nullptr) application.SetMainWindow(window);

  font_.reset(::CreateFontA(spec.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, spec.fontFace));

  for (const ControlSpec& control : layout) {
    Place place = control.place;
    for (const ControlSpec* parent = FindSpec(layout, control.parentId); parent != nullptr;
         parent = FindSpec(layout, parent->parentId)) {
      place.left += parent->place.left;
      place.top += parent->place.top;
    }
    const bool combo = std::strcmp(control.className, "COMBOBOX") == 0;
    const int itemHeight = control.itemHeight != 0 ? control.itemHeight : kDefaultItemHeight;
    const int height = combo ? place.height + kDropDownCount * itemHeight + 2 : place.height;
    const HWND child = ::CreateWindowExA(
        control.exStyle, control.className, control.text, WS_CHILD | WS_VISIBLE | control.style,
        place.left, place.top, place.width, height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), ::GetModuleHandleA(nullptr),
        nullptr);
    if (child == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create a control");
    if (font_) ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    if (control.maxLength > 0) {
      ::SendMessageA(child, EM_LIMITTEXT, static_cast<WPARAM>(control.maxLength), 0);
    }
    if (combo && control.itemHeight != 0) {
      ::SendMessageA(child, CB_SETITEMHEIGHT, 0, control.itemHeight);
    }
    // The first tab stop gets the focus when the window is first activated.
    if (lastFocus_ == nullptr && (control.style & WS_TABSTOP) != 0) lastFocus_ = child;
    // A frame sits below the controls it surrounds and, with WS_CLIPSIBLINGS,
    // never paints over them; for tabbing its place in the z-order does not
    // matter, it is no tab stop.
    if ((control.style & BS_TYPEMASK) == BS_GROUPBOX &&
        std::strcmp(control.className, "BUTTON") == 0) {
      ::SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
}

HWND Form::Item(int id) const {
  const HWND item = ::GetDlgItem(window_.get(), id);
  if (item == nullptr) throw win::Win32Error(::GetLastError(), "No such control");
  return item;
}

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* form = static_cast<Form*>(create->lpCreateParams);
    form->raw_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    form->raw_ = nullptr;
    static_cast<void>(form->window_.release());  // already being destroyed
    Application& application = Application::Instance();
    if (application.MainWindow() == window) application.SetMainWindow(nullptr);
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  try {
    return form->Dispatch(message, wParam, lParam);
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
  return 0;
}

LRESULT Form::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // IsDialogMessage sends IDOK for Enter without a default button and
      // IDCANCEL for Escape; neither means anything here.
      if (id == IDOK || id == IDCANCEL) return 0;
      Guarded([&] { OnCommand(id, code); });
      return 0;
    }
    case DM_GETDEFID:
      // Enter presses this button while it is enabled and does nothing otherwise.
      if (defaultButtonId_ != 0) return MAKELRESULT(defaultButtonId_, DC_HASDEFID);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item != nullptr && OnDrawItem(*item)) return TRUE;
      break;
    }
    case WM_ACTIVATE:
      // Remember the focus when a message box or another program takes over,
      // so that it comes back to the same control.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(raw_, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_DESTROY:
      Guarded([&] { OnDestroy(); });
      // Closing the main window ends the program.
      if (Application::Instance().MainWindow() == raw_) ::PostQuitMessage(0);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(raw_, message, wParam, lParam);
}

void Form::RestoreFocus() noexcept {
  HWND target = lastFocus_;
  if (target == nullptr || !::IsWindow(target) || !::IsChild(raw_, target)) return;
  if (!::IsWindowEnabled(target) || !::IsWindowVisible(target)) {
    target = ::GetNextDlgTabItem(raw_, target, FALSE);
  }
  if (target != nullptr) ::SetFocus(target);
}

}  // namespace ui
