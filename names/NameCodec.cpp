#include "names/NameCodec.h"

#include <cstddef>
#include <limits>
#include <stdexcept>

// This file stays pure ASCII: the table characters are derived from the codes
// so that no compiler's execution character set can change them.

namespace names {
namespace {

constexpr std::array<std::string_view, kTableRows> kCodes{
    "0020", "0021", "0022", "00a7", "0024", "0025", "0026", "002f", "0028", "0029",
    "003d", "00df", "003f", "007b", "005b", "005d", "007d", "005c", "0060", "00b4",
    "002a", "002b", "007e", "0023", "0027", "002d", "005f", "002e", "003a", "002c",
    "003b", "0040", "005e", "00b0", "007c", "00b3", "00b2", "003c", "003e",
    "00fc", "00dc", "00e4", "00c4", "00f6", "00d6", "00b5",
    "00e1", "00e0", "00e9", "00e8", "00ed", "00ec", "00e2", "00ea", "00ee", "00f4",
    "00f3", "00f2", "00fb", "00fa", "00f9",
    "00c0", "00c1", "00c8", "00c9", "00cc", "00cd", "00d2", "00d3", "00da", "00d9",
    "00c2", "00ca", "00ce", "00d4", "00db",
};

// Value of a lowercase hex digit, or -1 (upper case is no code).
constexpr int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of a four-digit lowercase hex code, or -1.
constexpr int CodeValue(std::string_view code) noexcept {
  if (code.size() != 4) return -1;
  int value = 0;
  for (const char c : code) {
    const int digit = HexDigit(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

constexpr std::array<char, kTableRows> MakeChars() noexcept {
  std::array<char, kTableRows> chars{};
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Codes are below 0x100 (checked below); C++20 makes the narrowing of
    // 128..255 to char well defined.
    chars[i] = static_cast<char>(CodeValue(kCodes[i]));
  }
  return chars;
}

constexpr std::array<char, kTableRows> kChars = MakeChars();

constexpr bool TablesAreSound() noexcept {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    const int value = CodeValue(kCodes[i]);
    if (value < 0x20 || value > 0xff) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCodes[j] == kCodes[i] || kChars[j] == kChars[i]) return false;
    }
  }
  return true;
}
static_assert(TablesAreSound(), "codes must be distinct, lowercase, 0020..00ff");

// Every code starts with "00" and the next digit is 2..f, so an ordinary
// character stored as "_c" followed by a code can never form a code with it.
constexpr bool CodesStartWith00() noexcept {
  for (const std::string_view code : kCodes) {
    if (code.substr(0, 2) != "00") return false;
  }
  return true;
}
static_assert(CodesStartWith00());

constexpr std::size_t kCodeLength = 4;

// Row of each byte value, or -1: one look-up instead of a scan of 76 rows.
constexpr std::array<int, 256> MakeRowOfByte() noexcept {
  std::array<int, 256> rows{};
  rows.fill(-1);
  // Backwards, so that the lowest row would win if a byte occurred twice.
  for (std::size_t i = kChars.size(); i-- > 0;) {
    rows[static_cast<unsigned char>(kChars[i])] = static_cast<int>(i);
  }
  return rows;
}

constexpr std::array<int, 256> kRowOfByte = MakeRowOfByte();

}  // namespace

const std::array<std::string_view, kTableRows> CodeTable = kCodes;
const std::array<char, kTableRows> CharTable = kChars;

// A code is four lowercase hex digits naming the value of its row's byte, and
// the codes are distinct, so the text's value picks the only row it can match.
int CodeIndexOf(std::string_view text) noexcept {
  const int value = CodeValue(text);
  if (value < 0 || value >= static_cast<int>(kRowOfByte.size())) return -1;
  return kRowOfByte[static_cast<std::size_t>(value)];
}

int CharIndexOf(char c) noexcept {
  return kRowOfByte[static_cast<unsigned char>(c)];
}

// The stored name is consumed left to right. The in-place form of this
// algorithm keeps a decoded prefix (never looked at again) followed by an
// untouched suffix of the input, so `out` plus `stored[i..]` is exactly that
// string at every step and no characters need to move.
std::string DecodeName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  std::size_t i = 0;
  while (i < stored.size()) {
    // At most one underscore goes at each position.
    if (stored.at(i) == '_') {
      ++i;
      if (i == stored.size()) break;
    }
    // substr clips at the end and throws if i were past it.
    const int row = CodeIndexOf(stored.substr(i, kCodeLength));
    if (row >= 0) {
      out.push_back(kChars.at(static_cast<std::size_t>(row)));
      i += kCodeLength;
    } else {
      out.push_back(stored.at(i));
      ++i;
    }
  }
  return out;
}

std::string EncodeName(std::string_view plain) {
  // Each character takes at most four; refuse sizes whose product overflows.
  if (plain.size() > std::numeric_limits<std::size_t>::max() / kCodeLength) {
    throw std::length_error("EncodeName: name too long");
  }
  std::string out;
  out.reserve(plain.size() * 2);
  for (const char c : plain) {
    const int row = CharIndexOf(c);
    if (row >= 0) {
      out.append(kCodes.at(static_cast<std::size_t>(row)));
    } else {
      out.push_back('_');
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace names
