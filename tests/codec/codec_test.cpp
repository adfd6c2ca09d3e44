#include "names/NameCodec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The literals below are Windows-1252, as the program sees them.
static_assert(sizeof("ü") == 2, "compile with -fexec-charset=CP1252");

namespace {

using names::CharIndexOf;
using names::CharTable;
using names::CodeIndexOf;
using names::CodeTable;
using names::DecodeName;
using names::EncodeName;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The decoder as first described: edits a copy in place, one position at a
// time, with positions counted from 1. Slow on purpose; the real decoder must
// agree with it on every input.
std::string ReferenceDecode(std::string s) {
  if (s.empty()) return s;
  std::size_t p = 1;
  do {
    if (s.at(p - 1) == '_') s.erase(p - 1, 1);
    // After removing a final underscore p - 1 == size(): substr gives "".
    const int row = CodeIndexOf(std::string_view(s).substr(p - 1, 4));
    if (row >= 0) s.replace(p - 1, 4, 1, CharTable.at(static_cast<std::size_t>(row)));
    ++p;
  } while (p <= s.size());
  return s;
}

struct Case {
  std::string_view plain;
  std::string_view stored;
};

TEST(Tables, CharactersInRowOrder) {
  // The table's characters written as glyphs, independently of the codes.
  const std::string_view glyphs =
      " !\"§$%&/()=ß?{[]}\\`´*+~#'-_.:,;@^°|³²<>üÜäÄöÖµ"
      "áàéèíìâêîôóòûúùÀÁÈÉÌÍÒÓÚÙÂÊÎÔÛ";
  ASSERT_EQ(glyphs.size(), static_cast<std::size_t>(names::kTableRows));
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(CharTable.at(i), glyphs.at(i)) << "row " << i;
    const std::string_view code = CodeTable.at(i);
    ASSERT_EQ(code.size(), 4u) << "row " << i;
    EXPECT_EQ(std::stoi(std::string(code), nullptr, 16),
              static_cast<unsigned char>(glyphs.at(i)))
        << "row " << i;
  }
}

TEST(Tables, LookupsAreWholeStringCaseSensitiveFromRowZero) {
  EXPECT_EQ(CodeIndexOf("0020"), 0);
  EXPECT_EQ(CodeIndexOf("005f"), 26);
  EXPECT_EQ(CodeIndexOf("00db"), 75);
  EXPECT_EQ(CodeIndexOf("005F"), -1);  // upper case is no code
  EXPECT_EQ(CodeIndexOf("00DB"), -1);
  EXPECT_EQ(CodeIndexOf("002"), -1);
  EXPECT_EQ(CodeIndexOf("00200"), -1);
  EXPECT_EQ(CodeIndexOf(" 0020"), -1);
  EXPECT_EQ(CodeIndexOf(""), -1);
  EXPECT_EQ(CodeIndexOf("0041"), -1);  // 'A' is ordinary

  EXPECT_EQ(CharIndexOf(' '), 0);
  EXPECT_EQ(CharIndexOf('_'), 26);
  EXPECT_EQ(CharIndexOf('\xdb'), 75);
  EXPECT_EQ(CharIndexOf('a'), -1);
  EXPECT_EQ(CharIndexOf('0'), -1);
  EXPECT_EQ(CharIndexOf('\0'), -1);
  EXPECT_EQ(CharIndexOf('\xf1'), -1);  // ñ
  for (int row = 0; row < names::kTableRows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    EXPECT_EQ(CodeIndexOf(CodeTable.at(r)), row);
    EXPECT_EQ(CharIndexOf(CharTable.at(r)), row);
  }
}

TEST(Tables, LookupsAgreeWithAScanFromRowZero) {
  const auto scan_code = [](std::string_view text) {
    for (std::size_t row = 0; row < CodeTable.size(); ++row) {
      if (CodeTable.at(row) == text) return static_cast<int>(row);
    }
    return -1;
  };
  // Every four-character string over hex digits of both cases and a few
  // others, and all shorter and longer prefixes of them along the way.
  const std::string_view alphabet = "0123456789abcdefABCDEF_x";
  std::string text(4, ' ');
  for (const char a : alphabet) {
    for (const char b : alphabet) {
      for (const char c : alphabet) {
        for (const char d : alphabet) {
          text = {a, b, c, d};
          ASSERT_EQ(CodeIndexOf(text), scan_code(text)) << '"' << text << '"';
        }
        text = {a, b, c};
        ASSERT_EQ(CodeIndexOf(text), -1);
        ASSERT_EQ(CodeIndexOf(text + "00"), -1);
      }
    }
  }
  for (int b = 0; b <= 255; ++b) {
    const char ch = static_cast<char>(b);
    int expected = -1;
    for (std::size_t row = 0; row < CharTable.size() && expected < 0; ++row) {
      if (CharTable.at(row) == ch) expected = static_cast<int>(row);
    }
    EXPECT_EQ(CharIndexOf(ch), expected) << "byte " << b;
  }
}

TEST(Encode, Examples) {
  const Case cases[] = {
      {"a", "_a"},
      {"ab", "_a_b"},
      {" ", "0020"},
      {"  ", "00200020"},
      {" a", "0020_a"},
      {"a ", "_a0020"},
      {"a b", "_a0020_b"},
      {"a b ", "_a0020_b0020"},
      {"Mr. X", "_M_r002e0020_X"},
      {"Hans-Peter Müller", "_H_a_n_s002d_P_e_t_e_r0020_M00fc_l_l_e_r"},
      {"A-B-C", "_A002d_B002d_C"},
      {"x!!", "_x00210021"},       // a special character last after another
      {"x!?", "_x0021003f"},
      {"0020", "_0_0_2_0"},        // hex digits typed by the player stay apart
      {"Jo_hn", "_J_o005f_h_n"},   // the underscore itself is special
      {"Ó", "00d3"},
      {"Ò", "00d2"},
      {"ñ", "_ñ"},                 // accented letters outside the table
      {"ç", "_ç"},
      {"ë", "_ë"},
      {"/\\:*?\"<>|", "002f005c003a002a003f0022003c003e007c"},
      {"", ""},                    // never asked for; we give the empty name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeName(c.plain), c.stored) << "plain \"" << c.plain << '"';
  }
}

TEST(Decode, Examples) {
  const Case cases[] = {
      {"", ""},
      {"", "_"},
      {"John", "John"},            // no markers at all
      {"a_b", "a__b"},             // one underscore goes per position
      {"_", "___"},
      {"__", "____"},
      {"005F", "005F"},            // upper case is no code
      {"005F", "_005F"},
      {"abc ", "abc0020"},         // a code without an underscore before it
      {"0020", "_0_0_2_0"},
      {"  ", "00200020"},
      {" ", "_0020"},              // an underscore before a code just goes
      {"0020", "0_020"},           // removal never joins a code backwards
      {"0020", "00_20"},
      {"a ", "a_0020"},            // ...but the shifted lookahead sees one
      {"x_ ", "x__0020"},
      {"__", "005f005f"},          // a decoded character is not looked at again
      {"00_5f", "00005f5f"},
      {"000 ", "0000020"},
      {"002", "002"},              // codes cut short by the end
      {"00", "_00"},
      {"Hans-Peter Müller", "_H_a_n_s002d_P_e_t_e_r0020_M00fc_l_l_e_r"},
      {"ÛÀ", "00db00c0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeName(c.stored), c.plain) << "stored \"" << c.stored << '"';
    EXPECT_EQ(ReferenceDecode(std::string(c.stored)), c.plain)
        << "reference, stored \"" << c.stored << '"';
  }
}

TEST(RoundTrip, EverySingleByte) {
  for (int b = 1; b <= 255; ++b) {
    const std::string plain = Bytes({b});
    const std::string stored = EncodeName(plain);
    EXPECT_EQ(DecodeName(stored), plain) << "byte " << b;
    EXPECT_EQ(stored.size(), CharIndexOf(plain[0]) >= 0 ? 4u : 2u) << "byte " << b;
  }
}

TEST(RoundTrip, RandomNames) {
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> any_byte(1, 255);
  // Half of the characters from the ones that matter most: hex digits,
  // underscores and table characters, so codes and markers crowd together.
  const std::string_view dense = "0123456789abcdefABCDEF_ !?\xfc\xdb";
  std::uniform_int_distribution<std::size_t> dense_pick(0, dense.size() - 1);
  std::bernoulli_distribution from_dense(0.5);
  for (int n = 0; n < 20000; ++n) {
    std::string plain;
    const int len = length(rng);
    for (int i = 0; i < len; ++i) {
      plain.push_back(from_dense(rng) ? dense.at(dense_pick(rng))
                                      : static_cast<char>(any_byte(rng)));
    }
    const std::string stored = EncodeName(plain);
    ASSERT_EQ(DecodeName(stored), plain) << "stored \"" << stored << '"';
    ASSERT_GE(stored.size(), 2 * plain.size());
    ASSERT_LE(stored.size(), 4 * plain.size());
  }
}

TEST(Decode, MatchesReferenceOnEveryShortString) {
  // Every string up to six characters over an alphabet that can form codes,
  // broken codes, upper-case codes and underscores in every arrangement.
  const std::string_view alphabet = "_025fF";
  std::vector<std::string> level{""};
  for (int len = 1; len <= 6; ++len) {
    std::vector<std::string> next;
    next.reserve(level.size() * alphabet.size());
    for (const std::string& s : level) {
      for (const char c : alphabet) {
        next.push_back(s + c);
        ASSERT_EQ(DecodeName(next.back()), ReferenceDecode(next.back()))
            << "stored \"" << next.back() << '"';
      }
    }
    level = std::move(next);
  }
}

TEST(Decode, MatchesReferenceOnRandomInputs) {
  // Stored names the encoder never makes: fragments of codes, stray and
  // doubled underscores, upper case, and any byte including NUL.
  const std::vector<std::string> fragments = {
      "_", "__", "0", "00", "002", "0020", "005f", "005F", "00fc", "00FC",
      "00db", "_005f", "a", "f", "x", "\xfc", "_\xfc", std::string(1, '\0')};
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size());
  std::uniform_int_distribution<int> count(0, 30);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (int n = 0; n < 20000; ++n) {
    std::string stored;
    const int parts = count(rng);
    for (int i = 0; i < parts; ++i) {
      const std::size_t k = pick(rng);
      if (k == fragments.size()) {
        stored.push_back(static_cast<char>(any_byte(rng)));
      } else {
        stored += fragments.at(k);
      }
    }
    ASSERT_EQ(DecodeName(stored), ReferenceDecode(stored)) << "stored \"" << stored << '"';
  }
}

}  // namespace
