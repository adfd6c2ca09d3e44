#include "store/rename/Observe.h"

#include <algorithm>
#include <vector>

#include "win/FileFind.h"
#include "win/Strings.h"

namespace store {
namespace {

// Which of the route's names an entry of the profile directory or the
// profiles key is under. The renames make each new name exactly, while a
// profile's first name may come in any case; so the exact spelling comes
// first, and else the first name the registry takes for the entry.
std::optional<std::size_t> NameOf(const RouteNames& names, std::wstring_view entry) {
  const auto exact = std::find(names.keys.begin(), names.keys.end(), entry);
  if (exact != names.keys.end()) return static_cast<std::size_t>(exact - names.keys.begin());
  for (std::size_t i = 0; i < names.keys.size(); ++i) {
    if (win::SameKeyName(entry, names.keys[i])) return i;
  }
  return std::nullopt;
}

bool AnyIs(const std::vector<std::wstring>& names, std::wstring_view entry) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::wstring& name) { return win::SameKeyName(entry, name); });
}

}  // namespace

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

Seen Observe(const ProfileStore& store, const RenameNames& names, RenameState& state) {
  // The route of one rename: old, temporary (a change of letter case), new.
  std::vector<Slot> slots{Slot::Old};
  if (names.caseChange) slots.push_back(Slot::Temporary);
  slots.push_back(Slot::New);
  RouteNames route;
  for (const Slot slot : slots) {
    route.keys.push_back(names.Key(slot));
    route.folders.push_back(names.Folder(slot));
  }
  std::size_t folder = 0;
  std::vector<KeyState> keys;
  const Seen seen = ObserveRoute(store, route, {}, folder, keys);
  state.caseChange = names.caseChange;
  state.keys.fill(KeyState::None);
  if (seen != Seen::Known) return seen;
  state.folder = slots[folder];
  for (std::size_t i = 0; i < slots.size(); ++i) state.keys[RenameNames::Index(slots[i])] = keys[i];
  return seen;
}

Seen ObserveRoute(const ProfileStore& store, const RouteNames& names, const NotOurs& notOurs,
                  std::size_t& folder, std::vector<KeyState>& keys) {
  const std::size_t count = names.keys.size();
  keys.assign(count, KeyState::None);
  std::vector<bool> folders(count, false);
  // Failing, the directory is not there (the game's disk unplugged, a share
  // not connected yet) or cannot be read.
  const DWORD listed = win::ForEachEntry(
      store.files.findFirstFile, win::Widen(store.profileDir) + L"*",
      [&](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
        if (AnyIs(notOurs.folders, entry.cFileName)) return true;
        if (const std::optional<std::size_t> name = NameOf(names, entry.cFileName)) {
          folders[*name] = true;
        }
        return true;
      });
  if (listed != ERROR_SUCCESS) return Seen::Unreadable;
  if (std::count(folders.begin(), folders.end(), true) != 1) return Seen::Contradiction;
  folder = static_cast<std::size_t>(std::find(folders.begin(), folders.end(), true) - folders.begin());

  std::vector<std::wstring> subkeys;
  if (store.profiles.SubkeyNames(subkeys) != ERROR_SUCCESS) return Seen::Unreadable;
  std::vector<std::wstring> present(count);
  for (const std::wstring& subkey : subkeys) {
    if (AnyIs(notOurs.keys, subkey)) continue;
    if (const std::optional<std::size_t> name = NameOf(names, subkey)) present[*name] = subkey;
  }
  // Each key is opened as itself first: a link in the place of one of the
  // names is nothing this tool made. A link deeper in a key is refused by
  // whichever step would walk it.
  for (const std::wstring& name : present) {
    if (name.empty()) continue;
    win::RegKey key;
    const LONG rc = store.profiles.Open(name, KEY_READ, key);
    if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
    if (rc != ERROR_SUCCESS) return Seen::Unreadable;
  }
  // holds[i][j]: the key under name i holds the one under name j. The
  // cost of telling grows with the smaller key of each pair.
  std::vector<std::vector<bool>> holds(count, std::vector<bool>(count, false));
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (present[i].empty() || present[j].empty()) continue;
      bool jInI = false;
      bool iInJ = false;
      const LONG rc = store.profiles.Compare(present[j], present[i], jInI, iInJ);
      if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
      if (rc != ERROR_SUCCESS) return Seen::Unreadable;
      holds[i][j] = jInI;
      holds[j][i] = iInJ;
    }
  }
  // The whole key is the one that holds every other. None such: only hands
  // make that. A lone key is whole without a value read.
  for (std::size_t i = 0; i < count; ++i) {
    if (present[i].empty()) continue;
    bool holdsAll = true;
    for (std::size_t j = 0; j < count; ++j) {
      if (j != i && !present[j].empty() && !holds[i][j]) holdsAll = false;
    }
    keys[i] = holdsAll ? KeyState::Whole : KeyState::Part;
  }
  if (!notOurs.gameWritesOnly || present[folder].empty() ||
      std::find(keys.begin(), keys.end(), KeyState::Whole) != keys.end()) {
    return Seen::Known;
  }
  // The player may have played the profile after the cut-off: the game then
  // wrote into the key under the folder's name, and no key holds the others
  // byte for byte. That key is the live profile where it has every value
  // and subkey of the others by name; what they hold besides is older.
  for (std::size_t j = 0; j < count; ++j) {
    if (j == folder || present[j].empty()) continue;
    bool otherInLive = false;
    bool liveInOther = false;
    const LONG rc = store.profiles.Compare(present[j], present[folder], otherInLive, liveInOther,
                                           win::KeyMatch::Names);
    if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
    if (rc != ERROR_SUCCESS) return Seen::Unreadable;
    if (!otherInLive) return Seen::Known;
  }
  keys[folder] = KeyState::Whole;
  return Seen::Known;
}

}  // namespace store
