#include "store/Installation.h"

#include <gtest/gtest.h>

namespace {

TEST(Installation, ProfileDirEndsInOneBackslash) {
  struct Case {
    const char* gameDir;
    const char* profileDir;
  };
  const Case cases[] = {
      {"C:\\Games\\BW", "C:\\Games\\BW\\Profiles\\"},
      {"C:\\Games\\BW\\", "C:\\Games\\BW\\Profiles\\"},
      {"C:\\", "C:\\Profiles\\"},
      {"D:\\Black & White", "D:\\Black & White\\Profiles\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(store::FormProfileDir(c.gameDir), c.profileDir) << c.gameDir;
}

TEST(Installation, PlainFolderNames) {
  struct Case {
    const char* stored;
    bool plain;
  };
  const Case cases[] = {
      {"_H_a_n_s", true},
      {"_H_a_n_s0020_P_e_t_e_r", true},
      {"...", true},  // odd, but still one folder inside the directory
      {"", false},    // the profile directory itself
      {".", false},
      {"..", false},  // its parent
      {"a\\b", false},
      {"..\\x", false},
      {"a/b", false},
      {"C:x", false},  // drive-relative
  };
  for (const Case& c : cases) EXPECT_EQ(store::IsPlainFolderName(c.stored), c.plain) << c.stored;
}

}  // namespace
