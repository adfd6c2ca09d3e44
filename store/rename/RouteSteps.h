#pragma once
// What the settling of several renames of one profile does next: the names
// the profile carried one after another (its route), where the folder is
// and which of those names hold a key, whole or in part. Pure C++, no
// Windows headers.
//
// The same crash model as a single rename's (RenameSteps.h), over a route
// of any length: each store comes back as some moment of what the renames
// did to it, so the folder may be under any name of the route and keys
// under several. Each key is a part of the profile's whole key, and one of
// them holds every other. The settling gathers the profile under the goal
// the straight way: the whole key copied to the goal, the folder moved onto
// it, every other key of the route deleted. It keeps the single rename's
// rules: a copy goes only from a whole key to a name that holds none, the
// folder only onto a whole key (or onto the goal's temporary name while the
// goal's key is whole), a key is deleted only while another one is whole,
// and two names the registry takes for one key never both hold one.

#include <cstddef>
#include <vector>

#include "store/rename/RenameSteps.h"

namespace store {

struct RouteState {
  std::size_t folder = 0;
  std::vector<KeyState> keys;
  // Names with the same number are one key to the registry (they differ in
  // letter case only).
  std::vector<std::size_t> keyOf;
  // The goal's temporary name: the way between it and a name that differs
  // from it in letter case only.
  std::size_t goalTemporary = 0;

  [[nodiscard]] bool Whole(std::size_t name) const { return keys[name] == KeyState::Whole; }
  [[nodiscard]] bool Twins(std::size_t a, std::size_t b) const {
    return a != b && keyOf[a] == keyOf[b];
  }
};

struct RouteStep {
  StepKind kind = StepKind::Done;
  std::size_t from = 0;
  std::size_t to = 0;
};

// The next safe step towards having the profile under `goal`.
[[nodiscard]] RouteStep NextRouteStep(const RouteState& state, std::size_t goal);

// What `step` leaves: its effect when it succeeded; when it failed, a copy
// or deletion may have stopped part way, and a folder move changed nothing.
void Apply(RouteState& state, const RouteStep& step, bool succeeded);

}  // namespace store
