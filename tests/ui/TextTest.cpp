#include "ui/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(StripAccelerators, DoubledBecomesOneSingleIsDropped) {
  struct Case {
    const char* written;
    const char* shown;
  };
  const Case cases[] = {
      {"Black && White ist nicht", "Black & White ist nicht"},
      {"&Ja", "Ja"},
      {"a&&&b", "a&b"},    // the pair first, then a lone mark
      {"a&&&&b", "a&&b"},  // two pairs
      {"trailing&", "trailing"},
      {"&&", "&"},
      {"", ""},
      {"no marks", "no marks"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::StripAccelerators(c.written), c.shown) << c.written;
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAbove) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"Ungültiger Datentyp für 'GameDir'", "Ungültiger Datentyp für 'GameDir'"},  // ' is below '.'
      {"Access denied", "Access denied."},
      {"Done.", "Done."},
      {"What?", "What?."},    // '?' is above '.'
      {"Stop!", "Stop!"},     // '!' is below '.'
      {"line\r\n", "line\r\n"},
      {"Grüß Gott ü", "Grüß Gott ü."},  // 252: compared as unsigned
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown) << c.message;
}

// The same rules on UTF-16, where a character is no byte: one whose low byte
// is '&' (U+0126) or 0 (U+0100, U+2000) must be taken as the character it is.
TEST(StripAccelerators, WorksOnCharactersOfUtf16) {
  struct Case {
    const wchar_t* written;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"Black && White \u82B1\u5B50", L"Black & White \u82B1\u5B50"},
      {L"\u0126&&\u0126", L"\u0126&\u0126"},
      {L"&\u0100", L"\u0100"},
      {L"a&&&b", L"a&b"},
      {L"trailing&", L"trailing"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::StripAccelerators(c.written), c.shown);
}

TEST(ErrorBoxText, FullStopAfterCharactersOfUtf16AboveToo) {
  struct Case {
    const wchar_t* message;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"Access denied", L"Access denied."},
      {L"Stop!", L"Stop!"},
      {L"\u0100", L"\u0100."},  // low byte 0: still above '.'
      {L"x\u2000", L"x\u2000."},
      {L"\u82B1\u5B50", L"\u82B1\u5B50."},
      {L"f\u00FCr 'GameDir'", L"f\u00FCr 'GameDir'"},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown);
}

}  // namespace
