#include "ui/FormBuilder.h"

#include "ui/Controls.h"
#include "ui/Texts.h"
#include "win/Win32Error.h"

namespace ui {
namespace {

// A closed drop-down list is created with the height of its open list: eight
// entries, as the list shows them, and the list's border of a pixel above and
// below.
constexpr int kDropDownCount = 8;
constexpr int kDropDownBorder = 2;
constexpr int kDefaultItemHeight = 13;

const wchar_t* ClassName(ControlKind kind) noexcept {
  switch (kind) {
    case ControlKind::Label: return L"STATIC";
    case ControlKind::ComboBox: return L"COMBOBOX";
    case ControlKind::Edit: return L"EDIT";
    case ControlKind::GroupBox:
    case ControlKind::Button: break;
  }
  return L"BUTTON";
}

// The one place that decides whether the form draws a control: a button whose
// row gives it a look. Its style, its font and the drawing all follow this.
const ButtonLook* DrawnLook(const ControlSpec& control) noexcept {
  return control.kind == ControlKind::Button ? control.look : nullptr;
}

DWORD Style(const ControlSpec& control, bool drawn) noexcept {
  // BS_OWNERDRAW is a button type of its own, so it replaces the row's.
  if (drawn) return (control.style & ~static_cast<DWORD>(BS_TYPEMASK)) | BS_OWNERDRAW;
  if (control.kind == ControlKind::GroupBox) return control.style | BS_GROUPBOX;
  return control.style;
}

const ControlSpec* FindSpec(std::span<const ControlSpec> layout, int id) noexcept {
  for (const ControlSpec& control : layout) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// The control's place on the form: its own within its parents, scaled.
Bounds BoundsOnForm(std::span<const ControlSpec> layout, const ControlSpec& control,
                  const Scaler& scaler) noexcept {
  Bounds place = scaler.Scaled(control.place);
  for (const ControlSpec* parent = FindSpec(layout, control.parentId); parent != nullptr;
       parent = FindSpec(layout, parent->parentId)) {
    const Bounds outer = scaler.Scaled(parent->place);
    place.left += outer.left;
    place.top += outer.top;
  }
  return place;
}

// Not further left than the right edge of sibling `id`, as it was made.
void KeepRightOf(HWND form, int id, Bounds& place) noexcept {
  const HWND before = ::GetDlgItem(form, id);
  if (before == nullptr) return;
  RECT rect{};
  ::GetWindowRect(before, &rect);
  ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&rect), 2);
  if (rect.right > place.left) place.left = rect.right;
}

}  // namespace

BuiltControls BuildControls(HWND form, std::span<const ControlSpec> layout, const Scaler& scaler,
                            FormFonts& fonts) {
  BuiltControls built;
  for (const ControlSpec& control : layout) {
    Bounds place = BoundsOnForm(layout, control, scaler);
    const ButtonLook* const drawnLook = DrawnLook(control);
    const HFONT font = drawnLook != nullptr ? fonts.Font(drawnLook->fontWeight) : fonts.Font();
    // A label is as wide as its caption in the font that is really used.
    const bool captioned = control.text != nullptr && control.text[0] != L'\0';
    if (control.kind == ControlKind::Label && captioned) {
      if (const int textWidth = TextWidth(font, control.text); textWidth > 0) place.width = textWidth;
    }
    if (control.followsId != 0) KeepRightOf(form, control.followsId, place);
    const bool combo = control.kind == ControlKind::ComboBox;
    const int itemHeight =
        scaler.Scale(control.itemHeight != 0 ? control.itemHeight : kDefaultItemHeight);
    const int height =
        combo ? place.height + kDropDownCount * itemHeight + kDropDownBorder : place.height;

    const HWND child = ::CreateWindowExW(
        control.exStyle, ClassName(control.kind), control.text,
        WS_CHILD | WS_VISIBLE | Style(control, drawnLook != nullptr), place.left, place.top,
        place.width, height, form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
        ::GetModuleHandleW(nullptr), nullptr);
    if (child == nullptr) throw win::Win32Error(::GetLastError(), texts::kCannotCreateControl);
    if (font != nullptr) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (drawnLook != nullptr) built.drawn.Add(control.id, *drawnLook, font);
    if (control.maxLength > 0) {
      ::SendMessageW(child, EM_LIMITTEXT, static_cast<WPARAM>(control.maxLength), 0);
    }
    if (combo && control.itemHeight != 0) ::SendMessageW(child, CB_SETITEMHEIGHT, 0, itemHeight);
    if (built.firstTabStop == nullptr && (control.style & WS_TABSTOP) != 0) {
      built.firstTabStop = child;
    }
    // A frame sits below the controls it surrounds and, with WS_CLIPSIBLINGS,
    // never paints over them; for tabbing its place in the z-order does not
    // matter, it is no tab stop.
    if (control.kind == ControlKind::GroupBox) {
      ::SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  return built;
}

}  // namespace ui
