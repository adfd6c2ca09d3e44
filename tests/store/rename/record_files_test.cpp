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
#include "win/Session.h"
#include "win/UniqueHandle.h"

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

std::wstring Hex(unsigned long long value, int digits) {
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4) {
    *it = L"0123456789abcdef"[value & 0xF];
  }
  return text;
}

// A copy is held while its rename's state may still be lost: until the
// session changes (the registry loaded from disk since) or the steady clock
// has run the hold in the same session. The wall clock has no say: a clock
// set forward or a resume from sleep ends no hold.
TEST(RecordFiles, AHoldEndsWithTheSessionOrTheSteadyClockNeverTheWallClock) {
  const fs::path folder = fs::temp_directory_path() / "quillane-hold";
  fs::remove_all(folder);
  const store::RecordFiles files(folder.wstring());
  const store::RenameRecord record{L"C:\\Games\\BW\\Profiles\\", L"_H_a_n_s", L"_B_i_g", L"",
                                   store::RenameStep::First};
  std::wstring path;
  ASSERT_EQ(files.Write(record, path), ERROR_SUCCESS);
  const auto heldAs = [&](const std::wstring& name, int hoursOld) {
    const fs::path renamed = folder / name;
    EXPECT_TRUE(::MoveFileW(path.c_str(), renamed.c_str()));
    path = renamed.wstring();
    {
      const win::UniqueFile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
      FILETIME now{};
      ::GetSystemTimeAsFileTime(&now);
      ULARGE_INTEGER when{{now.dwLowDateTime, now.dwHighDateTime}};
      when.QuadPart -= static_cast<ULONGLONG>(hoursOld) * 36'000'000'000ULL;
      const FILETIME written{when.LowPart, when.HighPart};
      EXPECT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    std::vector<store::RecordFiles::Entry> entries;
    EXPECT_EQ(files.List(entries), ERROR_SUCCESS);
    EXPECT_EQ(entries.size(), 1u);
    return !entries.empty() && entries[0].readable && entries[0].held;
  };
  const std::wstring place = L"rename-0000000000000001-00000002";
  const std::wstring session = Hex(win::SessionStart(), 16);
  const DWORD now = win::SteadyMilliseconds();
  const std::wstring justNow = place + L"-" + session + L"-" + Hex(now, 8) + L".rec";
  EXPECT_TRUE(heldAs(justNow, 0));
  EXPECT_TRUE(heldAs(justNow, 2)) << "the wall clock two hours on ends no hold";
  EXPECT_FALSE(heldAs(place + L"-" + Hex(win::SessionStart() + 1, 16) + L"-" + Hex(now, 8) + L".rec", 0))
      << "another session: the registry was loaded from disk since";
  EXPECT_FALSE(heldAs(place + L"-" + session + L"-" + Hex(now - 61'000, 8) + L".rec", 0))
      << "the hold run on the steady clock";
  // Copies of the version before count by their age.
  EXPECT_TRUE(heldAs(place + L".rec", 0));
  EXPECT_FALSE(heldAs(place + L".rec", 2));

  // Sealed at the rename's last change: the hold counts from then, the
  // copy's place in the order and its bytes stay.
  ASSERT_TRUE(::MoveFileW(path.c_str(), (folder / (place + L"-" + session + L"-" +
                                                     Hex(now - 61'000, 8) + L".rec")).c_str()));
  path = (folder / (place + L"-" + session + L"-" + Hex(now - 61'000, 8) + L".rec")).wstring();
  ASSERT_EQ(files.Seal(path), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(fs::path(path).filename().wstring().substr(0, place.size()), place);
  std::vector<store::RecordFiles::Entry> entries;
  ASSERT_EQ(files.List(entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].held);
  EXPECT_EQ(entries[0].record.newKey, L"_B_i_g");
  fs::remove_all(folder);
}

}  // namespace
