#include "store/rename/RecordFiles.h"

#include <shlobj.h>

#include <algorithm>

#include "store/rename/RecordText.h"
#include "win/FileFind.h"
#include "win/Flush.h"
#include "win/Paths.h"
#include "win/Session.h"
#include "win/UniqueHandle.h"

namespace store {
namespace {

constexpr wchar_t kFolderName[] = L"Quillane";
constexpr wchar_t kPattern[] = L"rename-*.rec";

ULONGLONG AsNumber(const FILETIME& time) {
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

std::wstring Hex(ULONGLONG value, int digits) {
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  for (auto it = text.rbegin(); it != text.rend(); ++it, value >>= 4) {
    *it = L"0123456789abcdef"[value & 0xF];
  }
  return text;
}

// A copy's name: "rename-" and four numbers in hex: its place in the order
// of writing (16 digits), the process (8), and the moment its hold counts
// from: the session (16) and the steady clock (8). Copies of the version
// before have the first two only.
constexpr std::size_t kPrefix = 7;  // "rename-"
constexpr std::size_t kPlaceDigits = 16 + 1 + 8;

// The session and the steady clock of this moment, as a copy's name holds them.
struct Moment {
  ULONGLONG session = win::SessionStart();
  DWORD steady = win::SteadyMilliseconds();
};

std::wstring HoldPart() {
  const Moment now;
  return L"-" + Hex(now.session, 16) + L"-" + Hex(now.steady, 8);
}

bool ParseHex(std::wstring_view text, ULONGLONG& value) {
  value = 0;
  for (const wchar_t c : text) {
    const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<ULONGLONG>(digit);
  }
  return !text.empty();
}


// Whether the rename of the copy named `name` may still lose its state to a
// power cut, `now`; `age` counts for a copy named by the version before.
bool Held(std::wstring_view name, const Moment& now, ULONGLONG ageMilliseconds) {
  const std::size_t hold = kPrefix + kPlaceDigits;
  ULONGLONG session = 0;
  ULONGLONG steady = 0;
  if (name.size() != hold + 1 + 16 + 1 + 8 + 4 || name[hold] != L'-' || name[hold + 17] != L'-' ||
      !ParseHex(name.substr(hold + 1, 16), session) || !ParseHex(name.substr(hold + 18, 8), steady)) {
    return ageMilliseconds < RecordFiles::kHoldMilliseconds;
  }
  if (session != now.session) return false;  // loaded from disk since
  const DWORD passed = now.steady - static_cast<DWORD>(steady);
  return passed < RecordFiles::kHoldMilliseconds;
}

ULONGLONG Now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return AsNumber(now);
}

// Now, or just after the newest file's stamp where that is later.
ULONGLONG StampAfter(const std::wstring& folder) {
  ULONGLONG stamp = Now();
  static_cast<void>(win::ForEachEntry(folder + L"\\" + kPattern, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring_view name = found.cFileName;
    ULONGLONG value = 0;
    if (name.size() < kPrefix + 16 || !ParseHex(name.substr(kPrefix, 16), value)) return true;
    if (value >= stamp && value != ~ULONGLONG{0}) stamp = value + 1;
    return true;
  }));
  return stamp;
}

// The whole file, when it can be read; an error code otherwise.
DWORD ReadWhole(const std::wstring& path, std::vector<unsigned char>& bytes, ULONGLONG& written) {
  const win::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  FILETIME lastWrite{};
  if (!::GetFileTime(file.get(), nullptr, nullptr, &lastWrite)) return ::GetLastError();
  written = AsNumber(lastWrite);
  const DWORD size = ::GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE || size > 64 * 1024) return ERROR_INVALID_DATA;
  bytes.resize(size);
  DWORD read = 0;
  if (!::ReadFile(file.get(), bytes.data(), size, &read, nullptr)) return ::GetLastError();
  bytes.resize(read);
  return ERROR_SUCCESS;
}

// Whether `path` is an absolute path ("C:\...", "\\server\share\...") of a
// folder that is there and lies outside `gameFolder`: an environment
// variable can hold anything, and a copy in a relative place, in the game's
// folders (where the game or this tool may take it for a profile) or in no
// folder at all would be lost or do harm.
bool Usable(const std::wstring& path, const std::wstring& gameFolder) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/') &&
                     ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
  if (!drive && !share) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if (gameFolder.empty()) return true;
  const std::wstring folder = win::ComparablePath(path);
  const std::wstring game = win::ComparablePath(gameFolder);
  if (folder.empty() || game.empty()) return false;
  return !(folder == game || folder.rfind(game + L"\\", 0) == 0);
}

std::wstring LocalAppData(const std::wstring& gameFolder) {
  // Set for every user from Vista on (and by Wine): the same folder as
  // CSIDL_LOCAL_APPDATA, without loading the shell, which costs a start-up
  // some 40 ms and more under Wine.
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", path, MAX_PATH);
  if (length > 0 && length < MAX_PATH && Usable(path, gameFolder)) return path;
  // XP has no such variable, and it may be set to anything: the shell's
  // "Local Settings\Application Data" (Vista on: "AppData\Local").
  using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  const HMODULE shell = ::LoadLibraryW(L"shell32.dll");
  if (shell == nullptr) return {};
  const auto getFolderPath =
      reinterpret_cast<GetFolderPath>(reinterpret_cast<void*>(::GetProcAddress(shell, "SHGetFolderPathW")));
  const bool found = getFolderPath != nullptr &&
                     SUCCEEDED(getFolderPath(nullptr, CSIDL_LOCAL_APPDATA, nullptr,
                                             SHGFP_TYPE_CURRENT, path));
  ::FreeLibrary(shell);
  return found ? std::wstring(path) : std::wstring();
}

}  // namespace

std::wstring RecordFiles::Folder() const {
  if (!folder_.empty()) return folder_;
  const std::wstring appData = LocalAppData(gameFolder_);
  return appData.empty() ? appData : appData + L"\\" + kFolderName;
}

LONG RecordFiles::Write(const RenameRecord& record, std::wstring& path) const {
  path.clear();
  const std::wstring folder = Folder();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  if (::CreateDirectoryW(folder.c_str(), nullptr)) {
    // The new folder's own entry must reach the disk too.
    static_cast<void>(win::FlushDirectory(folder.substr(0, folder.rfind(L'\\'))));
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return static_cast<LONG>(::GetLastError());
  }
  // Named by the time, so that the files list oldest first, and after every
  // file there even where the clock was set back since: the settling of
  // several renames of one profile reads them in the order they were made.
  // The process number keeps two instances apart.
  const std::wstring file = folder + L"\\rename-" + Hex(StampAfter(folder), 16) + L"-" +
                           Hex(::GetCurrentProcessId(), 8) + HoldPart() + L".rec";
  const std::vector<unsigned char> text = RecordBytes(record);
  {
    const win::UniqueFile out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return static_cast<LONG>(::GetLastError());
    DWORD written = 0;
    const auto bytes = static_cast<DWORD>(text.size());
    if (!::WriteFile(out.get(), text.data(), bytes, &written, nullptr) || written != bytes ||
        !::FlushFileBuffers(out.get())) {
      const auto rc = static_cast<LONG>(::GetLastError());
      static_cast<void>(::DeleteFileW(file.c_str()));
      return rc != ERROR_SUCCESS ? rc : ERROR_WRITE_FAULT;
    }
  }
  // Best effort: not every file system flushes a directory, and the file's
  // own data is on disk already.
  static_cast<void>(win::FlushDirectory(folder));
  path = file;
  return ERROR_SUCCESS;
}

LONG RecordFiles::List(std::vector<Entry>& entries) const {
  entries.clear();
  const std::wstring folder = Folder();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  const ULONGLONG now = Now();
  const Moment moment;
  const std::wstring pattern = folder + L"\\" + kPattern;
  const DWORD listed = win::ForEachEntry(pattern, [&](const WIN32_FIND_DATAW& found) {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    Entry entry;
    entry.path = folder + L"\\" + found.cFileName;
    std::vector<unsigned char> bytes;
    ULONGLONG written = 0;
    const DWORD rc = ReadWhole(entry.path, bytes, written);
    // One that cannot be opened (held without sharing by another program)
    // is said and kept; it hides none of the others.
    if (rc != ERROR_SUCCESS && rc != ERROR_INVALID_DATA) entry.error = rc;
    entry.readable =
        rc == ERROR_SUCCESS && ParseRecordBytes(bytes.data(), bytes.size(), entry.record);
    // FILETIME counts 100 ns; a clock set back counts as just written.
    entry.held = Held(found.cFileName, moment, now > written ? (now - written) / 10'000 : 0);
    entries.push_back(std::move(entry));
    return true;
  });
  // No file, or no folder: no record copy.
  if (listed == ERROR_FILE_NOT_FOUND || listed == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (listed != ERROR_SUCCESS) return static_cast<LONG>(listed);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path < b.path; });
  return ERROR_SUCCESS;
}

DWORD RecordFiles::Seal(std::wstring& path) const {
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || path.size() < slash + 1 + kPrefix + kPlaceDigits) {
    return ERROR_INVALID_NAME;
  }
  const std::wstring sealed =
      path.substr(0, slash + 1 + kPrefix + kPlaceDigits) + HoldPart() + L".rec";
  if (sealed == path) return ERROR_SUCCESS;
  if (!::MoveFileW(path.c_str(), sealed.c_str())) return ::GetLastError();
  static_cast<void>(win::FlushDirectory(path.substr(0, slash)));
  path = sealed;
  return ERROR_SUCCESS;
}

DWORD RecordFiles::Remove(const std::wstring& path) const {
  const DWORD rc = ::DeleteFileW(path.c_str()) ? ERROR_SUCCESS : ::GetLastError();
  const std::wstring folder = Folder();
  // Fails, as it should, while another file is in it.
  if (!folder.empty()) static_cast<void>(::RemoveDirectoryW(folder.c_str()));
  return rc;
}

}  // namespace store
