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
  // The shapes first, at the cost of the keys' subkeys: a key can hold
  // another only where its shape is as large, and one that fits is read at
  // the cost of the smaller key alone.
  std::array<std::optional<win::KeyShape>, kSlots> shapes;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (present[i].empty()) continue;
    win::KeyShape shape;
    const LONG rc = store.profiles.ReadShape(present[i], shape);
    // A link in the place of one of the names is nothing this tool made.
    if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
    if (rc != ERROR_SUCCESS) return Seen::Unreadable;
    shapes[i] = std::move(shape);
  }
  // holds[i][j]: the key under name i holds the one under name j.
  std::array<std::array<std::optional<bool>, kSlots>, kSlots> holds;
  for (std::size_t i = 0; i < kSlots; ++i) {
    for (std::size_t j = 0; j < kSlots; ++j) {
      if (i == j || !shapes[i] || !shapes[j] || holds[i][j]) continue;
      bool held = false;
      if (win::FitsWithin(*shapes[j], *shapes[i])) {
        const LONG rc = store.profiles.Holds(present[i], present[j], held);
        if (rc == ERROR_NOT_SUPPORTED) return Seen::Contradiction;
        if (rc != ERROR_SUCCESS) return Seen::Unreadable;
      }
      holds[i][j] = held;
      // Of one shape, a key that holds the other is held by it too: each
      // value of one is in the other, and there are as many.
      if (*shapes[i] == *shapes[j]) holds[j][i] = held;
    }
  }
  // The whole key is the one that holds every other. None such: only hands
  // make that. A lone key is whole without a value read.
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!shapes[i]) continue;
    bool holdsAll = true;
    for (std::size_t j = 0; j < kSlots; ++j) {
      if (j != i && shapes[j] && !*holds[i][j]) holdsAll = false;
    }
    state.keys[i] = holdsAll ? KeyState::Whole : KeyState::Part;
  }
  return Seen::Known;
}

}  // namespace store
