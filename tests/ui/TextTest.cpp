#include "ui/Text.h"

#include <gtest/gtest.h>

namespace {

// A character is no byte: one whose low byte is '&' (U+0126) or 0 (U+0100,
// U+2000) must be taken as the character it is.
TEST(StripAccelerators, DoubledBecomesOneSingleIsDropped) {
  struct Case {
    const wchar_t* written;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"Black && White ist nicht", L"Black & White ist nicht"},
      {L"&Ja", L"Ja"},
      {L"a&&&b", L"a&b"},    // the pair first, then a lone mark
      {L"a&&&&b", L"a&&b"},  // two pairs
      {L"trailing&", L"trailing"},
      {L"&&", L"&"},
      {L"", L""},
      {L"no marks", L"no marks"},
      {L"Black && White \u82B1\u5B50", L"Black & White \u82B1\u5B50"},
      {L"\u0126&&\u0126", L"\u0126&\u0126"},
      {L"&\u0100", L"\u0100"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::StripAccelerators(c.written), c.shown);
}

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAbove) {
  struct Case {
    const wchar_t* message;
    const wchar_t* shown;
  };
  const Case cases[] = {
      // "'" is below '.'
      {L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'", L"Ung\u00FCltiger Datentyp f\u00FCr 'GameDir'"},
      {L"Access denied", L"Access denied."},
      {L"Done.", L"Done."},
      {L"What?", L"What?."},  // '?' is above '.'
      {L"Stop!", L"Stop!"},   // '!' is below '.'
      {L"line\r\n", L"line\r\n"},
      {L"Gr\u00FC\u00DF Gott \u00FC", L"Gr\u00FC\u00DF Gott \u00FC."},
      {L"\u0100", L"\u0100."},  // low byte 0: still above '.'
      {L"x\u2000", L"x\u2000."},
      {L"\u82B1\u5B50", L"\u82B1\u5B50."},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ErrorBoxText(c.message), c.shown);
}

}  // namespace
