#include "store/rename/Refusals.h"

#include <algorithm>
#include <string>

#include "store/FolderNames.h"
#include "win/FileFind.h"
#include "win/Paths.h"
#include "win/Strings.h"

namespace store {
namespace {

constexpr std::string_view kProbeFile = "\\helpstats.dat";

RenameOutcome Refuse(DWORD error) { return {RenameResult::Refused, error}; }
RenameOutcome Missing() { return {RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND}; }

bool IsFile(const FileOps& files, const std::string& path) {
  const DWORD attributes = files.getAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const FileOps& files, const std::string& path) {
  return files.getAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name the file system keeps for what `path` finds, into `name`: its
// long name, whatever alias or trailing dots the path used. The lookup's
// code when it fails.
DWORD StoredFolderName(const FileOps& files, const std::string& path, std::wstring& name) {
  name.clear();
  return win::ForEachEntry(files.findFirstFile, win::Widen(path),
                           [&](const WIN32_FIND_DATAW& found) {
                             name = found.cFileName;
                             return false;
                           });
}

// Whether the directory `dir` (ending with a backslash) holds an entry of
// exactly one of `names`: on a case-sensitive folder "_J_o_h_n" may stand
// beside "_j_o_h_n". The listing's code when it fails.
DWORD HoldsExactly(const FileOps& files, const std::wstring& dir,
                   std::initializer_list<std::wstring_view> names, bool& holds) {
  holds = false;
  return win::ForEachEntry(files.findFirstFile, dir + L"*", [&](const WIN32_FIND_DATAW& entry) {
    holds = std::find(names.begin(), names.end(), std::wstring_view(entry.cFileName)) !=
            names.end();
    return !holds;
  });
}

// The length of the longest path below `folder`, counted from the backslash
// after it ("\Saves\game1.sav"), into `deepest`. Links inside count by their
// own name only. The code of a listing that fails.
DWORD DeepestEntry(const FileOps& files, const std::wstring& folder, std::size_t below,
                   std::size_t& deepest) {
  DWORD failed = ERROR_SUCCESS;
  const auto visit = [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") return true;
    const std::size_t length = below + 1 + name.size();
    deepest = std::max(deepest, length);
    if (win::IsPlainDirectory(entry.dwFileAttributes)) {
      failed = DeepestEntry(files, folder + L"\\" + std::wstring(name), length, deepest);
    }
    return failed == ERROR_SUCCESS;
  };
  const DWORD listed = win::ForEachEntry(files.findFirstFile, folder + L"\\*", visit);
  return failed != ERROR_SUCCESS ? failed : listed;
}

// The old name comes from the registry: the A calls must name exactly that
// key's folder, and nothing outside the profile directory. The new name
// must reach them as exactly the bytes it was made of.
std::optional<RenameOutcome> NameRefusal(std::wstring_view oldKey, const std::wstring& newKey) {
  switch (ClassifyFolderName(oldKey)) {
    case FolderName::Plain: break;
    case FolderName::LeadsElsewhere: return Missing();
    case FolderName::Altered:
    case FolderName::Device: return Refuse(ERROR_INVALID_NAME);
  }
  if (newKey.empty() || ClassifyFolderName(newKey) != FolderName::Plain) {
    return Refuse(ERROR_INVALID_NAME);
  }
  if (oldKey == newKey) return Refuse(ERROR_ALREADY_EXISTS);
  return std::nullopt;
}

// The old folder must be this profile's own, and every file of it must
// stay within reach of the A calls the game uses once renamed, measured as
// the system will make the path absolute.
std::optional<RenameOutcome> FolderRefusal(const ProfileStore& store, const RenameNames& names,
                                           const std::wstring& dir, std::size_t longestName) {
  const std::string& oldFolder = names.Folder(Slot::Old);
  if (!IsFile(store.files, oldFolder + std::string(kProbeFile))) return Missing();
  // A link or junction leads to a folder elsewhere, maybe another profile's.
  if ((store.files.getAttributes(oldFolder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Refuse(ERROR_NOT_SUPPORTED);
  }
  // Windows takes short names, so the path may find another profile's
  // folder: it must be this name's own.
  std::wstring stored;
  if (const DWORD rc = StoredFolderName(store.files, oldFolder, stored); rc != ERROR_SUCCESS) {
    return Refuse(rc);
  }
  if (!win::SameKeyName(stored, names.Key(Slot::Old))) return Refuse(ERROR_INVALID_NAME);
  std::size_t deepest = win::Widen(kProbeFile).size();
  if (const DWORD rc = DeepestEntry(store.files, win::Widen(oldFolder), 0, deepest); rc != ERROR_SUCCESS) {
    return Refuse(rc);
  }
  if (!FitsInMaxPath(dir.size() + longestName + deepest)) {
    return Refuse(ERROR_FILENAME_EXCED_RANGE);
  }
  return std::nullopt;
}

// No link in the old key, and the first name the profile moves to free.
std::optional<RenameOutcome> KeyRefusal(const ProfileStore& store, const RenameNames& names,
                                        const std::wstring& dir) {
  const win::RegKey& profiles = store.profiles;
  // A subkey whose name holds a NUL cannot be copied as itself.
  const LONG link = profiles.FindLink(names.Key(Slot::Old));
  if (link == ERROR_NOT_SUPPORTED || link == ERROR_INVALID_NAME) {
    return Refuse(static_cast<DWORD>(link));
  }
  if (link != ERROR_SUCCESS) return RenameOutcome{RenameResult::Failed, static_cast<DWORD>(link)};

  const Slot first = names.caseChange ? Slot::Temporary : Slot::New;
  bool taken = false;
  const LONG rc = profiles.HasSubkey(names.Key(first), taken);
  if (rc != ERROR_SUCCESS) return RenameOutcome{RenameResult::Failed, static_cast<DWORD>(rc)};
  if (taken || Exists(store.files, names.Folder(first))) return Refuse(ERROR_ALREADY_EXISTS);
  if (names.caseChange) {
    bool holds = false;
    const DWORD listed =
        HoldsExactly(store.files, dir, {names.Key(Slot::New), names.Key(Slot::Temporary)}, holds);
    if (listed != ERROR_SUCCESS) return Refuse(listed);
    if (holds) return Refuse(ERROR_ALREADY_EXISTS);
  }
  return std::nullopt;
}

}  // namespace

RenamePlan PlanRename(const ProfileStore& store, std::wstring_view oldKey,
                      std::string_view newStored) {
  RenamePlan plan;
  const std::wstring newKey = win::Widen(newStored);
  if ((plan.refusal = NameRefusal(oldKey, newKey))) return plan;
  const bool caseOnly = win::SameKeyName(oldKey, newKey);
  const std::wstring temporaryKey = newKey + kTemporarySuffix;
  plan.record = {win::Widen(store.profileDir), std::wstring(oldKey), newKey,
                 caseOnly ? temporaryKey : std::wstring(), RenameStep::First};
  const std::optional<RenameNames> names = NamesOf(store.profileDir, plan.record);
  if (!names || names->Folder(Slot::New).compare(store.profileDir.size(), std::string::npos,
                                                 newStored) != 0) {
    plan.refusal = Refuse(ERROR_INVALID_NAME);
    return plan;
  }
  plan.names = *names;
  // The profile directory as the system makes it absolute.
  const std::wstring given = win::Widen(store.profileDir);
  const std::wstring full = win::FullPathW(given);
  const std::wstring& dir = full.empty() ? given : full;
  const std::size_t longest = caseOnly ? temporaryKey.size() : newKey.size();
  if ((plan.refusal = FolderRefusal(store, plan.names, dir, longest))) return plan;
  plan.refusal = KeyRefusal(store, plan.names, dir);
  return plan;
}

}  // namespace store
