#include "store/ProfileRename.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "names/NameCodec.h"
#include "store/FolderNames.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace store {
namespace {

constexpr std::string_view kProbeFile = "\\helpstats.dat";
// The encoder writes "$" as a code, so no stored name contains it: a name with
// this suffix can never be a profile's own.
constexpr std::wstring_view kTemporarySuffix = L"$";
constexpr wchar_t kProfilesPath[] =
    L"Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles";

std::wstring Upper(std::wstring_view text) {
  const int length = static_cast<int>(text.size());
  // Invariant, as the registry's own comparison: a Turkish user's locale
  // would make "i" an upper-case dotted I.
  std::wstring upper(text.size(), L'\0');
  const int mapped = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), length,
                                    upper.data(), length);
  return mapped == length ? upper : std::wstring(text);
}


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

// A profile's name as its key has it and as the A calls name its folder:
// narrowed once, and only when the code page holds it exactly.
struct Place {
  std::string folder;
  std::wstring key;
};

std::optional<Place> PlaceOf(std::string_view profileDir, std::wstring_view key) {
  const std::optional<std::string> narrow = win::NarrowExactly(key);
  if (!narrow) return std::nullopt;
  return Place{std::string(profileDir) + *narrow, std::wstring(key)};
}

struct Moved {
  RenameOutcome outcome;
  bool leftover = false;  // a key without folder stayed behind
};

constexpr RenameOutcome Refuse(DWORD error) { return {RenameResult::Refused, error}; }
constexpr RenameOutcome Fail(LONG error) { return {RenameResult::Failed, static_cast<DWORD>(error)}; }

// Key copy, folder move, old key removal. The folder move is the one step
// that changes the player's profile: before it, undoing is removing the
// copy; after it, the profile is whole under the new name.
Moved Move(const ProfileStore& store, const Place& from, const Place& to) {
  const RegKey& profiles = store.profiles;
  LONG rc = profiles.CopyTree(from.key, to.key, store.faults);
  if (rc == ERROR_ALREADY_EXISTS) return {Refuse(ERROR_ALREADY_EXISTS)};
  if (rc != ERROR_SUCCESS) {
    bool left = false;
    static_cast<void>(profiles.HasSubkey(to.key, left));
    return {Fail(rc), left};
  }
  const auto undoCopy = [&](RenameOutcome outcome) {
    // Should the copy stay behind, it is a key without folder that the
    // record names: the profile is whole under its old name either way.
    const bool left = profiles.DeleteTree(to.key, store.faults) != ERROR_SUCCESS;
    return Moved{outcome, left};
  };
  // On disk before the folder moves, or a power cut could leave the folder
  // under a name whose key the hive never saw.
  RegKey copy;
  rc = RegKey::Open(profiles.get(), to.key, KEY_READ, copy, store.faults);
  if (rc == ERROR_SUCCESS) rc = copy.Flush(store.faults);
  copy = RegKey();
  if (rc != ERROR_SUCCESS) return undoCopy(Fail(rc));
  if (!store.files.moveFile(from.folder.c_str(), to.folder.c_str())) {
    return undoCopy(Refuse(::GetLastError()));
  }
  rc = profiles.DeleteTree(from.key, store.faults);
  if (rc == ERROR_SUCCESS) rc = profiles.Flush(store.faults);
  if (rc != ERROR_SUCCESS) return {{RenameResult::OldKeyLeftOver, static_cast<DWORD>(rc)}, true};
  return {{RenameResult::Renamed, ERROR_SUCCESS}};
}

bool Committed(const Moved& moved) {
  return moved.outcome.result == RenameResult::Renamed ||
         moved.outcome.result == RenameResult::OldKeyLeftOver;
}

// The record goes once nothing is left for the next start to settle.
RenameOutcome Settle(const ProfileStore& store, const Moved& moved) {
  if (!moved.leftover) static_cast<void>(store.journal.Remove(store.faults));
  return moved.outcome;
}

}  // namespace

bool SameKeyName(std::wstring_view a, std::wstring_view b) { return Upper(a) == Upper(b); }

std::optional<std::string> StoredFormOf(std::wstring_view typed) {
  const std::optional<std::string> plain = win::NarrowExactly(typed);
  if (!plain || plain->empty()) return std::nullopt;
  std::string stored = names::EncodeName(*plain);
  // The codec works byte by byte: in a double-byte code page it may put a code
  // behind a lead byte, which no text of that code page holds.
  const std::optional<std::string> back = win::NarrowExactly(win::Widen(stored));
  if (!back || *back != stored || names::DecodeName(stored) != *plain) return std::nullopt;
  return stored;
}

LONG OpenProfilesKey(RegKey& profiles, HKEY root) {
  return RegKey::OpenPath(root, kProfilesPath, KEY_READ | KEY_WRITE, profiles);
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
  const std::optional<Place> from = PlaceOf(store.profileDir, oldKey);
  if (!from) return Refuse(ERROR_INVALID_NAME);
  if (!IsFile(store.files, from->folder + std::string(kProbeFile))) {
    return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
  }
  // A link or junction leads to a folder elsewhere, maybe another profile's.
  if ((store.files.getAttributes(from->folder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(ERROR_NOT_SUPPORTED);
  }
  // Windows takes short names, so the path may find another profile's
  // folder: it must be this name's own.
  const std::optional<std::wstring> folderName = StoredFolderName(from->folder);
  if (!folderName || !SameKeyName(*folderName, oldKey)) return Refuse(ERROR_INVALID_NAME);

  // The new name must reach the A calls as exactly the bytes it was made of.
  const std::wstring newKey = win::Widen(newStored);
  if (newKey.empty() || ClassifyFolderName(newKey) != FolderName::Plain) {
    return Refuse(ERROR_INVALID_NAME);
  }
  const std::optional<Place> to = PlaceOf(store.profileDir, newKey);
  if (!to || to->folder.compare(store.profileDir.size(), std::string::npos, newStored) != 0) {
    return Refuse(ERROR_INVALID_NAME);
  }
  const bool caseOnly = SameKeyName(oldKey, newKey);
  if (caseOnly && oldKey == newKey) return Refuse(ERROR_ALREADY_EXISTS);
  const std::wstring temporaryKey = newKey + std::wstring(kTemporarySuffix);
  const std::optional<Place> temporary = PlaceOf(store.profileDir, temporaryKey);
  if (!temporary) return Refuse(ERROR_INVALID_NAME);

  // Every file of the profile must stay within reach of the A calls the game
  // uses, measured as the system will make the path absolute.
  const std::wstring given = win::Widen(store.profileDir);
  const std::wstring full = win::FullPathW(given);
  const std::wstring& dir = full.empty() ? given : full;
  const std::size_t longest = caseOnly ? temporaryKey.size() : newKey.size();
  const std::size_t deepest = std::max(DeepestEntry(win::Widen(from->folder)),
                                       win::Widen(kProbeFile).size());
  if (!FitsInMaxPath(dir.size() + longest + deepest)) return Refuse(ERROR_FILENAME_EXCED_RANGE);

  const RegKey& profiles = store.profiles;
  const LONG link = profiles.FindLink(from->key, store.faults);
  if (link == ERROR_NOT_SUPPORTED) return Refuse(ERROR_NOT_SUPPORTED);
  if (link != ERROR_SUCCESS) return Fail(link);

  bool taken = false;
  LONG rc = profiles.HasSubkey(caseOnly ? temporaryKey : newKey, taken);
  if (rc != ERROR_SUCCESS) return Fail(rc);
  if (taken || Exists(store.files, caseOnly ? temporary->folder : to->folder) ||
      (caseOnly && HoldsExactly(dir, {newKey, temporaryKey}))) {
    return Refuse(ERROR_ALREADY_EXISTS);
  }

  RenameRecord record{win::Widen(store.profileDir), std::wstring(oldKey), newKey,
                      caseOnly ? temporaryKey : std::wstring(), RenameStep::First};
  rc = store.journal.Write(record, store.faults);
  if (rc != ERROR_SUCCESS) {
    static_cast<void>(store.journal.Remove(store.faults));
    return Fail(rc);
  }
  if (!caseOnly) return Settle(store, Move(store, *from, *to));

  // Only the letter case changes: the registry (and some file systems) take
  // the new name for the old one, so both move through a temporary name.
  const Moved first = Move(store, *from, *temporary);
  if (first.outcome.result == RenameResult::OldKeyLeftOver) {
    // Whole under the temporary name, but what is left of the old key takes
    // the new name: the record stays, and the next start finishes.
    return Fail(static_cast<LONG>(first.outcome.error));
  }
  if (!Committed(first)) return Settle(store, first);
  rc = store.journal.SetStep(RenameStep::Second, store.faults);
  if (rc != ERROR_SUCCESS) return Fail(rc);
  const Moved second = Move(store, *temporary, *to);
  if (Committed(second) || second.leftover) return Settle(store, second);
  // The profile is whole under the temporary name: back to the old one, the
  // same safe way. Should that fail too, the record stays, and the next
  // start settles it.
  rc = store.journal.SetStep(RenameStep::Back, store.faults);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<LONG>(second.outcome.error));
  const Moved back = Move(store, *temporary, *from);
  if (back.outcome.result != RenameResult::Renamed) {
    return Fail(static_cast<LONG>(second.outcome.error));
  }
  static_cast<void>(store.journal.Remove(store.faults));
  return second.outcome;
}

RecoveryOutcome RecoverRename(const ProfileStore& store) {
  std::optional<RenameRecord> record;
  const LONG read = store.journal.Read(record);
  if (read == ERROR_SUCCESS && !record) {
    // Nothing, or a record cut off while it was written, before anything
    // else changed; and the tool's key should it be left empty.
    static_cast<void>(store.journal.Remove(store.faults));
    return {};
  }
  const auto unsettled = [&](bool removeRecord) {
    if (removeRecord) static_cast<void>(store.journal.Remove(store.faults));
    RecoveryOutcome outcome;
    outcome.result = RecoveryResult::Unsettled;
    if (record) {
      outcome.oldKey = record->oldKey;
      outcome.newKey = record->newKey;
    }
    return outcome;
  };
  if (read != ERROR_SUCCESS) return unsettled(true);

  // The record must describe a rename this tool could have made here.
  const RenameRecord& r = *record;
  const bool caseChange = !r.temporaryKey.empty();
  const auto plain = [](const std::wstring& name) {
    return ClassifyFolderName(name) == FolderName::Plain;
  };
  if (!SameKeyName(r.profileDir, win::Widen(store.profileDir)) || !plain(r.oldKey) ||
      !plain(r.newKey) || (caseChange && !plain(r.temporaryKey)) ||
      caseChange != SameKeyName(r.oldKey, r.newKey) ||
      (caseChange && r.temporaryKey != r.newKey + std::wstring(kTemporarySuffix)) ||
      (!caseChange && r.step != RenameStep::First)) {
    return unsettled(true);
  }
  std::optional<Place> from = PlaceOf(store.profileDir, r.From());
  std::optional<Place> to = PlaceOf(store.profileDir, r.To());
  if (!from || !to) return unsettled(true);

  // Where the folder is tells how far the rename got: its move is all or nothing.
  const bool atFrom = Exists(store.files, from->folder);
  const bool atTo = Exists(store.files, to->folder);
  if (atFrom == atTo) return unsettled(true);
  const Place& profile = atTo ? *to : *from;
  const Place& leftover = atTo ? *from : *to;
  const RegKey& profiles = store.profiles;
  bool whole = false;
  if (profiles.HasSubkey(profile.key, whole) != ERROR_SUCCESS || !whole) return unsettled(true);
  bool left = false;
  if (profiles.HasSubkey(leftover.key, left) != ERROR_SUCCESS) return unsettled(false);
  if (left) {
    // Only a key without folder, and never through a link.
    if (profiles.FindLink(leftover.key, store.faults) != ERROR_SUCCESS ||
        Exists(store.files, leftover.folder)) {
      return unsettled(true);
    }
    if (profiles.DeleteTree(leftover.key, store.faults) != ERROR_SUCCESS ||
        profiles.Flush(store.faults) != ERROR_SUCCESS) {
      return unsettled(false);  // the next start tries again
    }
  }

  std::wstring carrier = profile.key;
  if (caseChange && carrier == r.temporaryKey) {
    // Stopped between the moves of a change of letter case: finish it, so
    // that the profile carries the name the player confirmed; should that
    // fail, back to the old name.
    const std::optional<Place> temporary = PlaceOf(store.profileDir, r.temporaryKey);
    const std::optional<Place> target = PlaceOf(store.profileDir, r.newKey);
    const std::optional<Place> origin = PlaceOf(store.profileDir, r.oldKey);
    if (!temporary || !target || !origin) return unsettled(true);
    if (store.journal.SetStep(RenameStep::Second, store.faults) != ERROR_SUCCESS) {
      return unsettled(false);
    }
    Moved moved = Move(store, *temporary, *target);
    if (Committed(moved)) {
      carrier = r.newKey;
    } else if (!moved.leftover &&
               store.journal.SetStep(RenameStep::Back, store.faults) == ERROR_SUCCESS) {
      moved = Move(store, *temporary, *origin);
      if (!Committed(moved)) return unsettled(false);
      carrier = r.oldKey;
    } else {
      return unsettled(false);
    }
    if (moved.leftover) {
      // Committed with remains of the temporary key: the next start removes them.
      return {carrier == r.newKey ? RecoveryResult::Completed : RecoveryResult::Undone, r.oldKey,
              r.newKey};
    }
  }
  static_cast<void>(store.journal.Remove(store.faults));
  return {carrier == r.newKey ? RecoveryResult::Completed : RecoveryResult::Undone, r.oldKey,
          r.newKey};
}

}  // namespace store
