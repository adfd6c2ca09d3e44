#pragma once
// The main window: the profile list, the name box and the "Set to" button.

#include <optional>
#include <string>
#include <vector>

#include "store/rename/Renamer.h"
#include "ui/Controls.h"
#include "ui/Form.h"

namespace app {

class TForm1 : public ui::Form {
 public:
  // Creates the hidden window with its controls, then runs FormCreate. A
  // test gives the places of its own registry seam and record folder.
  explicit TForm1(store::RenamerPlaces places = {});
  // The window goes while all of the form is there, so FormDestroy runs.
  ~TForm1() override { Destroy(); }

  ui::GroupBox GroupBox1;
  ui::Label Label1;
  ui::Label Label2;
  ui::ComboBox ProfList;
  ui::Label Label3;
  ui::Edit ProfNm;
  ui::Button Chg;
  std::string ProfileDir;  // ends with a backslash; empty when the game is missing

  void FormCreate();
  void FormDestroy();
  void ProfListClick();
  void ProfNmChange();
  void ChgClick();
  // Fills the list from the profiles key and checks every profile's folder.
  void LoadProfiles();

 private:
  // Settles a rename that an earlier run left cut off, and says how.
  void RecoverCutOffRename();
  // Says what a rename of the profile of `oldKey` came to.
  void ShowRenameReply(const store::RenameReply& reply, std::wstring_view oldKey) const;
  // DecodeName of the selected entry; "" when nothing is selected.
  [[nodiscard]] std::wstring SelectedPlainName() const;
  void OnCommand(int id, int code) override;
  void OnDestroy() override { FormDestroy(); }
  void ShowError(std::wstring_view text) const;
  void ShowInformation(std::wstring_view text) const;

  // The exact key name behind each list entry: the list shows it in the ANSI
  // code page, where two keys may look alike.
  std::vector<std::wstring> profileKeys_;
  store::RenamerPlaces places_;  // until FormCreate hands them to the door
  // The door to the rename, from FormCreate on: it knows the profile directory.
  std::optional<store::Renamer> renamer_;
};

}  // namespace app
