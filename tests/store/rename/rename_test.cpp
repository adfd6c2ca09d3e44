// Renaming a profile: folder and key must always agree, and nothing of
// either may be lost, whichever step fails.

#include "tests/store/rename/RenameFixture.h"

#include "names/NameCodec.h"

namespace {

using namespace renametest;

TEST_F(RenameTest, MovesFolderAndKeyWithEverythingInThem) {
  AddProfile("_H_a_n_s");
  AddProfile("_O_t_t_o");
  const State before = Snapshot();

  const store::RenameOutcome outcome = Rename("_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r");

  EXPECT_EQ(outcome.result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(before, "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"));
  EXPECT_FALSE(RecordThere());
  EXPECT_TRUE(Dump(L"Software"));
}

TEST_F(RenameTest, NewNamesBecomeExactlyTheirStoredForm) {
  const char* const plainNames[] = {
      "Jo_hn", "x!?", "A-B-C", "Ó", "ñ", "a b ",
      "abcdefghijklmnopqrstuvwxyz.!?",  // 29 characters, the most the name box takes
  };
  AddProfile("_H_a_n_s");
  std::string current = "_H_a_n_s";
  for (const char* plain : plainNames) {
    const std::string stored = names::EncodeName(plain);
    SCOPED_TRACE(stored);
    const State before = Snapshot();
    ASSERT_EQ(Rename(current, stored).result, RenameResult::Renamed);
    EXPECT_EQ(Snapshot(), Renamed(before, current, stored));
    current = stored;
  }
}

TEST_F(RenameTest, ALetterCaseChangeRenamesBoth) {
  AddProfile("_j_o_h_n");
  AddProfile("_\xF1");  // ñ: the registry ignores the case of accented letters too
  const State before = Snapshot();

  ASSERT_EQ(Rename("_j_o_h_n", "_J_o_h_n").result, RenameResult::Renamed);
  ASSERT_EQ(Rename("_\xF1", "_\xD1").result, RenameResult::Renamed);

  EXPECT_EQ(Snapshot(), Renamed(Renamed(before, "_j_o_h_n", "_J_o_h_n"), "_\xF1", "_\xD1"));
}

TEST_F(RenameTest, RefusalsAndMissingProfilesChangeNothing) {
  AddProfile("_H_a_n_s");
  AddProfile("_t_a_k_e_n");
  AddProfile("_a_b");
  AddProfile("_A_n_n_a");
  AddProfile("_l_o_n_g_e_r_n_a_m_e");
  CreateKey(L"Profiles\\_k_e_y_o_n_l_y");
  fs::create_directory(fs::path(profileDir_) / L"_f_o_l_d_e_r_o_n_l_y");
  AddProfile("_n_o_p_r_o_b_e");
  fs::remove(fs::path(profileDir_) / L"_n_o_p_r_o_b_e" / L"helpstats.dat");
  AddProfile("_p_r_o_b_e_d_i_r");
  fs::remove(fs::path(profileDir_) / L"_p_r_o_b_e_d_i_r" / L"helpstats.dat");
  fs::create_directory(fs::path(profileDir_) / L"_p_r_o_b_e_d_i_r" / L"helpstats.dat");
  // A statistics file right in the profile directory must not make "" or
  // "." pass for a profile.
  std::ofstream(fs::path(profileDir_) / L"helpstats.dat") << "stray";

  // Keys whose names the file system takes for another profile's folder.
  // Without the checks each of these would move that folder.
  wchar_t shortPath[MAX_PATH] = {};
  const std::wstring longFolder = win::Widen(profileDir_) + L"_l_o_n_g_e_r_n_a_m_e";
  ASSERT_GT(::GetShortPathNameW(longFolder.c_str(), shortPath, MAX_PATH), 0U);
  const std::wstring shortName = fs::path(shortPath).filename().wstring();
  ASSERT_NE(shortName, L"_l_o_n_g_e_r_n_a_m_e") << "no short name to test with";
  const std::wstring lookAlikes[] = {L"_a_b.", L"_a_b ", shortName,
                                     L"_\u0100_n_n_a"};  // shown as "_A_n_n_a" by the A calls
  for (const std::wstring& key : lookAlikes) CreateKey(L"Profiles\\" + key);
  // Device names: a path names the device, not a folder (opening one may
  // wait on a serial port, so the test makes no such folder).
  const std::wstring devices[] = {L"CON", L"con.txt", L"Prn", L"AUX", L"nul", L"NUL ",
                                  L"COM1", L"com9.sav", L"LPT1", L"lpt9"};
  for (const std::wstring& device : devices) CreateKey(L"Profiles\\" + device);

  // New names one character too long for the profile's deepest file to be
  // reached by the A calls, and one that just fits.
  const std::size_t room = MAX_PATH - 1 - profileDir_.size() - std::strlen("\\saves\\slot1.sav");
  const std::string fits(room, 'x');
  const std::string tooLong(room + 1, 'x');
  AddProfile(fits);

  const struct {
    std::wstring from;
    std::string to;
    RenameResult result;
    DWORD error;
  } cases[] = {
      {L"_H_a_n_s", "_t_a_k_e_n", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_T_A_K_E_N", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_k_e_y_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_f_o_l_d_e_r_o_n_l_y", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", "_H_a_n_s", RenameResult::Refused, ERROR_ALREADY_EXISTS},
      {L"_H_a_n_s", tooLong, RenameResult::Refused, ERROR_FILENAME_EXCED_RANGE},
      // A case change goes through a name one character longer.
      {win::Widen(fits) , std::string(room, 'X'), RenameResult::Refused,
       ERROR_FILENAME_EXCED_RANGE},
      {L"_a_b.", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_a_b ", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {shortName, "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_\u0100_n_n_a", "_x", RenameResult::Refused, ERROR_INVALID_NAME},
      {L"_n_o_p_r_o_b_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_p_r_o_b_e_d_i_r", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_g_o_n_e", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L".", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"..", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_H_a_n_s\\..\\_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"_H_a_n_s/../_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
      {L"C:_H_a_n_s", "_x", RenameResult::ProfileMissing, ERROR_FILE_NOT_FOUND},
  };
  const State before = Snapshot();
  const auto check = [&](const std::wstring& from, const std::string& to, RenameResult result,
                         DWORD error) {
    SCOPED_TRACE(Narrow(from) + " -> " + to);
    const store::RenameOutcome outcome = Rename(from, to);
    EXPECT_EQ(outcome.result, result);
    EXPECT_EQ(outcome.error, error);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RecordThere());
  };
  for (const auto& c : cases) check(c.from, c.to, c.result, c.error);
  for (const std::wstring& device : devices) {
    check(device, "_x", RenameResult::Refused, ERROR_INVALID_NAME);
  }

  // The real profiles beside the look-alikes still rename, up to the longest name that fits.
  ASSERT_EQ(Rename("_a_b", "_a_b_c").result, RenameResult::Renamed);
  const std::string alsoFits(room, 'z');
  ASSERT_EQ(Rename("_A_n_n_a", alsoFits).result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(Renamed(before, "_a_b", "_a_b_c"), "_A_n_n_a", alsoFits));
}

// A profile key that is a link, or holds one, would have the rename copy and
// delete what the link points to, outside the profiles key.
// Value and key names that hold a NUL, as the native calls can make them:
// "Stat", "Stat<NUL>A" and "Stat<NUL>B" are three values, never one.
struct NativeNames {
  struct Counted {
    USHORT length;
    USHORT maximumLength;
    const wchar_t* buffer;
  };
  struct Attributes {  // OBJECT_ATTRIBUTES
    ULONG length;
    HANDLE root;
    const Counted* name;
    ULONG attributes;
    void* security;
    void* quality;
  };
  using SetValue = LONG(WINAPI*)(HANDLE, const Counted*, ULONG, ULONG, const void*, ULONG);
  using CreateKey = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, const Attributes*, ULONG, const void*,
                                  ULONG, ULONG*);
  static Counted CountedName(std::wstring_view name) {
    const auto bytes = static_cast<USHORT>(name.size() * 2);
    return {bytes, bytes, name.data()};
  }
  static FARPROC Find(const char* name) {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), name);
  }
  static void Put(const std::wstring& key, std::wstring_view name, DWORD number) {
    win::UniqueHKey handle;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, handle.put()),
              ERROR_SUCCESS);
    const auto set = reinterpret_cast<SetValue>(reinterpret_cast<void*>(Find("NtSetValueKey")));
    const Counted counted = CountedName(name);
    ASSERT_EQ(set(handle.get(), &counted, 0, REG_DWORD, &number, sizeof number), 0);
  }
  // Deletes it again: no Win32 call reaches it, so nothing else can.
  static void DeleteSubkey(const std::wstring& key, std::wstring_view name) {
    using OpenKey = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, const Attributes*);
    using DeleteKey = LONG(WINAPI*)(HANDLE);
    win::UniqueHKey parent;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, parent.put()),
              ERROR_SUCCESS);
    const Counted counted = CountedName(name);
    const Attributes attributes{sizeof(Attributes), parent.get(), &counted, 0x40, nullptr, nullptr};
    HANDLE opened = nullptr;
    const auto open = reinterpret_cast<OpenKey>(reinterpret_cast<void*>(Find("NtOpenKey")));
    ASSERT_EQ(open(&opened, KEY_ALL_ACCESS, &attributes), 0);
    const auto remove = reinterpret_cast<DeleteKey>(reinterpret_cast<void*>(Find("NtDeleteKey")));
    EXPECT_EQ(remove(opened), 0);
    ::RegCloseKey(static_cast<HKEY>(opened));
  }
  static void Subkey(const std::wstring& key, std::wstring_view name) {
    win::UniqueHKey parent;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_CREATE_SUB_KEY, parent.put()),
              ERROR_SUCCESS);
    const auto create = reinterpret_cast<CreateKey>(reinterpret_cast<void*>(Find("NtCreateKey")));
    const Counted counted = CountedName(name);
    const Attributes attributes{sizeof(Attributes), parent.get(), &counted, 0x40 /* OBJ_CASE_INSENSITIVE */,
                                nullptr, nullptr};
    HANDLE made = nullptr;
    ASSERT_EQ(create(&made, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr), 0);
    ::RegCloseKey(static_cast<HKEY>(made));
  }
};

TEST_F(RenameTest, NamesThatHoldANulAreCopiedExactlyOrRefused) {
  using namespace std::string_view_literals;
  AddProfile("_H_a_n_s");
  const std::wstring key = std::wstring(kProfilesKeyW) + L"\\_H_a_n_s";
  NativeNames::Put(key, L"Stat"sv, 1);
  NativeNames::Put(key, L"Stat\0A"sv, 2);
  NativeNames::Put(key, L"Stat\0B"sv, 3);
  const State before = Snapshot();
  ASSERT_EQ(before.keys.keys.at(L"_H_a_n_s").values.count(std::wstring(L"Stat\0A"sv)), 1U);

  ASSERT_EQ(Rename("_H_a_n_s", "_H_a_n_s_i").result, RenameResult::Renamed);
  EXPECT_EQ(Snapshot(), Renamed(before, "_H_a_n_s", "_H_a_n_s_i"));

  // A key of such a name: no call names it as itself, so the rename is
  // refused before anything changes.
  NativeNames::Subkey(std::wstring(kProfilesKeyW) + L"\\_H_a_n_s_i", L"Saves\0X"sv);
  const State withKey = Snapshot();
  const store::RenameOutcome outcome = Rename("_H_a_n_s_i", "_H_a_n_s");
  EXPECT_EQ(outcome.result, RenameResult::Refused);
  EXPECT_EQ(outcome.error, DWORD{ERROR_INVALID_NAME});
  EXPECT_EQ(Snapshot(), withKey);
  EXPECT_FALSE(RecordThere());
  NativeNames::DeleteSubkey(std::wstring(kProfilesKeyW) + L"\\_H_a_n_s_i", L"Saves\0X"sv);
}

TEST_F(RenameTest, ProfilesWithRegistryLinksAreRefusedAndTheLinkedKeyIsUntouched) {
  const std::wstring victim = KernelKeyName(scratch_.get()) + L"\\Software\\Victim";
  const struct {
    const char* why;
    const wchar_t* link;  // below the profiles key
    std::wstring target;
  } cases[] = {
      {"the profile key itself", L"_l_i_n_k", victim},
      {"two levels below the profile key", L"_l_i_n_k\\a\\b\\lnk", victim},
      {"a link that points nowhere", L"_l_i_n_k\\dangling", victim + L"\\Missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    BuildProfile(L"Software\\Victim");
    AddProfile("_H_a_n_s");
    // The folder of the profile whose key is, or holds, the link.
    AddProfile("_l_i_n_k");
    const std::wstring link = std::wstring(L"Profiles\\") + c.link;
    if (link == L"Profiles\\_l_i_n_k") ::SHDeleteKeyW(HKEY_CURRENT_USER, link.c_str());
    CreateLink(link, c.target);
    const std::optional<Tree> victimBefore = Dump(L"Software\\Victim");
    const State before = Snapshot();

    const store::RenameOutcome outcome = Rename("_l_i_n_k", "_n_e_w");

    EXPECT_EQ(outcome.result, RenameResult::Refused);
    EXPECT_EQ(outcome.error, DWORD{ERROR_NOT_SUPPORTED});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Dump(L"Software\\Victim"), victimBefore);
    DeleteLink(link);
  }

  // A link in the place of the new name, pointing nowhere: creating the new
  // key would create the link's target outside the profiles key.
  Reset();
  AddProfile("_H_a_n_s");
  CreateLink(L"Profiles\\_n_e_w", victim);
  const State before = Snapshot();
  const store::RenameOutcome outcome = Rename("_H_a_n_s", "_n_e_w");
  EXPECT_EQ(outcome.result, RenameResult::Refused);
  EXPECT_EQ(outcome.error, DWORD{ERROR_ALREADY_EXISTS});
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(Dump(L"Software\\Victim"));
  DeleteLink(L"Profiles\\_n_e_w");
}

// Fails the listing of every pattern that ends in `g_unlistable`.
std::wstring g_unlistable;
HANDLE WINAPI FailingFind(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
  const std::wstring_view seen = pattern;
  if (seen.size() >= g_unlistable.size() &&
      seen.substr(seen.size() - g_unlistable.size()) == g_unlistable) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return ::FindFirstFileW(pattern, entry);
}

// A check that cannot be made refuses: a listing that fails is no empty
// folder, so neither the path limit nor a case-sensitive twin is passed on
// a guess.
TEST_F(RenameTest, AListingThatFailsRefusesTheRenameBeforeAnythingChanges) {
  const struct {
    const char* why;
    RenameOf rename;
    const wchar_t* unlistable;
  } cases[] = {
      {"a folder inside the profile's, for the path limit", {"_H_a_n_s", "_H_a_n_s_i"},
       L"\\saves\\*"},
      {"the profile directory, for an entry of exactly the new name",
       {"_j_o_h_n", "_J_o_h_n"}, L"quillane-rename\\*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    AddProfile(c.rename.from);
    const State before = Snapshot();
    g_unlistable = c.unlistable;
    store::FileOps files;
    files.findFirstFile = &FailingFind;
    const store::RenameOutcome outcome = Rename(c.rename.from, c.rename.to, files);
    EXPECT_EQ(outcome.result, RenameResult::Refused);
    EXPECT_EQ(outcome.error, DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(RecordThere());
    EXPECT_TRUE(RecordCopies().empty());
  }
}

// Makes the n-th folder move fail.
int g_moveCountdown = 0;
BOOL WINAPI FailingMove(LPCSTR from, LPCSTR to) {
  if (--g_moveCountdown == 0) {
    ::SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  return ::MoveFileA(from, to);
}

class RenameFaultTest : public RenameTest {
 protected:
  // After a failed rename: the profile whole under exactly one of the names
  // it may carry, everything else as it was, and besides only keys without
  // folder that are part of the profile's key. Returns the name it carries.
  std::string CheckWholeUnderOneName(const State& before, const State& now,
                                     const std::string& from,
                                     const std::vector<std::string>& names) {
    const Tree& original = before.keys.keys.at(win::Widen(from));
    std::string carrier;
    for (const std::string& name : names) {
      if (now.files.count(win::Widen(name)) == 0) continue;
      EXPECT_TRUE(carrier.empty()) << "folders under " << carrier << " and " << name;
      carrier = name;
    }
    EXPECT_FALSE(carrier.empty()) << "the profile's folder is gone";
    if (carrier.empty()) return carrier;
    State expected = Renamed(before, from, carrier);
    EXPECT_EQ(now.files, expected.files);
    for (const std::string& name : names) {
      const std::wstring key = win::Widen(name);
      const auto found = now.keys.keys.find(key);
      if (name == carrier) {
        EXPECT_TRUE(found != now.keys.keys.end() && found->second == original)
            << "the key of " << name << " is not whole";
      } else if (found != now.keys.keys.end()) {
        EXPECT_TRUE(IsPartOf(found->second, original)) << "leftover " << name;
        expected.keys.keys[key] = found->second;  // a leftover key without folder
      }
    }
    EXPECT_EQ(now.keys, expected.keys);
    return carrier;
  }
};

TEST_F(RenameFaultTest, WhicheverStepFailsTheProfileIsWholeUnderOneName) {
  const win::RegistryCall calls[] = {win::RegistryCall::Open, win::RegistryCall::Create,
                                       win::RegistryCall::Query, win::RegistryCall::Set,
                                       win::RegistryCall::Delete, win::RegistryCall::Flush};
  for (const RenameOf& rename : kBothKinds) {
    const std::vector<std::string> names = {rename.from, rename.to, std::string(rename.to) + "$"};
    // Every registry call in turn.
    for (const win::RegistryCall call : calls) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(rename.from) + " call kind " +
                     std::to_string(static_cast<int>(call)) + " #" + std::to_string(n));
        Reset();
        AddProfile(rename.from);
        AddProfile("_O_t_t_o");
        const State before = Snapshot();

        RegistryFault fault{call, n};
        const store::RenameOutcome outcome = Rename(rename.from, rename.to, {}, fault.Faults());
        const State now = Snapshot();

        if (!fault.fired) {
          EXPECT_EQ(outcome.result, RenameResult::Renamed);
          EXPECT_EQ(now, Renamed(before, rename.from, rename.to));
          EXPECT_FALSE(RecordThere());
          break;  // no n-th call of this kind: the next kind
        }
        const std::string carrier = CheckWholeUnderOneName(before, now, rename.from, names);
        if (outcome.result == RenameResult::Renamed) {
          // Only the record could not be removed: the next start finds the rename done.
          EXPECT_EQ(now, Renamed(before, rename.from, rename.to));
        } else {
          EXPECT_EQ(outcome.error, DWORD{RegistryFault::kInjected});
          switch (outcome.result) {
            case RenameResult::Failed:  // back where it was, with nothing left over
              EXPECT_EQ(now, before);
              EXPECT_FALSE(RecordThere());
              break;
            case RenameResult::OldKeyLeftOver: EXPECT_EQ(carrier, rename.to); break;
            case RenameResult::CutOff: EXPECT_TRUE(RecordThere()); break;
            default: ADD_FAILURE() << "result " << static_cast<int>(outcome.result);
          }
        }
        // Whatever is left, the next start settles: whole under the old or
        // the new name, nothing left over, no record. A record cut off
        // before its step was written had changed nothing.
        const std::optional<Tree> record = Dump(std::wstring(kRecordKey) + L"\\Rename");
        const bool recorded = record && record->values.count(L"Step") != 0;
        const store::RecoveryOutcome recovered = Recover();
        const State settled = Snapshot();
        EXPECT_FALSE(RecordThere());
        if (settled == before) {
          EXPECT_EQ(recovered.result,
                    recorded ? store::RecoveryResult::Undone : store::RecoveryResult::None);
        } else {
          EXPECT_EQ(settled, Renamed(before, rename.from, rename.to));
          EXPECT_EQ(recovered.result, recorded ? store::RecoveryResult::Completed
                                               : store::RecoveryResult::None);
        }
      }
    }
    // A folder move that the system refuses: the first, or the second leg's.
    for (int n = 1; n <= 2; ++n) {
      SCOPED_TRACE(std::string(rename.from) + " folder move #" + std::to_string(n));
      Reset();
      AddProfile(rename.from);
      const State before = Snapshot();
      g_moveCountdown = n;
      store::FileOps files;
      files.moveFile = &FailingMove;
      const store::RenameOutcome outcome = Rename(rename.from, rename.to, files);
      if (g_moveCountdown > 0) break;  // fewer moves than n
      EXPECT_EQ(outcome.result, RenameResult::Refused);
      EXPECT_EQ(outcome.error, DWORD{ERROR_SHARING_VIOLATION});
      EXPECT_EQ(Snapshot(), before);
      EXPECT_FALSE(RecordThere());
    }
  }
}

}  // namespace
