/*
 * Reads and changes standard child windows directly through their handle, keeping no copy of text,
 * selection or state, so each call reports what the window holds at that moment. Text setters and
 * ComboBox::Add throw when the window refuses the change, while Count and Selection turn a failure
 * into zero or nullopt. Label::SetText relies on TextWidth for its new size, and SetItems is built
 * from Clear and Add.
 */
#include "ui/Controls.h"

#include "ui/Texts.h"
#include "win/Win32Error.h"

namespace ui {

int TextWidth(HFONT font, std::wstring_view text) noexcept {
  SIZE extent{};
  const HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return 0;
  // With a null font the text is measured in whatever font the screen DC already has, and there is
  // nothing to restore.
  const HGDIOBJ previous = font != nullptr ? ::SelectObject(screen, font) : nullptr;
  if (!::GetTextExtentPoint32W(screen, text.data(), static_cast<int>(text.size()), &extent)) {
    extent = {};
  }
  // The caller's font must be out of the DC before release, since a font still selected cannot be
  // deleted properly.
  if (previous != nullptr) ::SelectObject(screen, previous);
  ::ReleaseDC(nullptr, screen);
  return extent.cx;
}

std::wstring Control::TextW() const {
  const int length = ::GetWindowTextLengthW(handle_);
  if (length <= 0) return {};
  // The reported length leaves out the terminator, which the call writes too: "OK" gives 2, needs
  // room for 3, and is cut back to 2 by the resize.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(handle_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

bool Control::Enabled() const noexcept { return ::IsWindowEnabled(handle_) != FALSE; }

void Control::SetEnabled(bool enabled) const noexcept {
  if (!enabled && ::GetFocus() == handle_) {
    // A disabled window with the focus would leave the keyboard dead.
    const HWND parent = ::GetParent(handle_);
    // The focus moves before the window is disabled. If the search finds nothing or comes back to
    // this control, the focus stays.
    const HWND next = ::GetNextDlgTabItem(parent, handle_, FALSE);
    if (next != nullptr && next != handle_) ::SetFocus(next);
  }
  ::EnableWindow(handle_, enabled ? TRUE : FALSE);
}

void Label::SetText(std::wstring_view text) const {
  const std::wstring value(text);
  if (!::SetWindowTextW(handle_, value.c_str())) {
    throw win::Win32Error(::GetLastError(), texts::kCannotSetLabelText);
  }
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(handle_, WM_GETFONT, 0, 0));
  const int width = TextWidth(font, value);
  // Empty or unmeasurable text gives 0, and the label then keeps its previous size.
  if (width <= 0) return;
  RECT rect{};
  ::GetWindowRect(handle_, &rect);
  ::SetWindowPos(handle_, nullptr, 0, 0, width, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(handle_, nullptr, TRUE);
}

void ComboBox::Clear() const noexcept { ::SendMessageW(handle_, CB_RESETCONTENT, 0, 0); }

void ComboBox::Add(std::wstring_view item) const {
  const std::wstring value(item);
  const LRESULT index =
      ::SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(value.c_str()));
  /* CB_ERR or CB_ERRSPACE (both negative) when the entry was not added */
  if (index < 0) throw win::Error(texts::kCannotAddListEntry);
}

void ComboBox::SetItems(const std::vector<std::wstring>& items) const {
  Clear();
  // Thousands of profiles: reserve once and draw once at the end.
  std::size_t bytes = 0;
  // Counts the terminator as well: "ab" takes (2 + 1) * 2 = 6 bytes.
  for (const std::wstring& item : items) bytes += (item.size() + 1) * sizeof(wchar_t);
  ::SendMessageW(handle_, CB_INITSTORAGE, items.size(), static_cast<LPARAM>(bytes));
  // The destructor turns drawing back on even when Add throws halfway; the entries added by then
  // remain.
  struct RedrawAtEnd {
    HWND list;
    explicit RedrawAtEnd(HWND l) : list(l) { ::SendMessageW(list, WM_SETREDRAW, FALSE, 0); }
    ~RedrawAtEnd() {
      ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
      ::InvalidateRect(list, nullptr, TRUE);
    }
  } const redraw(handle_);
  for (const std::wstring& item : items) Add(std::wstring_view(item));
}

int ComboBox::Count() const noexcept {
  const LRESULT count = ::SendMessageW(handle_, CB_GETCOUNT, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;  // CB_ERR (-1) on failure
}

std::optional<int> ComboBox::Selection() const noexcept {
  /* If no item is selected, it returns CB_ERR (-1) */
  const LRESULT index = ::SendMessageW(handle_, CB_GETCURSEL, 0, 0);
  if (index < 0) return std::nullopt;
  return static_cast<int>(index);
}

std::wstring ComboBox::TextW(int index) const {
  // A failed count reads as 0, so every index is rejected then.
  if (index < 0 || index >= Count()) throw win::Error(texts::kListIndexOutOfBounds);
  const WPARAM item = static_cast<WPARAM>(index);
  const LRESULT length = ::SendMessageW(handle_, CB_GETLBTEXTLEN, item, 0);
  if (length < 0) throw win::Error(texts::kListIndexOutOfBounds);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      ::SendMessageW(handle_, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

void Edit::SetText(std::wstring_view text) const {
  if (TextW() == text) return;
  const std::wstring value(text);
  if (!::SetWindowTextW(handle_, value.c_str())) {
    throw win::Win32Error(::GetLastError(), texts::kCannotSetEditText);
  }
}

}  // namespace ui
