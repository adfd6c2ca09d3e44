#include "app/QuillaneMU.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "app/FormIds.h"
#include "app/FormLayout.h"
#include "names/NameCodec.h"
#include "store/Installation.h"
#include "store/ProfileFolders.h"
#include "store/ProfileRename.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"
#include "win/Strings.h"
#include "win/Win32Error.h"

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

void TForm1::OnCommand(int id, int code) { ui::Route(*this, kForm1Events, id, code); }

void TForm1::FormCreate() {
  Registry = std::make_unique<store::Registry>();
  bool installed = false;
  if (Registry->OpenKey(store::GameKey)) {
    // A value of another type raises here, and FormCreate ends with the error box.
    const std::string gameDir = Registry->ReadString(store::GameDirValue);
    if (!gameDir.empty()) {
      ProfileDir = store::FormProfileDir(gameDir, win::IsAnsiLeadByte);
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
  store::ProfileFolderCheck folders(ProfileDir);  // lists the folder meanwhile
  profileKeys_ = Registry->GetKeyNames();
  std::vector<std::string> profiles;
  profiles.reserve(profileKeys_.size());
  for (const std::wstring& key : profileKeys_) profiles.push_back(win::Narrow(key));
  ProfList.SetItems(profiles);
  ProfNm.SetText("");  // its change handler disables Chg

  const std::vector<bool> exists = folders.Exist(profileKeys_);
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (!exists[i]) {
      ShowError("Zu dem Registry-Eintrag des Profils " + profiles[i] +
                " existiert kein Ordner im Black && White-Profil Ordner !");
      ui::Application::Instance().Terminate();
    }
  }
  Label2.SetText(std::to_string(ProfList.Count()));
}

std::string TForm1::SelectedPlainName() const {
  const std::optional<int> selected = ProfList.Selection();
  return selected ? names::DecodeName(ProfList.Text(*selected)) : std::string();
}

void TForm1::ProfListClick() { ProfNm.SetText(SelectedPlainName()); }

void TForm1::ProfNmChange() {
  const std::string text = ProfNm.Text();
  Chg.SetEnabled(!text.empty() && text != SelectedPlainName());
}

void TForm1::ChgClick() {
  // Enter or a command sent from outside may arrive while the button is disabled.
  if (!Chg.Enabled()) return;
  if (ui::ShowMessageBox("Do you really want to rename this Profile ?!", ui::BoxKind::Confirmation,
                         ui::BoxButtons::YesNo) != ui::BoxAnswer::Yes) {
    return;
  }
  const std::string newStored = names::EncodeName(ProfNm.Text());
  const std::optional<int> selected = ProfList.Selection();
  const std::wstring oldKey =
      selected ? profileKeys_.at(static_cast<std::size_t>(*selected)) : std::wstring();

  const store::RenameOutcome outcome = store::RenameProfile(
      *Registry, {ProfileDir, store::ProfilesKey}, oldKey, newStored);
  const auto showFailure = [&] {
    // The code of the call that failed: the last-error slot is long gone by now.
    ShowError("An error occured :" + win::SystemErrorText(outcome.error) + " !");
  };
  switch (outcome.result) {
    case store::RenameResult::ProfileMissing:
      ShowError("The old Profile(-Directory) doesn't exists anymore !!!");
      return;
    case store::RenameResult::Refused:
      ShowError(win::SystemErrorText(outcome.error));
      return;
    case store::RenameResult::Renamed:
    case store::RenameResult::OldKeyLeftOver:
      // The folder moved onto a complete copy of the key: the profile carries its new name.
      static_cast<void>(ui::ShowMessageBox("Successfuly renamed !", ui::BoxKind::Information,
                                           ui::BoxButtons::Ok));
      if (outcome.result == store::RenameResult::OldKeyLeftOver) showFailure();
      break;
    case store::RenameResult::Failed:
      showFailure();
      break;
  }
  LoadProfiles();
}

}  // namespace app
