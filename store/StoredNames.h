#pragma once
// The stored form of a typed name in the ANSI code page's bytes, as the game
// stores it.

#include <string>
#include <string_view>

namespace store {

enum class NameFit {
  Stored,          // `stored` holds the stored name
  NotInCodePage,   // a character the code page lacks, in every form
  NotCodePageText  // every character is there, but the stored form is no text
                   // of the code page: in a double-byte one the codec may put
                   // a code behind a lead byte
};

struct StoredForm {
  NameFit fit = NameFit::NotInCodePage;
  std::string stored;  // in the code page's bytes; empty unless Stored
};

// The stored name of the plain name `typed`, when the code page holds both
// exactly: no look-alike, no default character, and the stored form reads
// back as the same bytes. A letter the code page holds only in its other
// form, composed or decomposed (1258 has "ệ" only as "ê" and a combining
// dot below, while input methods send the composed letter), is taken in the
// form it holds.
// `codePage` is the system's ANSI code page unless given (0 is CP_ACP).
[[nodiscard]] StoredForm StoredFormOf(std::wstring_view typed, unsigned codePage = 0);

}  // namespace store
