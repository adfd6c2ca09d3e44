#pragma once
// Settling renames that followed each other (History.h) as one, each
// profile's in the order they were made.

#include <string>
#include <vector>

#include "store/rename/History.h"
#include "store/rename/Outcomes.h"
#include "store/rename/ProfileStore.h"

namespace store {

struct HistoriesSettled {
  RecoveryOutcome outcome;          // the first that says something
  std::vector<std::wstring> files;  // the copies these settlings dealt with
  bool registry = false;            // and the registry's record with them
};

// Settles every history of more than one rename, every one that shares a
// name with another, and every parked one (Park); any other rename alone is
// left to the settling of its own record (Recovery.cpp).
[[nodiscard]] HistoriesSettled SettleHistories(const ProfileStore& store,
                                               const std::vector<History>& histories);

}  // namespace store
