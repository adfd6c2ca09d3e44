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

#include "store/GameKeys.h"
#include "win/RegKey.h"
#include "tests/store/RegistryTree.h"

namespace {

using namespace regtest;

using RegistryTest = ScratchCurrentUser;

win::RegKey Root() { return win::RegKey::Root(HKEY_CURRENT_USER); }

// The key `path` (below the scratch root), opened as the tool opens its keys.
win::RegKey Opened(const std::wstring& path) {
  win::RegKey key;
  EXPECT_EQ(Root().OpenPath(path, KEY_READ, key), ERROR_SUCCESS)
      << Narrow(path);
  return key;
}

TEST_F(RegistryTest, OpenPathAcceptsEverySpellingOfAPath) {
  Put(L"Software\\Game", L"v", REG_SZ, Str(L"here"));
  for (const wchar_t* path : {L"\\Software\\Game", L"\\Software\\Game\\", L"Software\\Game",
                              L"Software\\Game\\", L"\\SOFTWARE\\game", L"Software\\\\Game"}) {
    std::wstring text;
    EXPECT_EQ(store::ReadText(Opened(path), L"v", text), ERROR_SUCCESS) << Narrow(path);
    EXPECT_EQ(text, L"here") << Narrow(path);
  }
  win::RegKey missing;
  EXPECT_EQ(Root().OpenPath(L"Software\\Game\\Missing", KEY_READ,
                                    missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Root().OpenPath(L"\\", KEY_READ, missing),
            ERROR_INVALID_NAME);
  EXPECT_TRUE(Dump(L"Software\\Game")->keys.empty());  // nothing was created
}

TEST_F(RegistryTest, ReadTextOfEachKindOfValue) {
  Put(L"K", L"", REG_SZ, Str(L"unnamed"));
  Put(L"K", L"sz", REG_SZ, Str(L"C:\\Games\\BW\\"));
  Put(L"K", L"expand", REG_EXPAND_SZ, Str(L"%SystemRoot%\\x"));
  Put(L"K", L"cut", REG_SZ, Str(std::wstring_view(L"ab\0cd", 5)));
  Put(L"K", L"unterminated", REG_SZ, {'a', 0, 'b', 0});
  Put(L"K", L"odd", REG_SZ, {'a', 0, 'b'});
  Put(L"K", L"wide", REG_SZ, Str(L"\u00E9t\u00E9 \u5C71\u0100"));
  Put(L"K", L"empty", REG_SZ, {});
  Put(L"K", L"emptyDword", REG_DWORD, {});
  const win::RegKey key = Opened(L"K");
  const struct {
    const wchar_t* name;
    std::wstring text;
  } cases[] = {
      {L"", L"unnamed"},
      {L"sz", L"C:\\Games\\BW\\"},
      {L"SZ", L"C:\\Games\\BW\\"},  // value names ignore case too
      {L"expand", L"%SystemRoot%\\x"},
      {L"cut", L"ab"},
      {L"unterminated", L"ab"},
      {L"odd", L"a"},
      {L"wide", L"\u00E9t\u00E9 \u5C71\u0100"},  // exactly, whatever the code page
      {L"empty", L""},
      {L"emptyDword", L""},
      {L"missing", L""},
  };
  for (const auto& c : cases) {
    std::wstring text = L"before";
    EXPECT_EQ(store::ReadText(key, c.name, text), ERROR_SUCCESS) << Narrow(c.name);
    EXPECT_EQ(text, c.text) << Narrow(c.name);
  }
}

TEST_F(RegistryTest, ReadTextRefusesOtherTypes) {
  Put(L"K", L"ScreenW", REG_DWORD, {0x20, 3, 0, 0});
  Put(L"K", L"bin", REG_BINARY, {'a', 0});
  Put(L"K", L"multi", REG_MULTI_SZ, Str(std::wstring_view(L"a\0", 2)));
  Put(L"K", L"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  const win::RegKey key = Opened(L"K");
  for (const wchar_t* name : {L"ScreenW", L"bin", L"multi", L"q"}) {
    std::wstring text;
    EXPECT_EQ(store::ReadText(key, name, text), ERROR_INVALID_DATA) << Narrow(name);
  }
}

TEST_F(RegistryTest, SubkeyNamesListsImmediateSubkeysInEnumerationOrderWithTheirExactNames) {
  // "_\u0100" looks like "_A" in the ANSI code page; its exact name must survive.
  for (const wchar_t* name : {L"_j_o_h_n", L"_Z", L"0020_x", L"_a", L"_B", L"_\u00F1", L"_\u0100"}) {
    CreateKey(std::wstring(L"P\\") + name);
  }
  CreateKey(L"P\\_a\\grandchild");
  std::vector<std::wstring> enumerated;
  win::UniqueHKey p;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"P", 0, KEY_READ, p.put()), ERROR_SUCCESS);
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD chars = 256;
    if (::RegEnumKeyExW(p.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    enumerated.emplace_back(name, chars);
  }
  ASSERT_EQ(enumerated.size(), 7U);
  std::vector<std::wstring> names;
  EXPECT_EQ(Opened(L"P").SubkeyNames(names), ERROR_SUCCESS);
  EXPECT_EQ(names, enumerated);
  EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), L"_\u0100"), enumerated.end());

  EXPECT_EQ(Opened(L"P\\_Z").SubkeyNames(names), ERROR_SUCCESS);
  EXPECT_TRUE(names.empty());
}

// The parent key `path` (below the scratch root), for the RegKey calls.
win::RegKey Parent(const std::wstring& path) {
  win::RegKey key;
  EXPECT_EQ(Root().OpenPath(path, KEY_READ | KEY_WRITE, key),
            ERROR_SUCCESS)
      << Narrow(path);
  return key;
}

TEST_F(RegistryTest, CopyTreeCopiesEverythingByteForByteAndDeleteTreeRemovesTheOld) {
  for (const std::wstring to : {L"_n_e_w", L"_\u00F1"}) {
    SCOPED_TRACE(Narrow(to));
    Wipe();
    BuildProfile(L"Profiles\\_o_l_d");
    CreateKey(L"Profiles\\_s_i_b");
    const std::optional<Tree> before = Dump(L"Profiles\\_o_l_d");
    ASSERT_TRUE(before);
    // The fixture itself must hold the odd strings it claims to.
    ASSERT_EQ(before->values.at(L"unterminated").data.size(), 4U);
    ASSERT_EQ(before->values.at(L"odd").data.size(), 3U);
    ASSERT_EQ(before->keys.at(L"a").keys.at(L"b").keys.count(L"c"), 1U);
    const win::RegKey profiles = Parent(L"Profiles");

    ASSERT_EQ(profiles.CopyTree(L"_o_l_d", to), ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Profiles\\" + to), before);
    EXPECT_EQ(Dump(L"Profiles\\_o_l_d"), before);

    ASSERT_EQ(profiles.DeleteTree(L"_o_l_d"), ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Profiles\\" + to), before);
    EXPECT_FALSE(Dump(L"Profiles\\_o_l_d"));
    EXPECT_TRUE(Dump(L"Profiles\\_s_i_b"));
  }
}

TEST_F(RegistryTest, CopyTreeChangesNothingWhenTheNewKeyExistsOrTheNamesAreNoSubkeys) {
  const struct {
    const char* why;
    const wchar_t* from;
    const wchar_t* to;
    LONG code;
  } cases[] = {
      {"new key exists", L"_o_l_d", L"_t_a_k_e_n", ERROR_ALREADY_EXISTS},
      {"only the case differs", L"_o_l_d", L"_O_L_D", ERROR_ALREADY_EXISTS},
      {"only the case of a non-ASCII letter differs", L"_\u00F1", L"_\u00D1",
       ERROR_ALREADY_EXISTS},
      {"same key", L"_o_l_d", L"_o_l_d", ERROR_ALREADY_EXISTS},
      {"old key missing", L"_g_o_n_e", L"_n_e_w", ERROR_FILE_NOT_FOUND},
      {"old key is the parent", L"", L"_n_e_w", ERROR_INVALID_NAME},
      {"new key is the parent", L"_o_l_d", L"", ERROR_INVALID_NAME},
      {"a path, not a name", L"_o_l_d", L"x\\_n_e_w", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(L"P\\_o_l_d");
    Put(L"P\\_t_a_k_e_n", L"mine", REG_SZ, Str(L"keep"));
    Put(L"P\\_\u00F1", L"", REG_SZ, Str(L"n tilde"));
    const std::optional<Tree> before = Dump(L"");

    EXPECT_EQ(Parent(L"P").CopyTree(c.from, c.to), c.code);

    EXPECT_EQ(Dump(L""), before);
  }
  EXPECT_EQ(Parent(L"P").DeleteTree(L"_g_o_n_e"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Parent(L"P").DeleteTree(L""), ERROR_INVALID_NAME);
}

// Fails the Nth registry call with a code of its own.
struct FaultPlan {
  int calls = 0;
  int failAt = 0;  // 0: count only
  std::vector<win::RegistryCall> seen;

  static LONG Inject(win::RegistryCall call, void* context) {
    auto& plan = *static_cast<FaultPlan*>(context);
    plan.seen.push_back(call);
    return ++plan.calls == plan.failAt ? InjectedCode(plan.failAt) : ERROR_SUCCESS;
  }
  static LONG InjectedCode(int step) { return 20000 + step; }
  win::RegistryFaults Faults() { return {&Inject, this}; }
};

// Which key holds which: a copy cut off is held by its original, the
// remains of a deletion by the copy, and nothing else is held unless it is
// there byte for byte.
TEST_F(RegistryTest, CompareTellsAPartOfAKeyFromAnythingElse) {
  const struct {
    const char* why;
    void (*lay)();  // the part, below P\\_p, beside the whole profile P\\_w
    bool partInWhole;
    bool wholeInPart;
  } cases[] = {
      {"the same key", [] { BuildProfile(L"P\\_p"); }, true, true},
      {"an empty key", [] { CreateKey(L"P\\_p"); }, true, false},
      {"a copy cut off",
       [] {
         Put(L"P\\_p", L"sz", REG_SZ, Str(L"A\u0416Z"));
         Put(L"P\\_p\\a\\b", L"level", REG_DWORD, {2, 0, 0, 0});
       },
       true, false},
      {"the same key but one value of another type",
       [] {
         BuildProfile(L"P\\_p");
         Put(L"P\\_p", L"dword", REG_BINARY, {1, 2, 3, 4});
       },
       false, false},
      {"the same key but one value a byte longer",
       [] {
         BuildProfile(L"P\\_p");
         Put(L"P\\_p\\a\\b\\c", L"deep", REG_SZ, Str(L"bottom!"));
       },
       false, false},
      {"a value one byte shorter", [] { Put(L"P\\_p", L"binary", REG_BINARY, {0, 0xFF, 0, 7}); },
       false, false},
      {"a value the whole lacks", [] { Put(L"P\\_p", L"score", REG_DWORD, {9, 0, 0, 0}); },
       false, false},
      {"a key the whole lacks", [] { CreateKey(L"P\\_p\\a\\new"); }, false, false},
      {"a value in a key of another place",
       [] { Put(L"P\\_p\\a", L"deep", REG_SZ, Str(L"bottom")); }, false, false},
      {"the whole with one more value",
       [] {
         BuildProfile(L"P\\_p");
         Put(L"P\\_w\\a", L"score", REG_DWORD, {9, 0, 0, 0});
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(L"P\\_w");
    c.lay();
    const std::optional<Tree> before = Dump(L"");
    const win::RegKey parent = Parent(L"P");
    // Either way round.
    bool partInWhole = !c.partInWhole, wholeInPart = !c.wholeInPart;
    ASSERT_EQ(parent.Compare(L"_p", L"_w", partInWhole, wholeInPart), ERROR_SUCCESS);
    EXPECT_EQ(partInWhole, c.partInWhole);
    EXPECT_EQ(wholeInPart, c.wholeInPart);
    ASSERT_EQ(parent.Compare(L"_w", L"_p", wholeInPart, partInWhole), ERROR_SUCCESS);
    EXPECT_EQ(partInWhole, c.partInWhole);
    EXPECT_EQ(wholeInPart, c.wholeInPart);
    EXPECT_EQ(Dump(L""), before);
  }
  EXPECT_EQ(Dump(L"P\\_w")->values.size(), 11U);  // the fixture holds what it claims
}

// The cost of telling grows with the smaller key: its values are looked up
// in the larger one, which is read only as far as the smaller one goes.
TEST_F(RegistryTest, CompareReadsTheSmallerKeyAlone) {
  for (int i = 0; i < 2000; ++i) {
    Put(L"P\\_w\\k" + std::to_wstring(i % 20), L"v" + std::to_wstring(i), REG_DWORD,
        {1, 2, 3, 4});
  }
  Put(L"P\\_p\\k3", L"v3", REG_DWORD, {1, 2, 3, 4});
  FaultPlan count;
  const win::RegKey parent = Parent(L"P");
  const win::RegKey seen = win::RegKey::Root(parent.get(), count.Faults());
  for (const bool smallFirst : {true, false}) {
    count.calls = 0;
    bool smallInLarge = false, largeInSmall = true;
    ASSERT_EQ(smallFirst ? seen.Compare(L"_p", L"_w", smallInLarge, largeInSmall)
                         : seen.Compare(L"_w", L"_p", largeInSmall, smallInLarge),
              ERROR_SUCCESS);
    EXPECT_TRUE(smallInLarge);
    EXPECT_FALSE(largeInSmall);
    EXPECT_LT(count.calls, 40);
  }
}

// Links are never passed through: not on a path, not as a subkey, not
// without a target.
TEST_F(RegistryTest, EveryOpenRefusesLinksWithOrWithoutTarget) {
  const std::wstring target = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  BuildProfile(L"Software\\Victim");
  CreateKey(L"A");
  CreateLink(L"A\\linked", target);
  CreateLink(L"A\\dangling", target + L"\\Missing");
  CreateLink(L"A\\bare", L"");  // no target at all
  for (const std::wstring name : {L"linked", L"dangling", L"bare"}) {
    SCOPED_TRACE(Narrow(name));
    win::RegKey key;
    EXPECT_EQ(Parent(L"A").Open(name, KEY_READ, key), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Root().OpenPath(L"A\\" + name, KEY_READ, key),
              ERROR_NOT_SUPPORTED);
    bool exists = false;
    EXPECT_EQ(Parent(L"A").HasSubkey(name, exists), ERROR_SUCCESS);
    EXPECT_TRUE(exists);
    EXPECT_EQ(Parent(L"A").FindLink(name), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Parent(L"A").CopyTree(name, L"copy"), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Parent(L"A").DeleteTree(name), ERROR_NOT_SUPPORTED);
  }
  // A path through a link to a real key below the target.
  win::RegKey key;
  EXPECT_EQ(Root().OpenPath(L"A\\linked\\a\\b", KEY_READ, key),
            ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(Dump(L"Software\\Victim"));
  EXPECT_FALSE(Dump(L"A\\copy"));
  for (const wchar_t* link : {L"A\\linked", L"A\\dangling", L"A\\bare"}) DeleteLink(link);
}

TEST_F(RegistryTest, StringsAndNumbersOfARecord) {
  CreateKey(L"Software");
  const win::RegKey root = Parent(L"Software");
  win::RegKey key;
  bool created = false;
  ASSERT_EQ(root.Create(L"Rec", KEY_READ | KEY_WRITE, key, created), ERROR_SUCCESS);
  EXPECT_TRUE(created);
  ASSERT_EQ(key.SetString(L"s", L"_\u0416\u4e2d"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(L"d", 7), ERROR_SUCCESS);
  ASSERT_EQ(key.Flush(), ERROR_SUCCESS);
  std::wstring text;
  DWORD number = 0;
  EXPECT_EQ(key.QueryString(L"s", text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"_\u0416\u4e2d");
  EXPECT_EQ(key.QueryDword(L"d", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 7U);
  EXPECT_EQ(key.QueryString(L"d", text), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryDword(L"s", number), ERROR_INVALID_DATA);
  EXPECT_EQ(key.QueryString(L"missing", text), ERROR_FILE_NOT_FOUND);
  bool empty = true;
  EXPECT_EQ(key.IsEmpty(empty), ERROR_SUCCESS);
  EXPECT_FALSE(empty);
  ASSERT_EQ(root.Create(L"Rec", KEY_READ, key, created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
}

TEST_F(RegistryTest, ACopyOrDeleteThatFailsAtAnyCallReportsThatCallsCodeAndKeepsTheOriginal) {
  const std::wstring from = L"_o_l_d";
  const std::wstring to = L"_n_e_w";
  BuildProfile(L"P\\" + from);
  const std::optional<Tree> before = Dump(L"P\\" + from);

  const struct {
    const char* what;
    int minimumCalls;
    LONG (*run)(const win::RegKey&, const std::wstring&, const std::wstring&);
  } operations[] = {
      {"copy", 40,
       [](const win::RegKey& p, const std::wstring& a, const std::wstring& b) {
         return p.CopyTree(a, b);
       }},
      {"delete", 20,
       [](const win::RegKey& p, const std::wstring& a, const std::wstring&) {
         return p.DeleteTree(a);
       }},
  };
  // The parent opened as usual, then seen through a seam: every call the
  // operation makes below it asks the seam.
  const auto run = [&](const auto& operation, const win::RegistryFaults& faults) {
    const win::RegKey parent = Parent(L"P");
    return operation.run(win::RegKey::Root(parent.get(), faults), from, to);
  };
  for (const auto& operation : operations) {
    Wipe();
    BuildProfile(L"P\\" + from);
    FaultPlan count;
    ASSERT_EQ(run(operation, count.Faults()), ERROR_SUCCESS);
    ASSERT_GT(count.calls, operation.minimumCalls) << operation.what;

    for (int step = 1; step <= count.calls; ++step) {
      SCOPED_TRACE(std::string(operation.what) + ", failing call " + std::to_string(step));
      Wipe();
      BuildProfile(L"P\\" + from);
      FaultPlan plan;
      plan.failAt = step;
      EXPECT_EQ(run(operation, plan.Faults()), FaultPlan::InjectedCode(step));
      if (std::string(operation.what) == "copy") {
        // The original is whole, and the partial copy is gone again.
        EXPECT_EQ(Dump(L"P\\" + from), before);
        EXPECT_FALSE(Dump(L"P\\" + to));
      } else {
        // What is left of the old key is part of it, nothing more.
        const std::optional<Tree> left = Dump(L"P\\" + from);
        ASSERT_TRUE(left);
        EXPECT_TRUE(IsPartOf(*left, *before));
      }
    }
  }
}

// The copy's creates open a link that stands where they create as itself:
// one made after any check (another process is quick) is neither followed
// nor written through, and the partial copy goes with the link as itself.
TEST_F(RegistryTest, CopyTreeNeverCreatesOrWritesThroughALinkMadeAfterItsCheck) {
  const std::wstring victim = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  const struct {
    const char* why;
    std::wstring target;  // of a link in the place of the copy
  } cases[] = {
      {"a link to a key", victim},
      {"a link to a key that is not there", victim + L"\\Missing"},
      {"a link without target", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(L"Software\\Victim");
    BuildProfile(L"P\\_o_l_d");
    CreateLink(L"P\\_n_e_w", c.target);
    const std::optional<Tree> before = Dump(L"");
    EXPECT_EQ(Parent(L"P").CopyTree(L"_o_l_d", L"_n_e_w"), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Dump(L""), before);
    DeleteLink(L"P\\_n_e_w");
  }

  // A link put into the copy while it is made, just before a subkey's create.
  Wipe();
  BuildProfile(L"Software\\Victim");
  BuildProfile(L"P\\_o_l_d");
  const std::optional<Tree> before = Dump(L"");
  struct Planter {
    int creates = 0;
    std::wstring victim;
    static LONG Inject(win::RegistryCall call, void* context) {
      auto& self = *static_cast<Planter*>(context);
      // The first create makes the copy, the second its first subkey ("a").
      if (call == win::RegistryCall::Create && ++self.creates == 2) {
        CreateLink(L"P\\_n_e_w\\a", self.victim);
      }
      return ERROR_SUCCESS;
    }
  } planter{0, victim};
  const win::RegKey parent = Parent(L"P");
  EXPECT_EQ(win::RegKey::Root(parent.get(), {&Planter::Inject, &planter})
                .CopyTree(L"_o_l_d", L"_n_e_w"),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(planter.creates, 2);
  EXPECT_EQ(Dump(L""), before);
}

// A deletion deletes each key through the handle it checked: a link put in
// the key's place between the check and the deletion (another process is
// quick) is not followed, and the key it points to stays.
TEST_F(RegistryTest, DeleteTreeNeverDeletesThroughALinkPutInAfterItsCheck) {
  const std::wstring victim = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  CreateKey(L"Software\\Victim");  // empty, so that a deletion could take it
  CreateKey(L"P\\_o_l_d\\leaf");
  struct Swapper {
    std::wstring victim;
    bool swapped = false;
    static LONG Inject(win::RegistryCall call, void* context) {
      auto& self = *static_cast<Swapper*>(context);
      // Just before the first deletion, that of "leaf".
      if (call == win::RegistryCall::Delete && !self.swapped) {
        self.swapped = true;
        EXPECT_EQ(::SHDeleteKeyW(HKEY_CURRENT_USER, L"P\\_o_l_d\\leaf"), ERROR_SUCCESS);
        CreateLink(L"P\\_o_l_d\\leaf", self.victim);
      }
      return ERROR_SUCCESS;
    }
  } swapper{victim};
  const win::RegKey parent = Parent(L"P");
  EXPECT_NE(win::RegKey::Root(parent.get(), {&Swapper::Inject, &swapper}).DeleteTree(L"_o_l_d"),
            ERROR_SUCCESS);
  EXPECT_TRUE(swapper.swapped);
  EXPECT_TRUE(Dump(L"Software\\Victim"));
  DeleteLink(L"P\\_o_l_d\\leaf");
}

}  // namespace
