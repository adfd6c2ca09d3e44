#pragma once
// The application object: its title and the termination request. It knows
// no window: the event loop and the main form are the form layer's (Form.h).

#include <string>
#include <string_view>

namespace ui {

class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one instance of the process.
  [[nodiscard]] static Application& Instance() noexcept;

  void Initialize();

  // Caption of the unhandled-error box.
  void SetTitle(std::wstring_view title) { title_ = title; }
  [[nodiscard]] const std::wstring& Title() const noexcept { return title_; }

  // Posts the quit message and returns; the caller runs on. From now on every
  // message box answers "cancel" at once without being shown: MessageBox
  // itself would flash the box (about 2 s under Wine), answer OK even for a
  // question and leave its owner disabled.
  void Terminate() noexcept;
  [[nodiscard]] bool Terminated() const noexcept { return terminated_; }

 private:
  constexpr Application() = default;
  static Application instance_;

  std::wstring title_;
  bool terminated_ = false;
};

}  // namespace ui
