#pragma once
// Every text the program shows, in UTF-16: shown through the W calls they read
// the same on every code page ("Bestätigung" stays "Bestätigung" under 1251 or
// 932). Message texts are in accelerator notation, as the boxes take them:
// "&&" shows as one "&". Pure C++: no Windows headers.

namespace ui::texts {

// The program's name as the task bar and the error box show it.
inline constexpr wchar_t kApplicationTitle[] = L"Quillane";

// Message boxes: the captions of the three kinds and the question's buttons.
inline constexpr wchar_t kErrorCaption[] = L"Fehler";
inline constexpr wchar_t kInformationCaption[] = L"Information";
inline constexpr wchar_t kConfirmationCaption[] = L"Bestätigung";
inline constexpr wchar_t kYesButton[] = L"&Ja";
inline constexpr wchar_t kNoButton[] = L"&Nein";
// The error box's text for an error that carries no message of its own.
inline constexpr wchar_t kUnknownError[] = L"Unknown error";

// The main window.
inline constexpr wchar_t kFormCaption[] = L"Quillane";
inline constexpr wchar_t kGroupBox1Caption[] = L"Profile";
inline constexpr wchar_t kLabel1Caption[] = L"Total number of :";
inline constexpr wchar_t kLabel3Caption[] = L"Real name :";
inline constexpr wchar_t kChgCaption[] = L"Set to";

// The main window's messages.
inline constexpr wchar_t kGameNotInstalled[] =
    L"Black && White ist nicht oder fehlerhaft installiert !";
inline constexpr wchar_t kNoProfilesKey[] = L"Black && White is not or incorrectly installed !";
// Around the stored name of a profile key without a folder.
inline constexpr wchar_t kNoFolderBefore[] = L"Zu dem Registry-Eintrag des Profils ";
inline constexpr wchar_t kNoFolderAfter[] =
    L" existiert kein Ordner im Black && White-Profil Ordner !";
inline constexpr wchar_t kConfirmRename[] = L"Do you really want to rename this Profile ?!";
inline constexpr wchar_t kProfileMissing[] =
    L"The old Profile(-Directory) doesn't exists anymore !!!";
inline constexpr wchar_t kRenamed[] = L"Successfuly renamed !";
// Around the system's text for a failed registry step.
inline constexpr wchar_t kErrorBefore[] = L"An error occured :";
inline constexpr wchar_t kErrorAfter[] = L" !";
// A second instance asked to rename while the first one renames.
inline constexpr wchar_t kRenameBusy[] =
    L"Another Quillane is renaming a profile right now. Try again when it has finished.";
// A rename refused because the tool's own key, named between the two, is or
// holds a registry link: a record written there would land elsewhere.
inline constexpr wchar_t kToolKeyLinkBefore[] =
    L"Quillane keeps the record of a rename in the registry key ";
inline constexpr wchar_t kToolKeyLinkAfter[] =
    L", and that key is or holds a registry link. Nothing was changed. Remove the key (it holds "
    L"nothing of your profiles), then try again.";
// A typed name that the system's code page cannot hold exactly.
inline constexpr wchar_t kNameNotInCodePage[] =
    L"The new name cannot be stored exactly on this system: one of its characters is not in "
    L"the system's code page.";
// After a start settled a rename that was cut off, around the plain names.
inline constexpr wchar_t kCutOffBefore[] = L"The rename of \"";
inline constexpr wchar_t kCutOffBetween[] = L"\" to \"";
inline constexpr wchar_t kCutOffCompletedAfter[] = L"\" was cut off and has now been completed.";
inline constexpr wchar_t kCutOffUndoneAfter[] = L"\" was cut off and has now been undone.";
inline constexpr wchar_t kUnsettledBefore[] = L"A rename of \"";
inline constexpr wchar_t kUnsettledAfter[] =
    L"\" was cut off, and Quillane could not tell how far it had got. No profile was changed.";
// After "An error occured :…" where a rename could neither finish nor go back.
inline constexpr wchar_t kCutOffUntilNextStart[] =
    L"The rename was cut off. Quillane will finish or undo it when it starts next.";
inline constexpr wchar_t kUnreadableRecord[] =
    L"A rename was cut off, and Quillane could not read its record of it. No profile was "
    L"changed.";

}  // namespace ui::texts
