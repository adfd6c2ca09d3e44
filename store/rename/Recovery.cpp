#include "store/rename/Recovery.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "store/FolderNames.h"
#include "store/rename/Drive.h"
#include "store/rename/History.h"
#include "store/rename/Observe.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace store {
namespace {

// Whether the record's names are those of a rename this tool makes.
bool NamesFit(const RenameRecord& r) {
  const bool caseChange = !r.temporaryKey.empty();
  const auto plain = [](const std::wstring& name) {
    return ClassifyFolderName(name) == FolderName::Plain;
  };
  return plain(r.oldKey) && plain(r.newKey) && (!caseChange || plain(r.temporaryKey)) &&
         caseChange == win::SameKeyName(r.oldKey, r.newKey) &&
         (!caseChange || r.temporaryKey == r.newKey + kTemporarySuffix) &&
         (caseChange || r.step == RenameStep::First);
}

// Where the record's profile directory is, told by what it names, not by
// how it is spelled ("C:/Games/BW/Profiles" is "c:\games\bw\profiles\").
enum class Place {
  Here,       // the profile directory of this start
  Elsewhere,  // another directory that is there: another installation, for
              // which the record is kept until GameDir names it again
  Gone,       // not there: moved with the game's folder, or on a disk not
              // connected now; the folder may be in this start's directory
};

Place PlaceOf(const ProfileStore& store, const RenameRecord& record) {
  if (win::SamePlace(record.profileDir, win::Widen(store.profileDir))) return Place::Here;
  const DWORD attributes = ::GetFileAttributesW(record.profileDir.c_str());
  const bool there = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return there ? Place::Elsewhere : Place::Gone;
}

RecoveryOutcome Outcome(RecoveryResult result, const RenameRecord& record, LONG error = 0) {
  RecoveryOutcome outcome;
  outcome.result = result;
  outcome.oldKey = record.oldKey;
  outcome.newKey = record.newKey;
  outcome.error = static_cast<std::uint32_t>(error);
  return outcome;
}

// Removes the record of a settled rename; while it stays, the settling is
// not over.
RecoveryOutcome Removed(const ProfileStore& store, RecoveryResult result,
                        const RenameRecord& record) {
  const LONG rc = store.recordKey.Remove();
  return rc == ERROR_SUCCESS ? Outcome(result, record)
                             : Outcome(RecoveryResult::Deferred, record, rc);
}

// What is there for `record`; a record whose names do not fit is a
// contradiction. A record is let go only once its own profile directory has
// been seen: one of another directory that is there is kept, and one whose
// directory has gone is settled in this start's, where its folder went.
Seen ObserveFor(const ProfileStore& store, const RenameRecord& record,
                std::optional<RenameNames>& names, RenameState& state) {
  names = NamesOf(store.profileDir, record);
  if (!NamesFit(record) || !names) return Seen::Contradiction;
  switch (PlaceOf(store, record)) {
    case Place::Here: return Observe(store, *names, state);
    case Place::Elsewhere: return Seen::Unreadable;
    case Place::Gone: break;
  }
  const Seen seen = Observe(store, *names, state);
  return seen == Seen::Contradiction ? Seen::Unreadable : seen;
}

// Settles the rename of a registry record.
RecoveryOutcome SettleRecord(const ProfileStore& store, const RenameRecord& record) {
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return Outcome(RecoveryResult::Deferred, record);
  // Seen whole and readable, and no rename of this tool leaves it so.
  if (seen == Seen::Contradiction) return Removed(store, RecoveryResult::Unsettled, record);
  // The folder still under the old name on its whole key: the rename had
  // not got past its commit, and goes back. Anything else goes forward.
  const Slot goal = state.folder == Slot::Old && state.Whole(Slot::Old) ? Slot::Old : Slot::New;
  const Driven driven = Drive(store, *names, state, goal, OnFailure::Stop);
  if (driven.stuck) {
    RecoveryOutcome stuck = Outcome(RecoveryResult::Stuck, record);
    stuck.told = record.told;
    // Not noted: it is said again at the next start.
    if (!record.told) stuck.error = static_cast<std::uint32_t>(store.recordKey.MarkTold());
    return stuck;
  }
  // The next start tries again.
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record, driven.error);
  if (driven.changed) {
    // The settling changed the registry too: its file copy is held once
    // more. Should that fail, the rename's own copy still covers it.
    std::wstring path;
    static_cast<void>(store.recordFiles.Write(record, path));
  }
  return Removed(store, goal == Slot::New ? RecoveryResult::Completed : RecoveryResult::Undone,
                 record);
}

// Settles what a file copy of a record tells where the registry lost the
// record itself: acted on only in a state its rename leaves when the
// registry came back from before the record, or from after it was removed
// while the folder's move did not reach the disk: one key of its names, and
// the folder under another. Else it changes nothing.
RecoveryOutcome SettleFile(const ProfileStore& store, const RecordFiles::Entry& file) {
  const RenameRecord& record = file.record;
  const bool held = file.held;
  std::optional<RenameNames> names;
  RenameState state;
  const Seen seen = ObserveFor(store, record, names, state);
  if (seen == Seen::Unreadable) return {};
  const auto keys = std::count_if(state.keys.begin(), state.keys.end(),
                                  [](KeyState key) { return key != KeyState::None; });
  if (seen == Seen::Contradiction || keys != 1 || state.Whole(state.folder)) {
    // Settled, or nothing of this rename's: the copy goes once its rename
    // can no longer fall back. A copy that cannot be removed is looked at
    // again by the next start.
    if (!held) static_cast<void>(store.recordFiles.Remove(file.path));
    return {};
  }
  // The registry record again, so that the settling is itself settled
  // should it be cut off too.
  if (const LONG rc = store.recordKey.Write(record); rc != ERROR_SUCCESS) {
    return Outcome(RecoveryResult::Deferred, record, rc);
  }
  const Driven driven = Drive(store, *names, state, Slot::New, OnFailure::Stop);
  if (!driven.done) return Outcome(RecoveryResult::Deferred, record, driven.error);
  const RecoveryOutcome outcome = Removed(store, RecoveryResult::Completed, record);
  if (outcome.result != RecoveryResult::Completed) return outcome;
  // The old copy goes only once a new one holds the settled state.
  std::wstring path;
  if (store.recordFiles.Write(record, path) == ERROR_SUCCESS) {
    static_cast<void>(store.recordFiles.Remove(file.path));
  }
  return outcome;
}


// The route of a history: every name its renames gave the profile, in
// order, each once, and the temporary names by which either end is reached
// from a name that differs from it in letter case only.
std::optional<RouteNames> RouteOf(const ProfileStore& store, const History& history) {
  std::vector<std::wstring> keys;
  const auto add = [&](const std::wstring& name) {
    if (!name.empty() && std::find(keys.begin(), keys.end(), name) == keys.end()) {
      keys.push_back(name);
    }
  };
  for (const HistoryRename& rename : history) {
    if (!NamesFit(rename.record)) return std::nullopt;
    add(rename.record.oldKey);
    add(rename.record.temporaryKey);
    add(rename.record.newKey);
  }
  add(history.front().record.oldKey + kTemporarySuffix);
  add(history.back().record.newKey + kTemporarySuffix);
  RouteNames route;
  for (const std::wstring& key : keys) {
    const std::optional<std::string> narrow = win::NarrowExactly(key);
    if (!narrow) return std::nullopt;
    route.keys.push_back(key);
    route.folders.push_back(std::string(store.profileDir) + *narrow);
  }
  return route;
}

std::size_t IndexOf(const RouteNames& route, const std::wstring& key) {
  return static_cast<std::size_t>(std::find(route.keys.begin(), route.keys.end(), key) -
                                  route.keys.begin());
}

// Lets the history's copies go once none of them is held.
void LetCopiesGo(const ProfileStore& store, const History& history) {
  if (std::any_of(history.begin(), history.end(),
                  [](const HistoryRename& rename) { return rename.held; })) {
    return;
  }
  for (const HistoryRename& rename : history) {
    for (const std::wstring& file : rename.files) static_cast<void>(store.recordFiles.Remove(file));
  }
}

// The settling changed the registry: every rename of the history gets a
// fresh copy, in their order, so that a power cut before the registry is
// safe on disk settles the same history again; the old copies go only
// once all the new ones are there.
void CopyAfresh(const ProfileStore& store, const History& history) {
  std::vector<std::wstring> fresh;
  for (const HistoryRename& rename : history) {
    std::wstring path;
    if (store.recordFiles.Write(rename.record, path) != ERROR_SUCCESS) {
      for (const std::wstring& file : fresh) static_cast<void>(store.recordFiles.Remove(file));
      return;
    }
    fresh.push_back(path);
  }
  for (const HistoryRename& rename : history) {
    for (const std::wstring& file : rename.files) static_cast<void>(store.recordFiles.Remove(file));
  }
}

// What the renames of other profiles hold of a history's names.
struct Claims {
  std::vector<std::wstring> taken;      // where profiles settled before this one are now
  std::vector<std::wstring> contested;  // names that later renames gave another profile
};

bool HasWholeKey(const std::vector<KeyState>& keys) {
  return std::find(keys.begin(), keys.end(), KeyState::Whole) != keys.end();
}

// What is there of a history's profile. A later rename of another profile
// may have taken one of its names (Big to Bigger, then Anna to Big): where
// the profile's own names then show two folders, or keys of which none
// holds the others, the taken name's folder is passed over, and then its
// key too; each only where what is left is a state the renames leave.
Seen ObserveHistory(const ProfileStore& store, const RouteNames& route, const Claims& claims,
                    std::size_t& folder, std::vector<KeyState>& keys) {
  NotOurs notOurs{claims.taken, claims.taken, claims.contested.empty()};
  for (const std::wstring& name : route.keys) {
    for (const std::wstring& taken : claims.taken) {
      if (win::SameKeyName(name, taken)) notOurs.gameWritesOnly = false;
    }
  }
  const Seen seen = ObserveRoute(store, route, notOurs, folder, keys);
  const bool doubtful =
      seen == Seen::Contradiction || (seen == Seen::Known && !HasWholeKey(keys));
  if (claims.contested.empty() || !doubtful) return seen;
  for (int pass = 0; pass < 2; ++pass) {
    auto& passOver = pass == 0 ? notOurs.folders : notOurs.keys;
    passOver.insert(passOver.end(), claims.contested.begin(), claims.contested.end());
    std::size_t otherFolder = 0;
    std::vector<KeyState> otherKeys;
    const Seen other = ObserveRoute(store, route, notOurs, otherFolder, otherKeys);
    if (other == Seen::Unreadable) return other;
    if (other == Seen::Known && HasWholeKey(otherKeys)) {
      folder = otherFolder;
      keys = std::move(otherKeys);
      return other;
    }
  }
  return seen;
}

// Settles the renames of one profile as one: the profile is gathered under
// the name the player chose last, or, where the folder never left the
// first name's whole key, back under the first. `holds` gets the names
// where the profile is afterwards, for the histories of other profiles
// settled after it: all its names while it is not settled.
RecoveryOutcome SettleHistory(const ProfileStore& store, const History& history,
                              const Claims& claims, std::vector<std::wstring>& holds) {
  const RenameRecord& first = history.front().record;
  const RenameRecord& last = history.back().record;
  const auto registryRecord = std::find_if(history.begin(), history.end(),
                                           [](const HistoryRename& r) { return r.inRegistry; });
  const bool inRegistry = registryRecord != history.end();
  RenameRecord summary = first;
  summary.newKey = last.newKey;
  const auto said = [&](RecoveryResult result, LONG error = 0) {
    return Outcome(result, summary, error);
  };

  const std::optional<RouteNames> route = RouteOf(store, history);
  if (route) holds = route->keys;
  Seen seen = Seen::Contradiction;
  std::size_t folder = 0;
  std::vector<KeyState> keys;
  if (route) {
    const Place place = PlaceOf(store, first);
    seen = place == Place::Elsewhere ? Seen::Unreadable
                                     : ObserveHistory(store, *route, claims, folder, keys);
    if (place == Place::Gone && seen == Seen::Contradiction) seen = Seen::Unreadable;
  }
  // Kept for a later start; said only where the registry holds the record,
  // as its copies alone are looked at again without a word.
  if (seen == Seen::Unreadable) return inRegistry ? said(RecoveryResult::Deferred) : RecoveryOutcome{};
  if (seen == Seen::Contradiction) {
    // Nothing of these renames is there as they leave it: nothing changes.
    LetCopiesGo(store, history);
    if (!inRegistry) return {};
    return Removed(store, RecoveryResult::Unsettled, summary);
  }

  // The folder on a whole key with no other key of the route: a state the
  // renames left between them, or one made since by hand or by the game
  // (the copies outlive their renames a while). Nothing of it is lost, and
  // nothing is moved.
  const bool clean = keys[folder] == KeyState::Whole &&
                     std::count(keys.begin(), keys.end(), KeyState::None) + 1 ==
                         static_cast<std::ptrdiff_t>(keys.size());
  if (clean) {
    LetCopiesGo(store, history);
    if (!inRegistry) {
      holds = {route->keys[folder]};
      return {};
    }
  }

  RouteState state;
  state.folder = folder;
  state.keys = keys;
  for (std::size_t name = 0; name < route->keys.size(); ++name) {
    std::size_t key = name;
    for (std::size_t other = 0; other < name; ++other) {
      if (win::SameKeyName(route->keys[other], route->keys[name])) {
        key = state.keyOf[other];
        break;
      }
    }
    state.keyOf.push_back(key);
  }
  const bool back = folder == 0 && state.Whole(0);
  const std::wstring& goalName = back ? first.oldKey : last.newKey;
  const std::size_t goal = IndexOf(*route, goalName);
  state.goalTemporary = IndexOf(*route, goalName + kTemporarySuffix);

  const Driven driven = DriveRoute(store, *route, state, goal);
  if (driven.stuck) {
    RecoveryOutcome stuck = said(RecoveryResult::Stuck);
    if (inRegistry) {
      stuck.told = registryRecord->record.told;
      if (!stuck.told) stuck.error = static_cast<std::uint32_t>(store.recordKey.MarkTold());
    }
    return stuck;
  }
  if (!driven.done) return said(RecoveryResult::Deferred, driven.error);
  holds = {goalName};
  if (driven.changed) {
    CopyAfresh(store, history);
  } else {
    LetCopiesGo(store, history);
  }
  const RecoveryResult result = back ? RecoveryResult::Undone : RecoveryResult::Completed;
  if (inRegistry) return Removed(store, result, summary);
  return driven.changed ? said(result) : RecoveryOutcome{};
}

// The names of `a`'s renames that the registry takes for a name of `b`'s,
// where both are of one profile directory.
std::vector<std::wstring> SharedNames(const History& a, const History& b) {
  std::vector<std::wstring> shared;
  if (!win::SamePlace(a.front().record.profileDir, b.front().record.profileDir)) return shared;
  const auto namesOf = [](const History& history) {
    std::vector<std::wstring> names;
    for (const HistoryRename& rename : history) {
      for (const std::wstring* name : {&rename.record.oldKey, &rename.record.temporaryKey,
                                       &rename.record.newKey}) {
        if (!name->empty()) names.push_back(*name);
      }
    }
    return names;
  };
  const std::vector<std::wstring> theirs = namesOf(b);
  for (const std::wstring& name : namesOf(a)) {
    if (std::any_of(theirs.begin(), theirs.end(),
                    [&](const std::wstring& other) { return win::SameKeyName(name, other); })) {
      shared.push_back(name);
    }
  }
  return shared;
}

}  // namespace

RecoveryOutcome RecoverRename(const ProfileStore& store) {
  RecoveryOutcome outcome;
  std::optional<RenameRecord> record;
  const LONG read = store.recordKey.Read(record);
  if (read == ERROR_NOT_SUPPORTED) {
    // The tool's key is, or holds, a link: no record of the tool's is there,
    // and a file copy is settled only through a record in the registry.
    outcome.result = RecoveryResult::ToolKeyIsLink;
    return outcome;
  }
  if (read != ERROR_SUCCESS && read != ERROR_INVALID_DATA) {
    outcome.result = RecoveryResult::Deferred;  // kept, for the next start to read again
    outcome.error = static_cast<std::uint32_t>(read);
    return outcome;
  }

  // Every copy is read before anything changes: renames that followed each
  // other are settled together.
  std::vector<RecordFiles::Entry> files;
  const bool listed = store.recordFiles.List(files) == ERROR_SUCCESS;
  if (!listed) files.clear();
  const std::vector<History> histories = Histories(record, files);
  std::vector<std::wstring> settledFiles;
  bool registrySettled = false;
  std::vector<std::wstring> taken;
  for (std::size_t i = 0; i < histories.size(); ++i) {
    const History& history = histories[i];
    Claims claims{taken, {}};
    for (std::size_t later = i + 1; later < histories.size(); ++later) {
      const std::vector<std::wstring> shared = SharedNames(history, histories[later]);
      claims.contested.insert(claims.contested.end(), shared.begin(), shared.end());
    }
    bool entangled = !claims.contested.empty();
    for (std::size_t earlier = 0; earlier < i && !entangled; ++earlier) {
      entangled = !SharedNames(histories[earlier], history).empty();
    }
    // A rename alone, whose names no other one shares, is settled as
    // before: from its registry record, or narrowly from its copy.
    if (history.size() < 2 && !entangled) continue;
    std::vector<std::wstring> holds;
    const RecoveryOutcome settled = SettleHistory(store, history, claims, holds);
    taken.insert(taken.end(), holds.begin(), holds.end());
    if (outcome.result == RecoveryResult::None) outcome = settled;
    for (const HistoryRename& rename : history) {
      registrySettled = registrySettled || rename.inRegistry;
      settledFiles.insert(settledFiles.end(), rename.files.begin(), rename.files.end());
    }
  }

  if (read == ERROR_INVALID_DATA) {
    // Seen, but not a record this tool writes.
    const LONG rc = store.recordKey.Remove();
    if (outcome.result == RecoveryResult::None) {
      outcome.result = rc == ERROR_SUCCESS ? RecoveryResult::Unsettled : RecoveryResult::Deferred;
      outcome.error = static_cast<std::uint32_t>(rc);
    }
  } else if (record && !registrySettled) {
    const RecoveryOutcome settled = SettleRecord(store, *record);
    if (outcome.result == RecoveryResult::None) outcome = settled;
  } else if (!record) {
    if (const LONG rc = store.recordKey.Remove(); rc != ERROR_SUCCESS) {
      // A record cut off while it was written, before anything else changed;
      // or the tool's key left empty. Until it goes, no rename can write one.
      if (outcome.result == RecoveryResult::None) {
        outcome.result = RecoveryResult::Deferred;
        outcome.error = static_cast<std::uint32_t>(rc);
      }
    }
  }
  if (outcome.result == RecoveryResult::Deferred || outcome.result == RecoveryResult::Stuck ||
      !listed) {
    return outcome;
  }

  std::wstring unopened;
  DWORD unopenedError = ERROR_SUCCESS;
  for (const RecordFiles::Entry& file : files) {
    if (std::find(settledFiles.begin(), settledFiles.end(), file.path) != settledFiles.end()) {
      continue;  // settled with its history
    }
    if (file.error != ERROR_SUCCESS) {
      // Perhaps a record: kept, said, and looked at again at the next start.
      if (unopened.empty()) {
        unopened = file.path;
        unopenedError = file.error;
      }
      continue;
    }
    if (!file.readable) {
      // Cut off while written: its rename had not begun. Should it stay, the
      // next start looks at it again.
      static_cast<void>(store.recordFiles.Remove(file.path));
      continue;
    }
    const RecoveryOutcome settled = SettleFile(store, file);
    if (outcome.result == RecoveryResult::None) outcome = settled;
  }
  outcome.unopenedCopy = std::move(unopened);
  outcome.unopenedError = static_cast<std::uint32_t>(unopenedError);
  return outcome;
}

}  // namespace store
