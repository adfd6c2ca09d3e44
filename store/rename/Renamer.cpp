#include "store/rename/Renamer.h"

#include <algorithm>
#include <utility>

#include "store/FolderNames.h"
#include "store/GameKeys.h"
#include "store/ProfileFolders.h"
#include "store/StoredNames.h"
#include "store/rename/ProfileRename.h"
#include "store/rename/Recovery.h"
#include "store/rename/RenameLock.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace store {
namespace {

// How long a listing waits for another instance's rename to end before it
// reports a key without folder: a rename of a big profile takes seconds.
constexpr DWORD kOtherRenameWaitMilliseconds = 5000;

// Whether the A calls of the rename can name a profile's folder by its key's
// exact name: the code page holds it, and Win32 takes it as that folder.
bool NamesItsFolder(std::wstring_view key) {
  switch (ClassifyFolderName(key)) {
    case FolderName::Altered:
    case FolderName::Device: return false;
    case FolderName::Plain:
    case FolderName::LeadsElsewhere: break;  // its folder is not there: said by the rename
  }
  return win::NarrowExactly(key).has_value();
}

}  // namespace

struct Renamer::Listing {
  ProfileList list;
  bool busy = false;  // read while another instance held the lock
};

Renamer::Renamer(std::string profileDir, RenamerPlaces places)
    : profileDir_(std::move(profileDir)), places_(std::move(places)) {
  // The game's folder is the profile directory's parent.
  std::wstring game = win::Widen(profileDir_);
  while (!game.empty() && game.back() == L'\\') game.pop_back();
  game.erase(std::min(game.size(), game.rfind(L'\\')));
  places_.recordFiles.KeepOutOf(std::move(game));
}

ProfileStore Renamer::StoreOn(const win::RegKey& profiles) const {
  return {profiles, profileDir_, RecordKey(places_.root), places_.files, places_.recordFiles};
}

StartSettling Renamer::SettleAtStart() {
  // While another instance renames, the record is its own.
  RenameLock lock;
  if (lock.Acquire() == LockOutcome::Busy) return {true, {}};
  win::RegKey profiles;
  if (OpenProfilesKey(places_.root, profiles) != ERROR_SUCCESS) return {};
  return {false, RecoverRename(StoreOn(profiles))};
}

Renamer::Listing Renamer::ListOnce(const win::RegKey& profiles, DWORD waitMilliseconds) {
  Listing listing;
  // While the lock is free it stays ours, so that no rename begins or ends
  // while the list is read; while another instance holds it, its record is
  // read before and after, so that the keys it makes or removes meanwhile
  // are not taken for profiles.
  RenameLock lock;
  listing.busy = (waitMilliseconds == 0 ? lock.Acquire() : lock.Wait(waitMilliseconds)) ==
                 LockOutcome::Busy;
  const RecordKey record(places_.root);
  std::vector<std::wstring> inProgress;
  const auto noteRecord = [&] {
    // A rename in progress, or one cut off that the next rename settles.
    std::optional<RenameRecord> read;
    if (record.Read(read) != ERROR_SUCCESS || !read) return;
    const std::vector<std::wstring> names = NamesOfRecord(*read);
    inProgress.insert(inProgress.end(), names.begin(), names.end());
  };
  noteRecord();
  // And one that cannot be settled now, which only its file copy names.
  std::vector<RecordFiles::Entry> copies;
  if (places_.recordFiles.List(copies) == ERROR_SUCCESS) {
    for (const RecordFiles::Entry& copy : copies) {
      if (!copy.readable || !copy.record.told ||
          !win::SamePlace(copy.record.profileDir, win::Widen(profileDir_))) {
        continue;
      }
      const std::vector<std::wstring> names = NamesOfRecord(copy.record);
      inProgress.insert(inProgress.end(), names.begin(), names.end());
    }
  }
  ProfileFolderCheck folders(profileDir_);  // lists the folder meanwhile
  ProfileList& list = listing.list;
  if (const LONG rc = profiles.SubkeyNames(list.keys); rc != ERROR_SUCCESS) {
    list.result = ListResult::Failed;
    list.error = static_cast<std::uint32_t>(rc);
    list.keys.clear();
    return listing;
  }
  const std::vector<bool> exists = folders.Exist(list.keys);
  if (listing.busy) noteRecord();
  list.withoutFolder.reserve(list.keys.size());
  for (std::size_t i = 0; i < list.keys.size(); ++i) {
    const auto renaming = [&](const std::wstring& key) {
      return win::SameKeyName(key, list.keys[i]);
    };
    list.withoutFolder.push_back(!exists[i] &&
                                 std::none_of(inProgress.begin(), inProgress.end(), renaming));
  }
  return listing;
}

ProfileList Renamer::ListProfiles() {
  win::RegKey profiles;
  const LONG opened = OpenProfilesKey(places_.root, profiles);
  if (opened == ERROR_NOT_SUPPORTED) return {ListResult::ProfilesKeyIsLink, 0, {}, {}};
  if (opened != ERROR_SUCCESS) return {ListResult::NoProfilesKey, 0, {}, {}};
  Listing listing = ListOnce(profiles, 0);
  const std::vector<bool>& missing = listing.list.withoutFolder;
  if (listing.busy && std::find(missing.begin(), missing.end(), true) != missing.end()) {
    listing = ListOnce(profiles, kOtherRenameWaitMilliseconds);
  }
  return std::move(listing.list);
}

RenameReply Renamer::Rename(const std::optional<std::wstring>& oldKey, std::wstring_view typed) {
  RenameReply reply;
  // Held for the rename and whatever it settles first, never longer.
  RenameLock lock;
  if (lock.Acquire() == LockOutcome::Busy) {
    reply.answer = RenameAnswer::Busy;
    return reply;
  }
  // The name as typed, whatever the code page; renamed only when the code
  // page holds it and its stored form exactly.
  const StoredForm stored = StoredFormOf(typed);
  win::RegKey profiles;
  const LONG opened = OpenProfilesKey(places_.root, profiles);
  if (opened == ERROR_SUCCESS) {
    // Never a record over another's: a record left behind (by an instance
    // that ended, or by an undo that failed) is settled first, as at the
    // start, and the player picks again from what is really there.
    reply.settled = RecoverRename(StoreOn(profiles));
    if (reply.settled.result == RecoveryResult::ToolKeyIsLink) {
      reply.answer = RenameAnswer::ToolKeyIsLink;
      return reply;
    }
    // One that cannot be settled now, and has been said, stands in the way
    // of its own profile only.
    const auto blocks = [&](const std::wstring& name) {
      return std::any_of(reply.settled.blocked.begin(), reply.settled.blocked.end(),
                         [&](const std::wstring& b) { return win::SameKeyName(b, name); });
    };
    const bool ours = (oldKey && blocks(*oldKey)) ||
                      (stored.fit == NameFit::Stored && blocks(win::Widen(stored.stored)));
    if (reply.settled.result != RecoveryResult::None && (!SaidAndParked(reply.settled) || ours)) {
      reply.answer = RenameAnswer::SettledFirst;
      return reply;
    }
    reply.settled = {};
  }
  switch (stored.fit) {
    case NameFit::Stored: break;
    case NameFit::NotInCodePage: reply.answer = RenameAnswer::NameNotInCodePage; return reply;
    case NameFit::NotCodePageText: reply.answer = RenameAnswer::NameNotStorable; return reply;
  }
  // The old name is at fault, not the new one.
  if (oldKey && !NamesItsFolder(*oldKey)) {
    reply.answer = RenameAnswer::OldNameUnusable;
    return reply;
  }
  if (opened != ERROR_SUCCESS) {
    reply.outcome = {RenameResult::Refused, static_cast<std::uint32_t>(opened)};
    return reply;
  }
  reply.outcome = RenameProfile(StoreOn(profiles), oldKey.value_or(std::wstring()), stored.stored);
  if (reply.outcome.result == RenameResult::RecordFileFailed) {
    reply.recordFolder = places_.recordFiles.Folder();
  }
  return reply;
}

}  // namespace store
