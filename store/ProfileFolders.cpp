#include "store/ProfileFolders.h"

#include <windows.h>

#include <utility>

#include "store/FolderNames.h"
#include "win/FileFind.h"
#include "win/Paths.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

namespace store {
namespace {

// The W calls: the A ones would hand over names converted with best fit, so
// that a folder "_Ā_x" would pass for the key "_A_x", which has no folder.
bool ListInto(const std::wstring& dir, FolderListing& listing) {
  return win::ForEachEntry(dir + L"*", [&](const WIN32_FIND_DATAW& entry) {
           listing.Add(entry.cFileName, entry.cAlternateFileName,
                       win::IsPlainDirectory(entry.dwFileAttributes));
           return true;
         }) == ERROR_SUCCESS;
}

}  // namespace

ProfileFolderCheck::ProfileFolderCheck(std::string_view profileDir)
    : startDir_(win::CurrentDirectoryW()), base_(win::Widen(profileDir)) {
  std::wstring full = win::FullPathW(base_);
  if (full.empty()) return;  // nothing to list: every name is entered
  base_ = std::move(full);
  absolute_ = true;
  // The thread touches nothing but the listing and the file system.
  worker_.reset(::CreateThread(nullptr, 0, ListingThread, this, 0, nullptr));
  if (!worker_) List();
}

DWORD WINAPI ProfileFolderCheck::ListingThread(void* check) noexcept {
  static_cast<ProfileFolderCheck*>(check)->List();
  return 0;
}

ProfileFolderCheck::~ProfileFolderCheck() { WaitForListing(); }

void ProfileFolderCheck::List() noexcept {
  try {
    listed_ = ListInto(base_, listing_);
  } catch (...) {  // out of memory: the names are entered instead
    listed_ = false;
  }
}

void ProfileFolderCheck::WaitForListing() noexcept {
  if (!worker_) return;
  ::WaitForSingleObject(worker_.get(), INFINITE);
  worker_.reset();
}

std::vector<bool> ProfileFolderCheck::Exist(const std::vector<std::wstring>& keyNames) {
  WaitForListing();
  std::vector<bool> exists;
  exists.reserve(keyNames.size());
  bool entered = false;
  for (const std::wstring& name : keyNames) {
    bool found = listed_ && ListingCanSettle(base_.size(), name) && listing_.HasFolder(name);
    const std::wstring path = base_ + name;
    // Windows' limit: Wine's W call enters longer paths, but the check must
    // answer as it does on Windows (and as the A call did).
    if (!found && Enterable(path.size()) && ::SetCurrentDirectoryW(path.c_str())) {
      found = true;
      entered = true;
      // A relative path would otherwise lead on from the folder just entered.
      if (!absolute_ && !startDir_.empty()) ::SetCurrentDirectoryW(startDir_.c_str());
    }
    exists.push_back(found);
  }
  // Windows refuses to rename a process's current directory.
  if (entered && !startDir_.empty()) ::SetCurrentDirectoryW(startDir_.c_str());
  return exists;
}

}  // namespace store
