/*
 * Checks that a game directory gains exactly one separator before and after "Profiles", even when
 * it already ends in a backslash.
 */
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
  // Two cases expect the same result, so the streamed input tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(store::FormProfileDir(c.gameDir), c.profileDir) << c.gameDir;
}

}  // namespace
