#include "store/Installation.h"

#include <gtest/gtest.h>

namespace {

bool NoLeadBytes(char) noexcept { return false; }

// Code page 932's lead bytes, as IsDBCSLeadByte gives them there.
bool Cp932LeadByte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

TEST(Installation, ProfileDirEndsInOneBackslash) {
  struct Case {
    const char* gameDir;
    store::LeadByteTest isLeadByte;
    const char* profileDir;
  };
  // "C:\<ge><-><mu>\<so>" in code page 932: the last letter's second byte is 0x5C.
  const Case cases[] = {
      {"C:\\Games\\BW", NoLeadBytes, "C:\\Games\\BW\\Profiles\\"},
      {"C:\\Games\\BW\\", NoLeadBytes, "C:\\Games\\BW\\Profiles\\"},
      {"C:\\", NoLeadBytes, "C:\\Profiles\\"},
      {"D:\\Black & White", NoLeadBytes, "D:\\Black & White\\Profiles\\"},
      {"C:\\Games\\BW\\", Cp932LeadByte, "C:\\Games\\BW\\Profiles\\"},
      {"C:\\\x83\x51\x81\x5B\x83\x80\\\x83\x5C", Cp932LeadByte,
       "C:\\\x83\x51\x81\x5B\x83\x80\\\x83\x5C\\Profiles\\"},
      {"C:\\\x83\x51\x81\x5B\x83\x80\\\x83\x5C\\", Cp932LeadByte,
       "C:\\\x83\x51\x81\x5B\x83\x80\\\x83\x5C\\Profiles\\"},
      {"C:\\\x83\x5C\x83\x5C", Cp932LeadByte, "C:\\\x83\x5C\x83\x5C\\Profiles\\"},
      {"C:\\Games\\\x83", Cp932LeadByte, "C:\\Games\\\x83\\Profiles\\"},  // cut after a lead byte
      // The same bytes in a single-byte code page: "\x83" is a letter, "\\" a separator.
      {"C:\\Games\\\x83\x5C", NoLeadBytes, "C:\\Games\\\x83\x5CProfiles\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store::FormProfileDir(c.gameDir, c.isLeadByte), c.profileDir)
        << static_cast<int>(&c - cases);
  }
}

}  // namespace
