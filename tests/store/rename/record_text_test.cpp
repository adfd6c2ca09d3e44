// The bytes of a record's file copy: what the writer makes is read back as
// it was, and nothing else passes for a record.

#include "store/rename/RecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A rename that changes letter case only, so it needs the temporary name, here the new name with
// "$" added. The four texts all differ, so a parser that mixed up two fields would fail the
// comparisons below.
const store::RenameRecord kRecord{L"C:\\Games\\BW\\Profiles\\", L"_j_o_h_n", L"_J_o_h_n",
                                  L"_J_o_h_n$", store::RenameStep::First};

Bytes Of(const store::RenameRecord& record) { return store::RecordBytes(record); }

// Tells only whether the parser accepts the bytes; what it parsed is dropped.
bool Reads(const Bytes& bytes) {
  store::RenameRecord record;
  return store::ParseRecordBytes(bytes.data(), bytes.size(), record);
}

TEST(RecordText, WhatIsWrittenIsReadAndNothingElse) {
  store::RenameRecord read;
  const Bytes written = Of(kRecord);
  ASSERT_TRUE(store::ParseRecordBytes(written.data(), written.size(), read));
  EXPECT_EQ(read.profileDir, kRecord.profileDir);
  EXPECT_EQ(read.oldKey, kRecord.oldKey);
  EXPECT_EQ(read.newKey, kRecord.newKey);
  EXPECT_EQ(read.temporaryKey, kRecord.temporaryKey);
  // The empty temporary name must pass too: a plain rename has none.
  EXPECT_TRUE(Reads(Of({L"Profiles\\", L"_a", L"_b", L"", store::RenameStep::First})))
      << "a relative profile directory, as a relative GameDir gives";
  store::RenameRecord told = kRecord;
  told.told = true;
  const Bytes toldBytes = Of(told);
  ASSERT_TRUE(store::ParseRecordBytes(toldBytes.data(), toldBytes.size(), read));
  EXPECT_TRUE(read.told) << "a rename said to be beyond settling stays so";
  // `read` still has told set from the parse before, so this also shows that parsing a copy
  // without the mark clears it.
  ASSERT_TRUE(store::ParseRecordBytes(written.data(), written.size(), read));
  EXPECT_FALSE(read.told);

  // Changes a fresh copy of kRecord, which was accepted above, so a refusal comes down to the one
  // field changed.
  const auto with = [](auto change) {
    store::RenameRecord record = kRecord;
    change(record);
    return Of(record);
  };
  const struct {
    const char* why;
    // Characters take two bytes: dropping two from the end removes the last NUL whole, dropping
    // one leaves an odd length. Likewise {'x', 0} is one character without a NUL, {'x', 0, 0, 0} a
    // text with its end.
    Bytes bytes;
  } refused[] = {
      {"nothing", {}},
      {"cut off before its last NUL", Bytes(written.begin(), written.end() - 2)},
      {"cut off in the middle of a character", Bytes(written.begin(), written.end() - 1)},
      {"something after the last text", [&] { Bytes b = written; b.insert(b.end(), {'x', 0}); return b; }()},
      {"another mark", [&] { Bytes b = written; b[0] = 'q'; return b; }()},
      {"another word than told after the names",
       [&] { Bytes b = written; b.insert(b.end(), {'t', 0, 'o', 0, 'l', 0, 'l', 0, 0, 0}); return b; }()},
      {"something after told", [&] { Bytes b = toldBytes; b.insert(b.end(), {'x', 0, 0, 0}); return b; }()},
      {"no new name", with([](store::RenameRecord& r) { r.newKey.clear(); })},
      {"a name that leads elsewhere", with([](store::RenameRecord& r) { r.oldKey = L"..\\_x"; })},
      {"a name with a separator", with([](store::RenameRecord& r) { r.newKey = L"a/b"; })},
      {"a device name", with([](store::RenameRecord& r) { r.temporaryKey = L"CON"; })},
      {"a profile directory without its backslash",
       with([](store::RenameRecord& r) { r.profileDir = L"C:\\Games\\BW\\Profiles"; })},
  };
  for (const auto& c : refused) EXPECT_FALSE(Reads(c.bytes)) << c.why;
}

}  // namespace
