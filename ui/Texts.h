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
// The error box's text around the name of a value of the game's key that is
// not a text ("GameDir").
inline constexpr wchar_t kWrongTypeBefore[] = L"Ungültiger Datentyp für '";
inline constexpr wchar_t kWrongTypeAfter[] = L"'";
// The window layer's own errors, shown in the error box.
inline constexpr wchar_t kCannotRegisterClass[] = L"Cannot register the window class";
inline constexpr wchar_t kCannotCreateWindow[] = L"Cannot create the window";
inline constexpr wchar_t kCannotCreateControl[] = L"Cannot create a control";
inline constexpr wchar_t kNoSuchControl[] = L"No such control";
inline constexpr wchar_t kCannotSetLabelText[] = L"Cannot set a label's text";
inline constexpr wchar_t kCannotSetEditText[] = L"Cannot set the text of an edit box";
inline constexpr wchar_t kCannotAddListEntry[] = L"Cannot add an entry to the list";
inline constexpr wchar_t kListIndexOutOfBounds[] = L"List index out of bounds";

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
// The profiles key, or a key on its path, is a registry link: the tool ends.
inline constexpr wchar_t kProfilesKeyIsLink[] =
    L"The registry key of the Black && White profiles, or a key on its path, is a registry "
    L"link. Quillane follows no registry link, so it cannot list or rename the profiles. "
    L"Quillane ends.";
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
// A typed name whose characters are all in a double-byte code page, but whose
// stored form is no text of it.
inline constexpr wchar_t kNameNotStorable[] =
    L"The new name cannot be stored exactly on this system: its characters are in the "
    L"system's code page, but the stored form of the name would cut one of them in two. "
    L"Other characters may work.";
// Around the stored name of the selected profile, which names no folder here.
inline constexpr wchar_t kOldNameUnusableBefore[] = L"The profile ";
inline constexpr wchar_t kOldNameUnusableAfter[] =
    L" cannot be renamed: on this system its stored name does not name its folder exactly. "
    L"Nothing was changed.";
// After a start settled a rename that was cut off, around the plain names.
inline constexpr wchar_t kCutOffBefore[] = L"The rename of \"";
inline constexpr wchar_t kCutOffBetween[] = L"\" to \"";
inline constexpr wchar_t kCutOffCompletedAfter[] = L"\" was cut off and has now been completed.";
inline constexpr wchar_t kCutOffUndoneAfter[] = L"\" was cut off and has now been undone.";
inline constexpr wchar_t kUnsettledBefore[] = L"A rename of \"";
inline constexpr wchar_t kUnsettledAfter[] =
    L"\" was cut off, and Quillane could not tell how far it had got. No profile was changed.";
// Where no key of the rename holds the whole profile: which keys and which
// folder, and what to do without losing what any of them holds.
inline constexpr wchar_t kStuckKeysBetween[] = L"\n\nThe rename's keys below HKEY_CURRENT_USER\\";
inline constexpr wchar_t kStuckFolderBetween[] = L". The profile's folder: ";
inline constexpr wchar_t kStuckAfter[] =
    L". Every other profile can be renamed. To put it right, first save each of these keys "
    L"(reg export), then copy into the key that has the folder's name what only the other "
    L"key holds; the next start of Quillane then removes the other key.";
// After "An error occured :…" where a rename could neither finish nor go back.
inline constexpr wchar_t kCutOffUntilNextStart[] =
    L"The rename was cut off. Quillane will finish or undo it when it starts next.";
// A rename refused because the record's file copy could not be written:
// around the folder, then the system's text for why.
inline constexpr wchar_t kRecordFileBefore[] =
    L"Quillane keeps a copy of the record of each rename in the folder ";
inline constexpr wchar_t kRecordFileBetween[] = L", and could not write it there: ";
inline constexpr wchar_t kRecordFileAfter[] = L"Nothing was changed.";
// The same where no such folder could be found at all.
inline constexpr wchar_t kRecordFileNoFolder[] =
    L"Quillane found no local application-data folder to keep a copy of the record of this "
    L"rename in. Nothing was changed.";
// At a start, around a file named like a copy of a record that could not be
// opened, then the system's text for why.
inline constexpr wchar_t kRecordCopyUnopenedBefore[] = L"Quillane could not open the file ";
inline constexpr wchar_t kRecordCopyUnopenedBetween[] =
    L", which may hold the record of a rename that was cut off: ";
inline constexpr wchar_t kRecordCopyUnopenedAfter[] =
    L"Quillane left it as it is and looks at it again when it starts next.";
inline constexpr wchar_t kUnreadableRecord[] =
    L"A rename was cut off, and Quillane could not read its record of it. No profile was "
    L"changed.";

}  // namespace ui::texts
