#pragma once
// The places a rename works in, and the test seams of its calls: the file
// calls here, the registry calls in the keys themselves.

#include <windows.h>

#include <string_view>

#include "store/rename/RecordFiles.h"
#include "store/rename/RecordKey.h"
#include "win/FileFind.h"
#include "win/RegKey.h"

namespace store {

// The file calls the rename makes, so that a test can make any of them fail.
struct FileOps {
  BOOL(WINAPI* moveFile)(LPCSTR from, LPCSTR to) = ::MoveFileA;
  DWORD(WINAPI* getAttributes)(LPCSTR path) = ::GetFileAttributesA;
  win::FindFirstCall findFirstFile = ::FindFirstFileW;  // every listing's first call
};

struct ProfileStore {
  const win::RegKey& profiles;  // the profiles key, opened with OpenProfilesKey
  std::string_view profileDir;  // ends with a backslash
  RecordKey recordKey;          // below the root `profiles` was opened from
  FileOps files;
  RecordFiles recordFiles;
};

}  // namespace store
