#pragma once
// One listing of a directory, for telling which names in it are folders
// without asking the file system once per name. Pure C++: no Windows headers.
//
// The listing only ever answers "a folder of that name is there". A name it
// cannot vouch for goes back to the caller, who asks the file system itself;
// so every rule below errs towards "cannot tell".

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace store {

class FolderListing {
 public:
  // One entry of the listing: its name, its 8.3 alias ("" when it has none),
  // and whether it is a directory that is not a reparse point (a link may
  // lead nowhere, so it is not vouched for).
  void Add(std::wstring_view longName, std::wstring_view shortName, bool plainDirectory);

  // True only when every entry whose long or short name is exactly `name` is
  // a plain directory, and there is at least one. A name in another letter
  // case is left to the file system: most ignore case, but a directory can be
  // case-sensitive (Windows 10), and only the file system knows which.
  [[nodiscard]] bool HasFolder(std::wstring_view name) const;


 private:
  void AddName(std::wstring_view name, bool plainDirectory);
  // Name -> whether all entries of that name are plain directories.
  std::unordered_map<std::wstring, bool> entries_;
};

// Whether the path `dirLength` characters of directory followed by `name`
// reaches exactly the entry `name` of that directory, so that the listing can
// answer for it. Not so for names that Win32 path parsing changes or that
// lead elsewhere: "." and "..", a trailing dot or space (dropped), separators,
// wildcards, a colon, control characters, device names (CON, NUL, COM1, ...,
// taken by their first three letters, which costs nothing for real profile
// names), and paths too long to be entered.
[[nodiscard]] bool ListingCanSettle(std::size_t dirLength, std::wstring_view name) noexcept;

}  // namespace store
