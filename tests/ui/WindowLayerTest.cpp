// The window layer on a real window: message boxes, the error box of the
// window procedure, the control views and the event loop. Needs a display.
// Texts outside code page 1252 (the tests' own) show that a text goes
// through the wide calls: the narrow ones would turn them into look-alikes.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/MessageBoxes.h"
#include "ui/Texts.h"
#include "tests/ui/BoxWatcher.h"
#include "win/Win32Error.h"

namespace {

using testing_support::BoxWatcher;
using testing_support::Press;
using ui::BoxAnswer;
using ui::BoxButtons;
using ui::BoxKind;

// Each id is unique within the form, because Item and GetDlgItem find a control by it, and stays
// clear of IDOK (1) and IDCANCEL (2), whose commands the form keeps from its handlers.
constexpr int kIdList = 201;
constexpr int kIdEdit = 202;
constexpr int kIdLabel = 203;
constexpr int kIdThrower = 204;
constexpr int kIdDefault = 205;

constexpr ui::FormSpec kSpec = {
    .className = "QuillaneTestForm", .caption = L"Test \u82B1\u5B50", .width = 300, .height = 200,
    .style = WS_OVERLAPPEDWINDOW, .exStyle = WS_EX_CONTROLPARENT, .defaultButtonId = kIdDefault,
    .fontFace = L"MS Sans Serif", .fontHeight = -11};
using ui::ControlKind;
// Several values here carry a test: the list has no CBS_SORT, so items keep their order; the
// edit's limit of 5 is shorter than a text set later; the label starts 3 pixels wide, so that
// growth shows.
constexpr ui::ControlSpec kLayout[] = {
    {.kind = ControlKind::ComboBox, .id = kIdList,
     .place = {.left = 8, .top = 8, .width = 200, .height = 21},
     .style = CBS_DROPDOWNLIST | WS_TABSTOP, .itemHeight = 13},
    {.kind = ControlKind::Edit, .id = kIdEdit,
     .place = {.left = 8, .top = 40, .width = 200, .height = 21},
     .style = ES_AUTOHSCROLL | WS_TABSTOP, .maxLength = 5},
    {.kind = ControlKind::Label, .id = kIdLabel,
     .place = {.left = 8, .top = 70, .width = 3, .height = 13},
     .style = SS_LEFTNOWORDWRAP},
    {.kind = ControlKind::Button, .id = kIdThrower,
     .place = {.left = 8, .top = 100, .width = 75, .height = 25},
     .style = BS_PUSHBUTTON | WS_TABSTOP, .text = L"Throw \u0100"},
    {.kind = ControlKind::Button, .id = kIdDefault,
     .place = {.left = 100, .top = 100, .width = 75, .height = 25},
     .style = BS_PUSHBUTTON | WS_TABSTOP, .text = L"Default"},
};

// A real form that logs its commands and lets each test plug in behaviour through the
// std::function fields, which may stay empty.
class TestForm : public ui::Form {
 public:
  // Create comes first, since Item can only find controls that exist. The fields are already
  // initialised in the constructor's body, so a command arriving during Create would find a usable
  // log.
  TestForm() {
    Create(kSpec, kLayout);
    list = ui::ComboBox(Item(kIdList));
    edit = ui::Edit(Item(kIdEdit));
    label = ui::Label(Item(kIdLabel));
    ::ShowWindow(Handle(), SW_SHOWNORMAL);
  }
  // While the whole form exists, so that OnDestroy runs.
  ~TestForm() override { Destroy(); }
  // Counts logged commands for an id; a negative code matches whatever code came with it.
  // Count(IDOK, -1) == 0 therefore means that no IDOK command arrived at all.
  [[nodiscard]] int Count(int id, int code) const {
    int count = 0;
    for (const auto& [commandId, commandCode] : commands) {
      count += commandId == id && (code < 0 || commandCode == code);
    }
    return count;
  }

  ui::ComboBox list;
  ui::Edit edit;
  ui::Label label;
  std::vector<std::pair<int, int>> commands;
  std::wstring throwMessage = L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'";
  std::function<void(int id)> onCommand;
  // Called from ~TestForm if the form still stands then, so whatever a lambda captures by
  // reference must be declared before the form.
  std::function<void()> onDestroy;

 private:
  // Logs before it reacts, so a command whose handler throws is still counted. The exception
  // leaves through the base class, which has to turn it into an error box.
  void OnCommand(int id, int code) override {
    commands.emplace_back(id, code);
    if (id == kIdThrower) throw win::Error(throwMessage);
    if (onCommand) onCommand(id);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy();
  }
};

class WindowLayer : public ::testing::Test {
 protected:
  // The application object is shared by the whole process, so one call serves the suite; the error
  // box test compares its caption with this title.
  static void SetUpTestSuite() {
    ui::Application::Instance().SetTitle(ui::texts::kApplicationTitle);
  }
};

std::wstring WindowText(HWND window) { return ui::Control(window).TextW(); }

// The watcher reads "yes" and "no" from IDOK and IDCANCEL: the box is an OK/Cancel one with new
// captions. A plain MB_YESNO box has no cancel button and would ignore Escape and the close box.
TEST_F(WindowLayer, QuestionBoxIsRelabelledAndKeysAnswer) {
  struct Case {
    Press press;
    BoxAnswer answer;
  };
  const Case cases[] = {
      {Press::Enter, BoxAnswer::Yes},
      {Press::Escape, BoxAnswer::No},
      {Press::Close, BoxAnswer::No},
  };
  TestForm form;  // the owner: disabled while the box is up
  for (const Case& c : cases) {
    // Must exist before the box opens: ShowMessageBox blocks until the watcher's timer presses a
    // key. A new watcher per round also starts with an empty list, so seen[0] is this round's box.
    BoxWatcher watcher({c.press});
    EXPECT_EQ(ui::ShowMessageBox(form.Handle(), L"Rename Black && White \u82B1\u5B50 ?!",
                                 BoxKind::Confirmation, BoxButtons::YesNo),
              c.answer);
    ASSERT_EQ(watcher.seen.size(), 1u);
    const testing_support::SeenBox& box = watcher.seen[0];
    EXPECT_EQ(box.wide.caption, ui::texts::kConfirmationCaption);
    EXPECT_EQ(box.wide.caption, L"Best\u00E4tigung");
    EXPECT_EQ(box.wide.text, L"Rename Black & White \u82B1\u5B50 ?!");
    EXPECT_EQ(box.wide.okButton, ui::texts::kYesButton);
    EXPECT_EQ(box.wide.cancelButton, ui::texts::kNoButton);
    // Recorded while the box was up; the next check, after it closed, shows that the owner was
    // enabled again.
    EXPECT_TRUE(box.ownerDisabled);
    EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  }
}

TEST_F(WindowLayer, OkBoxesHaveTheirCaptionAndAnswerOk) {
  struct Case {
    BoxKind kind;
    Press press;
    std::wstring_view caption;
  };
  const Case cases[] = {
      {BoxKind::Error, Press::Enter, ui::texts::kErrorCaption},
      {BoxKind::Information, Press::Escape, ui::texts::kInformationCaption},  // Escape is OK here
  };
  for (const Case& c : cases) {
    BoxWatcher watcher({c.press});
    // No owner: the box stands on its own.
    EXPECT_EQ(ui::ShowMessageBox(nullptr, L"Gr\u00FC\u00DF Gott && renamed !", c.kind,
                                 BoxButtons::Ok),
              BoxAnswer::Ok);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].wide.caption, c.caption);
    EXPECT_EQ(watcher.seen[0].wide.text, L"Gr\u00FC\u00DF Gott & renamed !");
    EXPECT_EQ(watcher.seen[0].wide.okButton, L"OK");
    // There is no IDCANCEL control in this box, so the watcher's lookup yields null and its text
    // stays empty.
    EXPECT_EQ(watcher.seen[0].wide.cancelButton, L"");
  }
}

// SendMessageW returns only after the error box has been answered, because the box's modal loop
// runs inside the window procedure. The results can be checked right after the call.
TEST_F(WindowLayer, ErrorFromAHandlerIsShownAndTheWindowGoesOn) {
  TestForm form;
  const HWND button = ::GetDlgItem(form.Handle(), kIdThrower);
  {
    // Scoped so that its timer is killed before the next watcher starts. Two live timers would
    // both drive the newest watcher and cut short the tick a box gets to settle.
    BoxWatcher watcher;
    ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(kIdThrower, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].wide.caption, ui::texts::kApplicationTitle);
    EXPECT_TRUE(watcher.seen[0].ownerDisabled);  // the form whose handler failed
    // Shown as it is: no accelerator rule for the error's own text.
    EXPECT_EQ(watcher.seen[0].wide.text, L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'");
  }
  // 'B' (0x42) lies above '.' (0x2E) and gets the full stop, while the quote (0x27) lies below it.
  // Both ampersands must survive, as error text is not stripped.
  form.throwMessage = L"A && B";  // no full stop after ' above, one here
  BoxWatcher watcher;
  ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(kIdThrower, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].wide.text, L"A && B.");
  EXPECT_TRUE(::IsWindow(form.Handle()));
}

// IsDialogMessage can produce these commands from Enter and Escape even when the form has no such
// buttons.
TEST_F(WindowLayer, OkAndCancelCommandsReachNoHandler) {
  TestForm form;
  ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(form.Count(IDOK, -1), 0);
  EXPECT_EQ(form.Count(IDCANCEL, -1), 0);
}

TEST_F(WindowLayer, EnterPressesTheDefaultButtonOnlyWhileEnabled) {
  TestForm form;
  const HWND button = ::GetDlgItem(form.Handle(), kIdDefault);
  const auto pressEnterInEdit = [&] {
    ::SetFocus(form.edit.Handle());
    // Built by hand and passed straight to the dialog handling, so no message loop is needed and
    // the click must be logged by the time the call returns.
    MSG msg{form.edit.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(::IsDialogMessageW(form.Handle(), &msg));
  };
  pressEnterInEdit();
  EXPECT_EQ(form.Count(kIdDefault, BN_CLICKED), 1);
  ::EnableWindow(button, FALSE);
  pressEnterInEdit();
  // Still 1: the second Enter was consumed but pressed nothing, and the next check shows it did
  // not fall back to IDOK either.
  EXPECT_EQ(form.Count(kIdDefault, BN_CLICKED), 1);
  EXPECT_EQ(form.Count(IDOK, -1), 0);
}

TEST_F(WindowLayer, FocusComesBackAfterAMessageBox) {
  TestForm form;
  ::SetForegroundWindow(form.Handle());
  ::SetFocus(form.edit.Handle());
  // Without the focus in the edit beforehand, the check after the box would prove nothing.
  ASSERT_EQ(::GetFocus(), form.edit.Handle());
  BoxWatcher watcher;
  ui::ShowMessageBox(form.Handle(), L"x", BoxKind::Information, BoxButtons::Ok);
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(::GetFocus(), form.edit.Handle());
}

TEST_F(WindowLayer, DestroyingAFormRunsOnDestroyWhileTheWholeFormExists) {
  std::wstring message;
  bool listThere = false;
  {
    TestForm form;
    form.onDestroy = [&] {
      message = form.throwMessage;  // a field of the form class
      listThere = ::IsWindow(form.list.Handle()) != FALSE;
    };
  }
  EXPECT_EQ(message, L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'");
  EXPECT_TRUE(listThere);  // children go after WM_DESTROY
}

TEST_F(WindowLayer, EditSetTextNotifiesOnlyOnRealChange) {
  TestForm form;
  const auto changes = [&] { return form.Count(kIdEdit, EN_CHANGE); };
  form.edit.SetText(L"Hans");
  EXPECT_EQ(changes(), 1);
  form.edit.SetText(L"Hans");
  EXPECT_EQ(changes(), 1);
  // Empty text follows the same rule: clearing "Hans" raises the count to 2, clearing an already
  // empty edit leaves it there.
  form.edit.SetText(L"");
  EXPECT_EQ(changes(), 2);
  form.edit.SetText(L"");
  EXPECT_EQ(changes(), 2);
  // Characters of no ANSI code page are kept whole, and count as equal only to themselves.
  form.edit.SetText(L"\u82B1\u5B50");
  EXPECT_EQ(changes(), 3);
  EXPECT_EQ(form.edit.TextW(), L"\u82B1\u5B50");
  form.edit.SetText(L"\u82B1\u5B50");
  EXPECT_EQ(changes(), 3);
  // U+0100 turns into 'A' in code page 1252, so a narrow comparison would take this text and the
  // next for equal and leave the count at 4.
  form.edit.SetText(L"\u0100xel");
  EXPECT_EQ(changes(), 4);
  form.edit.SetText(L"Axel");  // its look-alike in 1252 is another text
  EXPECT_EQ(changes(), 5);
  EXPECT_EQ(form.edit.TextW(), L"Axel");
  // The limit is for typing only; text set by the program is kept whole.
  form.edit.SetText(L"longer than five");
  EXPECT_EQ(form.edit.TextW(), L"longer than five");
}

TEST_F(WindowLayer, ComboBoxKeepsOrderIsSilentAndChecksBounds) {
  TestForm form;
  form.list.SetItems({L"_Z_e_d", L"_A_n_n", L"_m_a_x"});
  EXPECT_EQ(form.list.Count(), 3);
  EXPECT_EQ(form.list.TextW(0), L"_Z_e_d");  // not sorted
  EXPECT_EQ(form.list.TextW(2), L"_m_a_x");
  EXPECT_FALSE(form.list.Selection().has_value());
  ::SendMessageW(form.list.Handle(), CB_SETCURSEL, 1, 0);
  EXPECT_EQ(form.list.Selection(), 1);
  // Refilling replaces the old items and drops the selection made above, even though an item 1 had
  // been chosen.
  form.list.SetItems({L"_B"});
  EXPECT_FALSE(form.list.Selection().has_value());
  EXPECT_EQ(form.list.Count(), 1);
  // With one item only index 0 is valid; 1 is just past the end and -1 is below the start.
  EXPECT_THROW(static_cast<void>(form.list.TextW(1)), win::Error);
  EXPECT_THROW(static_cast<void>(form.list.TextW(-1)), win::Error);
  form.list.SetItems({L"_Z_e_d", L"_\u0100_n_n"});
  EXPECT_EQ(form.list.TextW(1), L"_\u0100_n_n");
  EXPECT_EQ(form.list.TextW(0), L"_Z_e_d");
  form.list.SetItems({});
  EXPECT_EQ(form.list.Count(), 0);
  EXPECT_EQ(form.Count(kIdList, CBN_SELCHANGE), 0);  // filling from code fires nothing
}

TEST_F(WindowLayer, LabelGrowsToItsText) {
  TestForm form;
  form.label.SetText(L"12345");
  RECT rect{};
  ::GetWindowRect(form.label.Handle(), &rect);
  // The rectangle is in screen coordinates, so only the width counts: above 20 pixels, from the 3
  // of the layout.
  EXPECT_GT(rect.right - rect.left, 20);
  EXPECT_EQ(form.label.TextW(), L"12345");
  form.label.SetText(L"12345 \u82B1\u5B50");
  RECT wider{};
  ::GetWindowRect(form.label.Handle(), &wider);
  EXPECT_GT(wider.right - wider.left, rect.right - rect.left);
  EXPECT_EQ(form.label.TextW(), L"12345 \u82B1\u5B50");
}

TEST_F(WindowLayer, CaptionsOfTheDescriptionAreKeptWhole) {
  TestForm form;
  EXPECT_EQ(WindowText(form.Handle()), kSpec.caption);
  EXPECT_EQ(WindowText(::GetDlgItem(form.Handle(), kIdThrower)), L"Throw \u0100");
}

// Everything is posted before Run starts. Posted messages keep their order, so the three
// characters are in the edit before the button's command reads it; the handler then posts the
// WM_CLOSE that ends the loop.
TEST_F(WindowLayer, RunPassesCharactersWholeAndEndsWithTheMainForm) {
  TestForm form;
  std::wstring typed;
  bool boxOwnedByTheForm = false;
  form.onCommand = [&](int id) {
    // Typing makes the edit send commands too, and those must not open the box.
    if (id != kIdDefault) return;
    typed = form.edit.TextW();
    BoxWatcher watcher;
    ui::ShowMessageBox(form.Handle(), L"x", BoxKind::Information, BoxButtons::Ok);
    boxOwnedByTheForm = watcher.seen.size() == 1 && watcher.seen[0].ownerDisabled;
    ::PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
  };
  // As an input method delivers them: one WM_CHAR per UTF-16 character.
  for (const wchar_t c : std::wstring_view(L"\u82B1\u5B50\u0100")) {
    ::PostMessageW(form.edit.Handle(), WM_CHAR, c, 1);
  }
  const HWND button = ::GetDlgItem(form.Handle(), kIdDefault);
  ::PostMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(kIdDefault, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  EXPECT_EQ(ui::Run(form), 0);
  EXPECT_EQ(typed, L"\u82B1\u5B50\u0100");
  EXPECT_TRUE(boxOwnedByTheForm);
  EXPECT_EQ(form.Handle(), nullptr);  // closed, and that ended the loop
}

// Runs in a process of its own (see CMakeLists.txt): termination cannot be undone.
TEST_F(WindowLayer, AfterTerminationEveryBoxAnswersCancelUnseen) {
  // Created before the termination request, so the boxes have a live, enabled owner whose state
  // can be checked afterwards.
  TestForm form;
  ui::Application::Instance().Terminate();
  BoxWatcher watcher;
  const HWND owner = form.Handle();
  EXPECT_EQ(ui::ShowMessageBox(owner, L"q", BoxKind::Confirmation, BoxButtons::YesNo),
            BoxAnswer::Cancel);
  EXPECT_EQ(ui::ShowMessageBox(owner, L"e", BoxKind::Error, BoxButtons::Ok), BoxAnswer::Cancel);
  EXPECT_EQ(ui::ShowMessageBox(nullptr, L"i", BoxKind::Information, BoxButtons::Ok),
            BoxAnswer::Cancel);
  ui::ShowErrorBox(owner, L"unhandled");
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  MSG msg{};
  // The refused boxes must not swallow the quit message, or an event loop would never end;
  // PM_NOREMOVE looks without taking it.
  EXPECT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

}  // namespace
