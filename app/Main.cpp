// Quillane: renames the multiplayer profiles of Black & White.

#include <windows.h>

#include <exception>

#include "app/QuillaneMU.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    ui::Application& application = ui::Application::Instance();
    application.Initialize();
    application.SetTitle("Quillane");
    ui::Sealed<app::TForm1> Form1;  // runs FormCreate before anything is visible
    return application.Run(Form1);
  } catch (const std::exception& error) {
    // Only when the window itself could not be made.
    ui::ShowErrorBox(error.what());
    return 1;
  } catch (...) {
    ui::ShowErrorBox("Unknown error");
    return 1;
  }
}
