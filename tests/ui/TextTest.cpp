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

}  // namespace
