#include "store/ProfileRename.h"

#include <optional>
#include <string>

#include "store/Installation.h"
#include "win/Strings.h"
#include "win/UniqueHandle.h"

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

// Key and folder names compare without regard to case, accented letters included.
bool SameName(std::string_view a, std::string_view b) { return UpperWide(a) == UpperWide(b); }

bool Exists(const FileOps& files, const std::string& path) {
  return files.getAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const FileOps& files, const std::string& path) {
  const DWORD attributes = files.getAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The name the file system keeps for what `path` finds: its long name,
// whatever alias or trailing dots the path used.
std::optional<std::string> StoredFolderName(const std::string& path) {
  WIN32_FIND_DATAA found{};
  const win::UniqueFindHandle find(::FindFirstFileA(path.c_str(), &found));
  if (!find) return std::nullopt;
  return std::string(found.cFileName);
}

// Whether `path` can be used by the A calls: MAX_PATH characters with the NUL.
bool FitsInMaxPath(const std::string& path) { return win::Widen(path).size() < MAX_PATH; }

struct Place {
  std::string folder;
  std::wstring key;
};

Place PlaceOf(const ProfileLocation& where, std::string_view stored) {
  return {Join(where.profileDir, stored), KeyPath(where.profilesKey, win::Widen(stored))};
}

// Key copy, folder move, old key removal. The folder move is the one step
// that changes the player's profile: before it, undoing is removing the
// copy; after it, the profile is whole under the new name.
RenameOutcome Move(Registry& registry, const FileOps& files, const RegistryFaults& faults,
                   const Place& from, const Place& to) {
  LONG rc = registry.CopyKey(from.key, to.key, faults);
  if (rc == ERROR_ALREADY_EXISTS) return {RenameResult::Refused, ERROR_ALREADY_EXISTS};
  if (rc != ERROR_SUCCESS) return {RenameResult::Failed, static_cast<DWORD>(rc)};
  if (!files.moveFile(from.folder.c_str(), to.folder.c_str())) {
    const DWORD error = ::GetLastError();
    // Should the copy stay behind, it is a key without folder: the profile
    // is whole under its old name either way.
    static_cast<void>(registry.DeleteKey(to.key, faults));
    return {RenameResult::Refused, error};
  }
  rc = registry.DeleteKey(from.key, faults);
  if (rc != ERROR_SUCCESS) return {RenameResult::OldKeyLeftOver, static_cast<DWORD>(rc)};
  return {RenameResult::Renamed, ERROR_SUCCESS};
}

constexpr RenameOutcome Refuse(DWORD error) { return {RenameResult::Refused, error}; }

}  // namespace

RenameOutcome RenameProfile(Registry& registry, const ProfileLocation& where,
                            std::wstring_view oldKey, std::string_view newStored,
                            const FileOps& files, const RegistryFaults& faults) {
  // The old name comes from the registry. The A calls must name exactly that
  // key's folder, and nothing outside the profile directory.
  const std::optional<std::string> exact = win::NarrowExactly(oldKey);
  if (!exact) return Refuse(ERROR_INVALID_NAME);
  const std::string& oldStored = *exact;
  if (!IsPlainFolderName(oldStored)) return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
  if (IsReservedDeviceName(oldStored)) return Refuse(ERROR_INVALID_NAME);
  if (!IsFile(files, Join(where.profileDir, oldStored, kProbeFile))) {
    return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND};
  }
  const Place from = PlaceOf(where, oldStored);
  // Windows drops trailing dots and spaces and takes short names, so the
  // path may find another profile's folder: it must be this name's own.
  const std::optional<std::string> folderName = StoredFolderName(from.folder);
  if (!folderName || !SameName(*folderName, oldStored)) return Refuse(ERROR_INVALID_NAME);

  const bool caseOnly = SameName(oldStored, newStored);
  if (caseOnly && oldStored == newStored) return Refuse(ERROR_ALREADY_EXISTS);
  const std::string temporaryStored = Join(newStored, kTemporarySuffix);
  // The longest path the profile will have, so that the reload and the game find it.
  const std::string_view longest = caseOnly ? std::string_view(temporaryStored) : newStored;
  if (!FitsInMaxPath(Join(where.profileDir, longest, kProbeFile))) {
    return Refuse(ERROR_FILENAME_EXCED_RANGE);
  }
  const LONG link = registry.FindLink(from.key, faults);
  if (link == ERROR_NOT_SUPPORTED) return Refuse(ERROR_NOT_SUPPORTED);
  if (link != ERROR_SUCCESS) return {RenameResult::Failed, static_cast<DWORD>(link)};

  const Place to = PlaceOf(where, newStored);
  if (!caseOnly) {
    if (registry.KeyExists(to.key) || Exists(files, to.folder)) {
      return Refuse(ERROR_ALREADY_EXISTS);
    }
    return Move(registry, files, faults, from, to);
  }

  // Only the letter case changes: the registry (and some file systems) take
  // the new name for the old one, so both move through a temporary name.
  const Place temporary = PlaceOf(where, temporaryStored);
  if (registry.KeyExists(temporary.key) || Exists(files, temporary.folder)) {
    return Refuse(ERROR_ALREADY_EXISTS);
  }
  const RenameOutcome first = Move(registry, files, faults, from, temporary);
  if (first.result == RenameResult::OldKeyLeftOver) {
    // Whole under the temporary name, but what is left of the old key takes
    // the new name: no rename to report, and the list must show it.
    return {RenameResult::Failed, first.error};
  }
  if (first.result != RenameResult::Renamed) return first;
  const RenameOutcome second = Move(registry, files, faults, temporary, to);
  if (second.result == RenameResult::Renamed || second.result == RenameResult::OldKeyLeftOver) {
    return second;
  }
  // The profile is whole under the temporary name: back to the old one, the
  // same safe way. Should that fail too, it stays under the temporary name,
  // which the list must then show.
  if (Move(registry, files, faults, temporary, from).result != RenameResult::Renamed) {
    return {RenameResult::Failed, second.error};
  }
  return second;
}

}  // namespace store
