#include "store/rename/RecordKey.h"

namespace store {
namespace {

constexpr wchar_t kSoftware[] = L"Software";
constexpr wchar_t kToolKey[] = L"Quillane";
constexpr wchar_t kRecordKey[] = L"Rename";
constexpr wchar_t kProfileDir[] = L"ProfileDir";
constexpr wchar_t kOld[] = L"Old";
constexpr wchar_t kNew[] = L"New";
constexpr wchar_t kTemporary[] = L"Temporary";
constexpr wchar_t kStep[] = L"Step";
constexpr wchar_t kTold[] = L"Told";

bool IsStep(DWORD value) noexcept { return value >= 1 && value <= 3; }

}  // namespace

LONG RecordKey::OpenRecord(REGSAM access, win::RegKey& record) const {
  win::RegKey tool;
  const LONG rc = Root().OpenPath(std::wstring(kSoftware) + L"\\" + kToolKey,
                                  KEY_ENUMERATE_SUB_KEYS, tool);
  if (rc != ERROR_SUCCESS) return rc;
  return tool.Open(kRecordKey, access, record);
}

LONG RecordKey::Write(const RenameRecord& record) const {
  win::RegKey software;
  LONG rc = Root().Open(kSoftware, KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS, software);
  if (rc != ERROR_SUCCESS) return rc;
  win::RegKey tool;
  bool madeTool = false;
  rc = software.Create(kToolKey, KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE,
                       tool, madeTool);
  if (rc != ERROR_SUCCESS) return rc;
  win::RegKey entry;
  bool madeEntry = false;
  const auto undo = [&](LONG failure) {
    entry = win::RegKey();
    // What this write made, and only that. Should the record key stay, it
    // lacks its step, which counts as no record.
    if (madeEntry) static_cast<void>(tool.RemoveTree(kRecordKey));
    bool empty = false;
    if (madeTool && tool.IsEmpty(empty) == ERROR_SUCCESS && empty) {
      tool = win::RegKey();
      static_cast<void>(software.RemoveTree(kToolKey));
    }
    if (madeEntry || madeTool) static_cast<void>(software.Flush());
    return failure;
  };
  // Nothing is written where a link could carry it elsewhere.
  rc = software.FindLink(kToolKey);
  if (rc != ERROR_SUCCESS) return undo(rc);
  rc = tool.Create(kRecordKey, KEY_READ | KEY_WRITE, entry, madeEntry);
  if (rc != ERROR_SUCCESS) return undo(rc);
  // Someone's record, perhaps of a rename cut off: it is settled, never overwritten.
  if (!madeEntry) return undo(ERROR_ALREADY_EXISTS);

  // The step goes last: a record cut off before it has changed nothing yet.
  const struct {
    const wchar_t* name;
    const std::wstring& value;
  } texts[] = {{kProfileDir, record.profileDir},
               {kOld, record.oldKey},
               {kNew, record.newKey},
               {kTemporary, record.temporaryKey}};
  for (const auto& text : texts) {
    rc = entry.SetString(text.name, text.value);
    if (rc != ERROR_SUCCESS) return undo(rc);
  }
  rc = entry.SetDword(kStep, static_cast<DWORD>(record.step));
  if (rc != ERROR_SUCCESS) return undo(rc);
  rc = entry.Flush();
  if (rc != ERROR_SUCCESS) return undo(rc);
  return ERROR_SUCCESS;
}

LONG RecordKey::Read(std::optional<RenameRecord>& record) const {
  record.reset();
  win::RegKey software;
  LONG rc = Root().Open(kSoftware, KEY_ENUMERATE_SUB_KEYS, software);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  // The tool's key and everything in it, before anything is read there.
  rc = software.FindLink(kToolKey);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  win::RegKey tool;
  rc = software.Open(kToolKey, KEY_ENUMERATE_SUB_KEYS, tool);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  win::RegKey entry;
  rc = tool.Open(kRecordKey, KEY_QUERY_VALUE, entry);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;

  DWORD step = 0;
  rc = entry.QueryDword(kStep, step);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // written up to its step: not begun
  if (rc != ERROR_SUCCESS) return rc;  // ERROR_INVALID_DATA for another type
  if (!IsStep(step)) return ERROR_INVALID_DATA;
  RenameRecord read;
  read.step = static_cast<RenameStep>(step);
  const struct {
    const wchar_t* name;
    std::wstring& value;
  } texts[] = {{kProfileDir, read.profileDir},
               {kOld, read.oldKey},
               {kNew, read.newKey},
               {kTemporary, read.temporaryKey}};
  for (const auto& text : texts) {
    rc = entry.QueryString(text.name, text.value);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_INVALID_DATA;
    if (rc != ERROR_SUCCESS) return rc;  // ERROR_INVALID_DATA for another type
  }
  // Only ever added to a whole record; unreadable, it was not told.
  DWORD told = 0;
  read.told = entry.QueryDword(kTold, told) == ERROR_SUCCESS && told != 0;
  record = std::move(read);
  return ERROR_SUCCESS;
}

LONG RecordKey::MarkTold() const {
  win::RegKey entry;
  LONG rc = OpenRecord(KEY_SET_VALUE, entry);
  if (rc != ERROR_SUCCESS) return rc;
  rc = entry.SetDword(kTold, 1);
  return rc == ERROR_SUCCESS ? entry.Flush() : rc;
}

LONG RecordKey::Remove() const {
  win::RegKey software;
  LONG rc = Root().Open(kSoftware, KEY_ENUMERATE_SUB_KEYS, software);
  if (rc != ERROR_SUCCESS) return rc;
  win::RegKey tool;
  // ERROR_NOT_SUPPORTED for a link: nothing is deleted through it.
  rc = software.Open(kToolKey, KEY_READ, tool);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  bool there = false;
  rc = tool.HasSubkey(kRecordKey, there);
  if (rc != ERROR_SUCCESS) return rc;
  if (there) {
    // A link in it, or in its place, goes as itself, so the record does go.
    rc = tool.RemoveTree(kRecordKey);
    if (rc != ERROR_SUCCESS) return rc;
  }
  bool empty = false;
  rc = tool.IsEmpty(empty);
  if (rc != ERROR_SUCCESS) return rc;
  if (empty) {
    tool = win::RegKey();
    rc = software.DeleteTree(kToolKey);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return software.Flush();
}

}  // namespace store
