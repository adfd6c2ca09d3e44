// The window layer on a real window: message boxes, the error box of the
// window procedure and the control views. Needs a display.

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

constexpr ui::FormSpec kSpec = {
    .className = "QuillaneTestForm", .caption = "Test", .width = 300, .height = 200,
    .style = WS_OVERLAPPEDWINDOW, .exStyle = WS_EX_CONTROLPARENT, .defaultButtonId = kIdDefault,
    .fontFace = "MS Sans Serif", .fontHeight = -11};
using ui::ControlKind;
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
     .style = BS_PUSHBUTTON | WS_TABSTOP, .text = "Throw"},
    {.kind = ControlKind::Button, .id = kIdDefault,
     .place = {.left = 100, .top = 100, .width = 75, .height = 25},
     .style = BS_PUSHBUTTON | WS_TABSTOP, .text = "Default"},
};

// Made as ui::Sealed<TestForm>.
class TestForm : public ui::Form {
 public:
  TestForm() {
    Create(kSpec, kLayout);
    list = ui::ComboBox(Item(kIdList));
    edit = ui::Edit(Item(kIdEdit));
    label = ui::Label(Item(kIdLabel));
    ::ShowWindow(Handle(), SW_SHOWNORMAL);
  }
  // The window is gone by now (Sealed destroyed it).
  ~TestForm() override { testing_support::DropQuitRequest(); }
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
  std::function<void()> onDestroy;

 private:
  void OnCommand(int id, int code) override {
    commands.emplace_back(id, code);
    if (id == kIdThrower) throw win::Error(throwMessage);
  }
  void OnDestroy() override {
    if (onDestroy) onDestroy();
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
  ui::Sealed<TestForm> form;  // the owner: disabled while the box is up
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
  ui::Sealed<TestForm> form;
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
  ui::Sealed<TestForm> form;
  ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ::SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(form.Count(IDOK, -1), 0);
  EXPECT_EQ(form.Count(IDCANCEL, -1), 0);
}

TEST_F(WindowLayer, EnterPressesTheDefaultButtonOnlyWhileEnabled) {
  ui::Sealed<TestForm> form;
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
  ui::Sealed<TestForm> form;
  ::SetForegroundWindow(form.Handle());
  ::SetFocus(form.edit.Handle());
  ASSERT_EQ(::GetFocus(), form.edit.Handle());
  BoxWatcher watcher;
  ui::ShowMessageBox("x", BoxKind::Information, BoxButtons::Ok);
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(::GetFocus(), form.edit.Handle());
}

TEST_F(WindowLayer, DestroyingAFormRunsOnDestroyWhileTheWholeFormExists) {
  std::string message;
  bool listThere = false;
  {
    ui::Sealed<TestForm> form;
    form.onDestroy = [&] {
      message = form.throwMessage;  // a field of the form class
      listThere = ::IsWindow(form.list.Handle()) != FALSE;
    };
  }
  EXPECT_EQ(message, "Ungültiger Datentyp für 'GameDir'");
  EXPECT_TRUE(listThere);  // children go after WM_DESTROY
}

TEST_F(WindowLayer, EditSetTextNotifiesOnlyOnRealChange) {
  ui::Sealed<TestForm> form;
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
  ui::Sealed<TestForm> form;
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
  ui::Sealed<TestForm> form;
  form.label.SetText("12345");
  RECT rect{};
  ::GetWindowRect(form.label.Handle(), &rect);
  EXPECT_GT(rect.right - rect.left, 20);
  EXPECT_EQ(form.label.Text(), "12345");
}

// Runs in a process of its own (see CMakeLists.txt): termination cannot be undone.
TEST_F(WindowLayer, AfterTerminationEveryBoxAnswersCancelUnseen) {
  ui::Sealed<TestForm> form;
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
