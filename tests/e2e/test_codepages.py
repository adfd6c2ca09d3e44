"""The tool on the Windows that players have: other ANSI code pages (1251,
1253, 932, 936, 1258, from the prefix's locale) and a 64-bit system, where it runs under
WoW64. Each environment is one class with one session; QUILLANE_CODEPAGES
names the classes to run (ctest runs one per test, side by side), all when it
is unset.

Stored names are those the game makes: the codec works on the code page's
bytes, so "Пётр" (cp1251 cf b8 f2 f0; 0xF2 is "ò") is stored as "_П_ё00f2_р",
and "山田" (cp932 8e 52 93 63) as "_\\x8e_R_\\x93_c", which the code page reads
as "_酸R_点c".
"""

import os
import sys
import unittest

from quillane_e2e import (HKCU, HKLM, ID_CHG, ID_LABEL2, ID_PROFLIST,
                          MACHINE_GAME_KEY, REG_DWORD, REG_SZ, SessionTestCase, sz, tree)

CONFIRM = ("Best\u00e4tigung", "Do you really want to rename this Profile ?!", ("&Ja", "&Nein"))
SUCCESS = ("Information", "Successfuly renamed !")
NOT_INSTALLED_DE = "Black & White ist nicht oder fehlerhaft installiert !"
NO_FOLDER = ("Zu dem Registry-Eintrag des Profils %s existiert kein Ordner "
             "im Black & White-Profil Ordner !")
WRONG_TYPE = "Ung\u00fcltiger Datentyp f\u00fcr 'GameDir'"
NOT_STORABLE = ("The new name cannot be stored exactly on this system: its characters are in "
                "the system's code page, but the stored form of the name would cut one of them "
                "in two. Other characters may work.")
OLD_NAME_UNUSABLE = ("The profile %s cannot be renamed: on this system its stored name does not "
                     "name its folder exactly. Nothing was changed.")
VENDOR_KEY = HKCU + r"\Software\Lionhead Studios Ltd"
MACHINE_VENDOR_KEY = HKLM + r"\Software\Lionhead Studios Ltd"

# Made while the system was on code page 1252: outside every other code page
# here, which would read it as "_P_e_n_a".
PENA_1252 = "_P_e_\u00f1_a"


class Installation:
    """The sample installation below GAME_DIR, which the class gives."""

    # The system's own OK button, in the language of the locale.
    OK = "OK"

    def profiles_dir(self):
        return self.session.unix_path(self.GAME_DIR + "\\Profiles")

    def install(self, profiles, folders=None, **kwargs):
        self.session.install_game(game_dir=self.GAME_DIR, profiles=profiles, folders=folders,
                                  **kwargs)

    def snapshot(self):
        return self.session.regdump(VENDOR_KEY), tree(self.profiles_dir())


class Scenarios(Installation):
    """What every environment must show. The class that mixes it in gives:
    lang and arch (of its session), ACP; GAME_DIR (in the code page's
    letters); PROFILES, stored name -> plain name; RENAMES, rows (old stored,
    typed, new stored) renamed one after the other in one window, a case-only
    one among them."""

    def assertStartsQuietly(self, count):
        s = self.session
        s.start_tool()
        s.no_box()
        window = s.dump()
        self.assertEqual(len(window[ID_PROFLIST]["items"]), count)
        self.assertEqual(window.text(ID_LABEL2), str(count))
        return window[ID_PROFLIST]["items"]

    def assertPlainName(self, stored, plain):
        """Selecting the entry of the key `stored` shows `plain` in the name box."""
        s = self.session
        self.assertEqual(s.select(s.profile_keys().index(stored))["text"], plain)

    def rename(self, old, type_name):
        """Selects old, types through type_name(), confirms, expects success."""
        s = self.session
        s.select(s.profile_keys().index(old))
        type_name()
        s.click(ID_CHG)
        self.assertEqual(s.box()["text"], CONFIRM[1])
        s.answer("&Ja")
        self.assertBox(s.box(), *SUCCESS, buttons=(self.OK,))
        s.answer(self.OK)
        s.no_box()

    def assertRenamed(self, old, new):
        """Key and folder moved to exactly `new`; every key has its own folder."""
        keys = self.session.profile_keys()
        folders = os.listdir(self.profiles_dir())
        self.assertIn(new, keys)
        self.assertNotIn(old, keys)
        self.assertEqual(sorted(folders), sorted(keys))

    # --- scenarios --------------------------------------------------------------

    def test_environment(self):
        """The prefix really is what the class says: a 32-bit program sees the
        code page, and in a 64-bit prefix it runs under WoW64 and its HKLM\\Software
        is Wow6432Node of the 64-bit view."""
        s = self.session
        acp = s.acp()
        self.assertEqual((acp["acp"], acp["wow64"]), (self.ACP, self.arch == "win64"))
        if self.arch != "win64":
            return
        s.regload([("D", MACHINE_VENDOR_KEY),
                   ("V", MACHINE_GAME_KEY, "GameDir", REG_SZ, sz("C:\\Probe"))])
        self.assertTrue(s.regdump(MACHINE_GAME_KEY)["exists"])
        redirected = MACHINE_GAME_KEY.replace(r"\Software", r"\Software\Wow6432Node", 1)
        self.assertEqual(s.wine("reg", "query", redirected, "/v", "GameDir", "/reg:64")[0], 0)
        self.assertNotEqual(s.wine("reg", "query", MACHINE_GAME_KEY, "/reg:64")[0], 0)
        s.regload([("D", MACHINE_VENDOR_KEY)])

    def test_start_up_finds_every_profile_by_its_exact_name(self):
        """Names in the code page's letters, below a GameDir in them, and a name
        made under 1252: no box, all listed, each decoded."""
        s = self.session
        profiles = list(self.PROFILES) + [PENA_1252]
        self.install(profiles)
        self.assertStartsQuietly(len(profiles))
        for stored, plain in self.PROFILES.items():
            with self.subTest(stored=stored):
                self.assertPlainName(stored, plain)

    def test_look_alike_key_gets_no_folder_of_another(self):
        """"_\u0100_n_n_a" has no folder; "_A_n_n_a"'s folder is not its own."""
        s = self.session
        look_alike = "_\u0100_n_n_a"
        self.install(["_A_n_n_a", look_alike], folders=["_A_n_n_a"])
        s.start_tool(wait_window=False)
        box = s.box()
        # The box names the key as the list shows it.
        shown = s.dump()[ID_PROFLIST]["items"][s.profile_keys().index(look_alike)]
        self.assertBox(box, "Fehler", NO_FOLDER % shown, buttons=(self.OK,))
        s.answer(self.OK)
        s.no_box(1000)
        s.wait_exit()

    def test_plain_and_case_only_renames(self):
        s = self.session
        profiles = list(dict.fromkeys([old for old, _, _ in self.RENAMES] + list(self.PROFILES)))
        self.install(profiles)
        self.assertStartsQuietly(len(profiles))
        for old, typed, new in self.RENAMES:
            with self.subTest(typed=typed):
                self.rename(old, lambda: self.assertEqual(s.type(typed), typed))
                self.assertRenamed(old, new)
                self.assertPlainName(new, typed)
        self.assertEqual(s.dump().text(ID_LABEL2), str(len(profiles)))

    def test_wrong_type_text_reads_as_unicode(self):
        """"Ung\u00fcltiger Datentyp f\u00fcr 'GameDir'" with U+00FC, whatever the
        code page: no letter turned into another, none swallowed."""
        s = self.session
        self.install([], game_dir_type=REG_DWORD, game_dir_value=7)
        s.start_tool(wait_window=False)
        self.assertBox(s.box(), "Quillane", WRONG_TYPE, buttons=(self.OK,))
        s.answer(self.OK)
        s.no_box()
        self.assertTrue(s.tool_running())

    def test_confirmation_caption_reads_as_unicode(self):
        """"Bestätigung" with U+00E4, whatever the code page."""
        s = self.session
        stored = next(iter(self.PROFILES))
        self.install([stored])
        self.assertStartsQuietly(1)
        s.select(0)
        s.type("Q")
        s.click(ID_CHG)
        box = s.box()
        s.answer("&Nein")
        self.assertBox(box, *CONFIRM)


class DoubleByteScenarios:
    """Names typed through the real name box in a double-byte code page.
    SAFE_TYPED: (old stored, typed, new stored), typed as an input method does;
    REFUSED_TYPED: a name whose stored form is no text of the code page."""

    def test_double_byte_name_from_an_input_method_renames(self):
        s = self.session
        old, typed, new = self.SAFE_TYPED
        self.install([old])
        self.assertStartsQuietly(1)
        self.rename(old, lambda: self.assertEqual(s.ime(typed), typed))
        self.assertRenamed(old, new)
        self.assertPlainName(new, typed)

    def test_double_byte_name_the_code_page_cannot_store_is_refused(self):
        s = self.session
        old = next(iter(self.PROFILES))
        self.install([old])
        self.assertStartsQuietly(1)
        before = self.snapshot()
        s.select(0)
        self.assertEqual(s.type(self.REFUSED_TYPED), self.REFUSED_TYPED)
        s.click(ID_CHG)
        box = s.box()
        if box["text"] == CONFIRM[1]:  # refused after the confirmation, or before it
            s.answer("&Ja")
            box = s.box()
        self.assertEqual((box["caption"], box["text"]), ("Fehler", NOT_STORABLE))
        s.answer(self.OK)
        s.no_box()
        self.assertEqual(self.snapshot(), before)
        self.assertTrue(s.tool_running())


class RefusalScenarios(Installation):
    """Refusals that say what is wrong. The class gives OLD (a profile's
    stored name), NOT_STORABLE_TYPED (a name whose characters are all in
    the code page, whose stored form is no text of it) and FOREIGN_KEY (a
    profile key the code page cannot hold, with its folder)."""

    def refused(self, old, typed, text):
        """Renaming `old` to `typed` is refused after the confirmation with
        `text`, and nothing changes."""
        s = self.session
        before = self.snapshot()
        s.select(s.profile_keys().index(old))
        self.assertEqual(s.ime(typed), typed)
        s.click(ID_CHG)
        self.assertEqual(s.box()["text"], CONFIRM[1])
        s.answer("&Ja")
        self.assertBox(s.box(), "Fehler", text, buttons=(self.OK,))
        s.answer(self.OK)
        s.no_box()
        self.assertEqual(self.snapshot(), before)
        self.assertTrue(s.tool_running())

    def test_refusals_name_what_is_wrong(self):
        s = self.session
        self.install([self.OLD, self.FOREIGN_KEY])
        s.start_tool()
        s.no_box()
        with self.subTest("the new name's stored form is no text of the code page"):
            self.refused(self.OLD, self.NOT_STORABLE_TYPED, NOT_STORABLE)
        with self.subTest("the old key names no folder in the code page"):
            self.refused(self.FOREIGN_KEY, "Fritz", OLD_NAME_UNUSABLE % self.FOREIGN_KEY)


class Cp936Test(RefusalScenarios, SessionTestCase):
    lang, ACP = "zh_CN.UTF-8", 936
    OK = "\u786e\u5b9a"  # as on a Chinese Windows
    GAME_DIR = "C:\\Games\\BW"
    OLD = "_H_a_n_s"
    # 王 (cd f5): 0xCD is a lead byte, and the codec writes it as a code.
    NOT_STORABLE_TYPED = "\u738b"
    FOREIGN_KEY = "_\u0e01_x"  # Thai, made under 874

    def test_environment(self):
        self.assertEqual(self.session.acp()["acp"], self.ACP)


class Cp1258Test(Scenarios, SessionTestCase):
    lang, ACP = "vi_VN.UTF-8", 1258
    GAME_DIR = "C:\\Games\\BW"
    PROFILES = {"_N_a_m": "Nam"}
    RENAMES = [
        # "Việt" as an input method sends it, with the precomposed U+1EC7: the
        # code page holds it as "ê" (0xEA) and a combining dot below (0xF2).
        ("_H_a_n_s", "Vi\u1ec7t", "_V_i00ea00f2_t"),
        ("_l_a_n", "Lan", "_L_a_n"),
    ]

    def test_plain_and_case_only_renames(self):
        """The name box shows the stored name decoded, in the form the code
        page holds: "Vi\u00ea\u0323t"."""
        s = self.session
        profiles = [old for old, _, _ in self.RENAMES]
        self.install(profiles)
        self.assertStartsQuietly(len(profiles))
        for old, typed, new in self.RENAMES:
            with self.subTest(typed=typed):
                self.rename(old, lambda: self.assertEqual(s.ime(typed), typed))
                self.assertRenamed(old, new)
        self.assertPlainName("_V_i00ea00f2_t", "Vi\u00ea\u0323t")


class Cp1251Test(Scenarios, SessionTestCase):
    lang, ACP = "ru_RU.UTF-8", 1251
    OK = "\u041e\u041a"  # Cyrillic, as on a Russian Windows
    GAME_DIR = "C:\\\u0418\u0433\u0440\u044b\\Black & White"  # "Игры"
    PROFILES = {"00ce_\u043b00fc_\u043300e0": "\u041e\u043b\u044c\u0433\u0430"}  # Ольга
    RENAMES = [
        ("_\u041f_\u045100f2_\u0440", "\u0411\u043e\u0440\u0438\u0441",  # Пётр -> Борис
         "00c100ee_\u044000e8_\u0441"),
        # Both forms of "л" are ordinary (0xEB, 0xCB), so only the case changes.
        ("_\u043b_\u043500e2", "\u041b\u0435\u0432", "_\u041b_\u043500e2"),  # лев -> Лев
    ]


class Cp1253Test(Scenarios, SessionTestCase):
    lang, ACP = "el_GR.UTF-8", 1253
    GAME_DIR = "C:\\\u03a0\u03b1\u03b9\u03c7\u03bd\u03af\u03b4\u03b9\u03b1\\BW"  # "Παιχνίδια"
    PROFILES = {"00cc00e1_\u03c100df00e1": "\u039c\u03b1\u03c1\u03af\u03b1"}  # Μαρία
    RENAMES = [
        ("_\u039300e9_\u03ce_\u03c1_\u03b3_\u03bf00f2",  # Γιώργος -> Νίκος
         "\u039d\u03af\u03ba\u03bf\u03c2", "00cd00df00ea_\u03bf00f2"),
        ("_\u03b5_\u03bb_\u03ad00ed_\u03b7", "\u0395\u03bb\u03ad\u03bd\u03b7",  # ελένη -> Ελένη
         "_\u0395_\u03bb_\u03ad00ed_\u03b7"),
    ]


class Cp932Test(Scenarios, DoubleByteScenarios, SessionTestCase):
    lang, ACP = "ja_JP.UTF-8", 932
    # The last letter, "ソ", is 0x83 0x5C: its second byte is that of a backslash.
    GAME_DIR = "C:\\\u30b2\u30fc\u30e0\\\u30bd"  # "ゲーム\ソ"
    PROFILES = {
        "_\u9178R_\u70b9c": "\u5c71\u7530",  # 山田 (8e 52 93 63)
        "_\u30c0A_\u30c0C": "\u30a2\u30a4",  # アイ (83 41 83 43)
    }
    RENAMES = [
        # Single-byte katakana ｱｲ (b1 b2; 0xB2 is "²"), which types as it is
        # through either message loop.
        ("_\u9178R_\u70b9c", "\uff71\uff72", "_\uff7100b2"),
        ("_t_a_r_o", "Taro", "_T_a_r_o"),
    ]
    # 太郎 (91 be 98 59): both second bytes ordinary, so the stored name is text.
    SAFE_TYPED = ("_\u30c0A_\u30c0C", "\u592a\u90ce", "_\u72d9\uff7e_\u8ad6Y")
    # 花子 (89 d4 8e 71): 0xD4 is "Ô", whose code would follow a lead byte.
    REFUSED_TYPED = "\u82b1\u5b50"


class Win64Test(Scenarios, SessionTestCase):
    lang, ACP, arch = "C.UTF-8", 1252, "win64"
    GAME_DIR = "C:\\Games\\BW"
    PROFILES = {"_J00fc_r_g_e_n": "J\u00fcrgen"}
    RENAMES = [
        ("_H_a_n_s", "Hans Peter", "_H_a_n_s0020_P_e_t_e_r"),
        ("_j00fc_r_g_e_n0020_2", "J\u00fcrgen 2", "_J00fc_r_g_e_n0020_2"),
    ]

    def test_game_dir_from_the_installers_key_in_the_32_bit_view(self):
        """GameDir missing from the player's key: the installer's, written to
        HKLM in the 32-bit view (Wow6432Node), is taken; the player's own wins."""
        s = self.session
        cases = [
            # (player's GameDir, installer's GameDir, profiles; none: not installed)
            (None, self.GAME_DIR, ["_H_a_n_s", "_J00fc_r_g_e_n"]),
            (self.GAME_DIR, "C:\\Elsewhere", ["_H_a_n_s"]),
            # No profiles, so that no missing-folder box follows the German one.
            (None, None, None),
        ]
        for own, machine, profiles in cases:
            with self.subTest(own=own, machine=machine):
                rows = [("D", MACHINE_VENDOR_KEY)]
                if machine is not None:
                    rows.append(("V", MACHINE_GAME_KEY, "GameDir", REG_SZ, sz(machine)))
                # Without a game key of its own the profiles key still makes one.
                self.install(profiles or [], game_key=own is not None, more_rows=rows)
                if profiles:
                    self.assertStartsQuietly(len(profiles))
                    s.stop_tool()
                else:
                    s.start_tool(wait_window=False)
                    self.assertBox(s.box(), "Fehler", NOT_INSTALLED_DE, buttons=(self.OK,))
                    s.answer(self.OK)
                    s.no_box(1000)
                    s.wait_exit()
        s.regload([("D", MACHINE_VENDOR_KEY)])


def main():
    wanted = os.environ.get("QUILLANE_CODEPAGES", "").split()
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:] + wanted)


if __name__ == "__main__":
    main()
