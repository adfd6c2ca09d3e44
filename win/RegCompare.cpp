// Telling which of two keys holds the other, at the cost of the smaller.

#include <cstring>
#include <string>
#include <vector>

#include "win/RegInternal.h"
#include "win/RegKey.h"

namespace win {
namespace {

using registry_detail::ValueRead;
using registry_detail::ValueReader;

// The numbers of subkeys and values of `key`.
LONG CountsOf(const RegKey& key, DWORD& subkeys, DWORD& values) {
  return RegTree::Guarded(key, RegistryCall::Query, [&] {
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr);
  });
}

// The readers and the buffer of one comparison, for every key of it.
struct Comparison {
  KeyMatch match = KeyMatch::Exact;
  ValueReader from;
  ValueReader other;
  std::vector<BYTE> lookup;
};

// Whether every value of `from` is in `other`, byte for byte; the first
// that is not ends it. The values are first looked for in the same place of
// `other`'s enumeration: a copy writes them in the order it reads them, so a
// copy and its original are read side by side, one call a value each.
LONG ValuesIn(const RegKey& from, const RegKey& other, Comparison& comparison, bool& all) {
  all = false;
  LONG rc = comparison.from.Prepare(from);
  if (rc == ERROR_SUCCESS) rc = comparison.other.Prepare(other);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD next = 0;
  for (DWORD index = 0;; ++index) {
    ValueRead value;
    rc = comparison.from.Read(from, index, value);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    ValueRead found;
    rc = comparison.other.Read(other, next, found);
    if (rc == ERROR_SUCCESS && found.name == value.name) {
      ++next;
    } else {
      if (rc != ERROR_SUCCESS && rc != ERROR_NO_MORE_ITEMS) return rc;
      // Elsewhere, or not there: looked up by its exact name. Room for one
      // byte more than the value's: a longer one differs.
      registry_detail::ValueFound byName;
      rc = registry_detail::QueryValueExact(other, value.name, value.bytes + 1, comparison.lookup,
                                            byName);
      if (rc == ERROR_MORE_DATA && comparison.match == KeyMatch::Names) continue;
      if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) return rc;
      found.type = byName.type;
      found.data = const_cast<BYTE*>(byName.data);
      found.bytes = byName.bytes;
    }
    if (comparison.match == KeyMatch::Exact &&
        (found.type != value.type || found.bytes != value.bytes ||
         std::memcmp(found.data, value.data, value.bytes) != 0)) {
      return ERROR_SUCCESS;
    }
  }
  all = true;
  return ERROR_SUCCESS;
}

// Whether `b` holds `a` and `a` holds `b`, as far as each still may: both
// are read in step, key by key, the values of the one that may be held
// looked up in the other, until neither can be.
LONG CompareBelow(const RegKey& a, const RegKey& b, Comparison& comparison, bool& aInB,
                  bool& bInA) {
  DWORD aKeys = 0, aValues = 0, bKeys = 0, bValues = 0;
  LONG rc = CountsOf(a, aKeys, aValues);
  if (rc == ERROR_SUCCESS) rc = CountsOf(b, bKeys, bValues);
  if (rc != ERROR_SUCCESS) return rc;
  aInB = aInB && aKeys <= bKeys && aValues <= bValues;
  bInA = bInA && bKeys <= aKeys && bValues <= aValues;
  if (!aInB && !bInA) return ERROR_SUCCESS;
  // The one that may be held is read; where both may, they have as many
  // values and subkeys, and one of `a`'s missing in `b` means one of `b`'s
  // is missing in `a`.
  const bool walkA = aInB;
  const RegKey& from = walkA ? a : b;
  const RegKey& other = walkA ? b : a;
  bool all = false;
  rc = ValuesIn(from, other, comparison, all);
  if (rc != ERROR_SUCCESS) return rc;
  if (!all) {
    aInB = bInA = false;
    return ERROR_SUCCESS;
  }
  for (DWORD index = 0; aInB || bInA; ++index) {
    std::wstring name;
    rc = RegTree::SubkeyAt(from, index, name);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    RegKey fromChild, otherChild;
    rc = from.Open(name, KEY_READ, fromChild);
    if (rc != ERROR_SUCCESS) return rc;
    rc = other.Open(name, KEY_READ, otherChild);
    if (rc == ERROR_FILE_NOT_FOUND) {
      aInB = bInA = false;
      return ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) return rc;
    rc = walkA ? CompareBelow(fromChild, otherChild, comparison, aInB, bInA)
               : CompareBelow(otherChild, fromChild, comparison, aInB, bInA);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}


}  // namespace

LONG RegKey::Compare(const std::wstring& a, const std::wstring& b, bool& aInB, bool& bInA,
                     KeyMatch match) const {
  aInB = bInA = false;
  RegKey aKey, bKey;
  LONG rc = Open(a, KEY_READ, aKey);
  if (rc == ERROR_SUCCESS) rc = Open(b, KEY_READ, bKey);
  if (rc != ERROR_SUCCESS) return rc;
  aInB = bInA = true;
  Comparison comparison;
  comparison.match = match;
  rc = CompareBelow(aKey, bKey, comparison, aInB, bInA);
  if (rc != ERROR_SUCCESS) aInB = bInA = false;
  return rc;
}


}  // namespace win
