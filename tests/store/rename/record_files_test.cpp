// Where the record's file copies go: the local application-data folder
// from the environment only where it is a folder one can trust, else the
// shell's.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store/rename/RecordFiles.h"

namespace {

namespace fs = std::filesystem;

std::wstring ShellLocalAppData() {
  wchar_t path[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(
      ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)));
  return path;
}

TEST(RecordFiles, LocalAppDataCountsOnlyAsAnAbsoluteFolderOutsideTheGame) {
  const fs::path temp = fs::temp_directory_path() / "quillane-appdata";
  fs::remove_all(temp);
  const fs::path game = temp / "Games" / "BW";
  fs::create_directories(game / "Profiles" / "_H_a_n_s");
  fs::create_directories(temp / "Elsewhere");
  std::ofstream(temp / "a file") << "not a folder";
  const std::wstring shell = ShellLocalAppData() + L"\\Quillane";
  ASSERT_NE(shell, L"\\Quillane");

  std::wstring upperGame = game.wstring();
  for (wchar_t& c : upperGame) c = static_cast<wchar_t>(::towupper(c));
  const struct {
    const char* why;
    std::wstring value;
    std::wstring folder;  // what the copies go into
  } cases[] = {
      {"an absolute folder outside the game", (temp / "Elsewhere").wstring(),
       (temp / "Elsewhere").wstring() + L"\\Quillane"},
      {"a relative path", L"AppData\\Local", shell},
      {"the game's profile directory", (game / "Profiles").wstring(), shell},
      {"a profile's folder", (game / "Profiles" / "_H_a_n_s").wstring(), shell},
      {"the game's folder in other letters and slashes",
       upperGame + L"/Profiles/", shell},
      {"a drive that is not there", L"Q:\\Nowhere", shell},
      {"a file", (temp / "a file").wstring(), shell},
  };
  const std::wstring before = [] {
    wchar_t value[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH);
    return std::wstring(value);
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", c.value.c_str()));
    store::RecordFiles files;
    files.KeepOutOf(game.wstring());
    EXPECT_EQ(files.Folder(), c.folder);
  }
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", before.c_str());
  fs::remove_all(temp);
}

}  // namespace
