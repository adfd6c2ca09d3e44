#include "store/ProfileRename.h"

#include <string>

#include "store/Installation.h"
#include "win/Strings.h"

namespace store {
namespace {

constexpr std::string_view kProbeFile = "\\helpstats.dat";
// The encoder writes "$" as a code, so no stored name contains it: a name with
// this suffix can never be a profile's own.
constexpr std::string_view kTemporarySuffix = "$";

std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string joined;
  joined.reserve(a.size() + b.size() + c.size());
  joined.append(a).append(b).append(c);
  return joined;
}

std::wstring UpperWide(std::string_view text) {
  const std::wstring wide = win::Widen(text);
  const int length = static_cast<int>(wide.size());
  // Invariant, as the registry's own comparison: a Turkish user's locale
  // would make "i" an upper-case dotted I.
  std::wstring upper(wide.size(), L'\0');
  const int mapped = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), length,
                                    upper.data(), length);
  return mapped == length ? upper : wide;
}

// Key names compare without regard to case, accented letters included.
bool SameKeyName(std::string_view a, std::string_view b) { return UpperWide(a) == UpperWide(b); }

bool Exists(const FileOps& files, const std::string& path) {
  return files.getAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const FileOps& files, const std::string& path) {
  const DWORD attributes = files.getAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

struct Place {
  std::string folder;
  std::string key;
};

Place PlaceOf(const ProfileLocation& where, std::string_view stored) {
  return {Join(where.profileDir, stored), Join(where.profilesKey, stored)};
}

// Folder first, then key; when the key cannot follow, the folder goes back.
RenameOutcome MoveBoth(Registry& registry, const FileOps& files, const Place& from,
                       const Place& to) {
  if (!files.moveFile(from.folder.c_str(), to.folder.c_str())) {
    return {RenameResult::Refused, ::GetLastError()};
  }
  DWORD keyError = ERROR_SUCCESS;
  try {
    registry.MoveKey(from.key, to.key);
    // The move does nothing when the old key is gone or cannot be opened with
    // full access: that must not pass for a rename.
    if (!registry.KeyExists(to.key)) {
      keyError = registry.KeyExists(from.key) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
  } catch (const KeyMoveError& error) {
    if (error.newKeyComplete()) return {RenameResult::OldKeyLeftOver, error.code()};
    keyError = error.code();
  }
  if (keyError == ERROR_SUCCESS) return {RenameResult::Renamed, ERROR_SUCCESS};
  files.moveFile(to.folder.c_str(), from.folder.c_str());
  ::SetLastError(keyError);
  return {RenameResult::KeyMoveFailed, keyError};
}

}  // namespace

RenameOutcome RenameProfile(Registry& registry, const ProfileLocation& where,
                            std::string_view oldStored, std::string_view newStored,
                            const FileOps& files) {
  // The old name comes from the registry: it must not lead out of the profile directory.
  if (!IsPlainFolderName(oldStored) ||
      !IsFile(files, Join(where.profileDir, oldStored, kProbeFile))) {
    return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
  }
  const Place from = PlaceOf(where, oldStored);
  const Place to = PlaceOf(where, newStored);

  if (!SameKeyName(oldStored, newStored)) {
    // Checked before anything moves: the key move would not replace an existing key.
    if (registry.KeyExists(to.key)) return {RenameResult::Refused, ERROR_ALREADY_EXISTS};
    return MoveBoth(registry, files, from, to);
  }
  if (oldStored == newStored) return {RenameResult::Refused, ERROR_ALREADY_EXISTS};

  // Only the letter case changes: the registry (and some file systems) take
  // the new name for the old one, so both move through a temporary name.
  const Place temporary = PlaceOf(where, Join(newStored, kTemporarySuffix));
  if (registry.KeyExists(temporary.key) || Exists(files, temporary.folder)) {
    return {RenameResult::Refused, ERROR_ALREADY_EXISTS};
  }
  const RenameOutcome first = MoveBoth(registry, files, from, temporary);
  if (first.result != RenameResult::Renamed) return first;
  const RenameOutcome second = MoveBoth(registry, files, temporary, to);
  if (second.result == RenameResult::Renamed || second.result == RenameResult::OldKeyLeftOver) {
    return second;
  }
  // Back to the old name; should that fail too, folder and key still agree
  // on the temporary name and the profile shows up under it.
  (void)MoveBoth(registry, files, temporary, from);
  ::SetLastError(second.error);
  return second;
}

}  // namespace store
