#include "ui/FormBuilder.h"

#include "ui/Controls.h"
#include "win/Win32Error.h"

namespace ui {
namespace {

// A closed drop-down list is created with the height of its open list: eight
// entries, as the list shows them, and the list's border of a pixel above and
// below.
constexpr int kDropDownCount = 8;
constexpr int kDropDownBorder = 2;
constexpr int kDefaultItemHeight = 13;

const char* ClassName(ControlKind kind) noexcept {
  switch (kind) {
    case ControlKind::Label: return "STATIC";
    case ControlKind::ComboBox: return "COMBOBOX";
    case ControlKind::Edit: return "EDIT";
    case ControlKind::GroupBox:
    case ControlKind::Button: break;
  }
  return "BUTTON";
}

DWORD Style(const ControlSpec& control) noexcept {
  switch (control.kind) {
    case ControlKind::GroupBox: return control.style | BS_GROUPBOX;
    case ControlKind::Button:
      // BS_OWNERDRAW is a button type of its own, so it replaces the row's.
      if (control.look != nullptr) {
        return (control.style & ~static_cast<DWORD>(BS_TYPEMASK)) | BS_OWNERDRAW;
      }
      return control.style;
    case ControlKind::Label:
    case ControlKind::ComboBox:
    case ControlKind::Edit: break;
  }
  return control.style;
}

const ControlSpec* FindSpec(std::span<const ControlSpec> layout, int id) noexcept {
  for (const ControlSpec& control : layout) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// The control's place on the form: its own within its parents, scaled.
Place PlaceOnForm(std::span<const ControlSpec> layout, const ControlSpec& control,
                  const Scaler& scaler) noexcept {
  Place place = scaler.Scaled(control.place);
  for (const ControlSpec* parent = FindSpec(layout, control.parentId); parent != nullptr;
       parent = FindSpec(layout, parent->parentId)) {
    const Place outer = scaler.Scaled(parent->place);
    place.left += outer.left;
    place.top += outer.top;
  }
  return place;
}

// Not further left than the right edge of sibling `id`, as it was made.
void KeepRightOf(HWND form, int id, Place& place) noexcept {
  const HWND before = ::GetDlgItem(form, id);
  if (before == nullptr) return;
  RECT rect{};
  ::GetWindowRect(before, &rect);
  ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&rect), 2);
  if (rect.right > place.left) place.left = rect.right;
}

}  // namespace

HWND BuildControls(HWND form, std::span<const ControlSpec> layout, const Scaler& scaler,
                   FormLook& look) {
  HWND firstTabStop = nullptr;
  for (const ControlSpec& control : layout) {
    Place place = PlaceOnForm(layout, control, scaler);
    const HFONT font =
        look.FontFor(control.id, control.kind == ControlKind::Button ? control.look : nullptr);
    // A label is as wide as its caption in the font that is really used.
    if (control.kind == ControlKind::Label && control.text != nullptr && control.text[0] != '\0') {
      if (const int textWidth = TextWidth(font, control.text); textWidth > 0) place.width = textWidth;
    }
    if (control.followsId != 0) KeepRightOf(form, control.followsId, place);
    const bool combo = control.kind == ControlKind::ComboBox;
    const int itemHeight =
        scaler.Scale(control.itemHeight != 0 ? control.itemHeight : kDefaultItemHeight);
    const int height =
        combo ? place.height + kDropDownCount * itemHeight + kDropDownBorder : place.height;

    const HWND child = ::CreateWindowExA(
        control.exStyle, ClassName(control.kind), control.text,
        WS_CHILD | WS_VISIBLE | Style(control), place.left, place.top, place.width, height, form,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), ::GetModuleHandleA(nullptr),
        nullptr);
    if (child == nullptr) throw win::Win32Error(::GetLastError(), "Cannot create a control");
    if (font != nullptr) ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (control.maxLength > 0) {
      ::SendMessageA(child, EM_LIMITTEXT, static_cast<WPARAM>(control.maxLength), 0);
    }
    if (combo && control.itemHeight != 0) ::SendMessageA(child, CB_SETITEMHEIGHT, 0, itemHeight);
    if (firstTabStop == nullptr && (control.style & WS_TABSTOP) != 0) firstTabStop = child;
    // A frame sits below the controls it surrounds and, with WS_CLIPSIBLINGS,
    // never paints over them; for tabbing its place in the z-order does not
    // matter, it is no tab stop.
    if (control.kind == ControlKind::GroupBox) {
      ::SetWindowPos(child, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  return firstTabStop;
}

}  // namespace ui
