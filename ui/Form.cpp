#include "ui/Form.h"

#include <cstring>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "win/Win32Error.h"

namespace ui {
namespace {

// A closed drop-down list is created with the height of its open list: eight
// entries, as the list shows them.
constexpr int kDropDownCount = 8;
constexpr int kDefaultItemHeight = 13;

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

const ControlSpec* FindSpec(std::span<const ControlSpec> layout, int id) noexcept {
  for (const ControlSpec& control : layout) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

int ScreenDpi() noexcept {
  const HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return 96;
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

HFONT MakeFont(const char* face, int height, int weight) noexcept {
  return ::CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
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

void Form::Create(const FormSpec& design, std::span<const ControlSpec> layout) {
  RegisterFormClass(design, &Form::WindowProc);
  defaultButtonId_ = design.defaultButtonId;

  // The font keeps its point size at every dpi, and the form and its places
  // grow with it. By dpi, not by the font's text height: a stand-in face of
  // other height would resize the window even at the dpi it was made for.
  const int dpi = ScreenDpi();
  if (dpi != design.designDpi && design.designDpi > 0) {
    scaleNum_ = dpi;
    scaleDen_ = design.designDpi;
  }
  const int fontHeight = Scale(design.fontHeight);
  font_.reset(MakeFont(design.fontFace, fontHeight, FW_NORMAL));

  // The client area is what scales; the frame is the one the system draws at
  // this dpi. The client area at the design dpi is the outer size less that
  // frame taken back to the design dpi, as the system's metrics grow with dpi.
  RECT frame{};
  ::AdjustWindowRectEx(&frame, design.style, FALSE, design.exStyle);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  const int width = Scale(design.width - Unscale(frameWidth)) + frameWidth;
  const int height = Scale(design.height - Unscale(frameHeight)) + frameHeight;
  const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const HWND window =
      ::CreateWindowExA(design.exStyle, design.className, design.caption, design.style, left, top,
                        width, height, nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
  if (window == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create the window");
  window_.reset(window);
  Application& application = Application::Instance();
  if (application.MainWindow() == nullptr) application.SetMainWindow(window);

  CreateControls(layout, design.fontFace, fontHeight);
}

int Form::Scale(int value) const noexcept { return ::MulDiv(value, scaleNum_, scaleDen_); }
int Form::Unscale(int value) const noexcept { return ::MulDiv(value, scaleDen_, scaleNum_); }

Place Form::Scaled(Place place) const noexcept {
  // Edges scale, so that controls that touch at 96 dpi still touch.
  const int left = Scale(place.left);
  const int top = Scale(place.top);
  return {left, top, Scale(place.left + place.width) - left, Scale(place.top + place.height) - top};
}

void Form::CreateControls(std::span<const ControlSpec> layout, const char* fontFace,
                          int fontHeight) {
  const HWND window = window_.get();
  for (const ControlSpec& control : layout) {
    Place place = Scaled(control.place);
    for (const ControlSpec* parent = FindSpec(layout, control.parentId); parent != nullptr;
         parent = FindSpec(layout, parent->parentId)) {
      const Place outer = Scaled(parent->place);
      place.left += outer.left;
      place.top += outer.top;
    }
    const bool combo = std::strcmp(control.className, "COMBOBOX") == 0;
    const bool label = std::strcmp(control.className, "STATIC") == 0;
    HFONT font = font_.get();
    if (control.look != nullptr) {
      ownerDrawn_.push_back(
          {control.id, control.look, win::UniqueHFont(MakeFont(fontFace, fontHeight,
                                                               control.look->fontWeight))});
      if (ownerDrawn_.back().font) font = ownerDrawn_.back().font.get();
    }
    // A label is as wide as its caption in the font that is really used.
    if (label && control.text != nullptr && control.text[0] != '\0') {
      if (const int textWidth = TextWidth(font, control.text); textWidth > 0) place.width = textWidth;
    }
    if (control.followsId != 0) {
      if (const HWND before = ::GetDlgItem(window, control.followsId); before != nullptr) {
        RECT rect{};
        ::GetWindowRect(before, &rect);
        ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&rect), 2);
        if (rect.right > place.left) place.left = rect.right;
      }
    }
    const int itemHeight = Scale(control.itemHeight != 0 ? control.itemHeight : kDefaultItemHeight);
    const int height = combo ? place.height + kDropDownCount * itemHeight + 2 : place.height;
    const DWORD style = control.look != nullptr
                            ? (control.style & ~static_cast<DWORD>(BS_TYPEMASK)) | BS_OWNERDRAW
                            : control.style;
    const HWND child = ::CreateWindowExA(
        control.exStyle, control.className, control.text, WS_CHILD | WS_VISIBLE | style,
        place.left, place.top, place.width, height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), ::GetModuleHandleA(nullptr),
        nullptr);
    if (child == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create a control");
    if (font != nullptr) ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (control.maxLength > 0) {
      ::SendMessageA(child, EM_LIMITTEXT, static_cast<WPARAM>(control.maxLength), 0);
    }
    if (combo && control.itemHeight != 0) {
      ::SendMessageA(child, CB_SETITEMHEIGHT, 0, itemHeight);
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
  LRESULT result = 0;
  form->Guarded([&] { result = form->Dispatch(message, wParam, lParam); });
  return result;
}

LRESULT Form::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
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
      if (item == nullptr) break;
      for (const OwnerDrawn& button : ownerDrawn_) {
        if (static_cast<UINT>(button.id) != item->CtlID) continue;
        const HFONT font = button.font ? button.font.get() : font_.get();
        DrawBitButton(*item, *button.look, font, button.id == defaultButtonId_);
        return TRUE;
      }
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
