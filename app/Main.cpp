// Quillane: renames the multiplayer profiles of Black & White.

#include <windows.h>

#include <exception>

#include "app/QuillaneMU.h"
#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/MessageBoxes.h"
#include "ui/Texts.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    ui::Application& application = ui::Application::Instance();
    application.Initialize();
    application.SetTitle(ui::texts::kApplicationTitle);
    app::TForm1 Form1;  // runs FormCreate before anything is visible
    return ui::Run(Form1);
  } catch (const std::exception& error) {
    // Only when the window itself could not be made: no window to own the box.
    ui::ShowErrorBox(nullptr, error);
    return 1;
  } catch (...) {
    ui::ShowErrorBox(nullptr, ui::texts::kUnknownError);
    return 1;
  }
}
