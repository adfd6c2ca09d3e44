// The one directory listing: every way it can end is told apart, so that no
// failure reads as an empty folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "win/FileFind.h"

namespace {

namespace fs = std::filesystem;

HANDLE WINAPI FailsWithoutACode(LPCWSTR, LPWIN32_FIND_DATAW) {
  ::SetLastError(ERROR_SUCCESS);
  return INVALID_HANDLE_VALUE;
}

TEST(FileFind, EachWayAListingEndsIsToldApart) {
  const fs::path dir = fs::temp_directory_path() / "quillane-file-find";
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "b.txt") << "b";
  const std::wstring base = dir.wstring() + L"\\";

  std::set<std::wstring> seen;
  const auto collect = [&](const WIN32_FIND_DATAW& entry) {
    seen.insert(entry.cFileName);
    return true;
  };
  EXPECT_EQ(win::ForEachEntry(base + L"*", collect), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(seen, (std::set<std::wstring>{L".", L"..", L"a.txt", L"b.txt", L"sub"}));

  int visits = 0;
  EXPECT_EQ(win::ForEachEntry(base + L"*", [&](const WIN32_FIND_DATAW&) { return ++visits < 2; }),
            DWORD{ERROR_SUCCESS});
  EXPECT_EQ(visits, 2);  // stopped by the visitor, which is no failure

  const auto none = [](const WIN32_FIND_DATAW&) { return true; };
  EXPECT_EQ(win::ForEachEntry(base + L"none*", none), DWORD{ERROR_FILE_NOT_FOUND});
  EXPECT_EQ(win::ForEachEntry(base + L"missing\\*", none), DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_NE(win::ForEachEntry(base + L"a.txt\\*", none), DWORD{ERROR_SUCCESS});
  // A failure that leaves no code is a failure all the same.
  EXPECT_EQ(win::ForEachEntry(&FailsWithoutACode, base + L"*", none), DWORD{ERROR_GEN_FAILURE});
  fs::remove_all(dir);
}

}  // namespace
