// The main window against a real registry and real folders (the Wine prefix
// of each run is thrown away; each test wipes the game's keys first).

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/FormIds.h"
#include "app/QuillaneMU.h"
#include "store/Installation.h"
#include "store/rename/Renamer.h"
#include "ui/Application.h"
#include "ui/Text.h"
#include "ui/Texts.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "tests/store/RegistryTree.h"
#include "tests/ui/BoxWatcher.h"

namespace {

using testing_support::BoxWatcher;

const std::wstring kGameKey = store::GameKey;
const std::wstring kProfilesKey = kGameKey + L"\\LHMultiplayer\\Profiles";

void CreateKey(const std::wstring& key) {
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(handle);
}

void SetValue(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
              DWORD size) {
  HKEY handle = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &handle),
            ERROR_SUCCESS);
  EXPECT_EQ(::RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  ::RegCloseKey(handle);
}

class Form1 : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::Instance().SetTitle(L"Quillane");
    ::SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lionhead Studios Ltd");
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    gameDir_ = std::string(temp) + "quillane-form1-" + std::to_string(::GetCurrentProcessId()) +
               "-" + std::to_string(++counter);
    ASSERT_TRUE(::CreateDirectoryA(gameDir_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((gameDir_ + "\\Profiles").c_str(), nullptr));
  }

  void TearDown() override {
    form_.reset();
    testing_support::DropQuitRequest();
  }

  void SetGameDir(const std::string& dir) {
    CreateKey(kGameKey);
    const std::wstring wide = win::Widen(dir);
    SetValue(kGameKey, L"GameDir", REG_SZ, wide.c_str(),
             static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
  void Install(bool trailingBackslash = false) {
    SetGameDir(trailingBackslash ? gameDir_ + "\\" : gameDir_);
    CreateKey(kProfilesKey);
  }
  void AddProfile(const std::string& stored, bool withFolder = true) {
    CreateKey(kProfilesKey + L"\\" + win::Widen(stored));
    if (withFolder) {
      ASSERT_TRUE(::CreateDirectoryA(ProfileFolder(stored).c_str(), nullptr)) << stored;
    }
  }
  [[nodiscard]] std::string ProfileFolder(const std::string& stored) const {
    return gameDir_ + "\\Profiles\\" + stored;
  }

  app::TForm1& Start(store::RenamerPlaces places = {}) {
    form_ = std::make_unique<app::TForm1>(std::move(places));
    return *form_;
  }

  // `linked` links to the real key `target`, which holds the profile `below`
  // it: one box, no list, and the tool ends.
  void StartWithLinkAt(const std::wstring& linked, const std::wstring& target,
                       const std::wstring& below) {
    CreateKey(target + below);
    win::UniqueHKey targetKey;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, target.c_str(), 0, KEY_READ, targetKey.put()),
              ERROR_SUCCESS);
    regtest::CreateLink(linked, regtest::KernelKeyName(targetKey.get()));
    BoxWatcher watcher;
    app::TForm1& form = Start();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].wide.caption, L"Fehler");
    EXPECT_EQ(watcher.seen[0].wide.text, ui::StripAccelerators(ui::texts::kProfilesKeyIsLink));
    EXPECT_TRUE(ui::Application::Instance().Terminated());
    EXPECT_EQ(form.ProfList.Count(), 0);
    EXPECT_EQ(form.Label2.TextW(), L"");
  }

  // What the user's pick in the list does: the list reports a selection change.
  void Select(std::optional<int> index) {
    const HWND list = form_->ProfList.Handle();
    ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index.value_or(-1)), 0);
    ::SendMessageA(form_->Handle(), WM_COMMAND, MAKEWPARAM(app::kIdProfList, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
  }
  // Typing or pasting: the edit box reports the change itself.
  void Type(const char* text) { ::SetWindowTextA(form_->ProfNm.Handle(), text); }

  [[nodiscard]] std::vector<std::wstring> Entries() const {
    std::vector<std::wstring> entries;
    for (int i = 0; i < form_->ProfList.Count(); ++i) entries.push_back(form_->ProfList.TextW(i));
    return entries;
  }

  std::string gameDir_;
  std::unique_ptr<app::TForm1> form_;
};

TEST_F(Form1, StartUpListsProfilesChecksFoldersAndLeavesTheCurrentDirectory) {
  for (const bool trailingBackslash : {false, true}) {
    if (trailingBackslash) SetUp();  // the second round starts afresh
    Install(trailingBackslash);
    // The folders hold no helpstats.dat: the start-up only enters them.
    AddProfile("_H_a_n_s");
    AddProfile("_J_o_h_n0020_D_o_e");
    AddProfile("_Z_e_d");
    const std::wstring before = win::CurrentDirectoryW();
    BoxWatcher watcher;
    app::TForm1& form = Start();
    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_FALSE(ui::Application::Instance().Terminated());
    EXPECT_EQ(form.ProfileDir, gameDir_ + "\\Profiles\\");
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"_H_a_n_s", L"_J_o_h_n0020_D_o_e", L"_Z_e_d"}));
    EXPECT_EQ(form.Label2.TextW(), L"3");
    EXPECT_FALSE(form.ProfList.Selection().has_value());
    EXPECT_EQ(form.ProfNm.TextW(), L"");
    EXPECT_FALSE(form.Chg.Enabled());
    // No folder is left as the current directory, so the last one can be renamed.
    EXPECT_EQ(win::CurrentDirectoryW(), before);
    EXPECT_TRUE(::MoveFileA(ProfileFolder("_Z_e_d").c_str(), ProfileFolder("_Z_e_d2").c_str()))
        << ::GetLastError();
    TearDown();
  }
}

TEST_F(Form1, RelativeGameDirFindsEveryFolderFromTheStartDirectory) {
  const std::wstring before = win::CurrentDirectoryW();
  for (const bool dotted : {false, true}) {
    if (dotted) SetUp();  // the second round starts afresh
    // The game directory's parent is the start directory; GameDir is its name.
    const std::string parent = gameDir_.substr(0, gameDir_.rfind('\\'));
    const std::string name = gameDir_.substr(parent.size() + 1);
    ASSERT_TRUE(::SetCurrentDirectoryA(parent.c_str()));
    SetGameDir(dotted ? ".\\" + name + "\\" : name);
    CreateKey(kProfilesKey);
    for (const char* stored : {"_A_n_n", "_B_e_n", "_C_a_t"}) AddProfile(stored);
    BoxWatcher watcher;
    app::TForm1& form = Start();
    EXPECT_TRUE(watcher.seen.empty()) << name << ": " << watcher.seen.front().text;
    EXPECT_FALSE(ui::Application::Instance().Terminated());
    EXPECT_EQ(form.Label2.TextW(), L"3");
    EXPECT_EQ(win::CurrentDirectoryW(), win::Widen(parent));
    TearDown();
  }
  ::SetCurrentDirectoryW(before.c_str());
}

TEST_F(Form1, EmptyProfilesKeyGivesCountZero) {
  Install();
  BoxWatcher watcher;
  app::TForm1& form = Start();
  EXPECT_TRUE(watcher.seen.empty());
  EXPECT_EQ(form.ProfList.Count(), 0);
  EXPECT_EQ(form.Label2.TextW(), L"0");
}

TEST_F(Form1, ButtonFollowsTheNameBox) {
  Install();
  AddProfile("_H_a_n_s");
  app::TForm1& form = Start();
  Select(0);
  EXPECT_EQ(form.ProfNm.TextW(), L"Hans");
  EXPECT_FALSE(form.Chg.Enabled());
  struct Case {
    const char* typed;
    bool enabled;
  };
  const Case cases[] = {
      {"Hanz", true},
      {"Hans", false},  // the decoded name typed back
      {"hans", true},   // case counts
      {"Hans Peter", true},
      {"", false},
  };
  for (const Case& c : cases) {
    Type(c.typed);
    EXPECT_EQ(form.Chg.Enabled(), c.enabled) << c.typed;
  }
  Type("Hanz");
  Select(std::nullopt);  // the list lost its selection: the name box empties
  EXPECT_EQ(form.ProfNm.TextW(), L"");
  EXPECT_FALSE(form.Chg.Enabled());
}

TEST_F(Form1, NothingSelectedOrTheNameAlreadyThere) {
  Install();
  AddProfile("_H_a_n_s");
  app::TForm1& form = Start();
  Type("Hans");
  EXPECT_TRUE(form.Chg.Enabled());  // nothing selected: any text is new
  // Picking the profile whose name the box holds changes no text, so no
  // change is reported and the button keeps its state.
  Select(0);
  EXPECT_EQ(form.ProfNm.TextW(), L"Hans");
  EXPECT_TRUE(form.Chg.Enabled());
}

TEST_F(Form1, LongDecodedNameIsShownWhole) {
  Install();
  std::string stored;
  for (int i = 0; i < 35; ++i) stored += "_a";
  AddProfile(stored);
  app::TForm1& form = Start();
  Select(0);
  EXPECT_EQ(form.ProfNm.TextW(), std::wstring(35, L'a'));
}

TEST_F(Form1, ReloadClearsSelectionAndNameAndCountsAgain) {
  Install();
  AddProfile("_H_a_n_s");
  app::TForm1& form = Start();
  Select(0);
  Type("Otto");
  ASSERT_TRUE(form.Chg.Enabled());
  AddProfile("_O_t_t_o");
  form.LoadProfiles();
  EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"_H_a_n_s", L"_O_t_t_o"}));
  EXPECT_FALSE(form.ProfList.Selection().has_value());
  EXPECT_EQ(form.ProfNm.TextW(), L"");
  EXPECT_FALSE(form.Chg.Enabled());
  EXPECT_EQ(form.Label2.TextW(), L"2");
}

TEST_F(Form1, MissingProfilesKeyIsReportedAndChangesNothing) {
  SetGameDir(gameDir_);
  {
    BoxWatcher watcher;
    app::TForm1& form = Start();
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0].caption, "Fehler");
    EXPECT_EQ(watcher.seen[0].text, "Black & White is not or incorrectly installed !");
    EXPECT_EQ(form.ProfList.Count(), 0);
    EXPECT_EQ(form.Label2.TextW(), L"");  // no caption at start
  }
  // Later, with the list showing profiles: the key goes away, the reload keeps them.
  CreateKey(kProfilesKey);
  AddProfile("_H_a_n_s");
  app::TForm1& form = *form_;
  form.LoadProfiles();
  Select(0);
  ::SHDeleteKeyW(HKEY_CURRENT_USER, kProfilesKey.c_str());
  BoxWatcher watcher;
  form.LoadProfiles();
  EXPECT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"_H_a_n_s"});
  EXPECT_EQ(form.ProfList.Selection(), 0);
  EXPECT_EQ(form.ProfNm.TextW(), L"Hans");
  EXPECT_EQ(form.Label2.TextW(), L"1");
  EXPECT_FALSE(ui::Application::Instance().Terminated());
}

TEST_F(Form1, GameDirOfAnotherTypeEndsFormCreateInTheErrorBox) {
  CreateKey(kGameKey);
  const DWORD number = 7;
  SetValue(kGameKey, L"GameDir", REG_DWORD, &number, sizeof number);
  CreateKey(kProfilesKey);
  AddProfile("_H_a_n_s");
  BoxWatcher watcher;
  app::TForm1& form = Start();
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].caption, "Quillane");
  EXPECT_EQ(watcher.seen[0].wide.text, L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'");
  EXPECT_EQ(form.ProfList.Count(), 0);  // LoadProfiles never ran
  EXPECT_EQ(form.Label2.TextW(), L"");
  EXPECT_FALSE(ui::Application::Instance().Terminated());
}

// The tool's own key made a registry link, or given one: nothing of it is a
// record of the tool's. A start shows nothing for it; a rename is refused
// before anything changes, with a box that names the key; a second start
// shows nothing again. Registry and folders stay as they were, byte for byte.
TEST_F(Form1, AToolKeyThatIsOrHoldsALinkIsRefusedByARenameAndChangesNothing) {
  constexpr wchar_t kTool[] = L"Software\\Quillane";
  constexpr wchar_t kRecord[] = L"Software\\Quillane\\Rename";
  const std::wstring game = L"Software\\Lionhead Studios Ltd\\Black & White";
  const std::wstring profiles = game + L"\\LHMultiplayer\\Profiles";
  win::UniqueHKey software;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, software.put()),
            ERROR_SUCCESS);
  const std::wstring kernel = regtest::KernelKeyName(software.get());  // ...\Software
  const struct {
    const char* why;
    std::wstring link;
    std::wstring target;  // kernel path; "" for none
    bool staleRecord;     // a record of the tool's in the Rename key besides
  } cases[] = {
      {"the tool's key to the game's key", kTool, kernel + L"\\Lionhead Studios Ltd\\Black & White", false},
      {"the tool's key to the profiles key", kTool, kernel + profiles.substr(8), false},
      {"the tool's key to Software", kTool, kernel, false},
      {"the tool's key to nothing", kTool, L"", false},
      {"the record key to the game's key", kRecord, kernel + game.substr(8), false},
      {"a link inside a stale record", std::wstring(kRecord) + L"\\Saves",
       kernel + game.substr(8), true},
  };
  const auto snapshot = [&] {
    std::optional<regtest::Tree> registry = regtest::Dump(L"Software");
    if (registry) registry->keys.erase(L"Wine");  // filled in by Wine as a window shows
    std::map<std::wstring, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(gameDir_)) {
      files[entry.path().wstring()] = entry.is_directory() ? 0 : entry.file_size() + 1;
    }
    return std::make_pair(registry, files);
  };
  const std::string refusal =
      "Quillane keeps the record of a rename in the registry key "
      "HKEY_CURRENT_USER\\Software\\Quillane, and that key is or holds a registry link. Nothing "
      "was changed. Remove the key (it holds nothing of your profiles), then try again.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();
    Install();
    AddProfile("_H_a_n_s");
    std::ofstream(ProfileFolder("_H_a_n_s") + "\\helpstats.dat") << "stats";
    AddProfile("_A_n_n_a");
    std::ofstream(ProfileFolder("_A_n_n_a") + "\\helpstats.dat") << "stats";
    if (c.staleRecord) {
      // A rename of Hans to Hans Peter, cut off before its copy began.
      for (const auto& [name, text] :
           std::map<std::wstring, std::wstring>{{L"ProfileDir", win::Widen(gameDir_) + L"\\Profiles\\"},
                                                {L"Old", L"_H_a_n_s"},
                                                {L"New", L"_H_a_n_s0020_P_e_t_e_r"},
                                                {L"Temporary", L""}}) {
        regtest::Put(kRecord, name, REG_SZ, regtest::Str(text));
      }
      regtest::Put(kRecord, L"Step", REG_DWORD, {1, 0, 0, 0});
    }
    regtest::CreateLink(c.link, c.target);
    const auto before = snapshot();

    {
      BoxWatcher watcher;
      Start();
      EXPECT_TRUE(watcher.seen.empty()) << watcher.seen[0].text;
    }
    EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"_A_n_n_a", L"_H_a_n_s"}));
    Select(1);
    Type("Hans Peter");
    {
      BoxWatcher watcher;
      form_->ChgClick();
      ASSERT_EQ(watcher.seen.size(), 2u);
      EXPECT_EQ(watcher.seen[1].caption, "Fehler");
      EXPECT_EQ(watcher.seen[1].text, refusal);
    }
    EXPECT_EQ(snapshot(), before);
    form_.reset();
    {
      BoxWatcher watcher;
      Start();
      EXPECT_TRUE(watcher.seen.empty());
    }
    EXPECT_EQ(snapshot(), before);
    form_.reset();
    regtest::DeleteLink(c.link);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kTool);
  }
}

// The tool shows that it works: the wait cursor while the rename's calls
// run, the arrow again before any box, and after.
TEST_F(Form1, TheWaitCursorShowsWhileARenameWorksAndNeverOverABox) {
  Install();
  AddProfile("_H_a_n_s");
  std::ofstream(ProfileFolder("_H_a_n_s") + "\\helpstats.dat") << "stats";
  struct Seen {
    int calls = 0;
    int waiting = 0;
    static LONG Note(win::RegistryCall, void* context) {
      auto& self = *static_cast<Seen*>(context);
      ++self.calls;
      self.waiting += ::GetCursor() == ::LoadCursorA(nullptr, IDC_WAIT);
      return ERROR_SUCCESS;
    }
  } seen;
  store::RenamerPlaces places;
  places.root = win::RegKey::Root(HKEY_CURRENT_USER, {&Seen::Note, &seen});
  {
    BoxWatcher watcher;
    Start(std::move(places));
    ASSERT_TRUE(watcher.seen.empty());
  }
  static_cast<void>(::SetCursor(::LoadCursorA(nullptr, IDC_ARROW)));  // the pointer as it was
  seen = Seen{};
  Select(0);
  Type("Hans Peter");
  BoxWatcher watcher;  // Yes, then OK
  form_->ChgClick();
  ASSERT_EQ(watcher.seen.size(), 2u);
  EXPECT_EQ(watcher.seen[1].text, "Successfuly renamed !");
  EXPECT_GT(seen.calls, 20);
  EXPECT_EQ(seen.waiting, seen.calls) << "calls made under another cursor";
  for (const auto& box : watcher.seen) {
    EXPECT_NE(box.cursor, ::LoadCursorA(nullptr, IDC_WAIT)) << box.text;
  }
  EXPECT_EQ(::GetCursor(), ::LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"_H_a_n_s0020_P_e_t_e_r"}));
}

// Each of these requests termination, so each runs in a process of its own
// (see CMakeLists.txt). The first message waits for the user; the ones after
// the request close by themselves without showing.
using Form1Ending = Form1;

TEST_F(Form1Ending, MissingGameKey) {
  BoxWatcher watcher;
  app::TForm1& form = Start();
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].caption, "Fehler");
  EXPECT_EQ(watcher.seen[0].text, "Black & White ist nicht oder fehlerhaft installiert !");
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_EQ(form.ProfileDir, "");
}

TEST_F(Form1Ending, EmptyGameDirCountsAsNotInstalled) {
  SetGameDir("");
  CreateKey(kProfilesKey);
  BoxWatcher watcher;
  app::TForm1& form = Start();
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].text, "Black & White ist nicht oder fehlerhaft installiert !");
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_EQ(form.Label2.TextW(), L"0");  // the list is still loaded
}

TEST_F(Form1Ending, ProfilesWithoutFolders) {
  Install();
  AddProfile("_A_n_n");
  AddProfile("_B_e_n", false);
  AddProfile("_C_a_t", false);
  BoxWatcher watcher;
  app::TForm1& form = Start();
  ASSERT_EQ(watcher.seen.size(), 1u);
  EXPECT_EQ(watcher.seen[0].caption, "Fehler");
  EXPECT_EQ(watcher.seen[0].text,
            "Zu dem Registry-Eintrag des Profils _B_e_n existiert kein Ordner im Black & "
            "White-Profil Ordner !");
  EXPECT_TRUE(ui::Application::Instance().Terminated());
  EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"_A_n_n", L"_B_e_n", L"_C_a_t"}));
  EXPECT_EQ(form.Label2.TextW(), L"3");
}

TEST_F(Form1Ending, LinkedProfilesKey) {
  SetGameDir(gameDir_);
  CreateKey(kGameKey + L"\\LHMultiplayer");
  ASSERT_TRUE(::CreateDirectoryA(ProfileFolder("_H_a_n_s").c_str(), nullptr));
  StartWithLinkAt(kProfilesKey, kGameKey + L"\\Elsewhere", L"\\_H_a_n_s");
}

TEST_F(Form1Ending, LinkedKeyOnTheProfilesPath) {
  SetGameDir(gameDir_);
  ASSERT_TRUE(::CreateDirectoryA(ProfileFolder("_H_a_n_s").c_str(), nullptr));
  StartWithLinkAt(kGameKey + L"\\LHMultiplayer", kGameKey + L"\\Elsewhere",
                  L"\\Profiles\\_H_a_n_s");
}

}  // namespace
