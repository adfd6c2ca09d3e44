#include "store/rename/HistorySettling.h"

#include <algorithm>
#include <optional>

#include "store/rename/Drive.h"
#include "store/rename/Observe.h"
#include "store/rename/Settling.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace store {
namespace {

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
    for (const std::wstring& name : NamesOfRecord(rename.record)) add(name);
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

void RemoveCopies(const ProfileStore& store, const History& history) {
  for (const HistoryRename& rename : history) {
    for (const std::wstring& file : rename.files) static_cast<void>(store.recordFiles.Remove(file));
  }
}

// Lets the history's copies go once none of them is held.
void LetCopiesGo(const ProfileStore& store, const History& history) {
  if (std::none_of(history.begin(), history.end(),
                   [](const HistoryRename& rename) { return rename.held; })) {
    RemoveCopies(store, history);
  }
}

// The settling changed the registry: every rename of the history gets a
// fresh copy, in their order, so that a power cut before the registry is
// safe on disk settles the same history again; the old copies go only
// once all the new ones are there.
void CopyAfresh(const ProfileStore& store, const History& history) {
  std::vector<std::wstring> fresh;
  for (const HistoryRename& rename : history) {
    // Settled now: no longer one that was said to be beyond settling.
    RenameRecord record = rename.record;
    record.told = false;
    std::wstring path;
    if (store.recordFiles.Write(record, path) != ERROR_SUCCESS) {
      for (const std::wstring& file : fresh) static_cast<void>(store.recordFiles.Remove(file));
      return;
    }
    fresh.push_back(path);
  }
  RemoveCopies(store, history);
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
  const bool inRegistry = std::any_of(history.begin(), history.end(),
                                      [](const HistoryRename& r) { return r.inRegistry; });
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
  if (driven.stuck || (!driven.done && driven.error != ERROR_SUCCESS)) {
    // Said once; from then on it stands in the way of its own profile only
    // (Park), and every start tries again.
    RecoveryOutcome beyond =
        said(driven.stuck ? RecoveryResult::Stuck : RecoveryResult::Deferred, driven.error);
    beyond.told = std::any_of(history.begin(), history.end(),
                              [](const HistoryRename& r) { return r.record.told; });
    beyond.blocked = route->keys;
    if (driven.stuck) {
      for (std::size_t name = 0; name < state.keys.size(); ++name) {
        if (state.keys[name] != KeyState::None) beyond.keysThere.push_back(route->keys[name]);
      }
      beyond.folderThere = win::Widen(route->folders[state.folder]);
    }
    if (!beyond.told) {
      for (const HistoryRename& rename : history) static_cast<void>(Park(store, rename.record));
    }
    return beyond;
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
      const std::vector<std::wstring> its = NamesOfRecord(rename.record);
      names.insert(names.end(), its.begin(), its.end());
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

HistoriesSettled SettleHistories(const ProfileStore& store, const std::vector<History>& histories) {
  HistoriesSettled settled;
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
    // A rename alone, whose names no other one shares and which was not
    // parked (Park), is settled from its registry record, or narrowly from
    // its copy (Recovery.cpp).
    const bool parked = std::any_of(history.begin(), history.end(),
                                    [](const HistoryRename& r) { return r.record.told; });
    if (history.size() < 2 && !entangled && !parked) continue;
    std::vector<std::wstring> holds;
    const RecoveryOutcome outcome = SettleHistory(store, history, claims, holds);
    taken.insert(taken.end(), holds.begin(), holds.end());
    Merge(settled.outcome, outcome);
    for (const HistoryRename& rename : history) {
      settled.registry = settled.registry || rename.inRegistry;
      settled.files.insert(settled.files.end(), rename.files.begin(), rename.files.end());
    }
  }
  return settled;
}

}  // namespace store
