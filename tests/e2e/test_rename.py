"""Renaming a profile through the real window, checked afterwards in the
registry and on disk."""

import contextlib
import copy
import os
import shutil
import unittest

from quillane_e2e import (HKCU, ID_CHG, ID_LABEL2, ID_PROFLIST, ID_PROFNM, PROFILES_KEY,
                          REG_BINARY, REG_DWORD, REG_SZ, SessionTestCase, dword, sz, tree)

CONFIRM = ("Best\u00e4tigung", "Do you really want to rename this Profile ?!", ("&Ja", "&Nein"))
SUCCESS = ("Information", "Successfuly renamed !")
MISSING = "The old Profile(-Directory) doesn't exists anymore !!!"
OLD_NAME_UNUSABLE = ("The profile %s cannot be renamed: on this system its stored name does not "
                     "name its folder exactly. Nothing was changed.")
ERROR_NOT_SUPPORTED = 50
ERROR_ALREADY_EXISTS = 183
ERROR_FILENAME_EXCED_RANGE = 206
MAX_PATH = 260
VENDOR_KEY = HKCU + r"\Software\Lionhead Studios Ltd"
TOOL_KEY = HKCU + r"\Software\Quillane"
PROFILE_DIR = "C:\\Games\\BW\\Profiles"


def links(root):
    """Every symbolic link below root (tree() takes one for a plain folder):
    relative path -> its target."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[os.path.relpath(path, root)] = os.readlink(path)
    return found


@contextlib.contextmanager
def working_directory(path):
    """Programs started inside get path as their current directory, which Wine
    maps to its drive C: path when path is below drive_c."""
    before = os.getcwd()
    os.chdir(path)
    try:
        yield
    finally:
        os.chdir(before)


def key_contents(key):
    """A regdump key without its own name, values and subkeys in name order."""
    return (sorted((v["name"], v["type"], v["data"]) for v in key["values"]),
            sorted((k["name"], key_contents(k)) for k in key["subkeys"]))


class RenameTest(SessionTestCase):

    # --- helpers ----------------------------------------------------------------

    def profiles_dir(self):
        return self.session.unix_path(PROFILE_DIR)

    def install(self, profiles):
        self.session.install_game(profiles=profiles)

    def start(self):
        s = self.session
        s.start_tool()
        s.no_box()
        return s.dump()[ID_PROFLIST]["items"]

    def snapshot(self):
        return self.session.regdump(VENDOR_KEY), tree(self.profiles_dir())

    def state(self):
        """What a reload would change: items, selection, name box, button, count."""
        window = self.session.dump()
        return (window[ID_PROFLIST]["items"], window[ID_PROFLIST]["selection"],
                window.text(ID_PROFNM), window.enabled(ID_CHG), window.text(ID_LABEL2))

    def ask(self, old, typed, how="click"):
        """Selects old (None: nothing), types the new plain name, presses "Set to"
        (or Enter in the name box) and checks the confirmation box."""
        s = self.session
        if old is not None:
            s.select(s.dump()[ID_PROFLIST]["items"].index(old))
        self.assertEqual(s.type(typed), typed)
        self.assertTrue(s.dump().enabled(ID_CHG))
        if how == "click":
            s.click(ID_CHG)
        else:
            s.key("enter")
        self.assertBox(s.box(), *CONFIRM)

    def rename(self, old, typed, how="click"):
        """A rename that must succeed: confirmed, success box, reloaded window."""
        s = self.session
        count = s.dump().text(ID_LABEL2)
        self.ask(old, typed, how)
        s.answer("&Ja" if how == "click" else "enter")
        self.assertBox(s.box(), *SUCCESS)
        s.answer("OK" if how == "click" else "enter")
        s.no_box()
        self.assertEqual(self.state(), (s.profile_keys(), -1, "", False, count))
        self.assertTrue(s.tool_running())

    def assertRenamed(self, old, new):
        """Exactly one key and one folder changed name, with the exact letter case."""
        keys = self.session.profile_keys()
        self.assertIn(new, keys)
        self.assertNotIn(old, keys)
        folders = os.listdir(self.profiles_dir())
        self.assertIn(new, folders)
        self.assertNotIn(old, folders)
        self.assertEqual(sorted(folders), sorted(keys))

    # --- tests ------------------------------------------------------------------

    def test_rename_moves_folder_and_key_whole(self):
        s = self.session
        old, new = "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"
        self.install([old, "_J00fc_r_g_e_n"])
        key = PROFILES_KEY + "\\" + old
        s.regload([
            ("V", key, "", REG_SZ, sz("Hans")),
            ("V", key, "Games", REG_DWORD, dword(0x12345678)),
            ("V", key, "Blob", REG_BINARY, bytes([0, 1, 0xFF, 0x80, 0])),  # odd length, NULs
            ("V", key, "Creature", REG_SZ, sz("\u0416uk")),  # outside the code page
            ("V", key, "Odd", REG_SZ, b"a\0b"),  # odd length, no terminator
            ("V", key + "\\Stats", "Wins", REG_DWORD, dword(7)),
            ("V", key + "\\Stats\\Land 1", "Time", REG_BINARY, bytes(range(40))),
        ])
        folder = os.path.join(self.profiles_dir(), old)
        with open(os.path.join(folder, "helpstats.dat"), "wb") as f:
            f.write(bytes(range(256)))
        with open(os.path.join(folder, "creature.chl"), "wb") as f:
            f.write(b"\r\n\0\x1a" * 100)
        os.makedirs(os.path.join(folder, "Saves"))
        with open(os.path.join(folder, "Saves", "slot1.sav"), "wb") as f:
            f.write(b"slot")
        key_before = key_contents(s.regdump(key)["key"])
        folder_before = tree(folder)
        other_before = s.regdump(PROFILES_KEY + "\\_J00fc_r_g_e_n"), tree(
            os.path.join(self.profiles_dir(), "_J00fc_r_g_e_n"))

        self.start()
        self.rename(old, "Hans Peter")

        self.assertRenamed(old, new)
        self.assertIn(new, s.dump()[ID_PROFLIST]["items"])
        self.assertEqual(key_contents(s.regdump(PROFILES_KEY + "\\" + new)["key"]), key_before)
        self.assertEqual(tree(os.path.join(self.profiles_dir(), new)), folder_before)
        self.assertEqual((s.regdump(PROFILES_KEY + "\\_J00fc_r_g_e_n"),
                          tree(os.path.join(self.profiles_dir(), "_J00fc_r_g_e_n"))), other_before)

    def test_declining_changes_nothing(self):
        s = self.session
        for how in ("&Nein", "escape", "close"):
            with self.subTest(how=how):
                self.install(["_H_a_n_s", "_J_o_h_n"])
                self.start()
                before = self.snapshot()
                self.ask("_H_a_n_s", "Hans Peter")
                window = self.state()
                s.answer(how)
                s.no_box()
                self.assertEqual(self.state(), window)
                self.assertEqual(self.snapshot(), before)
                s.stop_tool()

    def test_refusals_change_nothing_and_keep_the_window(self):
        s = self.session
        old, new = "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"
        profile = os.path.join(self.profiles_dir(), old)
        probe = os.path.join(profile, "helpstats.dat")
        already_exists = s.syserror(ERROR_ALREADY_EXISTS)
        self.assertNotEqual(already_exists, "")

        def probe_is_a_folder():
            os.remove(probe)
            os.makedirs(probe)

        cases = [
            # (case, change after start-up, expected text)
            ("target folder exists", lambda: os.makedirs(os.path.join(self.profiles_dir(), new)),
             already_exists),
            # Another letter case: key names compare without regard to it.
            ("target key exists", lambda: s.regload([("K", PROFILES_KEY + "\\" + new.upper())]),
             already_exists),
            ("probe file missing", lambda: os.remove(probe), MISSING),
            ("probe is a folder", probe_is_a_folder, MISSING),
        ]
        for case, change, text in cases:
            with self.subTest(case=case):
                self.install([old, "_J_o_h_n"])
                self.start()
                change()
                before = self.snapshot()
                self.ask(old, "Hans Peter")
                s.answer("&Ja")
                self.assertBox(s.box(), "Fehler", text)
                # No reload: selection, name box and button stay as they were.
                window = self.state()
                self.assertEqual(window[1:4], (window[0].index(old), "Hans Peter", True))
                s.answer("OK")
                s.no_box()
                self.assertEqual(self.state(), window)
                self.assertEqual(self.snapshot(), before)
                s.stop_tool()

    def test_keys_that_name_another_profiles_folder_are_refused(self):
        """"_\u0100_n_n_a" looks like "_A_n_n_a" to the ANSI calls, and the file
        system takes "_a_b." for "_a_b": renaming either must not move the real
        profile. The list shows each key's exact name. (The first has a folder
        of its own: the start-up check finds folders by the keys' exact names.)"""
        s = self.session
        for look_alike, shown, real, own_folder in (
                ("_\u0100_n_n_a", "_\u0100_n_n_a", "_A_n_n_a", True),
                ("_a_b.", "_a_b.", "_a_b", False)):
            with self.subTest(look_alike=look_alike):
                folders = [real, "_J_o_h_n"] + ([look_alike] if own_folder else [])
                s.install_game(profiles=[real, look_alike, "_J_o_h_n"], folders=folders)
                items = self.start()
                keys = s.profile_keys()
                index = keys.index(look_alike)
                self.assertEqual(items[index], shown)
                before = self.snapshot()
                s.select(index)
                self.assertEqual(s.type("Hans"), "Hans")
                s.click(ID_CHG)
                self.assertBox(s.box(), *CONFIRM)
                s.answer("&Ja")
                # The box names the profile at fault, as the list shows it.
                self.assertBox(s.box(), "Fehler", OLD_NAME_UNUSABLE % shown)
                s.answer("OK")
                s.no_box()
                self.assertEqual(self.state()[1:4], (index, "Hans", True))
                self.assertEqual(self.snapshot(), before)
                s.stop_tool()

    def test_links_twins_and_long_paths_are_refused_before_anything_moves(self):
        s = self.session
        texts = {code: s.syserror(code) for code in
                 (ERROR_NOT_SUPPORTED, ERROR_ALREADY_EXISTS, ERROR_FILENAME_EXCED_RANGE)}
        self.assertNotIn("", texts.values())
        other = "_A_n_n_a"
        deep = os.path.join("Saves", "game1.sav")

        def relative_game_dir(new, total):
            r"""A working directory below C:\Long that makes GameDir "BW" lead to a
            new "\Saves\game1.sav" whose full path has exactly total characters:
            short as GameDir has it, long once made absolute."""
            length = total - len("\\BW\\Profiles\\" + new + "\\" + deep)
            folders, rest = divmod(length - len("C:\\Long\\p"), 51)
            cwd = "C:\\Long\\" + "p" * (rest + 1) + ("\\" + "p" * 50) * folders
            self.assertEqual(len(cwd), length)
            return cwd

        def link_to_profile(profiles, old):
            shutil.rmtree(os.path.join(profiles, old))
            os.symlink(other, os.path.join(profiles, old))

        def link_outside(profiles, old):
            outside = os.path.join(os.path.dirname(profiles), "Elsewhere")
            shutil.rmtree(outside, ignore_errors=True)
            shutil.move(os.path.join(profiles, old), outside)
            os.symlink(outside, os.path.join(profiles, old))

        def twin(name, folder):
            def make(profiles, old):
                path = os.path.join(profiles, name)
                if folder:
                    os.makedirs(os.path.join(path, "inside"))
                else:
                    with open(path, "wb") as f:
                        f.write(b"twin")
            return make

        def deep_file(profiles, old):
            os.makedirs(os.path.join(profiles, old, "Saves"))
            with open(os.path.join(profiles, old, deep), "wb") as f:
                f.write(b"save")

        plain = ("_H_a_n_s", "Johnny", "_J_o_h_n_n_y")
        case_only = ("_j_o_h_n", "John", "_J_o_h_n")
        cases = [
            # (case, (old stored, typed, new stored), working directory for a
            #  relative GameDir or None, set-up, expected code or None: renamed)
            ("folder links to another profile's", plain, None, link_to_profile,
             ERROR_NOT_SUPPORTED),
            ("folder links outside Profiles", plain, None, link_outside, ERROR_NOT_SUPPORTED),
            ("case only, twin folder", case_only, None, twin("_J_o_h_n", True),
             ERROR_ALREADY_EXISTS),
            ("case only, twin file", case_only, None, twin("_J_o_h_n", False),
             ERROR_ALREADY_EXISTS),
            ("case only, temporary twin file", case_only, None, twin("_J_o_h_n$", False),
             ERROR_ALREADY_EXISTS),
            # "\helpstats.dat" alone would fit; the deeper file does not.
            ("deep file one past MAX_PATH", plain, relative_game_dir(plain[2], MAX_PATH),
             deep_file, ERROR_FILENAME_EXCED_RANGE),
            # It passes through the temporary name, one character longer.
            ("case only, deep file one past MAX_PATH under the temporary name", case_only,
             relative_game_dir(case_only[2] + "$", MAX_PATH), deep_file,
             ERROR_FILENAME_EXCED_RANGE),
            ("deep file just fits", plain, relative_game_dir(plain[2], MAX_PATH - 1), deep_file,
             None),
        ]
        for case, (old, typed, new), cwd, set_up, code in cases:
            with self.subTest(case=case):
                shutil.rmtree(s.unix_path("C:\\Long"), ignore_errors=True)
                if cwd is None:
                    game_dir, game_dir_value, unix_cwd = "C:\\Games\\BW", None, os.getcwd()
                else:
                    game_dir, game_dir_value, unix_cwd = cwd + "\\BW", "BW", s.unix_path(cwd)
                s.install_game(game_dir=game_dir, game_dir_value=game_dir_value,
                               profiles=[old, other])
                root = s.unix_path(game_dir)
                profiles = os.path.join(root, "Profiles")
                set_up(profiles, old)

                def snapshot():
                    return (s.regdump(VENDOR_KEY), s.regdump(TOOL_KEY), tree(root), links(root))

                with working_directory(unix_cwd):
                    self.start()
                before = snapshot()
                if code is None:
                    self.rename(old, typed)
                    after = snapshot()
                    # The whole vendor key and game folder as before, but for
                    # the one profile's new name.
                    expected = copy.deepcopy(before[0]["key"])
                    key = expected
                    for name in ("Black & White", "LHMultiplayer", "Profiles", old):
                        key = next(k for k in key["subkeys"] if k["name"] == name)
                    key["name"] = new
                    self.assertEqual(key_contents(after[0]["key"]), key_contents(expected))
                    moved = os.path.join("Profiles", old)
                    self.assertEqual(after[2], {
                        os.path.join("Profiles", new) + path[len(moved):]
                        if path == moved or path.startswith(moved + os.sep) else path: data
                        for path, data in before[2].items()})
                    self.assertEqual((after[1], after[3]), ({"exists": False}, {}))
                else:
                    self.ask(old, typed)
                    window = self.state()
                    s.answer("&Ja")
                    self.assertBox(s.box(), "Fehler", texts[code])
                    s.answer("OK")
                    s.no_box()
                    self.assertEqual(window[1:4], (window[0].index(old), typed, True))
                    self.assertEqual(self.state(), window)
                    self.assertEqual(snapshot(), before)
                s.stop_tool()

    def test_nothing_selected_reports_the_profile_missing(self):
        s = self.session
        # A stray probe file directly in the profile folder must not lead to
        # the profile folder itself being moved.
        for stray, how in ((False, "enter"), (True, "click")):
            with self.subTest(stray=stray, how=how):
                self.install(["_H_a_n_s"])
                if stray:
                    with open(os.path.join(self.profiles_dir(), "helpstats.dat"), "wb") as f:
                        f.write(b"stray")
                self.start()
                before = self.snapshot()
                self.ask(None, "Somebody", how)
                s.answer("&Ja")
                self.assertBox(s.box(), "Fehler", MISSING)
                s.answer("OK")
                s.no_box()
                self.assertEqual(self.state(), (["_H_a_n_s"], -1, "Somebody", True, "1"))
                self.assertEqual(self.snapshot(), before)
                s.stop_tool()

    def test_names_are_stored_encoded_in_their_exact_case(self):
        s = self.session
        cases = [
            # (old stored, typed plain name, new stored)
            ("_j_o_h_n", "John", "_J_o_h_n"),  # case only: through a temporary name
            ("_J_o_h_n", "Jo_hn", "_J_o005f_h_n"),
            ("_a", "\u00d3", "00d3"),  # typed as CP1252 byte 0xD3
        ]
        for old, typed, new in cases:
            with self.subTest(typed=typed):
                self.install([old, "_H_a_n_s"])
                self.start()
                self.rename(old, typed)
                self.assertRenamed(old, new)
                self.assertEqual(sorted(os.listdir(self.profiles_dir())), sorted([new, "_H_a_n_s"]))
                s.stop_tool()

    def test_last_profile_of_the_start_up_check_renames(self):
        s = self.session
        self.install(["_A_n_n_a", "_H_a_n_s", "_Z_o_e"])
        items = self.start()
        # The start-up check entered every folder, the last one last; after
        # each reload the new last one must be free as well.
        for typed in ("Zz", "Zzz"):
            with self.subTest(typed=typed):
                last = items[-1]
                self.rename(last, typed)
                items = s.dump()[ID_PROFLIST]["items"]
                self.assertRenamed(last, "".join("_" + c for c in typed))

    def test_whole_rename_by_keyboard(self):
        s = self.session
        self.install(["_H_a_n_s", "_J_o_h_n"])
        self.start()
        self.rename("_J_o_h_n", "Johanna", how="enter")
        self.assertRenamed("_J_o_h_n", "_J_o_h_a_n_n_a")


if __name__ == "__main__":
    unittest.main()
