#include "app/QuillaneMU.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/FormIds.h"
#include "app/FormLayout.h"
#include "names/NameCodec.h"
#include "store/GameKeys.h"
#include "store/Installation.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"
#include "ui/Texts.h"
#include "ui/WaitCursor.h"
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

namespace texts = ui::texts;

// A name from outside in a box's text: its "&" must not become an accelerator mark.
std::wstring Literal(std::wstring_view text) {
  std::wstring escaped;
  for (const wchar_t c : text) {
    escaped += c;
    if (c == L'&') escaped += L'&';
  }
  return escaped;
}

// A key name as the list shows it: up to a NUL the game may have put in it.
std::wstring Shown(std::wstring_view key) { return std::wstring(key.substr(0, key.find(L'\0'))); }

// A profile's plain name, from the exact name of its key. The codec works on
// the code page's bytes, as the game does.
std::wstring PlainName(std::wstring_view key) {
  return win::Widen(names::DecodeName(win::Narrow(key)));
}

// "An error occured :" with the system's text for the code of the call that
// failed: the last-error slot is long gone by then.
std::wstring ErrorText(std::uint32_t error) {
  return texts::kErrorBefore + win::SystemErrorTextW(error) + texts::kErrorAfter;
}

std::wstring RecoveryText(const store::RecoveryOutcome& outcome) {
  const std::wstring names = Literal(PlainName(outcome.oldKey)) + texts::kCutOffBetween +
                             Literal(PlainName(outcome.newKey));
  switch (outcome.result) {
    case store::RecoveryResult::Completed:
      return texts::kCutOffBefore + names + texts::kCutOffCompletedAfter;
    case store::RecoveryResult::Undone:
      return texts::kCutOffBefore + names + texts::kCutOffUndoneAfter;
    case store::RecoveryResult::Unsettled:
    case store::RecoveryResult::Stuck: {
      if (outcome.oldKey.empty()) return texts::kUnreadableRecord;
      std::wstring text = texts::kUnsettledBefore + names + texts::kUnsettledAfter;
      if (outcome.keysThere.empty()) return text;
      text += texts::kStuckKeysBetween + Literal(store::ProfilesKey) + L": ";
      for (std::size_t i = 0; i < outcome.keysThere.size(); ++i) {
        text += (i == 0 ? L"" : L", ") + Literal(outcome.keysThere[i]);
      }
      return text + texts::kStuckFolderBetween + Literal(outcome.folderThere) + texts::kStuckAfter;
    }
    case store::RecoveryResult::Deferred:
      // A change that failed is said; what could not be read yet is not.
      if (outcome.error == ERROR_SUCCESS) break;
      return ErrorText(outcome.error) + L"\n" + texts::kCutOffUntilNextStart;
    case store::RecoveryResult::None:
    case store::RecoveryResult::ToolKeyIsLink: break;
  }
  return {};
}

void ShowRecovery(HWND owner, const store::RecoveryOutcome& outcome) {
  const std::wstring text = RecoveryText(outcome);
  if (text.empty()) return;
  const bool settled = outcome.result == store::RecoveryResult::Completed ||
                       outcome.result == store::RecoveryResult::Undone;
  static_cast<void>(ui::ShowMessageBox(
      owner, text, settled ? ui::BoxKind::Information : ui::BoxKind::Error, ui::BoxButtons::Ok));
}

}  // namespace

TForm1::TForm1(store::RenamerPlaces places) : places_(std::move(places)) {
  Create(kForm1, kForm1Layout);
  GroupBox1 = ui::GroupBox(Item(kIdGroupBox1));
  Label1 = ui::Label(Item(kIdLabel1));
  Label2 = ui::Label(Item(kIdLabel2));
  ProfList = ui::ComboBox(Item(kIdProfList));
  Label3 = ui::Label(Item(kIdLabel3));
  ProfNm = ui::Edit(Item(kIdProfNm));
  Chg = ui::Button(Item(kIdChg));
  ShowingErrors([this] { FormCreate(); });
}

void TForm1::ShowError(std::wstring_view text) const {
  static_cast<void>(ui::ShowMessageBox(Handle(), text, ui::BoxKind::Error, ui::BoxButtons::Ok));
}

void TForm1::ShowInformation(std::wstring_view text) const {
  static_cast<void>(
      ui::ShowMessageBox(Handle(), text, ui::BoxKind::Information, ui::BoxButtons::Ok));
}

void TForm1::OnCommand(int id, int code) { ui::Route(*this, kForm1Events, id, code); }

void TForm1::FormCreate() {
  const store::Installation installation = store::LookUpInstallation();
  ProfileDir = installation.profileDir;
  renamer_.emplace(ProfileDir, std::move(places_));
  switch (installation.found) {
    case store::InstallationFound::GameDirNotText:
      // Raised, so that FormCreate ends here with the error box.
      throw win::Error(texts::kWrongTypeBefore + std::wstring(store::GameDirValue) +
                       texts::kWrongTypeAfter);
    case store::InstallationFound::GameKeyIsLink:
      ShowError(texts::kProfilesKeyIsLink);
      ui::Application::Instance().Terminate();
      return;
    case store::InstallationFound::NotInstalled:
      ShowError(texts::kGameNotInstalled);
      ui::Application::Instance().Terminate();
      break;
    case store::InstallationFound::Found: RecoverCutOffRename(); break;
  }
  LoadProfiles();
}

void TForm1::RecoverCutOffRename() {
  const store::StartSettling start = renamer_->SettleAtStart();
  if (start.busy) return;  // another instance renames: its record is its own
  // A rename that cannot be settled is said once at the start; a rename of
  // its profile says it again.
  if (!store::SaidAndParked(start.settled)) ShowRecovery(Handle(), start.settled);
  if (!start.settled.unopenedCopy.empty()) {
    ShowError(texts::kRecordCopyUnopenedBefore + Literal(start.settled.unopenedCopy) +
              texts::kRecordCopyUnopenedBetween +
              win::SystemErrorTextW(start.settled.unopenedError) +
              texts::kRecordCopyUnopenedAfter);
  }
}

void TForm1::FormDestroy() {}

void TForm1::LoadProfiles() {
  if (!renamer_) return;  // FormCreate did not get as far as the door
  store::ProfileList list;
  {
    const ui::WaitCursor working;
    list = renamer_->ListProfiles();
  }
  switch (list.result) {
    case store::ListResult::Listed: break;
    case store::ListResult::ProfilesKeyIsLink:
      ShowError(texts::kProfilesKeyIsLink);
      ui::Application::Instance().Terminate();
      return;
    case store::ListResult::NoProfilesKey: ShowError(texts::kNoProfilesKey); return;
    case store::ListResult::Failed: throw win::Win32Error(list.error);
  }
  profileKeys_ = std::move(list.keys);
  // The exact names: the W calls show every script, whatever the code page.
  ProfList.SetItems(profileKeys_);
  ProfNm.SetText(std::wstring_view());  // its change handler disables Chg
  for (std::size_t i = 0; i < profileKeys_.size(); ++i) {
    if (!list.withoutFolder[i]) continue;
    ShowError(texts::kNoFolderBefore + Literal(profileKeys_[i]) + texts::kNoFolderAfter);
    ui::Application::Instance().Terminate();
  }
  Label2.SetText(std::to_wstring(ProfList.Count()));
}

std::wstring TForm1::SelectedPlainName() const {
  const std::optional<int> selected = ProfList.Selection();
  return selected ? PlainName(profileKeys_.at(static_cast<std::size_t>(*selected)))
                  : std::wstring();
}

void TForm1::ProfListClick() { ProfNm.SetText(SelectedPlainName()); }

void TForm1::ProfNmChange() {
  const std::wstring text = ProfNm.TextW();
  Chg.SetEnabled(!text.empty() && text != SelectedPlainName());
}

void TForm1::ChgClick() {
  // Enter or a command sent from outside may arrive while the button is disabled.
  if (!Chg.Enabled() || !renamer_) return;
  if (ui::ShowMessageBox(Handle(), texts::kConfirmRename, ui::BoxKind::Confirmation,
                         ui::BoxButtons::YesNo) != ui::BoxAnswer::Yes) {
    return;
  }
  const std::optional<int> selected = ProfList.Selection();
  std::optional<std::wstring> oldKey;
  if (selected) oldKey = profileKeys_.at(static_cast<std::size_t>(*selected));
  store::RenameReply reply;
  {
    const ui::WaitCursor working;  // the arrow is back before any box opens
    reply = renamer_->Rename(oldKey, ProfNm.TextW());
  }
  ShowRenameReply(reply, oldKey.value_or(std::wstring()));
  switch (reply.answer) {
    case store::RenameAnswer::SettledFirst: LoadProfiles(); break;
    case store::RenameAnswer::Ran:
      switch (reply.outcome.result) {
        case store::RenameResult::ProfileMissing:
        case store::RenameResult::Refused:
        case store::RenameResult::RecordFileFailed: break;  // nothing changed
        case store::RenameResult::Renamed:
        case store::RenameResult::OldKeyLeftOver:
        case store::RenameResult::Failed:
        case store::RenameResult::CutOff: LoadProfiles(); break;
      }
      break;
    default: break;  // refused before anything changed
  }
}

void TForm1::ShowRenameReply(const store::RenameReply& reply, std::wstring_view oldKey) const {
  switch (reply.answer) {
    case store::RenameAnswer::Busy: ShowError(texts::kRenameBusy); return;
    case store::RenameAnswer::ToolKeyIsLink:
      ShowError(texts::kToolKeyLinkBefore + std::wstring(store::RecordKey::kToolKeyPath) +
                texts::kToolKeyLinkAfter);
      return;
    case store::RenameAnswer::SettledFirst:
      // A record that could not be read or settled now stays for the next start.
      if (reply.settled.result == store::RecoveryResult::Deferred) {
        ShowError(reply.settled.error == ERROR_SUCCESS
                      ? std::wstring(texts::kCutOffUntilNextStart)
                      : RecoveryText(reply.settled));
        return;
      }
      ShowRecovery(Handle(), reply.settled);
      return;
    case store::RenameAnswer::NameNotInCodePage: ShowError(texts::kNameNotInCodePage); return;
    case store::RenameAnswer::NameNotStorable: ShowError(texts::kNameNotStorable); return;
    case store::RenameAnswer::OldNameUnusable:
      // The old name is at fault, not the new one: say which profile.
      ShowError(texts::kOldNameUnusableBefore + Literal(Shown(oldKey)) +
                texts::kOldNameUnusableAfter);
      return;
    case store::RenameAnswer::Ran: break;
  }
  const store::RenameOutcome& outcome = reply.outcome;
  switch (outcome.result) {
    case store::RenameResult::ProfileMissing: ShowError(texts::kProfileMissing); break;
    case store::RenameResult::Refused: ShowError(win::SystemErrorTextW(outcome.error)); break;
    case store::RenameResult::RecordFileFailed:
      ShowError(reply.recordFolder.empty()
                    ? std::wstring(texts::kRecordFileNoFolder)
                    : texts::kRecordFileBefore + Literal(reply.recordFolder) +
                          texts::kRecordFileBetween + win::SystemErrorTextW(outcome.error) +
                          texts::kRecordFileAfter);
      break;
    case store::RenameResult::Renamed:
    case store::RenameResult::OldKeyLeftOver:
      // The folder moved onto a complete copy of the key: the profile carries its new name.
      ShowInformation(texts::kRenamed);
      if (outcome.result == store::RenameResult::OldKeyLeftOver) ShowError(ErrorText(outcome.error));
      break;
    case store::RenameResult::Failed: ShowError(ErrorText(outcome.error)); break;
    case store::RenameResult::CutOff:
      ShowError(ErrorText(outcome.error) + L"\n" + texts::kCutOffUntilNextStart);
      break;
  }
}

}  // namespace app
