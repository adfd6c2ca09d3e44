#pragma once
// The start-up's check that every profile has its folder.

#include <string>
#include <string_view>
#include <vector>

#include "store/FolderListing.h"
#include "win/UniqueHandle.h"

namespace store {

// A name passes when the profile directory's listing shows a folder of exactly
// that name; every other name, and every name when the directory cannot be
// listed, is checked by making the folder the current directory, as before.
// Relative paths are taken from the current directory at construction, for
// every name, and that directory is current again afterwards.
//
// Names are the keys' own UTF-16 names and every call is a W call: in the ANSI
// code page a name may be lost (a profile made under another code page) or
// turn into another profile's name ("_\u0100_n_n_a" into "_A_n_n_a").
//
// The listing runs on a thread of its own from construction on, so that it
// overlaps whatever the caller does before asking (reading the registry).
class ProfileFolderCheck {
 public:
  // `profileDir` (ANSI) ends with a backslash.
  explicit ProfileFolderCheck(std::string_view profileDir);
  ~ProfileFolderCheck();  // waits for the listing
  ProfileFolderCheck(const ProfileFolderCheck&) = delete;
  ProfileFolderCheck& operator=(const ProfileFolderCheck&) = delete;

  // Per key name, in order: whether its folder exists.
  [[nodiscard]] std::vector<bool> Exist(const std::vector<std::wstring>& keyNames);

 private:
  std::wstring startDir_;  // "" when it cannot be read
  std::wstring base_;      // the profile directory, absolute when it could be made so
  bool absolute_ = false;
  // Written by the listing thread only, until WaitForListing has returned.
  bool listed_ = false;
  FolderListing listing_;
  win::UniqueHandleKernel worker_;

  static DWORD WINAPI ListingThread(void* check) noexcept;
  void List() noexcept;
  void WaitForListing() noexcept;
};

}  // namespace store
