"""Start-up of quillane.exe as the user sees it, and the name box with the
"Set to" button."""

import os
import shutil
import unittest

from quillane_e2e import (ID_CHG, ID_LABEL2, ID_PROFLIST, ID_PROFNM, PROFILES_KEY, REG_DWORD,
                          SessionTestCase)

NOT_INSTALLED_DE = "Black & White ist nicht oder fehlerhaft installiert !"
NOT_INSTALLED_EN = "Black & White is not or incorrectly installed !"
NO_FOLDER = ("Zu dem Registry-Eintrag des Profils %s existiert kein Ordner "
             "im Black & White-Profil Ordner !")
CONFIRM = "Do you really want to rename this Profile ?!"

# Stored name -> plain name, with a space, an umlaut and an underscore.
PROFILES = {
    "_H_a_n_s": "Hans",
    "_J00fc_r_g_e_n": "J\u00fcrgen",
    "_a005f_b0020_c": "a_b c",
}
LONG_PLAIN = "Abcdefghijklmnopqrstuvwxyz01234"  # 31 characters
LONG_STORED = "".join("_" + c for c in LONG_PLAIN)


class StartupTest(SessionTestCase):

    def assertEmptyWindow(self, count_caption):
        window = self.session.dump()
        self.assertEqual(window[ID_PROFLIST]["items"], [])
        self.assertEqual(window[ID_PROFLIST]["selection"], -1)
        self.assertEqual(window.text(ID_LABEL2), count_caption)
        self.assertEqual(window.text(ID_PROFNM), "")
        self.assertFalse(window.enabled(ID_CHG))

    def assertOneBoxThenEmptyWindow(self, caption, text):
        """One box at start-up; after OK the window stays, empty, without a count."""
        s = self.session
        self.assertBox(s.box(), caption, text)
        s.answer("OK")
        s.qlauto("wait-window")
        s.no_box()
        self.assertEmptyWindow("")
        self.assertTrue(s.tool_running())

    def assertOneBoxThenEnd(self, text):
        """Started: one error box; after OK no further box shows (the end was
        requested) and the tool ends."""
        s = self.session
        s.start_tool(wait_window=False)
        self.assertBox(s.box(), "Fehler", text)
        s.answer("OK")
        s.no_box(1000)
        s.wait_exit()

    def test_lists_profiles_in_registry_order(self):
        cases = [
            # (GameDir, profiles)
            ("C:\\Games\\BW", list(PROFILES)),
            ("C:\\Games\\BW\\", list(PROFILES)),
            ("C:\\Games\\BW", []),
        ]
        s = self.session
        for game_dir, profiles in cases:
            with self.subTest(game_dir=game_dir, profiles=len(profiles)):
                s.install_game(game_dir_value=game_dir, profiles=profiles)
                s.start_tool()
                s.no_box()
                window = s.dump()
                self.assertEqual(window.caption, "Quillane")
                self.assertEqual(window[ID_PROFLIST]["items"], s.profile_keys())
                self.assertEqual(len(window[ID_PROFLIST]["items"]), len(profiles))
                self.assertEqual(window[ID_PROFLIST]["selection"], -1)
                self.assertEqual(window.text(ID_LABEL2), str(len(profiles)))
                self.assertEqual(window.text(ID_PROFNM), "")
                self.assertFalse(window.enabled(ID_CHG))
                self.assertEqual(window.focus_id, ID_PROFLIST)
                self.assertTrue(s.tool_running())
                s.stop_tool()

    def test_game_not_installed_ends_after_one_box(self):
        s = self.session
        s.install_game(game_key=False, profiles_key=False)
        # The English box of the list load must not show.
        self.assertOneBoxThenEnd(NOT_INSTALLED_DE)

    def test_no_profiles_key_keeps_running_with_empty_list(self):
        s = self.session
        s.install_game(profiles_key=False)
        s.start_tool(wait_window=False)
        self.assertOneBoxThenEmptyWindow("Fehler", NOT_INSTALLED_EN)

    def test_missing_folder_shows_one_box_then_ends(self):
        s = self.session
        for missing in (["_J00fc_r_g_e_n"], ["_H_a_n_s", "_a005f_b0020_c"]):
            with self.subTest(missing=missing):
                s.install_game(profiles=list(PROFILES),
                               folders=[p for p in PROFILES if p not in missing])
                first = next(p for p in s.profile_keys() if p in missing)
                self.assertOneBoxThenEnd(NO_FOLDER % first)

    def test_folder_check_goes_by_what_the_file_system_reaches(self):
        s = self.session
        cases = [
            # (keys, folders, files where a folder would be, other folders beside
            #  Profiles, Profiles there, the first key reported missing)
            (["_H_a_n_s", "_Z_e_d"], ["_h_A_N_S", "_Z_E_D"], [], [], True, None),  # letter case
            # Win32 drops a trailing dot or space, so these keys reach "_H_a_n_s".
            (["_H_a_n_s.", "_H_a_n_s "], ["_H_a_n_s"], [], [], True, None),
            (["_A_n_n", "_F_i_l_e", "_Z_e_d"], ["_A_n_n", "_Z_e_d"], ["_F_i_l_e"], [], True,
             "_F_i_l_e"),
            # Nothing to list: every key is entered, and one that leads out still passes.
            (["../_O_u_t", "_A_n_n"], [], [], ["_O_u_t"], False, "_A_n_n"),
        ]
        for keys, folders, files, beside, listed, missing in cases:
            with self.subTest(keys=keys):
                s.install_game(profiles=keys, folders=folders)
                root = s.unix_path("C:\\Games\\BW")
                for name in files:
                    open(os.path.join(root, "Profiles", name), "wb").close()
                for name in beside:
                    os.makedirs(os.path.join(root, name))
                if not listed:
                    shutil.rmtree(os.path.join(root, "Profiles"))
                if missing is None:
                    s.start_tool()
                    s.no_box()
                    window = s.dump()
                    self.assertEqual(window[ID_PROFLIST]["items"], s.profile_keys())
                    self.assertEqual(window.text(ID_LABEL2), str(len(keys)))
                    s.stop_tool()
                else:
                    self.assertOneBoxThenEnd(NO_FOLDER % missing)

    def test_gamedir_of_wrong_type_shows_error_and_stays(self):
        s = self.session
        s.install_game(profiles=list(PROFILES), game_dir_type=REG_DWORD, game_dir_value=7)
        s.start_tool(wait_window=False)
        # No full stop is added: the message ends in "'", below "." in code.
        self.assertOneBoxThenEmptyWindow("Quillane", "Ung\u00fcltiger Datentyp f\u00fcr 'GameDir'")


class NameBoxTest(SessionTestCase):
    """The name box follows the list, and the button follows the name box."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.install_game(profiles=list(PROFILES) + [LONG_STORED])

    def setUp(self):
        s = self.session
        s.start_tool()
        self.items = s.dump()[ID_PROFLIST]["items"]
        self.plain = dict(PROFILES, **{LONG_STORED: LONG_PLAIN})

    def state(self):
        window = self.session.dump()
        return window.text(ID_PROFNM), window.enabled(ID_CHG)

    def test_selecting_shows_the_plain_name_whole(self):
        # Moves down, then up, so that every entry is reached from both sides.
        order = list(range(len(self.items))) + list(reversed(range(len(self.items) - 1)))
        for index in order:
            with self.subTest(index=index):
                self.session.select(index)
                self.assertEqual(self.state(), (self.plain[self.items[index]], False))

    def test_button_follows_edits(self):
        s = self.session
        s.select(self.items.index("_H_a_n_s"))
        steps = [
            # (typed, enabled afterwards)
            ("Hanz", True),       # one letter changed
            ("Hans", False),      # the decoded name again
            ("hans", True),       # the comparison is case-sensitive
            (None, False),        # cleared
            ("Hans Peter", True),
        ]
        for typed, enabled in steps:
            with self.subTest(typed=typed):
                text = s.clear() if typed is None else s.type(typed)
                self.assertEqual(self.state(), (text, enabled))

    def test_typing_with_nothing_selected(self):
        s = self.session
        self.assertEqual(s.type("x"), "x")
        self.assertEqual(self.state(), ("x", True))
        s.clear()
        self.assertEqual(self.state(), ("", False))

    def test_typing_is_limited_to_29_characters(self):
        s = self.session
        s.select(self.items.index(LONG_STORED))
        typed = s.type("Q" * 40)
        self.assertEqual(typed, "Q" * 29)
        self.assertEqual(s.dump()[ID_PROFNM]["limit"], 29)
        self.assertEqual(self.state(), ("Q" * 29, True))

    def test_selecting_the_name_already_in_the_box_keeps_the_button(self):
        s = self.session
        # Two neighbours with names short enough to type, so one key moves between them.
        index = next(i for i in range(len(self.items) - 1)
                     if LONG_STORED not in self.items[i:i + 2])
        second = self.plain[self.items[index + 1]]
        s.select(index)
        s.type(second)
        self.assertEqual(self.state(), (second, True))
        # The box's text does not change, so no change event and no update.
        s.select(index + 1)
        self.assertEqual(self.state(), (second, True))

    def test_enter_does_nothing_while_button_disabled(self):
        s = self.session
        before = s.regdump(PROFILES_KEY)
        s.select(0)
        s.type(self.plain[self.items[0]])  # focus in the name box, button disabled
        self.assertEqual(self.state(), (self.plain[self.items[0]], False))
        s.key("enter")
        s.no_box()
        s.clear()
        s.key("enter")
        s.no_box()
        self.assertEqual(s.regdump(PROFILES_KEY), before)

    def test_enter_with_button_enabled_asks_first(self):
        s = self.session
        before = s.regdump(PROFILES_KEY)
        s.select(0)
        s.type("Somebody")
        s.key("enter")
        self.assertBox(s.box(), "Best\u00e4tigung", CONFIRM, ("&Ja", "&Nein"))
        s.answer("&Nein")
        s.no_box()
        self.assertEqual(s.regdump(PROFILES_KEY), before)


if __name__ == "__main__":
    unittest.main()
