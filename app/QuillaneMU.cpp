#include "app/QuillaneMU.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/FormIds.h"
#include "app/FormLayout.h"
#include "names/NameCodec.h"
#include "store/FolderNames.h"
#include "store/GameKey.h"
#include "store/Installation.h"
#include "store/ProfileFolders.h"
#include "store/ProfileRename.h"
#include "store/RenameLock.h"
#include "ui/Application.h"
#include "ui/MessageBoxes.h"
#include "ui/Texts.h"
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

// Whether the A calls of the rename can name a profile's folder by its key's
// exact name: the code page holds it, and Win32 takes it as that folder.
bool NamesItsFolder(std::wstring_view key) {
  switch (store::ClassifyFolderName(key)) {
    case store::FolderName::Altered:
    case store::FolderName::Device: return false;
    case store::FolderName::Plain:
    case store::FolderName::LeadsElsewhere: break;  // its folder is not there: said later
  }
  return win::NarrowExactly(key).has_value();
}

// A profile's plain name, from the exact name of its key. The codec works on
// the code page's bytes, as the game does.
std::wstring PlainName(std::wstring_view key) {
  return win::Widen(names::DecodeName(win::Narrow(key)));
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
    case store::RecoveryResult::Stuck:
      if (outcome.oldKey.empty()) return texts::kUnreadableRecord;
      return texts::kUnsettledBefore + names + texts::kUnsettledAfter;
    case store::RecoveryResult::None:
    case store::RecoveryResult::Deferred: break;
  }
  return {};
}

void ShowRecovery(HWND owner, const store::RecoveryOutcome& outcome) {
  const auto show = [&](ui::BoxKind kind) {
    static_cast<void>(ui::ShowMessageBox(owner, RecoveryText(outcome), kind, ui::BoxButtons::Ok));
  };
  switch (outcome.result) {
    case store::RecoveryResult::None:
    case store::RecoveryResult::Deferred: break;  // the next start tries again
    case store::RecoveryResult::Completed:
    case store::RecoveryResult::Undone: show(ui::BoxKind::Information); break;
    case store::RecoveryResult::Unsettled:
    case store::RecoveryResult::Stuck: show(ui::BoxKind::Error); break;
  }
}

// Settles whatever record there is; the caller holds the lock.
store::RecoveryOutcome Settle(const std::string& profileDir) {
  store::RegKey profiles;
  if (store::OpenProfilesKey(profiles) != ERROR_SUCCESS) return {};
  return store::RecoverRename({profiles, profileDir});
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
  bool installed = false;
  std::wstring gameDir;
  const LONG own = store::ReadGameDir(HKEY_CURRENT_USER, gameDir);
  if (own == ERROR_INVALID_DATA) {
    // Raised, so that FormCreate ends here with the error box.
    throw win::Error(texts::kWrongTypeBefore + std::wstring(store::GameDirValue) +
                     texts::kWrongTypeAfter);
  }
  if (own == ERROR_NOT_SUPPORTED) {
    ShowError(texts::kProfilesKeyIsLink);
    ui::Application::Instance().Terminate();
    return;
  }
  // The player's own key wins; the installer's machine-wide one fills in,
  // and one that is no text there counts as none.
  if (gameDir.empty() && store::ReadGameDir(HKEY_LOCAL_MACHINE, gameDir) != ERROR_SUCCESS) {
    gameDir.clear();
  }
  if (!gameDir.empty()) {
    // The A calls of the game take it in the code page, as they would have read it.
    ProfileDir = store::FormProfileDir(win::Narrow(gameDir), win::IsAnsiLeadByte);
    installed = true;
  }
  if (!installed) {
    ShowError(texts::kGameNotInstalled);
    ui::Application::Instance().Terminate();
  } else {
    RecoverCutOffRename();
  }
  LoadProfiles();
}

void TForm1::RecoverCutOffRename() {
  // While another instance renames, the record is its own.
  store::RenameLock lock;
  if (lock.Acquire() == store::LockOutcome::Busy) return;
  // The tool's key is or holds a link: nothing there is a record of ours,
  // and a rename says so.
  std::optional<store::RenameRecord> record;
  if (store::RecordKey().Read(record) == ERROR_NOT_SUPPORTED) return;
  const store::RecoveryOutcome outcome = Settle(ProfileDir);
  // Settled: another instance may rename while the player reads the box.
  lock.Release();
  // A rename that cannot be settled is said once at the start; a rename
  // that meets it says it again.
  if (outcome.result == store::RecoveryResult::Stuck && outcome.told) return;
  ShowRecovery(Handle(), outcome);
}

std::vector<std::wstring> TForm1::KeysOfRenameInProgress() const {
  // Another instance's rename in progress, or one cut off that the next
  // rename settles: the keys it makes or removes have no folder for a
  // while, and are no profile's own.
  std::optional<store::RenameRecord> record;
  if (store::RecordKey().Read(record) != ERROR_SUCCESS || !record) return {};
  return {record->oldKey, record->newKey, record->temporaryKey};
}

void TForm1::FormDestroy() {}

void TForm1::LoadProfiles() {
  // The rename's own door to the profiles key.
  store::RegKey profiles;
  const LONG opened = store::OpenProfilesKey(profiles);
  if (opened == ERROR_NOT_SUPPORTED) {
    ShowError(texts::kProfilesKeyIsLink);
    ui::Application::Instance().Terminate();
    return;
  }
  if (opened != ERROR_SUCCESS) {
    ShowError(texts::kNoProfilesKey);
    return;
  }
  // Before anything is listed. While the lock is free it stays ours, so that
  // no rename begins or ends while the list is read; while another instance
  // holds it, its record is read before and after, so that a rename that
  // ends or begins meanwhile leaves no key of its own taken for a profile.
  store::RenameLock lock;
  const bool busy = lock.Acquire() == store::LockOutcome::Busy;
  std::vector<std::wstring> inProgress = KeysOfRenameInProgress();
  store::ProfileFolderCheck folders(ProfileDir);  // lists the folder meanwhile
  std::vector<std::wstring> keys;
  if (const LONG listed = profiles.SubkeyNames(keys); listed != ERROR_SUCCESS) {
    throw win::Win32Error(static_cast<DWORD>(listed));
  }
  profileKeys_ = std::move(keys);
  // The exact names: the W calls show every script, whatever the code page.
  ProfList.SetItems(profileKeys_);
  ProfNm.SetText(std::wstring_view());  // its change handler disables Chg

  const std::vector<bool> exists = folders.Exist(profileKeys_);
  if (busy) {
    const std::vector<std::wstring> after = KeysOfRenameInProgress();
    inProgress.insert(inProgress.end(), after.begin(), after.end());
  }
  lock.Release();  // not held while a box waits for the player
  for (std::size_t i = 0; i < profileKeys_.size(); ++i) {
    const auto renaming = [&](const std::wstring& key) {
      return !key.empty() && store::SameKeyName(key, profileKeys_[i]);
    };
    if (!exists[i] && std::none_of(inProgress.begin(), inProgress.end(), renaming)) {
      ShowError(texts::kNoFolderBefore + Literal(profileKeys_[i]) + texts::kNoFolderAfter);
      ui::Application::Instance().Terminate();
    }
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
  if (!Chg.Enabled()) return;
  if (ui::ShowMessageBox(Handle(), texts::kConfirmRename, ui::BoxKind::Confirmation,
                         ui::BoxButtons::YesNo) != ui::BoxAnswer::Yes) {
    return;
  }
  // Held until the list is read again, so that no other instance takes this
  // rename's keys for profiles without folder, or renames at the same time.
  store::RenameLock lock;
  if (lock.Acquire() == store::LockOutcome::Busy) {
    ShowError(texts::kRenameBusy);
    return;
  }
  // Never a record over another's: nothing is written into a key that is or
  // holds a link, and a record left behind (by an instance that ended, or by
  // an undo that failed) is settled first, as at the start, and the player
  // picks again from what is really there.
  std::optional<store::RenameRecord> record;
  if (store::RecordKey().Read(record) == ERROR_NOT_SUPPORTED) {
    ShowError(texts::kToolKeyLinkBefore + std::wstring(store::RecordKey::kToolKeyPath) +
              texts::kToolKeyLinkAfter);
    return;
  }
  const store::RecoveryOutcome settled = Settle(ProfileDir);
  if (settled.result != store::RecoveryResult::None) {
    lock.Release();
    // A record that could not be read or settled now stays for the next start.
    if (settled.result == store::RecoveryResult::Deferred) ShowError(texts::kCutOffUntilNextStart);
    ShowRecovery(Handle(), settled);
    LoadProfiles();
    return;
  }
  // The name as typed, whatever the code page; renamed only when the code
  // page holds it and its stored form exactly.
  const store::StoredForm stored = store::StoredFormOf(ProfNm.TextW());
  switch (stored.fit) {
    case store::NameFit::Stored: break;
    case store::NameFit::NotInCodePage: ShowError(texts::kNameNotInCodePage); return;
    case store::NameFit::NotCodePageText: ShowError(texts::kNameNotStorable); return;
  }
  const std::string& newStored = stored.stored;
  const std::optional<int> selected = ProfList.Selection();
  const std::wstring oldKey =
      selected ? profileKeys_.at(static_cast<std::size_t>(*selected)) : std::wstring();
  if (selected && !NamesItsFolder(oldKey)) {
    // The old name is at fault, not the new one: say which profile.
    ShowError(texts::kOldNameUnusableBefore + Literal(Shown(oldKey)) +
              texts::kOldNameUnusableAfter);
    return;
  }

  store::RegKey profiles;
  const LONG opened = store::OpenProfilesKey(profiles);
  const store::RenameOutcome outcome =
      opened != ERROR_SUCCESS
          ? store::RenameOutcome{store::RenameResult::Refused, static_cast<DWORD>(opened)}
          : store::RenameProfile({profiles, ProfileDir}, oldKey, newStored);
  const auto showFailure = [&] {
    // The code of the call that failed: the last-error slot is long gone by now.
    ShowError(texts::kErrorBefore + win::SystemErrorTextW(outcome.error) + texts::kErrorAfter);
  };
  switch (outcome.result) {
    case store::RenameResult::ProfileMissing:
      ShowError(texts::kProfileMissing);
      return;
    case store::RenameResult::Refused:
      ShowError(win::SystemErrorTextW(outcome.error));
      return;
    case store::RenameResult::Renamed:
    case store::RenameResult::OldKeyLeftOver:
      // The folder moved onto a complete copy of the key: the profile carries its new name.
      ShowInformation(texts::kRenamed);
      if (outcome.result == store::RenameResult::OldKeyLeftOver) showFailure();
      break;
    case store::RenameResult::Failed:
      showFailure();
      break;
    case store::RenameResult::CutOff:
      ShowError(texts::kErrorBefore + win::SystemErrorTextW(outcome.error) + texts::kErrorAfter +
                L"\n" + texts::kCutOffUntilNextStart);
      break;
  }
  LoadProfiles();
}

}  // namespace app
