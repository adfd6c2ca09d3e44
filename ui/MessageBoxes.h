#pragma once
// The program's message boxes: every message to the user goes through here.

#include <string_view>

namespace ui {

// The system's message box as other code sees it from outside (the tests'
// box watchers, the automation program): its window class and the id of the
// static that shows the text.
inline constexpr char kBoxClassName[] = "#32770";
inline constexpr int kBoxTextId = 0xFFFF;

enum class BoxKind {
  Error,         // "Fehler", stop icon
  Information,   // "Information", information icon
  Confirmation,  // "Bestätigung", question icon
};

enum class BoxButtons { Ok, YesNo };

enum class BoxAnswer { Ok, Yes, No, Cancel };

// Shows `text` (in accelerator notation: "&&" is one "&") and waits for the
// user. Buttons "OK" or "&Ja"/"&Nein" in every language of Windows; for the
// question Enter answers Yes, Escape, "&Nein" and the close box answer No.
// After a termination request it answers Cancel without showing anything.
BoxAnswer ShowMessageBox(std::string_view text, BoxKind kind, BoxButtons buttons);

// The box for an error that escaped a handler: the application title as
// caption, the message (shown as it is) with a full stop added, stop icon, OK.
void ShowErrorBox(std::string_view message) noexcept;

}  // namespace ui
