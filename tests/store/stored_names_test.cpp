// The stored form of a typed name under each code page players have. Wine
// converts with any installed code page whatever the locale, so one process
// covers them all. Stored names are the code page's raw bytes, written as
// escapes: the narrow literals here are compiled as Windows-1252.

#include "store/StoredNames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace store {

// Failures name the fit instead of printing its number.
void PrintTo(NameFit fit, std::ostream* os) {
  switch (fit) {
    case NameFit::Stored: *os << "Stored"; return;
    case NameFit::NotInCodePage: *os << "NotInCodePage"; return;
    case NameFit::NotCodePageText: *os << "NotCodePageText"; return;
  }
  *os << "NameFit(" << static_cast<int>(fit) << ")";
}

}  // namespace store

namespace {

using store::NameFit;

struct Row {
  std::wstring_view typed;
  unsigned codePage;
  NameFit fit;
  std::string_view stored;  // empty unless Stored
};

TEST(StoredFormOf, InEachCodePage) {
  const Row rows[] = {
      // ASCII: every letter behind "_", the space as its code.
      {L"Hans Peter", 1252, NameFit::Stored, "_H_a_n_s0020_P_e_t_e_r"},
      // A letter of the table: the umlaut as its code.
      {L"M\u00fcller", 1252, NameFit::Stored, "_M00fc_l_l_e_r"},
      // The same typed decomposed (u and U+0308), as some input gives it:
      // taken in the composed form 1252 holds.
      {L"Mu\u0308ller", 1252, NameFit::Stored, "_M00fc_l_l_e_r"},
      // A letter outside the table is its byte behind "_".
      {L"Pe\u00f1a", 1252, NameFit::Stored, "_P_e_\xF1_a"},
      // "Ivan": each Cyrillic byte happens to be a table byte (0xC8 is "È"
      // in 1252), so the codec writes codes named after 1252 letters.
      {L"\u0418\u0432\u0430\u043d", 1251, NameFit::Stored, "00c800e200e000ed"},
      // The same name under 1252, which has none of its letters.
      {L"\u0418\u0432\u0430\u043d", 1252, NameFit::NotInCodePage, ""},
      // "Omega" in Greek: table bytes as codes, the others (0xDD, 0xE3)
      // behind "_".
      {L"\u03a9\u03bc\u03ad\u03b3\u03b1", 1253, NameFit::Stored,
       "00d900ec_\xDD_\xE3" "00e1"},
      // "Yamada" (0x8E 0x52, 0x93 0x63): each lead byte then pairs with the
      // "_" after it, yet the bytes read back as themselves, which is all the
      // A calls need.
      {L"\u5c71\u7530", 932, NameFit::Stored, "_\x8E_R_\x93_c"},
      // "Sora": the trail byte of "so" (0x83 0x5C) is the backslash byte, and
      // its code "005c" would follow a lone lead byte.
      {L"\u30bd\u30e9", 932, NameFit::NotCodePageText, ""},
      // "Li" (0xC0 0xEE): both bytes are table bytes, so the stored form is
      // ASCII.
      {L"\u674e", 936, NameFit::Stored, "00c000ee"},
      // "Wang" (0xCD 0xF5): the first byte becomes a code and leaves the
      // lead byte 0xF5 last, half a character.
      {L"\u738b", 936, NameFit::NotCodePageText, ""},
      // "Viet" with U+1EC7 as input methods send it: 1258 holds it only as
      // "e with circumflex" (0xEA) and a combining dot below (0xF2), both
      // table bytes.
      {L"Vi\u1ec7t", 1258, NameFit::Stored, "_V_i00ea00f2_t"},
      // The same letter typed as "e" and its two marks, in either order, or
      // as "e with dot below" and a circumflex: one letter all the same.
      {L"Vie\u0323\u0302t", 1258, NameFit::Stored, "_V_i00ea00f2_t"},
      {L"Vie\u0302\u0323t", 1258, NameFit::Stored, "_V_i00ea00f2_t"},
      {L"Vi\u1eb9\u0302t", 1258, NameFit::Stored, "_V_i00ea00f2_t"},
      // UTF-8 (65001, Windows 10's optional ANSI code page) holds every
      // letter, but the codec puts "_" between the two bytes of "ü" (0xC3 0xBC).
      {L"M\u00fcller", 65001, NameFit::NotCodePageText, ""},
      // A lone surrogate is no character of any code page.
      {L"Ab\xd800", 1252, NameFit::NotInCodePage, ""},
      // "A with macron": 1252 would best-fit it to "A", another name.
      {L"\u0100xel", 1252, NameFit::NotInCodePage, ""},
      // No name at all is never a stored one: it would name the parent.
      {L"", 1252, NameFit::NotInCodePage, ""},
  };
  for (const Row& row : rows) {
    const store::StoredForm form = store::StoredFormOf(row.typed, row.codePage);
    const auto at = static_cast<int>(&row - rows);
    EXPECT_EQ(form.fit, row.fit) << "row " << at;
    EXPECT_EQ(form.stored, row.stored) << "row " << at;
  }
}

}  // namespace
