#include "store/StoredNames.h"

#include <windows.h>

#include <optional>

#include "names/NameCodec.h"
#include "win/Strings.h"

namespace store {
namespace {

// `text` in the form `mapping` (MAP_PRECOMPOSED or MAP_COMPOSITE) gives; ""
// when it cannot be mapped.
std::wstring Fold(std::wstring_view text, DWORD mapping) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::FoldStringW(mapping, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring folded(static_cast<std::size_t>(size), L'\0');
  if (::FoldStringW(mapping, text.data(), length, folded.data(), size) != size) return {};
  return folded;
}

bool IsCombiningMark(wchar_t c) noexcept {
  WORD type = 0;
  return ::GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & C3_NONSPACING) != 0;
}

// `letter` as its base letter composed with the marks the code page lacks
// as marks of their own, followed by those it has ("ệ" is "ê" and U+0323
// in 1258, "ố" is "ô" and U+0301).
std::wstring SplitForCodePage(wchar_t letter, UINT codePage) {
  const std::wstring parts = Fold(std::wstring_view(&letter, 1), MAP_COMPOSITE);
  if (parts.size() < 2 || IsCombiningMark(parts[0])) return std::wstring(1, letter);
  std::wstring composed(1, parts[0]);
  std::wstring marks;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const bool own = IsCombiningMark(parts[i]) && win::NarrowExactly(parts.substr(i, 1), codePage);
    (own ? marks : composed) += parts[i];
  }
  const std::wstring base = composed.size() > 1 ? Fold(composed, MAP_PRECOMPOSED) : composed;
  return base.size() == 1 ? base + marks : std::wstring(1, letter);
}

// `typed` in the code page's bytes, exactly as typed or with its letters in
// the form the code page holds.
std::optional<std::string> InCodePage(std::wstring_view typed, UINT codePage) {
  if (std::optional<std::string> exact = win::NarrowExactly(typed, codePage)) return exact;
  const std::wstring composed = Fold(typed, MAP_PRECOMPOSED);
  if (!composed.empty()) {
    if (std::optional<std::string> narrow = win::NarrowExactly(composed, codePage)) return narrow;
  }
  // Letter by letter, from the composed form: a mark typed on its own
  // ("e", U+0323, U+0302) cannot be split, the letter it makes can.
  std::wstring split;
  for (const wchar_t c : composed.empty() ? std::wstring(typed) : composed) {
    split += win::NarrowExactly(std::wstring_view(&c, 1), codePage) ? std::wstring(1, c)
                                                                   : SplitForCodePage(c, codePage);
  }
  return win::NarrowExactly(split, codePage);
}

}  // namespace

StoredForm StoredFormOf(std::wstring_view typed, unsigned codePage) {
  const std::optional<std::string> plain = InCodePage(typed, codePage);
  if (!plain || plain->empty()) return {};
  std::string stored = names::EncodeName(*plain);
  // The codec works byte by byte: in a double-byte code page it may put a code
  // behind a lead byte, which no text of that code page holds.
  const std::optional<std::string> back = win::NarrowExactly(win::Widen(stored, codePage), codePage);
  if (!back || *back != stored || names::DecodeName(stored) != *plain) {
    return {NameFit::NotCodePageText, {}};
  }
  return {NameFit::Stored, std::move(stored)};
}

}  // namespace store
