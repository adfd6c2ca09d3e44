// The start-up's folder check against real folders of a throwaway Wine
// prefix. Every answer must be the one that entering the folder gives (the
// check as it was, run here beside it), wherever the listing answers instead;
// and a name outside the ANSI code page is found by its exact name.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/FolderListing.h"
#include "store/ProfileFolders.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace {

// Creates real folders and holds the answers of ProfileFolderCheck against a table of expected
// results and, in two tests, against plain SetCurrentDirectoryA calls. The fixture gives each test
// its own root with a Profiles folder; Entering and Check then ask about the same names in the two
// ways. Both involve the current directory, which the whole process shares, so it is restored
// after each entered name and again at the end of each test. The last two tests need no disk: they
// feed a FolderListing by hand and probe ListingCanSettle. Wide converts byte by byte and so suits
// ASCII paths only.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class ProfileFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = win::Narrow(win::CurrentDirectoryW());
    char temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0U);
    // With the process id, the counter gives each test in this run a different root. That matters
    // because MakeDir fails on a folder that exists already.
    static int counter = 0;
    root_ = std::string(temp) + "quillane-folders-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(++counter) + "\\";
    // The empty name makes the root itself. It has to come first, since CreateDirectoryW creates
    // only the last part of a path.
    MakeDir(L"");
    MakeDir(L"Profiles");
    profileDir_ = root_ + "Profiles\\";
  }
  void TearDown() override { ::SetCurrentDirectoryA(startDir_.c_str()); }

  // Below the root, through "\\?\" so that Win32 keeps odd names as they are.
  [[nodiscard]] std::wstring Raw(const std::wstring& relative) const {
    // The prefix also lifts the MAX_PATH limit, which the overlong folder name below relies on. In
    // return nothing is normalised: `relative` needs backslashes and must not contain "." or ".."
    // parts.
    return L"\\\\?\\" + Wide(root_) + relative;
  }
  void MakeDir(const std::wstring& relative) {
    ASSERT_TRUE(::CreateDirectoryW(Raw(relative).c_str(), nullptr))
        << "cannot make the folder " << relative.size() << " characters long: "
        << ::GetLastError();
  }
  void MakeFile(const std::wstring& relative) {
    const HANDLE file = ::CreateFileW(Raw(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(file);
  }

  // The check as it was, each folder entered by its ANSI name from the start
  // directory; nothing for a name outside the code page, which it could not name.
  [[nodiscard]] static std::vector<std::optional<bool>> Entering(
      const std::string& profileDir, const std::vector<std::wstring>& names) {
    // Going back here after each name keeps a relative profileDir meaning the same place;
    // otherwise it would be resolved from the folder entered last.
    const std::string start = win::Narrow(win::CurrentDirectoryW());
    std::vector<std::optional<bool>> exists;
    for (const std::wstring& name : names) {
      const std::optional<std::string> ansi = win::NarrowExactly(name);
      exists.push_back(ansi ? std::optional<bool>(
                                  ::SetCurrentDirectoryA((profileDir + *ansi).c_str()) != FALSE)
                            : std::nullopt);
      ::SetCurrentDirectoryA(start.c_str());
    }
    return exists;
  }

  // The check's answers; the current directory must be where it was.
  [[nodiscard]] static std::vector<bool> Check(const std::string& profileDir,
                                               const std::vector<std::wstring>& names) {
    const std::wstring before = win::CurrentDirectoryW();
    std::vector<bool> exists = store::ProfileFolderCheck(profileDir).Exist(names);
    EXPECT_EQ(win::CurrentDirectoryW(), before);
    return exists;
  }

  std::string startDir_;
  std::string root_;
  std::string profileDir_;
};

TEST_F(ProfileFolders, EachNameGetsTheAnswerThatEnteringGives) {
  // The last two, "_D_o_t." and "CON", can be made under these names only because MakeDir goes
  // through Raw.
  for (const wchar_t* folder : {L"_H_a_n_s", L"_a_b", L"_T_r_a_i_l", L"_H_a_n_s0020_P_e_t_e_r",
                                L"_\u0100_n_n_a", L"_\u00f1", L"_D_o_t.", L"CON"}) {
    MakeDir(std::wstring(L"Profiles\\") + folder);
  }
  MakeFile(L"Profiles\\_F_i_l_e");
  MakeDir(L"_O_u_t");  // beside the profile directory
  // Grows by two characters until directory and name together reach at least 280, beyond MAX_PATH
  // (260). With a profile directory of 50 characters the name gets 230, still short enough for a
  // single folder name.
  std::wstring longName;
  while (profileDir_.size() + longName.size() < MAX_PATH + 20) longName += L"_x";
  MakeDir(L"Profiles\\" + longName);

  wchar_t shortPath[MAX_PATH] = {};
  const std::wstring longPath = Wide(profileDir_) + L"_H_a_n_s0020_P_e_t_e_r";
  ASSERT_NE(::GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH), 0U) << ::GetLastError();
  const std::wstring shortWide(shortPath);
  // The alias is whatever the file system chose, so it is taken from the last part of the short
  // path. Without an alias the long name comes back, which the next assertion catches.
  const std::wstring shortName = shortWide.substr(shortWide.rfind(L'\\') + 1);
  ASSERT_NE(shortName, L"_H_a_n_s0020_P_e_t_e_r") << "the file system made no 8.3 alias";

  struct Case {
    std::wstring name;
    bool exists;
    const char* why;
  };
  const Case cases[] = {
      {L"_H_a_n_s", true, "listed as it is"},
      {L"_A_B", true, "the folder in another letter case: entered, not listed"},
      {shortName, true, "the folder's 8.3 alias"},
      {L"_T_r_a_i_l.", true, "Win32 drops a trailing dot ..."},
      {L"_T_r_a_i_l ", true, "... and a trailing space"},
      {L"_\u00d1", true, "another letter case outside ASCII: entered, not listed"},
      {L"_\u0100_n_n_a", true, "outside the ANSI code page, listed as it is"},
      {L"_F_i_l_e", false, "a file, not a folder"},
      {L"_N_o_n_e", false, "nothing of that name"},
      {L"_A_n_n_a", false, "the best-fit ANSI form of the folder _(A with macron)_n_n_a"},
      {L"_D_o_t.", false, "the folder's real name ends in a dot, which Win32 drops"},
      {L"CON", false, "a device, though a folder of the name is listed"},
      {longName, false, "listed, but too long a path to enter"},
      {L"../_O_u_t", true, "leads out of the profile directory"},
      {L".", true, "the profile directory itself"},
  };
  std::vector<std::wstring> names;
  std::vector<bool> expected;
  for (const Case& c : cases) {
    names.push_back(c.name);
    expected.push_back(c.exists);
  }
  const std::vector<std::optional<bool>> entering = Entering(profileDir_, names);
  // Both ways are judged against the table separately, so a failure tells whether the expectation
  // about Win32 or the check is off.
  const std::vector<bool> checked = Check(profileDir_, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (entering[i]) {
      EXPECT_EQ(*entering[i], expected[i]) << "entering " << i << ": " << cases[i].why;
    }
    EXPECT_EQ(checked[i], expected[i]) << i << ": " << cases[i].why;
  }
}

TEST_F(ProfileFolders, MissingFolderFirstInTheMiddleOrLast) {
  MakeDir(L"Profiles\\_A_n_n");
  MakeDir(L"Profiles\\_B_e_n");
  // A name that is not found must not disturb the answers for its neighbours, so the missing
  // folder takes each position, and in the last row two of them surround a real one.
  const std::vector<std::vector<std::wstring>> orders = {
      {L"_N_o_n_e", L"_A_n_n", L"_B_e_n"},
      {L"_A_n_n", L"_N_o_n_e", L"_B_e_n"},
      {L"_A_n_n", L"_B_e_n", L"_N_o_n_e"},
      {L"_N_o_n_e", L"_A_n_n", L"_M_i_s_s"},
  };
  for (std::size_t order = 0; order < orders.size(); ++order) {
    std::vector<bool> expected;
    for (const std::wstring& name : orders[order]) {
      // The letter after the first underscore decides: "_A_n_n" and "_B_e_n" exist, "_N_o_n_e" and
      // "_M_i_s_s" do not. The second row thus expects true, false, true. A new name starting with
      // A or B would need its folder made above.
      expected.push_back(name[1] == L'A' || name[1] == L'B');
    }
    EXPECT_EQ(Check(profileDir_, orders[order]), expected) << order;
  }
}

TEST_F(ProfileFolders, RelativeProfileDirMeansTheSameFolderForEveryName) {
  MakeDir(L"Profiles\\_A_n_n");
  MakeDir(L"Profiles\\_B_e_n");
  MakeDir(L"Profiles\\_C_a_t");
  // The relative forms below resolve against the current directory, so it has to be the root.
  // TearDown leaves it again.
  ASSERT_TRUE(::SetCurrentDirectoryA(root_.c_str()));
  // "_C_a_t" stands after the missing name to show that the relative directory still resolves
  // correctly after a failure.
  const std::vector<std::wstring> names = {L"_A_n_n", L"_B_e_n", L"_N_o_n_e", L"_C_a_t"};
  const std::vector<bool> expected = {true, true, false, true};
  const std::string drive = root_.substr(0, 2);  // "C:": relative to that drive's directory
  for (const std::string& dir : {std::string("Profiles\\"), std::string(".\\Profiles\\"),
                                 drive + "Profiles\\"}) {
    EXPECT_EQ(Check(dir, names), expected) << dir;
    // The current directory is reported without a final backslash, while root_ has one. It must
    // still be the root here, or the next form in the loop would point elsewhere.
    EXPECT_EQ(win::Narrow(win::CurrentDirectoryW()) + "\\", root_);
  }
}

TEST_F(ProfileFolders, WithoutAListingEveryNameIsEntered) {
  MakeDir(L"_O_u_t");
  MakeDir(L"Profiles\\_A_n_n");
  // The profile directory missing, or a file in its place: nothing to list.
  ASSERT_TRUE(::MoveFileA((root_ + "Profiles").c_str(), (root_ + "Moved").c_str()));
  // The names with "../" succeed even though Profiles is gone: Win32 resolves ".." in the text of
  // the path before it looks at the disk, so "Profiles\../_O_u_t" becomes "_O_u_t" below the root.
  const std::vector<std::wstring> names = {L"_A_n_n", L"../_O_u_t", L"../Moved/_A_n_n",
                                           L"_N_o_n_e"};
  const std::vector<bool> expected = {false, true, true, false};
  EXPECT_EQ(Check(profileDir_, names), expected);
  // A file now takes the directory's place; the answers must stay the same.
  MakeFile(L"Profiles");
  EXPECT_EQ(Check(profileDir_, names), expected);
  const std::vector<std::optional<bool>> entering = Entering(profileDir_, names);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(entering[i], expected[i]) << i;
}

TEST(FolderListing, VouchesOnlyForNamesThatAreSurelyPlainFolders) {
  store::FolderListing listing;
  listing.Add(L".", L"", true);
  listing.Add(L"..", L"", true);
  // The second argument is the entry's 8.3 alias, and either name may be vouched for.
  listing.Add(L"_H_a_n_s0020_P_e_t_e_r", L"_H_A_N~1", true);
  listing.Add(L"_F_i_l_e", L"", false);
  listing.Add(L"_m_i_x", L"", true);  // a case-sensitive directory can hold both
  listing.Add(L"_M_I_X", L"", false);
  listing.Add(L"_T_w_o", L"", true);  // one entry's long name is another's alias
  // "_T_w_o" now names a folder and, as an alias, something that is not one. The listing cannot
  // tell which is meant, so it must not vouch for it.
  listing.Add(L"_T_w_o_s_o_m_e", L"_T_w_o", false);
  listing.Add(L"_L_i_n_k", L"", false);  // a reparse point comes in as not plain
  struct Case {
    const wchar_t* name;
    bool vouched;
  };
  // False means that the listing does not vouch for the name, not that the folder is missing. A
  // name in another letter case is refused for that reason, as are "." and "..", although both
  // were added as folders.
  const Case cases[] = {
      {L"_H_a_n_s0020_P_e_t_e_r", true},
      {L"_H_A_N~1", true},
      {L"_h_A_N_S0020_p_E_T_E_R", false},  // left to the file system
      {L"_h_a_n~1", false},
      {L"_F_i_l_e", false},
      {L"_m_i_x", true},
      {L"_M_I_X", false},
      {L"_T_w_o", false},
      {L"_L_i_n_k", false},
      {L".", false},
      {L"..", false},
      {L"_N_o_n_e", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing.HasFolder(c.name), c.vouched) << static_cast<int>(&c - cases);
  }
}

// When ListingCanSettle is false, a listing proves nothing about the name, because Win32 would
// alter it, follow it elsewhere, open a device or find the path too long.
TEST(FolderListing, SettlesOnlyNamesThatWin32TakesAsTheyStand) {
  struct Case {
    std::size_t dirLength;
    const wchar_t* name;
    bool settles;
  };
  // The last two rows mark the length limit: 248 + 10 = 258 characters leave room in MAX_PATH
  // (260) for the backslash that SetCurrentDirectory appends and the NUL, while 249 + 10 = 259 do
  // not.
  const Case cases[] = {
      {30, L"_H_a_n_s", true},
      {30, L"_a.b", true},
      {30, L" _a", true},  // only trailing spaces are dropped
      {30, L"", false},
      {30, L".", false},
      {30, L"..", false},
      {30, L"_a.", false},
      {30, L"_a ", false},
      {30, L"a/b", false},
      {30, L"a\\b", false},
      {30, L"C:a", false},
      {30, L"_a*", false},
      {30, L"_a?", false},
      {30, L"_a\t", false},
      {30, L"nul", false},
      {30, L"Com1", false},
      {30, L"LPT9.txt", false},
      {30, L"AUX .x", false},
      {30, L"_C_O_N", true},
      {248, L"0123456789", true},  // 258 characters: still enterable
      {249, L"0123456789", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::ListingCanSettle(c.dirLength, c.name), c.settles)
        << static_cast<int>(&c - cases);
  }
}

}  // namespace
