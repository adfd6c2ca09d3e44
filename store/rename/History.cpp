#include "store/rename/History.h"

#include <algorithm>

#include "win/Paths.h"

namespace store {

bool SameRename(const RenameRecord& a, const RenameRecord& b) {
  return a.oldKey == b.oldKey && a.newKey == b.newKey && a.temporaryKey == b.temporaryKey &&
         win::SamePlace(a.profileDir, b.profileDir);
}

std::vector<History> Histories(const std::optional<RenameRecord>& registry,
                               const std::vector<RecordFiles::Entry>& files) {
  std::vector<History> histories;
  for (const RecordFiles::Entry& file : files) {
    if (file.error != ERROR_SUCCESS || !file.readable) continue;
    const RenameRecord& record = file.record;
    // The newest history this copy continues or repeats (a settling writes
    // a fresh copy of the rename it settled). A rename from a name the
    // history passed before its last one continues it too: it began where
    // a start had left that profile, so the later names lead on from there.
    History* history = nullptr;
    for (auto it = histories.rbegin(); it != histories.rend() && history == nullptr; ++it) {
      const RenameRecord& last = it->back().record;
      const bool passed = std::any_of(it->begin(), it->end(), [&](const HistoryRename& r) {
        return r.record.oldKey == record.oldKey || r.record.newKey == record.oldKey;
      });
      if (SameRename(last, record) ||
          (passed && win::SamePlace(last.profileDir, record.profileDir))) {
        history = &*it;
      }
    }
    if (history == nullptr) history = &histories.emplace_back();
    if (history->empty() || !SameRename(history->back().record, record)) {
      history->push_back({record, {}, false, false});
    }
    HistoryRename& rename = history->back();
    rename.record.told = rename.record.told || record.told;
    rename.files.push_back(file.path);
    rename.held = rename.held || file.held;
  }
  if (registry) {
    // The registry holds the record of the newest rename not yet settled.
    for (auto it = histories.rbegin(); it != histories.rend(); ++it) {
      for (auto rename = it->rbegin(); rename != it->rend(); ++rename) {
        if (SameRename(rename->record, *registry)) {
          rename->inRegistry = true;
          rename->record.told = rename->record.told || registry->told;
          rename->record.step = registry->step;
          return histories;
        }
      }
    }
    histories.push_back({{*registry, {}, false, true}});
  }
  return histories;
}

}  // namespace store
