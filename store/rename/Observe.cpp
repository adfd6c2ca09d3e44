#include "store/rename/Observe.h"

#include <algorithm>
#include <vector>

#include "win/FileFind.h"
#include "win/Strings.h"

namespace store {
namespace {

// Which of the rename's names an entry of the profile directory or the
// profiles key is under. The old and the new name of a change of letter case
// are told apart by their exact spelling: the rename makes the new one
// exactly, while the old one may come in any case.
std::optional<Slot> SlotOf(const RenameNames& names, std::wstring_view entry) {
  if (names.caseChange) {
    if (entry == names.Key(Slot::New)) return Slot::New;
    if (win::SameKeyName(entry, names.Key(Slot::Temporary))) return Slot::Temporary;
    if (win::SameKeyName(entry, names.Key(Slot::Old))) return Slot::Old;
    return std::nullopt;
  }
  if (win::SameKeyName(entry, names.Key(Slot::Old))) return Slot::Old;
  if (win::SameKeyName(entry, names.Key(Slot::New))) return Slot::New;
  return std::nullopt;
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
  state.caseChange = names.caseChange;
  state.keys.fill(KeyState::None);
  std::array<bool, kSlots> folders{};
  // Failing, the directory is not there (the game's disk unplugged, a share
  // not connected yet) or cannot be read.
  const DWORD listed = win::ForEachEntry(
      store.files.findFirstFile, win::Widen(store.profileDir) + L"*",
      [&](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
        if (const std::optional<Slot> slot = SlotOf(names, entry.cFileName)) {
          folders[RenameNames::Index(*slot)] = true;
        }
        return true;
      });
  if (listed != ERROR_SUCCESS) return Seen::Unreadable;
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
  std::array<std::array<bool, kSlots>, kSlots> holds{};
  for (std::size_t i = 0; i < kSlots; ++i) {
    for (std::size_t j = i + 1; j < kSlots; ++j) {
      if (present[i].empty() || present[j].empty()) continue;
      const LONG rc = store.profiles.Compare(present[j], present[i], holds[i][j], holds[j][i]);
      if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
      if (rc != ERROR_SUCCESS) return Seen::Unreadable;
    }
  }
  // The whole key is the one that holds every other. None such: only hands
  // make that. A lone key is whole without a value read.
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (present[i].empty()) continue;
    bool holdsAll = true;
    for (std::size_t j = 0; j < kSlots; ++j) {
      if (j != i && !present[j].empty() && !holds[i][j]) holdsAll = false;
    }
    state.keys[i] = holdsAll ? KeyState::Whole : KeyState::Part;
  }
  return Seen::Known;
}

}  // namespace store
