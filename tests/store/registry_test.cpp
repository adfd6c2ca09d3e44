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
  void TearDown() override {
    store::SetRegistryFaultHook(nullptr);
    ScratchCurrentUser::TearDown();
  }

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
}

TEST_F(RegistryTest, OpenKeyAcceptsEverySpellingOfAPath) {
  Put(L"Software\\Game", L"v", REG_SZ, Str(L"here"));
  for (const char* path : {"\\Software\\Game", "\\Software\\Game\\", "Software\\Game",
                           "Software\\Game\\", "\\SOFTWARE\\game"}) {
    store::Registry registry;
    ASSERT_TRUE(registry.OpenKey(path)) << path;
    EXPECT_EQ(registry.ReadString("v"), "here") << path;
    EXPECT_TRUE(registry.KeyExists(path)) << path;
  }
  EXPECT_FALSE(registry_.KeyExists("\\Software\\Other"));
  EXPECT_FALSE(registry_.KeyExists("\\Software\\Game\\Sub"));
}

TEST_F(RegistryTest, FailedOpenKeepsTheCurrentKeyAndCreatesNothing) {
  Put(L"Software\\Game", L"v", REG_SZ, Str(L"here"));
  ASSERT_TRUE(registry_.OpenKey("\\Software\\Game"));
  EXPECT_FALSE(registry_.OpenKey("\\Software\\Game\\Missing\\"));
  EXPECT_FALSE(registry_.OpenKey("\\Nowhere"));
  EXPECT_EQ(registry_.ReadString("v"), "here");
  EXPECT_EQ(Dump(L"")->keys.size(), 1U);
  EXPECT_TRUE(Dump(L"Software\\Game")->keys.empty());
}

TEST_F(RegistryTest, ReadStringOfEachKindOfValue) {
  Put(L"K", L"", REG_SZ, Str(L"unnamed"));
  Put(L"K", L"sz", REG_SZ, Str(L"C:\\Games\\BW\\"));
  Put(L"K", L"expand", REG_EXPAND_SZ, Str(L"%SystemRoot%\\x"));
  Put(L"K", L"cut", REG_SZ, Str(std::wstring_view(L"ab\0cd", 5)));
  Put(L"K", L"unterminated", REG_SZ, {'a', 0, 'b', 0});
  Put(L"K", L"odd", REG_SZ, {'a', 0, 'b'});
  Put(L"K", L"ansi", REG_SZ, Str(L"\u00E9t\u00E9"));
  Put(L"K", L"empty", REG_SZ, {});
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
  Put(L"K", L"ScreenW", REG_DWORD, {0x20, 3, 0, 0});
  Put(L"K", L"bin", REG_BINARY, {'a', 0});
  Put(L"K", L"multi", REG_MULTI_SZ, Str(std::wstring_view(L"a\0", 2)));
  Put(L"K", L"q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(registry_.OpenKey("\\K"));
  for (const char* name : {"ScreenW", "bin", "multi", "q"}) {
    try {
      (void)registry_.ReadString(name);
      ADD_FAILURE() << name << " did not raise";
    } catch (const win::Error& e) {
      EXPECT_EQ(e.what(), "Ung\xFCltiger Datentyp f\xFCr '" + std::string(name) + "'");
    }
  }
}

TEST_F(RegistryTest, WithoutACurrentKeyReadingAndListingRaise) {
  EXPECT_THROW((void)registry_.ReadString("x"), win::Win32Error);
  EXPECT_THROW((void)registry_.GetKeyNames(), win::Win32Error);
}

TEST_F(RegistryTest, GetKeyNamesListsImmediateSubkeysInEnumerationOrder) {
  for (const wchar_t* name : {L"_j_o_h_n", L"_Z", L"0020_x", L"_a", L"_B", L"_\u00F1"}) {
    CreateKey(std::wstring(L"P\\") + name);
  }
  CreateKey(L"P\\_a\\grandchild");
  ASSERT_TRUE(registry_.OpenKey("\\P\\"));
  std::vector<std::string> enumerated;
  win::UniqueHKey p;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, "P", 0, KEY_READ, p.put()), ERROR_SUCCESS);
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD chars = sizeof name;
    if (::RegEnumKeyExA(p.get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    enumerated.emplace_back(name, chars);
  }
  ASSERT_EQ(enumerated.size(), 6U);
  EXPECT_EQ(registry_.GetKeyNames(), enumerated);
  EXPECT_NE(std::find(enumerated.begin(), enumerated.end(), "_\xF1"), enumerated.end());

  ASSERT_TRUE(registry_.OpenKey("\\P\\_Z"));
  EXPECT_TRUE(registry_.GetKeyNames().empty());
}

TEST_F(RegistryTest, MoveKeyCopiesEverythingByteForByteAndDeletesTheOld) {
  const struct {
    const char* from;
    const char* to;
    const wchar_t* newKey;
  } cases[] = {
      {"\\Profiles\\_o_l_d", "\\Profiles\\_n_e_w", L"Profiles\\_n_e_w"},
      {"\\Profiles\\_o_l_d\\", "\\Profiles\\_n_e_w\\", L"Profiles\\_n_e_w"},
      {"Profiles\\_o_l_d", "Profiles\\_n_e_w\\", L"Profiles\\_n_e_w"},
      {"\\Profiles\\_o_l_d", "\\Profiles\\_\xF1", L"Profiles\\_\u00F1"},
      {"\\Profiles\\_o_l_d", "\\Elsewhere\\Deeper\\_x", L"Elsewhere\\Deeper\\_x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    Wipe();
    BuildProfile(L"Profiles\\_o_l_d");
    CreateKey(L"Profiles\\_s_i_b");
    const std::optional<Tree> before = Dump(L"Profiles\\_o_l_d");
    ASSERT_TRUE(before);
    // The fixture itself must hold the odd strings it claims to.
    ASSERT_EQ(before->values.at(L"unterminated").data.size(), 4U);
    ASSERT_EQ(before->values.at(L"odd").data.size(), 3U);
    ASSERT_EQ(before->keys.at(L"a").keys.at(L"b").keys.count(L"c"), 1U);

    registry_.MoveKey(c.from, c.to);

    EXPECT_EQ(Dump(c.newKey), before);
    EXPECT_FALSE(Dump(L"Profiles\\_o_l_d"));
    EXPECT_TRUE(Dump(L"Profiles\\_s_i_b"));
  }
}

TEST_F(RegistryTest, MoveKeyDoesNothingWhenTheNewKeyExistsOrTheOldIsMissing) {
  const struct {
    const char* why;
    const char* from;
    const char* to;
  } cases[] = {
      {"new key exists", "\\P\\_o_l_d", "\\P\\_t_a_k_e_n"},
      {"only the case differs", "\\P\\_o_l_d", "\\P\\_O_L_D\\"},
      {"only the case of a non-ASCII letter differs", "\\P\\_\xF1", "\\P\\_\xD1"},
      {"same key", "\\P\\_o_l_d", "P\\_o_l_d"},
      {"old key missing", "\\P\\_g_o_n_e", "\\P\\_n_e_w"},
      {"old key is the root", "\\", "\\P\\_n_e_w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Wipe();
    BuildProfile(L"P\\_o_l_d");
    Put(L"P\\_t_a_k_e_n", L"mine", REG_SZ, Str(L"keep"));
    Put(L"P\\_\u00F1", L"", REG_SZ, Str(L"n tilde"));
    const std::optional<Tree> before = Dump(L"");

    registry_.MoveKey(c.from, c.to);

    EXPECT_EQ(Dump(L""), before);
  }
}

// Fails the Nth registry call of a move with a code of its own.
struct FaultPlan {
  int calls = 0;
  int failAt = 0;  // 0: count only
  std::vector<store::RegistryCall> seen;

  static LONG Hook(store::RegistryCall call, void* context) {
    auto& plan = *static_cast<FaultPlan*>(context);
    plan.seen.push_back(call);
    return ++plan.calls == plan.failAt ? InjectedCode(plan.failAt) : ERROR_SUCCESS;
  }
  static LONG InjectedCode(int step) { return 20000 + step; }
};

TEST_F(RegistryTest, AMoveThatFailsAtAnyCallLeavesOneWholeKey) {
  BuildProfile(L"P\\_o_l_d");
  const std::optional<Tree> before = Dump(L"P\\_o_l_d");
  FaultPlan count;
  store::SetRegistryFaultHook(&FaultPlan::Hook, &count);
  registry_.MoveKey("\\P\\_o_l_d", "\\P\\_n_e_w");
  ASSERT_EQ(Dump(L"P\\_n_e_w"), before);
  ASSERT_GT(count.calls, 40);
  for (const auto call : {store::RegistryCall::Open, store::RegistryCall::Create,
                          store::RegistryCall::Query, store::RegistryCall::Set,
                          store::RegistryCall::Delete}) {
    EXPECT_NE(std::find(count.seen.begin(), count.seen.end(), call), count.seen.end());
  }

  int firstComplete = 0;
  for (int step = 1; step <= count.calls; ++step) {
    SCOPED_TRACE("failing call " + std::to_string(step));
    Wipe();
    BuildProfile(L"P\\_o_l_d");
    FaultPlan plan;
    plan.failAt = step;
    store::SetRegistryFaultHook(&FaultPlan::Hook, &plan);
    try {
      registry_.MoveKey("\\P\\_o_l_d", "\\P\\_n_e_w");
      // Only the first call opens the old key: failing it means "no key to move".
      EXPECT_EQ(step, 1);
      EXPECT_EQ(Dump(L"P\\_o_l_d"), before);
      EXPECT_FALSE(Dump(L"P\\_n_e_w"));
    } catch (const store::KeyMoveError& e) {
      const DWORD lastError = ::GetLastError();
      const auto injected = static_cast<DWORD>(FaultPlan::InjectedCode(step));
      EXPECT_EQ(e.code(), injected);
      EXPECT_EQ(lastError, injected);
      if (e.newKeyComplete()) {
        if (firstComplete == 0) firstComplete = step;
        EXPECT_EQ(Dump(L"P\\_n_e_w"), before);
      } else {
        EXPECT_EQ(firstComplete, 0) << "an incomplete copy after a complete one";
        EXPECT_EQ(Dump(L"P\\_o_l_d"), before);
        EXPECT_FALSE(Dump(L"P\\_n_e_w"));
      }
    }
    EXPECT_EQ(plan.calls, step) << "the move went on after a failed call";
  }
  // The delete phase starts with the first call after the last copy write.
  EXPECT_GT(firstComplete, 2);
  EXPECT_EQ(count.seen[static_cast<std::size_t>(firstComplete - 1)], store::RegistryCall::Open);
}

}  // namespace
