// The registry layer against the real registry of a throwaway Wine prefix.
// Each test maps HKEY_CURRENT_USER onto a freshly wiped scratch key, so paths
// like "\Profiles\_a" land below it.

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/Registry.h"
#include "tests/store/RegistryTree.h"

namespace {

using namespace regtest;

class RegistryTest : public ScratchCurrentUser {
 protected:
  // Google Test builds a new fixture object for each test, so this starts without a current key.
  // The test that reads and lists without opening anything depends on that.
  store::Registry registry_;
};

TEST(RelativeKeyPath, StripsLeadingAndTrailingBackslashes) {
  const struct {
    const char* path;
    const char* relative;
  } cases[] = {
      {"\\Software\\X\\", "Software\\X"},
      {"\\Software\\X", "Software\\X"},
      {"Software\\X\\", "Software\\X"},
      {"Software\\X", "Software\\X"},
      {"\\\\A\\\\B\\\\", "A\\\\B"},  // inner doubles are the system's business
      {"\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(store::RelativeKeyPath(c.path), c.relative) << c.path;
  // The name is joined to the trimmed path by exactly one backslash. Where trimming leaves
  // nothing, as with "\", no separator is added, so the result is "_a" and not "\_a".
  EXPECT_EQ(store::KeyPath("\\Software\\X\\", L"_\u0100"), L"Software\\X\\_\u0100");
  EXPECT_EQ(store::KeyPath("\\Software\\X"), L"Software\\X");
  EXPECT_EQ(store::KeyPath("\\", L"_a"), L"_a");
}

TEST_F(RegistryTest, OpenKeyAcceptsEverySpellingOfAPath) {
  Put(L"Software\\Game", L"v", REG_SZ, Str(L"here"));
  for (const char* path : {"\\Software\\Game", "\\Software\\Game\\", "Software\\Game",
                           "Software\\Game\\", "\\SOFTWARE\\game"}) {
    // A new object for each spelling, so the value can only come from the key that this spelling
    // opened. A shared one would still have the previous round's key open.
    store::Registry registry;
    ASSERT_TRUE(registry.OpenKey(path)) << path;
    EXPECT_EQ(registry.ReadString("v"), "here") << path;
    EXPECT_TRUE(registry.KeyExists(store::KeyPath(path))) << path;
  }
  EXPECT_FALSE(registry_.KeyExists(store::KeyPath("\\Software\\Other")));
  EXPECT_FALSE(registry_.KeyExists(store::KeyPath("\\Software\\Game\\Sub")));
}

TEST_F(RegistryTest, FailedOpenKeepsTheCurrentKeyAndCreatesNothing) {
  Put(L"Software\\Game", L"v", REG_SZ, Str(L"here"));
  ASSERT_TRUE(registry_.OpenKey("\\Software\\Game"));
  EXPECT_FALSE(registry_.OpenKey("\\Software\\Game\\Missing\\"));
  EXPECT_FALSE(registry_.OpenKey("\\Nowhere"));
  // Both failed opens came after a successful one, so reading "here" shows that neither closed nor
  // replaced the key opened first.
  EXPECT_EQ(registry_.ReadString("v"), "here");
  // A single subkey below the scratch root, "Software", means that the failed open of "\Nowhere"
  // did not create it. The next check says the same of "Missing".
  EXPECT_EQ(Dump(L"")->keys.size(), 1U);
  EXPECT_TRUE(Dump(L"Software\\Game")->keys.empty());
}

TEST_F(RegistryTest, ReadStringOfEachKindOfValue) {
  Put(L"K", L"", REG_SZ, Str(L"unnamed"));
  Put(L"K", L"sz", REG_SZ, Str(L"C:\\Games\\BW\\"));
  Put(L"K", L"expand", REG_EXPAND_SZ, Str(L"%SystemRoot%\\x"));
  // The length of 5 is given explicitly because a view made from the bare literal would end at the
  // embedded null. Reading must stop at that null and return "ab".
  Put(L"K", L"cut", REG_SZ, Str(std::wstring_view(L"ab\0cd", 5)));
  Put(L"K", L"unterminated", REG_SZ, {'a', 0, 'b', 0});
  // Three bytes are one whole UTF-16 unit and half of another. The stray half is dropped, so the
  // result is "a".
  Put(L"K", L"odd", REG_SZ, {'a', 0, 'b'});
  Put(L"K", L"ansi", REG_SZ, Str(L"\u00E9t\u00E9"));
  Put(L"K", L"empty", REG_SZ, {});
  // Without data even a REG_DWORD reads as an empty string. The type only matters once there are
  // bytes: the four-byte REG_DWORD in the next test raises.
  Put(L"K", L"emptyDword", REG_DWORD, {});
  ASSERT_TRUE(registry_.OpenKey("\\K\\"));
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"", "unnamed"},
      {"sz", "C:\\Games\\BW\\"},
      {"SZ", "C:\\Games\\BW\\"},  // value names ignore case too
      {"expand", "%SystemRoot%\\x"},
      {"cut", "ab"},
      {"unterminated", "ab"},
      {"odd", "a"},
      {"ansi", "\xE9t\xE9"},  // Windows-1252
      {"empty", ""},
      {"emptyDword", ""},
      {"missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_.ReadString(c.name), c.text) << c.name;
}

TEST_F(RegistryTest, ReadStringRaisesForOtherTypes) {
  // The bytes are little-endian: 0x20 + 3 * 256 = 800. A number must raise, not come back as the
  // text "800".
  Put(L"K", L"ScreenW", REG_DWORD, {0x20, 3, 0, 0});
  Put(L"K", L"bin", REG_BINARY, {'a', 0});
  Put(L"K", L"multi", REG_MULTI_SZ, Str(std::wstring_view(L"a\0", 2)));
  Put(L"K", L"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(registry_.OpenKey("\\K"));
  for (const char* name : {"ScreenW", "bin", "multi", "q"}) {
    try {
      (void)registry_.ReadString(name);
      // Reached only when ReadString returned normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << name << " did not raise";
    } catch (const win::Error& e) {
      // The message is compared as single-byte text, where \xFC is the u umlaut, and it must name
      // the value that was asked for.
      EXPECT_EQ(e.what(), "Ung\xFCltiger Datentyp f\xFCr '" + std::string(name) + "'");
    }
  }
}

TEST_F(RegistryTest, WithoutACurrentKeyReadingAndListingRaise) {
  EXPECT_THROW((void)registry_.ReadString("x"), win::Win32Error);
  EXPECT_THROW((void)registry_.GetKeyNames(), win::Win32Error);
}

TEST_F(RegistryTest, GetKeyNamesListsImmediateSubkeysInEnumerationOrderWithTheirExactNames) {
  // "_\u0100" looks like "_A" in the ANSI code page; its exact name must survive.
  for (const wchar_t* name : {L"_j_o_h_n", L"_Z", L"0020_x", L"_a", L"_B", L"_\u00F1", L"_\u0100"}) {
    CreateKey(std::wstring(L"P\\") + name);
  }
  // A key two levels down, which the listing of "P" must leave out. The count of seven below would
  // be off if the enumeration went deeper.
  CreateKey(L"P\\_a\\grandchild");
  ASSERT_TRUE(registry_.OpenKey("\\P\\"));
  std::vector<std::wstring> enumerated;
  win::UniqueHKey p;
  // The expected list is read straight from the system, since the order in which it enumerates
  // subkeys is not something to hard-code.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"P", 0, KEY_READ, p.put()), ERROR_SUCCESS);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Set again in each round, because the call takes the buffer size here and overwrites it with
    // the length of the name, without the terminating null.
    DWORD chars = 256;
    if (::RegEnumKeyExW(p.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    enumerated.emplace_back(name, chars);
  }
  // The loop ends at any error, not only at the end of the list, so the count makes sure that the
  // enumeration was not cut short.
  ASSERT_EQ(enumerated.size(), 7U);
  EXPECT_EQ(registry_.GetKeyNames(), enumerated);
  EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), L"_\u0100"), enumerated.end());

  ASSERT_TRUE(registry_.OpenKey("\\P\\_Z"));
  // A key without subkeys gives an empty list and does not raise.
  EXPECT_TRUE(registry_.GetKeyNames().empty());
}

TEST_F(RegistryTest, CopyKeyCopiesEverythingByteForByteAndDeleteKeyRemovesTheOld) {
  const struct {
    const char* to;
    const wchar_t* newKey;
  } cases[] = {
      {"\\Profiles\\_n_e_w", L"Profiles\\_n_e_w"},
      {"\\Profiles\\_n_e_w\\", L"Profiles\\_n_e_w"},
      {"Profiles\\_\xF1", L"Profiles\\_\u00F1"},
      {"\\Elsewhere\\Deeper\\_x", L"Elsewhere\\Deeper\\_x"},
  };
  // The targets cover a trailing backslash, a path without a leading one, a narrow \xF1 that must
  // become U+00F1, and parents that do not exist yet and have to be created on the way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    Wipe();
    BuildProfile(L"Profiles\\_o_l_d");
    CreateKey(L"Profiles\\_s_i_b");
    const std::optional<Tree> before = Dump(L"Profiles\\_o_l_d");
    ASSERT_TRUE(before);
    // The fixture itself must hold the odd strings it claims to.
    ASSERT_EQ(before->values.at(L"unterminated").data.size(), 4U);
    ASSERT_EQ(before->values.at(L"odd").data.size(), 3U);
    ASSERT_EQ(before->keys.at(L"a").keys.at(L"b").keys.count(L"c"), 1U);
    const std::wstring from = store::KeyPath("\\Profiles\\", L"_o_l_d");

    ASSERT_EQ(registry_.CopyKey(from, store::KeyPath(c.to)), ERROR_SUCCESS);
    EXPECT_EQ(Dump(c.newKey), before);
    EXPECT_EQ(Dump(L"Profiles\\_o_l_d"), before);

    // The old key is deleted only after the copy was compared, and the copy is compared again
    // afterwards, so it cannot depend on anything below the old key. The sibling shows that the
    // deletion stays within its own key.
    ASSERT_EQ(registry_.DeleteKey(from), ERROR_SUCCESS);
    EXPECT_EQ(Dump(c.newKey), before);
    EXPECT_FALSE(Dump(L"Profiles\\_o_l_d"));
    EXPECT_TRUE(Dump(L"Profiles\\_s_i_b"));
  }
}

TEST_F(RegistryTest, CopyKeyChangesNothingWhenTheNewKeyExistsOrTheOldIsMissing) {
  const struct {
    const char* why;
    const wchar_t* from;
    const wchar_t* to;
    LONG code;
  } cases[] = {
      {"new key exists", L"P\\_o_l_d", L"P\\_t_a_k_e_n", ERROR_ALREADY_EXISTS},
      {"only the case differs", L"P\\_o_l_d", L"P\\_O_L_D\\", ERROR_ALREADY_EXISTS},
      {"only the case of a non-ASCII letter differs", L"P\\_\u00F1", L"P\\_\u00D1",
       ERROR_ALREADY_EXISTS},
      {"same key", L"P\\_o_l_d", L"P\\_o_l_d", ERROR_ALREADY_EXISTS},
      {"old key missing", L"P\\_g_o_n_e", L"P\\_n_e_w", ERROR_FILE_NOT_FOUND},
      {"old key is the root", L"", L"P\\_n_e_w", ERROR_INVALID_PARAMETER},
      {"new key is the root", L"P\\_o_l_d", L"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(L"P\\_o_l_d");
    Put(L"P\\_t_a_k_e_n", L"mine", REG_SZ, Str(L"keep"));
    Put(L"P\\_\u00F1", L"", REG_SZ, Str(L"n tilde"));
    // Taken from the scratch root and not just from "P", so that a key left anywhere by a refused
    // copy shows up in the comparison.
    const std::optional<Tree> before = Dump(L"");

    EXPECT_EQ(registry_.CopyKey(c.from, c.to), c.code);

    EXPECT_EQ(Dump(L""), before);
  }
  // Runs on the tree of the last case, where "P" exists but this subkey does not. An empty path,
  // which would mean the root itself, is refused as an invalid parameter.
  EXPECT_EQ(registry_.DeleteKey(L"P\\_g_o_n_e"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(registry_.DeleteKey(L""), ERROR_INVALID_PARAMETER);
}

// Fails the Nth registry call with a code of its own.
struct FaultPlan {
  int calls = 0;
  int failAt = 0;  // 0: count only
  std::vector<store::RegistryCall> seen;

  static LONG Inject(store::RegistryCall call, void* context) {
    auto& plan = *static_cast<FaultPlan*>(context);
    plan.seen.push_back(call);
    // With failAt = 3, calls 1 and 2 succeed, call 3 gives 20003 and later ones succeed again, so
    // cleanup after the failure can do its work. The counter is at least 1 when compared, which is
    // why failAt = 0 never fails a call.
    return ++plan.calls == plan.failAt ? InjectedCode(plan.failAt) : ERROR_SUCCESS;
  }
  // A different code for each step, so the returned code tells which call failed and an error from
  // a later cleanup call cannot pass for it.
  static LONG InjectedCode(int step) { return 20000 + step; }
  // The result points at this plan, which must therefore stay in place and outlive the operation
  // it is handed to.
  store::RegistryFaults Faults() { return {&Inject, this}; }
};

TEST_F(RegistryTest, ACopyOrDeleteThatFailsAtAnyCallReportsThatCallsCodeAndKeepsTheOriginal) {
  const std::wstring from = L"P\\_o_l_d";
  const std::wstring to = L"P\\_n_e_w";
  BuildProfile(from);
  // One snapshot serves every round below, which works because BuildProfile lays out the same tree
  // after each wipe.
  const std::optional<Tree> before = Dump(from);

  const struct {
    const char* what;
    // The counting run must exceed this. If the operation stopped asking the seam, the count would
    // be 0, the loop over the steps would not run and the test would pass without testing
    // anything.
    int minimumCalls;
    LONG (*run)(store::Registry&, const std::wstring&, const std::wstring&,
                const store::RegistryFaults&);
  } operations[] = {
      {"copy", 40,
       [](store::Registry& r, const std::wstring& a, const std::wstring& b,
          const store::RegistryFaults& f) { return r.CopyKey(a, b, f); }},
      {"delete", 20,
       [](store::Registry& r, const std::wstring& a, const std::wstring&,
          const store::RegistryFaults& f) { return r.DeleteKey(a, f); }},
  };
  for (const auto& operation : operations) {
    Wipe();
    BuildProfile(from);
    // A first run without a failure learns how many calls the operation makes; the loop then
    // repeats it once per call, failing a different one each time.
    FaultPlan count;
    ASSERT_EQ(operation.run(registry_, from, to, count.Faults()), ERROR_SUCCESS);
    ASSERT_GT(count.calls, operation.minimumCalls) << operation.what;

    for (int step = 1; step <= count.calls; ++step) {
      SCOPED_TRACE(std::string(operation.what) + ", failing call " + std::to_string(step));
      Wipe();
      BuildProfile(from);
      FaultPlan plan;
      plan.failAt = step;
      EXPECT_EQ(operation.run(registry_, from, to, plan.Faults()), FaultPlan::InjectedCode(step));
      if (std::string(operation.what) == "copy") {
        // The original is whole, and the partial copy is gone again.
        EXPECT_EQ(Dump(from), before);
        EXPECT_FALSE(Dump(to));
      } else {
        // What is left of the old key is part of it, nothing more.
        const std::optional<Tree> left = Dump(from);
        // The old key itself must still exist even when the very last call of the deletion fails,
        // so a failed delete never leaves it wholly gone.
        ASSERT_TRUE(left);
        EXPECT_TRUE(IsPartOf(*left, *before));
      }
    }
  }
}

}  // namespace
