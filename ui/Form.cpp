#include "ui/Form.h"

#include "ui/Application.h"
#include "ui/FormBuilder.h"
#include "ui/Scaler.h"
#include "win/Win32Error.h"

namespace ui {
namespace {

void RegisterFormClass(const FormSpec& design, WNDPROC procedure) {
  const HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass{};
  if (::GetClassInfoExA(instance, design.className, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = design.className;
  if (design.iconId != 0) {
    windowClass.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(design.iconId));
  }
  if (windowClass.hIcon == nullptr) windowClass.hIcon = ::LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hIconSm = nullptr;  // taken from hIcon
  if (!::RegisterClassExA(&windowClass)) {
    throw win::Win32Error(::GetLastError(), "Cannot register the window class");
  }
}

// The outer rectangle of the form, centred on the desktop. The client area
// is what scales; the frame is the one the system draws at this dpi. The
// client area at the design dpi is the outer size less that frame taken back
// to the design dpi, as the system's metrics grow with dpi.
RECT CentredFrame(const FormSpec& design, const Scaler& scaler) noexcept {
  RECT frame{};
  ::AdjustWindowRectEx(&frame, design.style, FALSE, design.exStyle);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  const int width = scaler.Scale(design.width - scaler.Unscale(frameWidth)) + frameWidth;
  const int height = scaler.Scale(design.height - scaler.Unscale(frameHeight)) + frameHeight;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return {left, top, left + width, top + height};
}

// No message reaches the form's handlers any more, and the window no longer
// counts as the application's.
void Detach(HWND window) noexcept {
  ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  Application& application = Application::Instance();
  if (application.MainWindow() == window) application.SetMainWindow(nullptr);
}

}  // namespace

Form::~Form() {
  // The window is still there only when the form class's constructor failed
  // after making it: no message may reach the handlers of a form that has gone.
  if (const HWND window = window_.get(); window != nullptr) Detach(window);
  window_.reset();
}

void Form::Destroy() noexcept {
  if (const HWND window = window_.get(); window != nullptr) ::DestroyWindow(window);
}

void Form::Create(const FormSpec& design, std::span<const ControlSpec> layout) {
  RegisterFormClass(design, &Form::WindowProc);
  defaultButtonId_ = design.defaultButtonId;

  // The font keeps its point size at every dpi, and the form and its places
  // grow with it. By dpi, not by the font's text height: a stand-in face of
  // other height would resize the window even at the dpi it was made for.
  const Scaler scaler = Scaler::ForScreen(design.designDpi);
  look_ = FormLook(design.fontFace, scaler.Scale(design.fontHeight));

  const RECT frame = CentredFrame(design, scaler);
  // WM_NCCREATE hands the window to window_.
  const HWND window = ::CreateWindowExA(design.exStyle, design.className, design.caption,
                                        design.style, frame.left, frame.top,
                                        frame.right - frame.left, frame.bottom - frame.top,
                                        nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
  if (window == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create the window");
  Application& application = Application::Instance();
  if (application.MainWindow() == nullptr) application.SetMainWindow(window);

  focus_.Start(BuildControls(window, layout, scaler, look_));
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
    form->window_.reset(window);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    Detach(window);
    static_cast<void>(form->window_.release());  // already being destroyed
    return ::DefWindowProcA(window, message, wParam, lParam);
  }
  LRESULT result = 0;
  form->Guarded([&] { result = form->Dispatch(message, wParam, lParam); });
  return result;
}

LRESULT Form::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = window_.get();
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // IsDialogMessage sends IDOK for Enter without a default button and
      // IDCANCEL for Escape; neither means anything here.
      if (id == IDOK || id == IDCANCEL) return 0;
      OnCommand(id, code);
      return 0;
    }
    case DM_GETDEFID:
      // Enter presses this button while it is enabled and does nothing otherwise.
      if (defaultButtonId_ != 0) return MAKELRESULT(defaultButtonId_, DC_HASDEFID);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item != nullptr && look_.Draw(*item, defaultButtonId_)) return TRUE;
      break;
    }
    case WM_ACTIVATE:
      // A message box or another program takes over.
      if (LOWORD(wParam) == WA_INACTIVE) focus_.Remember(window);
      break;
    case WM_SETFOCUS:
      focus_.Restore(window);
      return 0;
    case WM_DESTROY:
      Guarded([&] { OnDestroy(); });
      // Closing the main window ends the program.
      if (Application::Instance().MainWindow() == window) ::PostQuitMessage(0);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ui
