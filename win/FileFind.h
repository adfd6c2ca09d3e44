#pragma once
// One listing of a directory, the only one in the program: it says how it
// ended, so that no caller can take a listing that failed for "nothing there".

#include <windows.h>

#include <string>
#include <utility>

#include "win/UniqueHandle.h"

namespace win {

// Hands every entry that `pattern` matches ("C:\Games\*", or one exact path)
// to `visit`, which returns false to stop early. ERROR_SUCCESS when every
// entry was seen or `visit` stopped; ERROR_FILE_NOT_FOUND when nothing
// matches; else the code of the call that failed, perhaps after some entries.
// A directory lists "." at least, so for "dir\*" any failure means the
// directory is not there or cannot be read.
// `findFirst` is FindFirstFileW, or a test's stand-in for it.
using FindFirstCall = HANDLE(WINAPI*)(LPCWSTR pattern, LPWIN32_FIND_DATAW entry);

template <typename Visit>
[[nodiscard]] DWORD ForEachEntry(FindFirstCall findFirst, const std::wstring& pattern,
                                 Visit&& visit) {
  WIN32_FIND_DATAW entry{};
  const UniqueFindHandle find(findFirst(pattern.c_str(), &entry));
  if (!find) {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
  }
  do {
    if (!visit(static_cast<const WIN32_FIND_DATAW&>(entry))) return ERROR_SUCCESS;
  } while (::FindNextFileW(find.get(), &entry));
  const DWORD error = ::GetLastError();
  return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS
                                      : (error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

template <typename Visit>
[[nodiscard]] DWORD ForEachEntry(const std::wstring& pattern, Visit&& visit) {
  return ForEachEntry(::FindFirstFileW, pattern, std::forward<Visit>(visit));
}

// Whether an entry is a directory that is no link or junction.
[[nodiscard]] inline bool IsPlainDirectory(DWORD attributes) noexcept {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace win
