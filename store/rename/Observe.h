#pragma once
// Seeing what is there for a rename: the names its profile may carry, and
// under which of them the folder is and which keys are there, whole or in
// part. A read that fails is never taken for an absence.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/rename/ProfileStore.h"
#include "store/rename/RenameRecord.h"
#include "store/rename/RenameSteps.h"

namespace store {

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

// The names of `record` below `profileDir`; nothing when a name is not in
// the ANSI code page exactly.
[[nodiscard]] std::optional<RenameNames> NamesOf(std::string_view profileDir,
                                                 const RenameRecord& record);

enum class Seen {
  Known,          // `state` tells what is there
  Contradiction,  // the folder under none of the names or under more than one, or a
                  // link in the place of a key: no rename of this tool leaves that
  Unreadable,     // the profile directory or the profiles key could not be read
};

// The names a profile carried over one or more renames, in the order the
// renames gave them: each key's exact name, and its folder's path as the A
// calls name it.
struct RouteNames {
  std::vector<std::wstring> keys;
  std::vector<std::string> folders;
};

// Where the folder is, which keys are there, and which of them is whole:
// the one that holds every other (a copy cut off, or the remains of a
// deletion, is part of it); where none does, the folder's own key when it
// has every value and subkey of the others by name (the game wrote into it
// after a cut-off). Which that is costs what the smaller keys hold:
// a lone key is whole without a value read, and a key is read through only
// where another could hold it.
[[nodiscard]] Seen Observe(const ProfileStore& store, const RenameNames& names,
                           RenameState& state);

// Entries that are not the profile's though a name of its route: those of
// another profile's renames that took the name.
struct NotOurs {
  std::vector<std::wstring> folders;
  std::vector<std::wstring> keys;
  // No other profile's renames share the route's names: a key that no other
  // holds can only differ by what the game wrote since.
  bool gameWritesOnly = true;
};

// The same over a route: `folder` is the index of the folder's name, `keys`
// tells each name's key. An entry is under the name it spells exactly, else
// under the first name of the route that the registry takes for it; one
// under a name of `notOurs` is passed over.
[[nodiscard]] Seen ObserveRoute(const ProfileStore& store, const RouteNames& names,
                                const NotOurs& notOurs, std::size_t& folder,
                                std::vector<KeyState>& keys);

}  // namespace store
