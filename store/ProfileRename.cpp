#include "store/ProfileRename.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "store/FolderNames.h"
#include "store/Installation.h"
#include "win/Flush.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace store {
namespace {

constexpr std::string_view kProbeFile = "\\helpstats.dat";
// The encoder writes "$" as a code, so no stored name contains it: a name with
// this suffix can never be a profile's own.
constexpr std::wstring_view kTemporarySuffix = L"$";

bool IsFile(const FileOps& files, const std::string& path) {
  const DWORD attributes = files.getAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const FileOps& files, const std::string& path) {
  return files.getAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name the file system keeps for what `path` finds: its long name,
// whatever alias or trailing dots the path used.
std::optional<std::wstring> StoredFolderName(const std::string& path) {
  WIN32_FIND_DATAW found{};
  const win::UniqueFindHandle find(::FindFirstFileW(win::Widen(path).c_str(), &found));
  if (!find) return std::nullopt;
  return std::wstring(found.cFileName);
}

// Whether the directory `dir` (ending with a backslash) holds an entry of
// exactly one of `names`: on a case-sensitive folder "_J_o_h_n" may stand
// beside "_j_o_h_n".
bool HoldsExactly(const std::wstring& dir, std::initializer_list<std::wstring_view> names) {
  WIN32_FIND_DATAW entry{};
  const win::UniqueFindHandle find(::FindFirstFileW((dir + L"*").c_str(), &entry));
  if (!find) return false;
  do {
    for (const std::wstring_view name : names) {
      if (name == entry.cFileName) return true;
    }
  } while (::FindNextFileW(find.get(), &entry));
  return false;
}

// The length of the longest path below `folder`, counted from the backslash
// after it ("\Saves\game1.sav"). Links inside count by their own name only.
std::size_t DeepestEntry(const std::wstring& folder, std::size_t below = 0) {
  std::size_t deepest = below;
  WIN32_FIND_DATAW entry{};
  const win::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find) return deepest;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::size_t length = below + 1 + name.size();
    deepest = std::max(deepest, length);
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      deepest = std::max(deepest, DeepestEntry(folder + L"\\" + std::wstring(name), length));
    }
  } while (::FindNextFileW(find.get(), &entry));
  return deepest;
}

// The names a profile may carry during its rename: each key's exact name,
// and its folder's path as the A calls name it (narrowed once, and only
// when the code page holds the name exactly).
struct RenameNames {
  std::array<std::wstring, kSlots> keys;
  std::array<std::string, kSlots> folders;
  bool caseChange = false;

  [[nodiscard]] const std::wstring& Key(Slot slot) const { return keys[Index(slot)]; }
  [[nodiscard]] const std::string& Folder(Slot slot) const { return folders[Index(slot)]; }
  static std::size_t Index(Slot slot) { return static_cast<std::size_t>(slot); }
};

std::optional<RenameNames> NamesOf(std::string_view profileDir, const RenameRecord& record) {
  RenameNames names;
  names.caseChange = !record.temporaryKey.empty();
  const std::wstring* keys[] = {&record.oldKey, &record.temporaryKey, &record.newKey};
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (keys[i]->empty()) continue;  // no temporary name for a plain rename
    const std::optional<std::string> narrow = win::NarrowExactly(*keys[i]);
    if (!narrow) return std::nullopt;
    names.keys[i] = *keys[i];
    names.folders[i] = std::string(profileDir) + *narrow;
  }
  return names;
}

// Which of the rename's names an entry of the profile directory or the
// profiles key is under. The old and the new name of a change of letter case
// are told apart by their exact spelling: the rename makes the new one
// exactly, while the old one may come in any case.
std::optional<Slot> SlotOf(const RenameNames& names, std::wstring_view entry) {
  if (names.caseChange) {
    if (entry == names.Key(Slot::New)) return Slot::New;
    if (SameKeyName(entry, names.Key(Slot::Temporary))) return Slot::Temporary;
    if (SameKeyName(entry, names.Key(Slot::Old))) return Slot::Old;
    return std::nullopt;
  }
  if (SameKeyName(entry, names.Key(Slot::Old))) return Slot::Old;
  if (SameKeyName(entry, names.Key(Slot::New))) return Slot::New;
  return std::nullopt;
}

// One step of a rename; ERROR_SUCCESS or the code of the call that failed.
// Each change is on disk before the next one: a key copy before the folder
// moves onto it, the folder's move before a key it leaves goes.
LONG Perform(const ProfileStore& store, const RenameNames& names, const RenameStepTo& step) {
  const RegKey& profiles = store.profiles;
  switch (step.kind) {
    case StepKind::CopyKey: {
      LONG rc = profiles.CopyTree(names.Key(step.from), names.Key(step.to), store.faults);
      if (rc != ERROR_SUCCESS) return rc;
      RegKey copy;
      rc = RegKey::Open(profiles.get(), names.Key(step.to), KEY_READ, copy, store.faults);
      return rc == ERROR_SUCCESS ? copy.Flush(store.faults) : rc;
    }
    case StepKind::MoveFolder: {
      if (!store.files.moveFile(names.Folder(step.from).c_str(), names.Folder(step.to).c_str())) {
        const DWORD error = ::GetLastError();
        return error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_GEN_FAILURE;
      }
      // Where the directory cannot be flushed, the next start still heals:
      // it finds the whole key by comparison, wherever the folder came back.
      static_cast<void>(win::FlushDirectory(win::Widen(store.profileDir)));
      return ERROR_SUCCESS;
    }
    case StepKind::DeleteKey: {
      LONG rc = profiles.DeleteTree(names.Key(step.from), store.faults);
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;  // a failed copy took itself away
      return rc == ERROR_SUCCESS ? profiles.Flush(store.faults) : rc;
    }
    case StepKind::Done:
    case StepKind::Stuck: break;
  }
  return ERROR_SUCCESS;
}

// How far the steps took the profile towards the goal.
struct Driven {
  Slot goal = Slot::New;
  bool done = false;    // folder and whole key under the goal, nothing else left
  bool stuck = false;   // no key holds the whole profile
  bool turned = false;  // a step failed before the folder left for good: back to the old name
  StepKind failedStep = StepKind::Done;
  LONG error = ERROR_SUCCESS;  // of the first step that failed
  bool changed = false;
};

// Takes steps until the profile is under `goal`, a step fails or none is
// safe. `mayTurnBack`: the rename itself, which goes back to the old name
// when copying or moving fails, where the settling of a cut-off rename
// stops and leaves the rest to the next start.
Driven Drive(const ProfileStore& store, const RenameNames& names, RenameState& state, Slot goal,
             bool mayTurnBack) {
  Driven driven;
  driven.goal = goal;
  // The table reaches either end in at most nine steps; more means a bug.
  for (int steps = 0; steps < 16; ++steps) {
    const RenameStepTo step = NextStep(state, driven.goal);
    if (step.kind == StepKind::Done) {
      driven.done = true;
      return driven;
    }
    if (step.kind == StepKind::Stuck) break;
    const LONG rc = Perform(store, names, step);
    Apply(state, step, rc == ERROR_SUCCESS);
    driven.changed = true;
    if (rc == ERROR_SUCCESS) continue;
    if (driven.error == ERROR_SUCCESS) {
      driven.error = rc;
      driven.failedStep = step.kind;
    }
    if (mayTurnBack && !driven.turned && driven.goal == Slot::New &&
        step.kind != StepKind::DeleteKey) {
      driven.turned = true;
      driven.goal = Slot::Old;
      continue;
    }
    return driven;
  }
  driven.stuck = true;
  return driven;
}

enum class Seen { Known, Contradiction, Unreadable };

// Looks at everything the rename's names lead to: where the folder is, and
// which keys are there and which of them is whole. A read that fails is not
// an absence: the caller then changes nothing.
Seen Observe(const ProfileStore& store, const RenameNames& names, RenameState& state) {
  state.caseChange = names.caseChange;
  state.keys.fill(KeyState::None);
  std::array<bool, kSlots> folders{};
  WIN32_FIND_DATAW entry{};
  const win::UniqueFindHandle find(
      ::FindFirstFileW((win::Widen(store.profileDir) + L"*").c_str(), &entry));
  // A directory lists "." at least: failing, the directory is not there (the
  // game's disk unplugged, a share not connected yet) or cannot be read.
  if (!find) return Seen::Unreadable;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    if (const std::optional<Slot> slot = SlotOf(names, entry.cFileName)) {
      folders[RenameNames::Index(*slot)] = true;
    }
  } while (::FindNextFileW(find.get(), &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return Seen::Unreadable;
  if (std::count(folders.begin(), folders.end(), true) != 1) return Seen::Contradiction;
  state.folder = static_cast<Slot>(std::find(folders.begin(), folders.end(), true) - folders.begin());

  std::vector<std::wstring> subkeys;
  if (store.profiles.SubkeyNames(subkeys) != ERROR_SUCCESS) return Seen::Unreadable;
  std::array<std::wstring, kSlots> present;
  for (const std::wstring& subkey : subkeys) {
    if (const std::optional<Slot> slot = SlotOf(names, subkey)) {
      present[RenameNames::Index(*slot)] = subkey;
    }
  }
  const auto count = std::count_if(present.begin(), present.end(),
                                   [](const std::wstring& name) { return !name.empty(); });
  std::array<std::optional<KeyContents>, kSlots> contents;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (present[i].empty()) continue;
    // A lone key holds every other trivially: no need to read it all.
    KeyContents read;
    const LONG rc = count == 1 ? store.profiles.FindLink(present[i], store.faults)
                               : store.profiles.ReadTree(present[i], read, store.faults);
    // A link in the place of one of the names is nothing this tool made.
    if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
    if (rc != ERROR_SUCCESS) return Seen::Unreadable;
    contents[i] = std::move(read);
  }
  // The whole key is the one that holds every other: a copy cut off, or the
  // remains of a deletion, is part of it. None such: only hands make that.
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!contents[i]) continue;
    bool holdsAll = true;
    for (std::size_t j = 0; j < kSlots; ++j) {
      if (j != i && contents[j] && !Contains(*contents[i], *contents[j])) holdsAll = false;
    }
    state.keys[i] = holdsAll ? KeyState::Whole : KeyState::Part;
  }
  return Seen::Known;
}

// Whether the record describes a rename this tool could have made here.
bool Fits(const ProfileStore& store, const RenameRecord& r) {
  const bool caseChange = !r.temporaryKey.empty();
  const auto plain = [](const std::wstring& name) {
    return ClassifyFolderName(name) == FolderName::Plain;
  };
  return SameKeyName(r.profileDir, win::Widen(store.profileDir)) && plain(r.oldKey) &&
         plain(r.newKey) && (!caseChange || plain(r.temporaryKey)) &&
         caseChange == SameKeyName(r.oldKey, r.newKey) &&
         (!caseChange || r.temporaryKey == r.newKey + std::wstring(kTemporarySuffix)) &&
         (caseChange || r.step == RenameStep::First);
}

RecoveryOutcome Outcome(RecoveryResult result, const RenameRecord& record) {
  return {result, record.oldKey, record.newKey, false};
}

// Keeps a settled rename's file copy for the hold time once more, since
// the settling changed the registry too.
void HoldAgain(const ProfileStore& store, const RenameRecord& record) {
  std::wstring path;
  static_cast<void>(store.recordFiles.Write(record, path));
}

// What is there for `record`; a record that does not fit is a contradiction.
Seen ObserveFor(const ProfileStore& store, const RenameRecord& record,
                std::optional<RenameNames>& names, RenameState& state) {
  names = NamesOf(store.profileDir, record);
  return Fits(store, record) && names ? Observe(store, *names, state) : Seen::Contradiction;
}

// Settles the rename of a registry record.
RecoveryOutcome SettleRecord(const ProfileStore& store, const RenameRecord& record) {
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return Outcome(RecoveryResult::Deferred, record);
  if (seen == Seen::Contradiction) {
    // Seen whole and readable, and no rename of this tool leaves it so.
    static_cast<void>(store.recordKey.Remove(store.faults));
    return Outcome(RecoveryResult::Unsettled, record);
  }
  // The folder still under the old name on its whole key: the rename had
  // not got past its commit, and goes back. Anything else goes forward.
  const Slot goal = state.folder == Slot::Old && state.Whole(Slot::Old) ? Slot::Old : Slot::New;
  const Driven driven = Drive(store, *names, state, goal, false);
  if (driven.stuck) {
    RecoveryOutcome stuck = Outcome(RecoveryResult::Stuck, record);
    stuck.told = record.told;
    if (!record.told) static_cast<void>(store.recordKey.MarkTold(store.faults));
    return stuck;
  }
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record);  // the next start tries again
  static_cast<void>(store.recordKey.Remove(store.faults));
  if (driven.changed) HoldAgain(store, record);
  return Outcome(goal == Slot::New ? RecoveryResult::Completed : RecoveryResult::Undone, record);
}

// Settles what a file copy of a record tells where the registry lost the
// record itself: acted on only in a state its rename leaves when the
// registry came back from before the record, or from after it was removed
// while the folder's move did not reach the disk: one key of its names, and
// the folder under another. Else it changes nothing.
RecoveryOutcome SettleFile(const ProfileStore& store, const RecordFiles::Entry& file) {
  const RenameRecord& record = file.record;
  const bool held = file.ageMilliseconds < RecordFiles::kHoldMilliseconds;
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return {};
  const auto keys = std::count_if(state.keys.begin(), state.keys.end(),
                                  [](KeyState key) { return key != KeyState::None; });
  if (seen == Seen::Contradiction || keys != 1 || state.Whole(state.folder)) {
    // Settled, or nothing of this rename's: the copy goes once its rename
    // can no longer fall back.
    if (!held) store.recordFiles.Remove(file.path);
    return {};
  }
  // The registry record again, so that the settling is itself settled
  // should it be cut off too.
  if (store.recordKey.Write(record, store.faults) != ERROR_SUCCESS) return {};
  const Driven driven = Drive(store, *names, state, Slot::New, false);
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record);
  static_cast<void>(store.recordKey.Remove(store.faults));
  HoldAgain(store, record);
  store.recordFiles.Remove(file.path);
  return Outcome(RecoveryResult::Completed, record);
}

constexpr RenameOutcome Refuse(DWORD error) { return {RenameResult::Refused, error}; }
constexpr RenameOutcome Fail(LONG error) { return {RenameResult::Failed, static_cast<DWORD>(error)}; }

}  // namespace

LONG OpenProfilesKey(RegKey& profiles, HKEY root) {
  return RegKey::OpenPath(root, ProfilesKey, KEY_READ | KEY_WRITE, profiles);
}

RenameOutcome RenameProfile(const ProfileStore& store, std::wstring_view oldKey,
                            std::string_view newStored) {
  // The old name comes from the registry. The A calls must name exactly that
  // key's folder, and nothing outside the profile directory.
  switch (ClassifyFolderName(oldKey)) {
    case FolderName::Plain: break;
    case FolderName::LeadsElsewhere: return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
    case FolderName::Altered:
    case FolderName::Device: return Refuse(ERROR_INVALID_NAME);
  }
  // The new name must reach the A calls as exactly the bytes it was made of.
  const std::wstring newKey = win::Widen(newStored);
  if (newKey.empty() || ClassifyFolderName(newKey) != FolderName::Plain) {
    return Refuse(ERROR_INVALID_NAME);
  }
  const bool caseOnly = SameKeyName(oldKey, newKey);
  if (caseOnly && oldKey == newKey) return Refuse(ERROR_ALREADY_EXISTS);
  const std::wstring temporaryKey = newKey + std::wstring(kTemporarySuffix);
  const RenameRecord record{win::Widen(store.profileDir), std::wstring(oldKey), newKey,
                            caseOnly ? temporaryKey : std::wstring(), RenameStep::First};
  const std::optional<RenameNames> found = NamesOf(store.profileDir, record);
  if (!found || found->Folder(Slot::New).compare(store.profileDir.size(), std::string::npos,
                                                 newStored) != 0) {
    return Refuse(ERROR_INVALID_NAME);
  }
  const RenameNames& names = *found;
  const std::string& oldFolder = names.Folder(Slot::Old);
  if (!IsFile(store.files, oldFolder + std::string(kProbeFile))) {
    return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
  }
  // A link or junction leads to a folder elsewhere, maybe another profile's.
  if ((store.files.getAttributes(oldFolder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(ERROR_NOT_SUPPORTED);
  }
  // Windows takes short names, so the path may find another profile's
  // folder: it must be this name's own.
  const std::optional<std::wstring> folderName = StoredFolderName(oldFolder);
  if (!folderName || !SameKeyName(*folderName, oldKey)) return Refuse(ERROR_INVALID_NAME);

  // Every file of the profile must stay within reach of the A calls the game
  // uses, measured as the system will make the path absolute.
  const std::wstring given = win::Widen(store.profileDir);
  const std::wstring full = win::FullPathW(given);
  const std::wstring& dir = full.empty() ? given : full;
  const std::size_t longest = caseOnly ? temporaryKey.size() : newKey.size();
  const std::size_t deepest = std::max(DeepestEntry(win::Widen(oldFolder)),
                                       win::Widen(kProbeFile).size());
  if (!FitsInMaxPath(dir.size() + longest + deepest)) return Refuse(ERROR_FILENAME_EXCED_RANGE);

  const RegKey& profiles = store.profiles;
  const LONG link = profiles.FindLink(names.Key(Slot::Old), store.faults);
  if (link == ERROR_NOT_SUPPORTED) return Refuse(ERROR_NOT_SUPPORTED);
  if (link != ERROR_SUCCESS) return Fail(link);

  // The first name the profile moves to must be free.
  const Slot first = caseOnly ? Slot::Temporary : Slot::New;
  bool taken = false;
  LONG rc = profiles.HasSubkey(names.Key(first), taken);
  if (rc != ERROR_SUCCESS) return Fail(rc);
  if (taken || Exists(store.files, names.Folder(first)) ||
      (caseOnly && HoldsExactly(dir, {newKey, temporaryKey}))) {
    return Refuse(ERROR_ALREADY_EXISTS);
  }

  // Both copies of the record before the first change: the file survives a
  // registry that falls back to before the rename.
  std::wstring recordFile;
  rc = store.recordFiles.Write(record, recordFile);
  if (rc != ERROR_SUCCESS) return Fail(rc);
  rc = store.recordKey.Write(record, store.faults);
  if (rc != ERROR_SUCCESS) {
    // A failed write takes back what it wrote; a record found there is
    // another's, and stays.
    store.recordFiles.Remove(recordFile);
    return Fail(rc);
  }

  RenameState state;  // the folder and the whole key under the old name
  state.caseChange = caseOnly;
  const Driven driven = Drive(store, names, state, Slot::New, true);
  if (driven.done) {
    static_cast<void>(store.recordKey.Remove(store.faults));
    if (!driven.turned) return {RenameResult::Renamed, ERROR_SUCCESS};
    // Back where it started: nothing is left that a power cut could undo.
    store.recordFiles.Remove(recordFile);
    const auto error = static_cast<DWORD>(driven.error);
    return driven.failedStep == StepKind::MoveFolder ? Refuse(error) : Fail(driven.error);
  }
  // The record stays, and the next start settles what is left.
  if (state.folder == Slot::New && state.Whole(Slot::New)) {
    return {RenameResult::OldKeyLeftOver, static_cast<DWORD>(driven.error)};
  }
  return {RenameResult::CutOff, static_cast<DWORD>(driven.error)};
}

RecoveryOutcome RecoverRename(const ProfileStore& store) {
  RecoveryOutcome outcome;
  std::optional<RenameRecord> record;
  const LONG read = store.recordKey.Read(record);
  if (read == ERROR_INVALID_DATA) {
    // Seen, but not a record this tool writes.
    static_cast<void>(store.recordKey.Remove(store.faults));
    outcome.result = RecoveryResult::Unsettled;
  } else if (read == ERROR_NOT_SUPPORTED) {
    // The tool's key is, or holds, a link: no record of the tool's is there,
    // and nothing is written or deleted through it.
  } else if (read != ERROR_SUCCESS) {
    outcome.result = RecoveryResult::Deferred;  // kept, for the next start to read again
    return outcome;
  } else if (record) {
    outcome = SettleRecord(store, *record);
  } else {
    // A record cut off while it was written, before anything else changed;
    // and the tool's key should it be left empty.
    static_cast<void>(store.recordKey.Remove(store.faults));
  }
  if (outcome.result == RecoveryResult::Deferred || outcome.result == RecoveryResult::Stuck) {
    return outcome;
  }

  std::vector<RecordFiles::Entry> files;
  if (store.recordFiles.List(files) != ERROR_SUCCESS) return outcome;
  for (const RecordFiles::Entry& file : files) {
    if (!file.readable) {
      // Cut off while written: its rename had not begun.
      store.recordFiles.Remove(file.path);
      continue;
    }
    const RecoveryOutcome settled = SettleFile(store, file);
    if (outcome.result == RecoveryResult::None) outcome = settled;
  }
  return outcome;
}

}  // namespace store
