#pragma once
// The program's message boxes: every message to the user goes through here.
// Each box names its owner, the window it disables while it is up.

#include <windows.h>

#include <exception>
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
// `owner` is disabled while the box is up; while it is null or not on screen
// the box has no owner and stops the whole thread's windows instead, with a
// task-bar entry of its own.
BoxAnswer ShowMessageBox(HWND owner, std::wstring_view text, BoxKind kind, BoxButtons buttons);

// The box for an error that escaped a handler: the application title as
// caption, the message (shown as it is) with a full stop added, stop icon, OK.
void ShowErrorBox(HWND owner, std::wstring_view message) noexcept;
// The box for `error`: a win::Error's own text, what() of any other
// (the standard library's, in ASCII).
void ShowErrorBox(HWND owner, const std::exception& error) noexcept;

}  // namespace ui
