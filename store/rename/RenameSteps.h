#pragma once
// What a rename does next, decided from what is there: the one table that
// both the rename and the settling of a cut-off rename follow. Pure C++, no
// Windows headers.
//
// The crash model it is built for. A rename changes two stores that keep
// their own moment: the registry (the profile's key) and the profile
// directory (its folder). After a power cut each comes back as some prefix
// of what the rename did to it, independently of the other:
// - Windows: the registry at least up to the last RegFlushKey, maybe later
//   (it writes hives lazily); the directory perhaps from before a folder
//   move that was not flushed yet.
// - Wine: the registry as the wineserver last saved it (every 30 seconds,
//   and when it ends), or as it was when the server started; the files up
//   to the last operation.
// A process that is merely ended keeps both up to its last call.
//
// So every pair (registry prefix, directory prefix) must heal. What makes it
// possible: the folder moves in one step; a key copy adds values and keys
// to the new key only, a deletion removes whole keys bottom-up, so at any
// prefix each key of the rename holds a part of the whole profile key; and
// a step never removes the last whole key. The key that holds every other is
// the whole one; the folder then goes to it, or it is copied to the folder.
// After a cut-off the game may write into the key under the folder's name
// (the player played before the next start): where no key holds the others
// byte for byte, that key is the whole one if it has every value and subkey
// of the others by name (Observe.h). Left to hands, with nothing changed:
// the folder under none of the names or under two, a link in the place of a
// key, and keys of which none holds the others even so (none of the game's
// writes makes that: it adds or changes values of the key it plays).

#include <array>
#include <cstddef>

namespace store {

// The names a profile may carry during its rename. A change of letter case
// only ("_j_o_h_n" to "_J_o_h_n") goes through a temporary name, since the
// registry takes the old and the new name for one key.
enum class Slot : std::size_t { Old, Temporary, New };
inline constexpr std::size_t kSlots = 3;

enum class KeyState { None, Part, Whole };

// What is there: the folder under one of the names, and a key under each.
struct RenameState {
  Slot folder = Slot::Old;
  std::array<KeyState, kSlots> keys{KeyState::Whole, KeyState::None, KeyState::None};
  bool caseChange = false;

  [[nodiscard]] KeyState Key(Slot slot) const { return keys[static_cast<std::size_t>(slot)]; }
  [[nodiscard]] bool Whole(Slot slot) const { return Key(slot) == KeyState::Whole; }
};

enum class StepKind {
  CopyKey,     // `from`'s whole key to `to`, then written to disk
  MoveFolder,  // `from` to `to` in one step, then the directory written to disk
  DeleteKey,   // `from`'s key, then written to disk
  Done,        // folder and whole key under the goal, no other key of the rename
  Stuck,       // no key holds the whole profile: only hands make that
};

struct RenameStepTo {
  StepKind kind = StepKind::Done;
  Slot from = Slot::Old;
  Slot to = Slot::Old;
};

// The next safe step towards having the profile under `goal` (Old or New).
[[nodiscard]] RenameStepTo NextStep(const RenameState& state, Slot goal);

// What `step` leaves: its effect when it succeeded; when it failed, a copy
// or deletion may have stopped part way, and a folder move changed nothing.
void Apply(RenameState& state, const RenameStepTo& step, bool succeeded);

}  // namespace store
