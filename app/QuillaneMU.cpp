#include "app/QuillaneMU.h"

#include <windows.h>

#include <string>
#include <vector>

#include "app/FormIds.h"
#include "app/FormLayout.h"
#include "names/NameCodec.h"
#include "store/Installation.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"

namespace app {
namespace {

constexpr ui::CommandRoute<TForm1> kForm1Events[] = {
    // The list also reports a "change" that changed nothing; repeats are harmless.
    {kIdProfList, CBN_SELCHANGE, &TForm1::ProfListClick},
    {kIdProfNm, EN_CHANGE, &TForm1::ProfNmChange},
    {kIdChg, BN_CLICKED, &TForm1::ChgClick},
};

void ShowError(std::string_view text) {
  static_cast<void>(ui::ShowMessageBox(text, ui::BoxKind::Error, ui::BoxButtons::Ok));
}

// The process's current directory, "" when it cannot be read.
std::string CurrentDirectory() {
  std::string dir(MAX_PATH, '\0');
  DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(dir.size()), dir.data());
  if (length > dir.size()) {  // too small: the size needed, NUL included
    dir.resize(length);
    length = ::GetCurrentDirectoryA(static_cast<DWORD>(dir.size()), dir.data());
  }
  dir.resize(length < dir.size() ? length : 0);
  return dir;
}

}  // namespace

TForm1::TForm1() {
  Create(kForm1, kForm1Layout);
  GroupBox1 = ui::GroupBox(Item(kIdGroupBox1));
  Label1 = ui::Label(Item(kIdLabel1));
  Label2 = ui::Label(Item(kIdLabel2));
  ProfList = ui::ComboBox(Item(kIdProfList));
  Label3 = ui::Label(Item(kIdLabel3));
  ProfNm = ui::Edit(Item(kIdProfNm));
  Chg = ui::Button(Item(kIdChg));
  Guarded([this] { FormCreate(); });
}

// FormDestroy must run while the fields still exist.
TForm1::~TForm1() { Destroy(); }

void TForm1::OnCommand(int id, int code) { ui::Route(*this, kForm1Events, id, code); }

void TForm1::FormCreate() {
  Registry = std::make_unique<store::Registry>();
  bool installed = false;
  if (Registry->OpenKey(store::GameKey)) {
    // A value of another type raises here, and FormCreate ends with the error box.
    const std::string gameDir = Registry->ReadString(store::GameDirValue);
    if (!gameDir.empty()) {
      ProfileDir = store::FormProfileDir(gameDir);
      installed = true;
    }
  }
  if (!installed) {
    ShowError("Black && White ist nicht oder fehlerhaft installiert !");
    ui::Application::Instance().Terminate();
  }
  LoadProfiles();
}

void TForm1::FormDestroy() { Registry.reset(); }

void TForm1::LoadProfiles() {
  if (!Registry->OpenKey(store::ProfilesKey)) {
    ShowError("Black && White is not or incorrectly installed !");
    return;
  }
  ProfList.SetItems(Registry->GetKeyNames());
  ProfNm.SetText("");  // its change handler disables Chg

  // Each folder is entered to see that it exists, and left again at once:
  // Windows refuses to rename a process's current directory.
  const std::string startDir = CurrentDirectory();
  const int count = ProfList.Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = ProfList.Text(i);
    const std::string folder = ProfileDir + name;
    if (::SetCurrentDirectoryA(folder.c_str())) {
      if (!startDir.empty()) ::SetCurrentDirectoryA(startDir.c_str());
    } else {
      ShowError("Zu dem Registry-Eintrag des Profils " + name +
                " existiert kein Ordner im Black && White-Profil Ordner !");
      ui::Application::Instance().Terminate();
    }
  }
  Label2.SetText(std::to_string(ProfList.Count()));
}

void TForm1::ProfListClick() {
  const std::optional<int> selected = ProfList.Selection();
  ProfNm.SetText(selected ? names::DecodeName(ProfList.Text(*selected)) : std::string());
}

void TForm1::ProfNmChange() {
  const std::string text = ProfNm.Text();
  const std::optional<int> selected = ProfList.Selection();
  const std::string current = selected ? names::DecodeName(ProfList.Text(*selected)) : std::string();
  Chg.SetEnabled(!text.empty() && text != current);
}

void TForm1::ChgClick() {
  // Enter or a command sent from outside may arrive while the button is disabled.
  if (!Chg.Enabled()) return;
  // The rename is still to come.
}

}  // namespace app
