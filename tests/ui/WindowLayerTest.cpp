// The window layer on a real window: message boxes, the error box of the
// window procedure and the control views. Needs a display.

#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Form.h"
#include "ui/MessageBoxes.h"
#include "tests/ui/BoxWatcher.h"
#include "win/Win32Error.h"

namespace {

using testing_support::BoxWatcher;
using testing_support::Press;
using ui::BoxAnswer;
using ui::BoxButtons;
using ui::BoxKind;

constexpr int kIdList = 201;
constexpr int kIdEdit = 202;
constexpr int kIdLabel = 203;
constexpr int kIdThrower = 204;
constexpr int kIdDefault = 205;

constexpr ui::FormSpec kSpec = {"QuillaneTestForm", "Test", 300, 200, WS_OVERLAPPEDWINDOW,
                                WS_EX_CONTROLPARENT, kIdDefault, "MS Sans Serif", -11, 0};
constexpr ui::ControlSpec kLayout[] = {
    {"COMBOBOX", kIdList, 0, {8, 8, 200, 21}, CBS_DROPDOWNLIST | WS_TABSTOP, 0, "", 0, 13},
    {"EDIT", kIdEdit, 0, {8, 40, 200, 21}, ES_AUTOHSCROLL | WS_TABSTOP, 0, "", 5},
    {"STATIC", kIdLabel, 0, {8, 70, 3, 13}, SS_LEFTNOWORDWRAP, 0, ""},
    {"BUTTON", kIdThrower, 0, {8, 100, 75, 25}, BS_PUSHBUTTON | WS_TABSTOP, 0, "Throw"},
    {"BUTTON", kIdDefault, 0, {100, 100, 75, 25}, BS_PUSHBUTTON | WS_TABSTOP, 0, "Default"},
};

class TestForm final : public ui::Form {
 public:
  TestForm() {
    Create(kSpec, kLayout);
    list = ui::ComboBox(Item(kIdList));
    edit = ui::Edit(Item(kIdEdit));
    label = ui::Label(Item(kIdLabel));
    ::ShowWindow(Handle(), SW_SHOWNORMAL);
  }
  ~TestForm() override {
    Destroy();
    testing_support::DropQuitRequest();
  }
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
  std::string throwMessage = "Ungültiger Datentyp für 'GameDir'";

 private:
  void OnCommand(int id, int code) override {
    commands.emplace_back(id, code);
    if (id == kIdThrower) throw win::Error(throwMessage);
  }
};

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::Application::Instance().SetTitle("Quillane"); }
};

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
    BoxWatcher watcher({c.press});
    EXPECT_EQ(ui::ShowMessageBox("Do you really want to rename Black && White ?!",
                                 BoxKind::Confirmation, BoxButtons::YesNo),
              c.answer);
    ASSERT_EQ(watcher.seen.size(), 1u);
    const testing_support::SeenBox& box = watcher.seen[0];
    EXPECT_EQ(box.caption, "Bestätigung");
    EXPECT_EQ(box.text, "Do you really want to rename Black & White ?!");
    EXPECT_EQ(box.okButton, "&Ja");
    EXPECT_EQ(box.cancelButton, "&Nein");
    EXPECT_TRUE(box.ownerDisabled);
    EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  }
}

TEST_F(WindowLayer, OkBoxesHaveTheirCaptionAndAnswerOk) {
  struct Case {
    BoxKind kind;
    Press press;
    const char* caption;
  };
  const Case cases[] = {
      {BoxKind::Error, Press::Enter, "Fehler"},
      {BoxKind::Information, Press::Escape, "Information"},  // Escape means OK here
  };
  for (const Case& c : cases) {
    BoxWatcher watcher({c.press});
    EXPECT_EQ(ui::ShowMessageBox("Successfuly renamed !", c.kind, BoxButtons::Ok), BoxAnswer::Ok);
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].caption, c.caption);
    EXPECT_EQ(watcher.seen[0].okButton, "OK");
    EXPECT_EQ(watcher.seen[0].cancelButton, "");
  }
}

TEST_F(WindowLayer, ErrorFromAHandlerIsShownAndTheWindowGoesOn) {
  TestForm form;
  const HWND button = ::GetDlgItem(form.Handle(), kIdThrower);
  {
    BoxWatcher watcher;
    ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(kIdThrower, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].caption, "Quillane");
    // Shown as it is: no accelerator rule for the error's own text.
    EXPECT_EQ(watcher.seen[0].text, "Ungültiger Datentyp für 'GameDir'");
  }
  form.throwMessage = "A && B";  // no full stop after ' above, one here
  BoxWatcher watcher;
  ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(kIdThrower, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].text, "A && B.");
  EXPECT_TRUE(::IsWindow(form.Handle()));
}

TEST_F(WindowLayer, OkAndCancelCommandsReachNoHandler) {
  TestForm form;
  ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(form.Count(IDOK, -1), 0);
  EXPECT_EQ(form.Count(IDCANCEL, -1), 0);
}

TEST_F(WindowLayer, EnterPressesTheDefaultButtonOnlyWhileEnabled) {
  TestForm form;
  const HWND button = ::GetDlgItem(form.Handle(), kIdDefault);
  const auto pressEnterInEdit = [&] {
    ::SetFocus(form.edit.Handle());
    MSG msg{form.edit.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(::IsDialogMessageA(form.Handle(), &msg));
  };
  pressEnterInEdit();
  EXPECT_EQ(form.Count(kIdDefault, BN_CLICKED), 1);
  ::EnableWindow(button, FALSE);
  pressEnterInEdit();
  EXPECT_EQ(form.Count(kIdDefault, BN_CLICKED), 1);
  EXPECT_EQ(form.Count(IDOK, -1), 0);
}

TEST_F(WindowLayer, FocusComesBackAfterAMessageBox) {
  TestForm form;
  ::SetForegroundWindow(form.Handle());
  ::SetFocus(form.edit.Handle());
  ASSERT_EQ(::GetFocus(), form.edit.Handle());
  BoxWatcher watcher;
  ui::ShowMessageBox("x", BoxKind::Information, BoxButtons::Ok);
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(::GetFocus(), form.edit.Handle());
}

TEST_F(WindowLayer, EditSetTextNotifiesOnlyOnRealChange) {
  TestForm form;
  const auto changes = [&] { return form.Count(kIdEdit, EN_CHANGE); };
  form.edit.SetText("Hans");
  EXPECT_EQ(changes(), 1);
  form.edit.SetText("Hans");
  EXPECT_EQ(changes(), 1);
  form.edit.SetText("");
  EXPECT_EQ(changes(), 2);
  form.edit.SetText("");
  EXPECT_EQ(changes(), 2);
  // The limit is for typing only; text set by the program is kept whole.
  form.edit.SetText("longer than five");
  EXPECT_EQ(form.edit.Text(), "longer than five");
}

TEST_F(WindowLayer, ComboBoxKeepsOrderIsSilentAndChecksBounds) {
  TestForm form;
  form.list.SetItems({"_Z_e_d", "_A_n_n", "_m_a_x"});
  EXPECT_EQ(form.list.Count(), 3);
  EXPECT_EQ(form.list.Text(0), "_Z_e_d");  // not sorted
  EXPECT_EQ(form.list.Text(2), "_m_a_x");
  EXPECT_FALSE(form.list.Selection().has_value());
  ::SendMessageA(form.list.Handle(), CB_SETCURSEL, 1, 0);
  EXPECT_EQ(form.list.Selection(), 1);
  form.list.SetItems({"_B"});
  EXPECT_FALSE(form.list.Selection().has_value());
  EXPECT_EQ(form.list.Count(), 1);
  EXPECT_THROW(static_cast<void>(form.list.Text(1)), win::Error);
  EXPECT_THROW(static_cast<void>(form.list.Text(-1)), win::Error);
  form.list.SetItems({});
  EXPECT_EQ(form.list.Count(), 0);
  EXPECT_EQ(form.Count(kIdList, CBN_SELCHANGE), 0);  // filling from code fires nothing
}

TEST_F(WindowLayer, LabelGrowsToItsText) {
  TestForm form;
  form.label.SetText("12345");
  RECT rect{};
  ::GetWindowRect(form.label.Handle(), &rect);
  EXPECT_GT(rect.right - rect.left, 20);
  EXPECT_EQ(form.label.Text(), "12345");
}

// Runs in a process of its own (see CMakeLists.txt): termination cannot be undone.
TEST_F(WindowLayer, AfterTerminationEveryBoxAnswersCancelUnseen) {
  TestForm form;
  ui::Application::Instance().Terminate();
  BoxWatcher watcher;
  EXPECT_EQ(ui::ShowMessageBox("q", BoxKind::Confirmation, BoxButtons::YesNo), BoxAnswer::Cancel);
  EXPECT_EQ(ui::ShowMessageBox("e", BoxKind::Error, BoxButtons::Ok), BoxAnswer::Cancel);
  EXPECT_EQ(ui::ShowMessageBox("i", BoxKind::Information, BoxButtons::Ok), BoxAnswer::Cancel);
  ui::ShowErrorBox("unhandled");
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  MSG msg{};
  EXPECT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

}  // namespace
