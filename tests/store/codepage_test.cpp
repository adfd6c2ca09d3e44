// The start-up's folder check and the profile directory under the ANSI code
// page that the prefix's locale gives (ctest runs this once per code page and
// says which in QUILLANE_ACP): the same folders must be found whatever the
// code page, by the keys' exact names, below a game directory written in that
// code page's letters.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "store/Installation.h"
#include "store/ProfileFolders.h"
#include "win/Strings.h"

namespace {

// A game directory below the temporary folder in letters of each code page;
// in 932 its last letter, "so" (0x83 0x5C), ends in the byte of a backslash.
std::wstring GameDirLetters(UINT acp) {
  switch (acp) {
    case 1251: return L"\u0418\u0433\u0440\u044b";  // Cyrillic
    case 1253: return L"\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9\u03b1";  // Greek
    case 932: return L"\u30b2\u30fc\u30e0\\\u30bd";  // katakana, the last one 0x83 0x5C
    default: return L"Spiele\\Bl\u00e4ck";
  }
}

TEST(CodePage, IsTheOneTheLocaleGives) {
  const char* const expected = std::getenv("QUILLANE_ACP");
  ASSERT_NE(expected, nullptr) << "QUILLANE_ACP is not set: run this test through ctest";
  EXPECT_EQ(::GetACP(), std::strtoul(expected, nullptr, 10))
      << "the locale did not give the code page: is it generated (scripts/setup)?";
}

TEST(CodePage, ProfileDirEndsInOneBackslashAfterWholeCharacters) {
  const std::wstring letters = GameDirLetters(::GetACP());
  struct Case {
    std::wstring gameDir;
    std::wstring profileDir;
  };
  const Case cases[] = {
      {L"C:\\Games\\BW", L"C:\\Games\\BW\\Profiles\\"},
      {L"C:\\Games\\BW\\", L"C:\\Games\\BW\\Profiles\\"},
      {L"C:\\" + letters, L"C:\\" + letters + L"\\Profiles\\"},
      {L"C:\\" + letters + L"\\", L"C:\\" + letters + L"\\Profiles\\"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> gameDir = win::NarrowExactly(c.gameDir);
    ASSERT_TRUE(gameDir) << "the game directory is not text of this code page";
    EXPECT_EQ(win::Widen(store::FormProfileDir(*gameDir, win::IsAnsiLeadByte)), c.profileDir)
        << static_cast<int>(&c - cases);
  }
}

class FolderCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0U);
    root_ = std::wstring(temp) + L"quillane-cp-" + std::to_wstring(::GetCurrentProcessId()) +
            L"\\";
    const std::wstring letters = GameDirLetters(::GetACP());
    std::wstring dir = root_;
    MakeDir(dir);
    for (std::size_t start = 0; start <= letters.size();) {
      const std::size_t end = std::min(letters.find(L'\\', start), letters.size());
      dir += letters.substr(start, end - start) + L"\\";
      MakeDir(dir);
      start = end + 1;
    }
    gameDir_ = dir.substr(0, dir.size() - 1);  // without the backslash: the case that misled
    profileDir_ = dir + L"Profiles\\";
    MakeDir(profileDir_);
  }

  void MakeDir(const std::wstring& path) {
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS)
        << ::GetLastError();
  }
  void MakeProfileFolder(const std::wstring& name) { MakeDir(profileDir_ + name); }

  std::wstring root_;
  std::wstring gameDir_;
  std::wstring profileDir_;
};

TEST_F(FolderCheck, FindsEveryKeyByItsExactNameAndNoLookAlike) {
  struct Case {
    const wchar_t* key;
    const wchar_t* folder;  // nullptr: none
    bool found;
    const char* why;
  };
  const Case cases[] = {
      {L"_H_a_n_s", L"_H_a_n_s", true, "ASCII"},
      {L"_P_e_\u00f1_a", L"_P_e_\u00f1_a", true, "made under 1252, best-fit to _P_e_n_a elsewhere"},
      {L"_\u0418_\u0432_\u0430_\u043d", L"_\u0418_\u0432_\u0430_\u043d", true, "Cyrillic"},
      {L"_\u039d_\u03af_\u03ba_\u03bf_\u03c2", L"_\u039d_\u03af_\u03ba_\u03bf_\u03c2", true, "Greek"},
      {L"_\u5c71_\u7530", L"_\u5c71_\u7530", true, "kanji"},
      {L"_\u30bd", L"_\u30bd", true, "katakana whose second byte in 932 is a backslash"},
      {L"_A_n_n_a", L"_A_n_n_a", true, "the real profile ..."},
      {L"_\u0100_n_n_a", nullptr, false, "... and a key that only looks like it in ANSI"},
      {L"_\u0100_x.", L"_\u0100_x", true, "entered (Win32 drops the dot) by its exact name"},
      {L"_\u00d1_a_n_d_u", L"_\u00f1_a_n_d_u", true, "entered in another letter case"},
      {L"_N_o_n_e", nullptr, false, "no folder"},
  };
  std::vector<std::wstring> keys;
  for (const Case& c : cases) {
    keys.push_back(c.key);
    if (c.folder != nullptr) MakeProfileFolder(c.folder);
  }
  const std::optional<std::string> gameDir = win::NarrowExactly(gameDir_);
  ASSERT_TRUE(gameDir);
  const std::string profileDir = store::FormProfileDir(*gameDir, win::IsAnsiLeadByte);
  ASSERT_EQ(win::Widen(profileDir), profileDir_);
  const std::vector<bool> found = store::ProfileFolderCheck(profileDir).Exist(keys);
  ASSERT_EQ(found.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(found[i], cases[i].found) << i << ": " << cases[i].why;
  }
}

}  // namespace
