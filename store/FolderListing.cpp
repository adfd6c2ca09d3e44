/*
 * Folds directory entries into one map from name to a flag, long names and aliases alike;
 * ListingCanSettle decides beforehand whether a name may be looked up there.
 */
#include "store/FolderListing.h"

#include "store/FolderNames.h"

namespace store {

void FolderListing::Add(std::wstring_view longName, std::wstring_view shortName,
                        bool plainDirectory) {
  // A directory lists itself and its parent; neither is a profile folder.
  if (longName == L"." || longName == L"..") return;
  AddName(longName, plainDirectory);
  if (!shortName.empty()) AddName(shortName, plainDirectory);
}

void FolderListing::AddName(std::wstring_view name, bool plainDirectory) {
  const auto [entry, added] = entries_.try_emplace(std::wstring(name), plainDirectory);
  // One entry that is no plain directory makes the name false for good, whichever comes first.
  if (!added) entry->second = entry->second && plainDirectory;
}

bool FolderListing::HasFolder(std::wstring_view name) const {
  const auto entry = entries_.find(std::wstring(name));
  return entry != entries_.end() && entry->second;
}

bool ListingCanSettle(std::size_t dirLength, std::wstring_view name) noexcept {
  if (ClassifyFolderName(name) != FolderName::Plain || StartsLikeDevice(name)) return false;
  // After 200 directory characters, a name of 58 passes (259 < 260), one of 59 does not.
  return Enterable(dirLength + name.size());
}

}  // namespace store
