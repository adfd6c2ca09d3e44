// Which names Win32 takes as exactly one folder inside a directory.

#include "store/FolderNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using store::ClassifyFolderName;
using store::FolderName;

std::string Shown(std::wstring_view name) {
  std::string shown;
  for (const wchar_t c : name) {
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return shown;
}

TEST(FolderNames, EachNameAsWin32TakesIt) {
  const struct {
    const wchar_t* name;
    FolderName kind;
  } cases[] = {
      {L"_H_a_n_s", FolderName::Plain},
      {L"_H_a_n_s0020_P_e_t_e_r", FolderName::Plain},
      {L"_\u00f1_\u4e2d", FolderName::Plain},  // letters of any script
      {L"...x", FolderName::Plain},
      {L"CONSOLE", FolderName::Plain},  // only the exact device names are devices
      {L"COM0", FolderName::Plain},
      {L"_c_o_n", FolderName::Plain},
      // The profile directory itself, its parent, or a path to elsewhere.
      {L"", FolderName::LeadsElsewhere},
      {L".", FolderName::LeadsElsewhere},
      {L"..", FolderName::LeadsElsewhere},
      {L"a\\b", FolderName::LeadsElsewhere},
      {L"..\\x", FolderName::LeadsElsewhere},
      {L"a/b", FolderName::LeadsElsewhere},
      {L"C:x", FolderName::LeadsElsewhere},  // drive-relative
      // Parsing drops the trailing dots and spaces, or finds no name at all.
      {L"...", FolderName::Altered},
      {L"_a_b.", FolderName::Altered},
      {L"_a_b ", FolderName::Altered},
      {L"_a*", FolderName::Altered},
      {L"_a?", FolderName::Altered},
      {L"a\"b", FolderName::Altered},
      {L"a<b>", FolderName::Altered},
      {L"a|b", FolderName::Altered},
      {L"a\tb", FolderName::Altered},
      // Devices, in any case, with an extension or trailing spaces.
      {L"CON", FolderName::Device},
      {L"con.txt", FolderName::Device},
      {L"Prn", FolderName::Device},
      {L"AUX", FolderName::Device},
      {L"nul", FolderName::Device},
      {L"NUL .dat", FolderName::Device},
      {L"COM1", FolderName::Device},
      {L"com9.sav", FolderName::Device},
      {L"LPT1", FolderName::Device},
      {L"lpt\u00b9", FolderName::Device},  // superscript one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyFolderName(c.name), c.kind) << Shown(c.name);
  }
}

TEST(FolderNames, DeviceLikeStartsAndPathLengths) {
  EXPECT_TRUE(store::StartsLikeDevice(L"console"));
  EXPECT_TRUE(store::StartsLikeDevice(L"LPT"));
  EXPECT_FALSE(store::StartsLikeDevice(L"_c_o_n"));
  EXPECT_FALSE(store::StartsLikeDevice(L"CO"));
  EXPECT_TRUE(store::FitsInMaxPath(259));
  EXPECT_FALSE(store::FitsInMaxPath(260));
}

}  // namespace
