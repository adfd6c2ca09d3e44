#pragma once
// Thin non-owning views over the form's child windows; the children are
// destroyed with their parent. The windows are Unicode, and so is every call
// here: a text reaches them whole, whatever the ANSI code page lacks.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The width of `text` in `font` on the screen; 0 when it cannot be measured.
[[nodiscard]] int TextWidth(HFONT font, std::wstring_view text) noexcept;

class Control {
 public:
  Control() noexcept = default;
  explicit Control(HWND handle) noexcept : handle_(handle) {}

  [[nodiscard]] HWND Handle() const noexcept { return handle_; }
  [[nodiscard]] std::wstring TextW() const;
  [[nodiscard]] bool Enabled() const noexcept;
  void SetEnabled(bool enabled) const noexcept;

 protected:
  HWND handle_ = nullptr;
};

// STATIC. Grows or shrinks to its text, like a label that sizes itself.
class Label : public Control {
 public:
  using Control::Control;
  void SetText(std::wstring_view text) const;
};

// BUTTON with BS_GROUPBOX: only a frame, its "children" are siblings on the form.
class GroupBox : public Control {
 public:
  using Control::Control;
};

// COMBOBOX with CBS_DROPDOWNLIST. Changes made here send no CBN_SELCHANGE.
class ComboBox : public Control {
 public:
  using Control::Control;
  void Clear() const noexcept;
  void Add(std::wstring_view item) const;
  // Replaces every entry; nothing is selected afterwards.
  void SetItems(const std::vector<std::wstring>& items) const;
  [[nodiscard]] int Count() const noexcept;
  [[nodiscard]] std::optional<int> Selection() const noexcept;
  // Entry `index`; raises win::Error when there is no such entry.
  [[nodiscard]] std::wstring TextW(int index) const;
  using Control::TextW;
};

// EDIT (single line).
class Edit : public Control {
 public:
  using Control::Control;
  // Does nothing when the text is already `text`: the control would send
  // EN_CHANGE for every WM_SETTEXT, even an equal one.
  void SetText(std::wstring_view text) const;
};

// BUTTON (push button).
class Button : public Control {
 public:
  using Control::Control;
};

}  // namespace ui
