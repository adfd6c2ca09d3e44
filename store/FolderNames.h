#pragma once
// How Win32 takes a name as the last element of a path: as exactly that
// folder, as something else, or not at all. Pure C++: no Windows headers.

#include <cstddef>
#include <string_view>

namespace store {

// The longest path the A calls take, its terminating NUL included.
inline constexpr std::size_t kMaxPath = 260;

enum class FolderName {
  Plain,           // names exactly that entry of the folder
  LeadsElsewhere,  // empty, "." or "..", or with '\', '/' or ':': another place
  Altered,         // Win32 drops its trailing dots or spaces, or takes its
                   // wildcards or control characters for no name at all
  Device,          // CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, also with
                   // an extension or trailing spaces ("nul.txt", "COM1 ")
};

[[nodiscard]] FolderName ClassifyFolderName(std::wstring_view name) noexcept;

// Whether `name` begins with the letters of a device name (CON, PRN, AUX,
// NUL, COM, LPT), whatever follows: a cheap, wider net than Device.
[[nodiscard]] bool StartsLikeDevice(std::wstring_view name) noexcept;

// Whether a path of `chars` characters reaches the A calls whole.
[[nodiscard]] constexpr bool FitsInMaxPath(std::size_t chars) noexcept { return chars < kMaxPath; }

// Whether a folder path of `chars` characters can be made the current
// directory: SetCurrentDirectory wants room for a final backslash as well.
[[nodiscard]] constexpr bool Enterable(std::size_t chars) noexcept {
  return FitsInMaxPath(chars + 1);
}

}  // namespace store
