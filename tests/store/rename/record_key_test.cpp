// The record of a rename, against the real registry of a throwaway Wine
// prefix. Each test maps HKEY_CURRENT_USER onto a freshly wiped scratch key
// and judges by a dump of all of it, links shown as themselves.

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "store/rename/RecordKey.h"
#include "win/RegKey.h"
#include "tests/store/RegistryTree.h"

namespace {

using namespace regtest;

constexpr wchar_t kTool[] = L"Software\\Quillane";
constexpr wchar_t kRecord[] = L"Software\\Quillane\\Rename";
constexpr wchar_t kGame[] = L"Software\\Lionhead Studios Ltd\\Black & White";
constexpr wchar_t kProfiles[] =
    L"Software\\Lionhead Studios Ltd\\Black & White\\LHMultiplayer\\Profiles";

const store::RenameRecord kWritten{L"C:\\Games\\BW\\Profiles\\", L"_H_a_n_s",
                                   L"_H_a_n_s0020_P_e_t_e_r", L"", store::RenameStep::First};

// The record below HKEY_CURRENT_USER, its calls asking `faults` first.
store::RecordKey Record(win::RegistryFaults faults = {}) {
  return store::RecordKey(win::RegKey::Root(HKEY_CURRENT_USER, faults));
}

// Makes the n-th registry call of one kind (or of any, with `any`) fail.
struct Fault {
  win::RegistryCall call = win::RegistryCall::Open;
  bool any = false;
  int countdown = 0;
  int seen = 0;  // calls of that kind so far
  // Not ERROR_ACCESS_DENIED: a key one may not open is still there.
  static constexpr LONG kCode = ERROR_WRITE_FAULT;

  static LONG Inject(win::RegistryCall call, void* context) {
    auto& self = *static_cast<Fault*>(context);
    if (!self.any && call != self.call) return ERROR_SUCCESS;
    return ++self.seen == self.countdown ? kCode : ERROR_SUCCESS;
  }
  win::RegistryFaults Faults() { return {&Inject, this}; }
};

class JournalTest : public ScratchCurrentUser {
 protected:
  void SetUp() override {
    ScratchCurrentUser::SetUp();
    BuildProfile(std::wstring(kProfiles) + L"\\_H_a_n_s");
  }
  static void PutRecord(const store::RenameRecord& r) {
    Put(kRecord, L"ProfileDir", REG_SZ, Str(r.profileDir));
    Put(kRecord, L"Old", REG_SZ, Str(r.oldKey));
    Put(kRecord, L"New", REG_SZ, Str(r.newKey));
    Put(kRecord, L"Temporary", REG_SZ, Str(r.temporaryKey));
    const auto step = static_cast<DWORD>(r.step);
    Put(kRecord, L"Step", REG_DWORD, Bytes(reinterpret_cast<const BYTE*>(&step),
                                           reinterpret_cast<const BYTE*>(&step) + 4));
  }
  static std::optional<Tree> All() { return Dump(L""); }
  std::wstring Kernel(const std::wstring& path) const {
    return KernelKeyName(scratch_.get()) + L"\\" + path;
  }
};

TEST_F(JournalTest, ReadTellsNoRecordAValidOneAnInvalidOneAndAFailedQueryApart) {
  const auto deleteValue = [](const wchar_t* name) {
    return [name] { ::SHDeleteValueW(HKEY_CURRENT_USER, kRecord, name); };
  };
  const struct {
    const char* why;
    std::function<void()> lay;
    LONG code;
    bool record;
  } cases[] = {
      {"no tool key", [] {}, ERROR_SUCCESS, false},
      {"a tool key without record", [] { CreateKey(kTool); }, ERROR_SUCCESS, false},
      {"a whole record", [] { PutRecord(kWritten); }, ERROR_SUCCESS, true},
      // The step is written last: cut off before it, nothing had begun.
      {"no step", [&] { PutRecord(kWritten); deleteValue(L"Step")(); }, ERROR_SUCCESS, false},
      {"a step of another type",
       [] { PutRecord(kWritten); Put(kRecord, L"Step", REG_SZ, Str(L"1")); },
       ERROR_INVALID_DATA, false},
      {"an unknown step",
       [] { PutRecord(kWritten); Put(kRecord, L"Step", REG_DWORD, {9, 0, 0, 0}); },
       ERROR_INVALID_DATA, false},
      {"no new name", [&] { PutRecord(kWritten); deleteValue(L"New")(); }, ERROR_INVALID_DATA,
       false},
      {"an old name of another type",
       [] { PutRecord(kWritten); Put(kRecord, L"Old", REG_DWORD, {1, 0, 0, 0}); },
       ERROR_INVALID_DATA, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    c.lay();
    const std::optional<Tree> before = All();
    std::optional<store::RenameRecord> record;
    EXPECT_EQ(Record().Read(record), c.code);
    EXPECT_EQ(record.has_value(), c.record);
    if (c.record && record) {
      EXPECT_EQ(record->profileDir, kWritten.profileDir);
      EXPECT_EQ(record->oldKey, kWritten.oldKey);
      EXPECT_EQ(record->newKey, kWritten.newKey);
      EXPECT_EQ(record->temporaryKey, kWritten.temporaryKey);
      EXPECT_EQ(record->step, kWritten.step);
    }
    EXPECT_EQ(All(), before);
  }

  // Any call of the read that fails is no verdict on the record: its code.
  Wipe();
  PutRecord(kWritten);
  Fault count{win::RegistryCall::Open, true};
  std::optional<store::RenameRecord> record;
  ASSERT_EQ(Record(count.Faults()).Read(record), ERROR_SUCCESS);
  ASSERT_GT(count.seen, 5);  // the opens, the link checks, five queries
  // The last is the query of "Told": failing, the record reads as not told,
  // so that the player is told once more rather than never.
  for (int n = 1; n < count.seen; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    Fault fault{win::RegistryCall::Open, true, n};
    EXPECT_EQ(Record(fault.Faults()).Read(record), Fault::kCode);
    EXPECT_FALSE(record);
  }
  Put(kRecord, L"Told", REG_DWORD, {1, 0, 0, 0});
  ASSERT_EQ(Record().Read(record), ERROR_SUCCESS);
  ASSERT_TRUE(record && record->told);
  Fault told{win::RegistryCall::Open, true, count.seen};
  ASSERT_EQ(Record(told.Faults()).Read(record), ERROR_SUCCESS);
  EXPECT_TRUE(record && !record->told);
}

TEST_F(JournalTest, WriteNeverOverwritesARecordAndAFailedWriteTakesBackOnlyItsOwn) {
  store::RenameRecord other = kWritten;
  other.oldKey = L"_A_n_n_a";
  const struct {
    const char* why;
    void (*lay)();
  } present[] = {
      {"a whole record", [] { PutRecord({L"C:\\X\\", L"_A", L"_B", L"", store::RenameStep::Second}); }},
      {"a record without its step",
       [] {
         PutRecord({L"C:\\X\\", L"_A", L"_B", L"", store::RenameStep::First});
         ::SHDeleteValueW(HKEY_CURRENT_USER, kRecord, L"Step");
       }},
      {"an empty record key", [] { CreateKey(kRecord); }},
  };
  for (const auto& c : present) {
    SCOPED_TRACE(c.why);
    Wipe();
    c.lay();
    const std::optional<Tree> before = All();
    EXPECT_EQ(Record().Write(kWritten), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(All(), before);
  }

  // Each create, set and flush of a write failing in turn: what was there
  // stays as it was, the tool's key with what else it holds included.
  const struct {
    const char* why;
    void (*lay)();
  } places[] = {
      {"no tool key", [] {}},
      {"a tool key holding something else", [] { Put(kTool, L"Other", REG_SZ, Str(L"x")); }},
  };
  for (const auto& place : places) {
    for (const win::RegistryCall call : {win::RegistryCall::Create, win::RegistryCall::Set,
                                           win::RegistryCall::Flush}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(place.why) + ", call kind " +
                     std::to_string(static_cast<int>(call)) + " number " + std::to_string(n));
        Wipe();
        CreateKey(L"Software");
        place.lay();
        const std::optional<Tree> before = All();
        Fault fault{call, false, n};
        const LONG rc = Record(fault.Faults()).Write(kWritten);
        if (fault.seen < n) {  // fewer calls of this kind than n: the write went through
          EXPECT_EQ(rc, ERROR_SUCCESS);
          EXPECT_GT(n, 1);
          break;
        }
        EXPECT_EQ(rc, Fault::kCode);
        EXPECT_EQ(All(), before);
      }
    }
  }
}

// Where the tool's key is, or holds, a link, nothing is read, written or
// deleted through it: the link's target (the game's key, its profiles, all
// of Software) is never touched.
TEST_F(JournalTest, TheToolsKeyAsALinkOrHoldingOneIsNeverReadWrittenOrDeletedThrough) {
  const struct {
    const char* why;
    std::wstring link;  // below HKCU
    std::wstring target;  // below the scratch key; "" for none
    bool record;  // a whole record of its own besides
    bool removable;  // Remove deletes the record, and the link as itself
  } cases[] = {
      {"the tool's key to the game's key", kTool, kGame, false, false},
      {"the tool's key to the profiles key", kTool, kProfiles, false, false},
      {"the tool's key to Software", kTool, L"Software", false, false},
      {"the tool's key to nothing", kTool, L"", false, false},
      {"the record key to the game's key", kRecord, kGame, false, true},
      {"a link inside a stale record", std::wstring(kRecord) + L"\\Saves", kGame, true, true},
      {"a link beside the record", std::wstring(kTool) + L"\\Other", kProfiles, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(std::wstring(kProfiles) + L"\\_H_a_n_s");
    Put(kGame, L"GameDir", REG_SZ, Str(L"C:\\Games\\BW"));
    if (c.record) PutRecord(kWritten);
    CreateLink(c.link, c.target.empty() ? L"" : Kernel(c.target));
    const std::optional<Tree> before = All();

    std::optional<store::RenameRecord> record;
    EXPECT_EQ(Record().Read(record), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(record);
    EXPECT_EQ(Record().Write(kWritten), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(All(), before);

    if (!c.removable) {
      EXPECT_EQ(Record().Remove(), ERROR_NOT_SUPPORTED);
      EXPECT_EQ(All(), before);
      DeleteLink(c.link);
      continue;
    }
    // The record goes, a link in it as itself; what the link led to stays.
    EXPECT_EQ(Record().Remove(), ERROR_SUCCESS);
    std::optional<Tree> expected = before;
    Tree& tool = expected->keys.at(L"Software").keys.at(L"Quillane");
    tool.keys.erase(L"Rename");
    if (tool.keys.empty() && tool.values.empty()) {
      expected->keys.at(L"Software").keys.erase(L"Quillane");
    }
    EXPECT_EQ(All(), expected);
    if (c.link.find(L"Other") != std::wstring::npos) DeleteLink(c.link);
  }
}

}  // namespace
