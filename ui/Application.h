#pragma once
// The application object: its title, the main window, the termination request
// and the event loop.

#include <windows.h>

#include <string>

namespace ui {

class Form;

class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one instance of the process.
  [[nodiscard]] static Application& Instance() noexcept;

  void Initialize();

  // Caption of the unhandled-error box.
  void SetTitle(std::string title) { title_ = std::move(title); }
  [[nodiscard]] const std::string& Title() const noexcept { return title_; }

  // Posts the quit message and returns; the caller runs on. From now on every
  // message box answers "cancel" at once without being shown: MessageBoxA
  // itself would flash the box (about 2 s under Wine), answer OK even for a
  // question and leave its owner disabled.
  void Terminate() noexcept;
  [[nodiscard]] bool Terminated() const noexcept { return terminated_; }

  // The owner of message boxes; null until the first form exists.
  [[nodiscard]] HWND MainWindow() const noexcept { return mainWindow_; }
  void SetMainWindow(HWND window) noexcept { mainWindow_ = window; }

  // Shows the form, then handles messages until WM_QUIT (the form posts it
  // when it is destroyed, Terminate() posts it too). Returns the quit code.
  int Run(Form& form);

 private:
  constexpr Application() = default;
  static Application instance_;

  std::string title_;
  HWND mainWindow_ = nullptr;
  bool terminated_ = false;
};

}  // namespace ui
