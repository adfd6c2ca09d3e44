"""Two instances of the tool at once: one rename at a time, and a start while
another instance renames leaves that rename's keys alone.

The other instance is qlauto's hold-mutex, which stands for an instance in
the midst of its moves, where none can be held; a real instance held at its
success box holds no mutex, since no box waits under it.
Outcomes are judged by snapshots of all of HKCU\\Software and the game folder.
"""

import contextlib
import json
import os
import subprocess
import time
import unittest

from quillane_e2e import (HKCU, ID_CHG, ID_PROFLIST, PROFILES_KEY, REG_BINARY, REG_DWORD, REG_SZ,
                          SessionTestCase, canon, dos_path, dword, sz, tree, wait)

SOFTWARE_KEY = HKCU + r"\Software"
TOOL_KEY = SOFTWARE_KEY + r"\Quillane"
RECORD_KEY = TOOL_KEY + r"\Rename"
PROFILES_PATH = ("Lionhead Studios Ltd", "Black & White", "LHMultiplayer", "Profiles")
# Filled in by Wine as a window first shows: not the tool's doing.
WINE_OWN = ("Wine", "Temporary System Parameters")
MUTEX = "Local\\Quillane-Rename"
GAME_DIR = "C:\\Games\\BW"
PROFILE_DIR = GAME_DIR + "\\Profiles\\"

CONFIRM = ("Best\u00e4tigung", "Do you really want to rename this Profile ?!")
SUCCESS = ("Information", "Successfuly renamed !")
BUSY = ("Fehler", "Another Quillane is renaming a profile right now. "
                  "Try again when it has finished.")
SETTLED = ("Information", 'The rename of "%s" to "%s" was cut off and has now been %s.')
STORED = {"Hans": "_H_a_n_s", "Hans Peter": "_H_a_n_s0020_P_e_t_e_r", "Big": "_B_i_g",
          "Bigger": "_B_i_g_g_e_r", "Biggest": "_B_i_g_g_e_s_t", "Anna": "_A_n_n_a",
          "Anna Lena": "_A_n_n_a0020_L_e_n_a"}
NO_FOLDER = ("Fehler", "Zu dem Registry-Eintrag des Profils %s existiert kein Ordner "
                       "im Black & White-Profil Ordner !")

HANS, HANS_PETER = "_H_a_n_s", "_H_a_n_s0020_P_e_t_e_r"
JOHN_LOWER, JOHN, JOHN_TEMPORARY = "_j_o_h_n", "_J_o_h_n", "_J_o_h_n$"
ANNA, ANNA_LENA = "_A_n_n_a", "_A_n_n_a0020_L_e_n_a"


def profile_rows(name, part=False, big=False):
    """A profile key with values of three types and a subkey; part: only the
    first of them, as a copy cut off or a key half deleted leaves it; big:
    2,000 more values of 1 KiB in 100 subkeys, so that its copy takes a while."""
    key = PROFILES_KEY + "\\" + name
    rows = [("V", key, "Games", REG_DWORD, dword(3)),
            ("V", key, "Name", REG_SZ, sz("Kuh \u00e4\u4e2d")),
            ("V", key + "\\Land001", "Map", REG_BINARY, bytes(range(64)))]
    if big:
        rows += [("V", key + "\\Land%03d" % (i % 100), "Map%04d" % i, REG_BINARY,
                  bytes((i + j) % 256 for j in range(1024))) for i in range(2000)]
    return rows[:1] if part else rows


def record_rows(old, new, temporary="", step=1):
    """The record of a rename in progress, as the tool writes it."""
    texts = {"ProfileDir": PROFILE_DIR, "Old": old, "New": new, "Temporary": temporary}
    return ([("V", RECORD_KEY, name, REG_SZ, sz(text)) for name, text in texts.items()]
            + [("V", RECORD_KEY, "Step", REG_DWORD, dword(step))])


class MutexHolder:
    """qlauto's hold-mutex in the background: the rename's mutex held as an
    instance of the tool holds it while it renames, until released (its
    process ended, so the mutex is left abandoned as by an instance that was
    ended)."""

    def __init__(self, session, kind="mutex", ms=600000, finish=()):
        self.s = session
        self.proc = None
        # "mutex", "event" (the name held by another kind of object) or
        # "handle" (a bare handle that keeps an abandoned mutex in being);
        # finish: keys deleted when the time is up, before the release.
        self.args = [str(ms), kind] + list(finish)

    def __enter__(self):
        s = self.s
        out = os.path.join(s.dir, "hold-mutex.out")
        with open(out, "wb") as o, open(os.path.join(s.dir, "hold-mutex.err"), "wb") as e:
            # Held far longer than any test runs; released by its end.
            self.proc = subprocess.Popen(["wine", s.exe("qlauto.exe"), "hold-mutex", MUTEX]
                                         + self.args, env=s.env, stdin=subprocess.DEVNULL,
                                         stdout=o, stderr=e)
        s.procs.append(self.proc)
        deadline = time.monotonic() + 30
        while True:
            with open(out, "rb") as f:
                text = f.read().decode("ascii", errors="replace")
            if text.strip():
                break
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.release()
                raise AssertionError("hold-mutex did not report: %r" % text)
            time.sleep(0.02)
        answer = json.loads(text.splitlines()[0])
        if "error" in answer:
            self.release()
            raise AssertionError("hold-mutex: " + answer["error"])
        self.pid = answer["pid"]
        return self

    def release(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.s.qlauto("kill", pid=self.pid)
        wait(self.proc, 10)
        self.s.procs.remove(self.proc)
        self.proc = None

    def __exit__(self, *exc):
        self.release()
        return False


class InstancesTest(SessionTestCase):

    def setUp(self):
        self.other = None  # the second instance's pid

    def tearDown(self):
        if self.other is not None:
            self.session.qlauto("kill", pid=self.other)
        super().tearDown()

    # --- helpers ----------------------------------------------------------------

    def lay_out(self, keys, folders, rows=(), big=()):
        """A fresh installation: the profile keys (name -> whole or not), a
        folder with helpstats.dat for each of folders, further rows (a record);
        the keys named in big are big ones."""
        s = self.session
        more = [("D", TOOL_KEY)]
        for name, whole in keys.items():
            more += profile_rows(name, part=not whole, big=name in big)
        s.install_game(game_dir=GAME_DIR, profiles=list(keys), folders=folders,
                       more_rows=more + list(rows))

    def snapshot(self):
        registry = canon(self.session.regdump(SOFTWARE_KEY)["key"])
        wine = registry[1].get(WINE_OWN[0])
        if wine is not None:
            registry[1][WINE_OWN[0]] = (wine[0], {n: k for n, k in wine[1].items()
                                                  if n != WINE_OWN[1]})
        return registry, tree(self.session.unix_path(GAME_DIR))

    def launch_other(self):
        """Starts a second instance; returns its pid once its window shows."""
        s = self.session
        self.other = s.qlauto("launch", dos_path(s.exe("quillane.exe")), pid=False)["pid"]
        s.qlauto("wait-window", pid=self.other)
        return self.other

    def ask(self, stored, typed, pid=True):
        """In the instance pid: selects stored, types the new name, presses "Set
        to" and answers the confirmation with Yes."""
        s = self.session
        items = next(c["items"] for c in s.qlauto("dump", pid=pid)["controls"]
                     if c["id"] == ID_PROFLIST)
        s.qlauto("select", items.index(stored), pid=pid)
        s.qlauto("type", typed, pid=pid)
        s.qlauto("click", ID_CHG, pid=pid)
        self.assertEqual(self.shown(s.qlauto("answer", "&Ja", pid=pid)["answered"]), CONFIRM)

    @staticmethod
    def shown(box):
        return box["caption"], box["text"]

    def first_box(self):
        """Starts the tool: the box it shows first, or None."""
        s = self.session
        s.start_tool(wait_window=False)
        box = s.qlauto("wait-shown", 10000, 300)["box"]
        return None if box is None else self.shown(box)

    @contextlib.contextmanager
    def instance_at_its_success_box(self):
        """The session's tool renames Hans and stays at its success box;
        afterwards it reads its list again."""
        s = self.session
        self.ask(HANS, "Hans Peter")
        self.assertEqual(self.shown(s.box()), SUCCESS)
        yield
        s.answer("OK")
        s.no_box()

    # --- a rename while another renames -------------------------------------------

    def test_a_rename_while_another_instance_renames_is_refused_until_it_is_done(self):
        s = self.session
        self.lay_out({HANS: True, ANNA: True}, [HANS, ANNA])
        s.start_tool()
        other = self.launch_other()
        with MutexHolder(s):
            before = self.snapshot()
            self.ask(ANNA, "Anna Lena", pid=other)
            box = s.qlauto("box", pid=other)
            self.assertEqual(self.shown(box), BUSY)
            self.assertEqual([b["text"] for b in box["buttons"]], ["OK"])
            s.qlauto("answer", "OK", pid=other)
            s.qlauto("no-box", pid=other)
            self.assertEqual(self.snapshot(), before)
        # Once the other is done, the same rename goes through.
        s.qlauto("click", ID_CHG, pid=other)
        self.assertEqual(self.shown(s.qlauto("answer", "&Ja", pid=other)["answered"]), CONFIRM)
        self.assertEqual(self.shown(s.qlauto("answer", "OK", pid=other)["answered"]), SUCCESS)
        s.qlauto("no-box", pid=other)
        self.assertEqual(sorted(s.profile_keys()), sorted([HANS, ANNA_LENA]))

    def test_a_second_instance_renames_while_the_first_shows_its_box(self):
        # The lock lasts the work, not the player's reading of its outcome.
        s = self.session
        self.lay_out({HANS: True, ANNA: True}, [HANS, ANNA])
        s.start_tool()
        other = self.launch_other()
        with self.instance_at_its_success_box():
            self.ask(ANNA, "Anna Lena", pid=other)
            self.assertEqual(self.shown(s.qlauto("answer", "OK", pid=other)["answered"]),
                             SUCCESS)
            s.qlauto("no-box", pid=other)
        self.assertEqual(sorted(s.profile_keys()), sorted([HANS_PETER, ANNA_LENA]))
        self.assertFalse(s.regdump(TOOL_KEY)["exists"])

    # --- a start while another renames ----------------------------------------------

    def test_a_start_while_another_instance_renames_leaves_its_keys_alone(self):
        # (what the other instance has done so far: keys (name -> whole), the
        # folder, the record's old, new and temporary name; then the name the
        # profile ends under once settled, and how the box says so)
        cases = [
            ("copy in flight", {HANS: True, HANS_PETER: False}, HANS,
             (HANS, HANS_PETER, ""), HANS, "undone"),
            ("old key half removed", {HANS: False, HANS_PETER: True}, HANS_PETER,
             (HANS, HANS_PETER, ""), HANS_PETER, "completed"),
            ("case change between its moves", {JOHN_LOWER: False, JOHN_TEMPORARY: True},
             JOHN_TEMPORARY, (JOHN_LOWER, JOHN, JOHN_TEMPORARY), JOHN, "completed"),
        ]
        plain = {HANS: "Hans", HANS_PETER: "Hans Peter", JOHN_LOWER: "john", JOHN: "John"}
        s = self.session
        for title, keys, folder, (old, new, temporary), final, word in cases:
            with self.subTest(title):
                self.lay_out({final: True, ANNA: True}, [final, ANNA])
                settled = self.snapshot()
                self.lay_out(dict(keys, **{ANNA: True}), [folder, ANNA],
                             record_rows(old, new, temporary))
                running = self.snapshot()
                with MutexHolder(s):
                    self.assertIsNone(self.first_box())
                    s.stop_tool()
                    self.assertEqual(self.snapshot(), running)
                # Released: the next start settles it.
                self.assertEqual(self.first_box(), (SETTLED[0], SETTLED[1] % (
                    plain[old], plain[new], word)))
                s.answer("OK")
                self.assertIsNone(s.qlauto("wait-shown", 10000, 300)["box"])
                s.stop_tool()
                self.assertEqual(self.snapshot(), settled)

    def test_a_start_while_another_instance_renames_still_names_other_keys_without_folder(self):
        s = self.session
        self.lay_out({HANS: True, HANS_PETER: False, "_Z_o_e": True}, [HANS],
                     record_rows(HANS, HANS_PETER))
        running = self.snapshot()
        with MutexHolder(s):
            self.assertEqual(self.first_box(), (NO_FOLDER[0], NO_FOLDER[1] % "_Z_o_e"))
            s.answer("OK")
            s.wait_exit()
            self.assertEqual(self.snapshot(), running)

    # --- the lock's name held otherwise, an instance ended mid-rename ---------------

    def test_the_locks_name_held_by_an_event_a_live_or_an_abandoned_mutex(self):
        # Another instance is in the midst of its rename of Hans (its copy in
        # flight), and the lock's name is held: by an event (never a lock, so
        # never free), by a live instance's mutex, or by a mutex its instance
        # was ended holding (kept in being by a bare handle). A start and a
        # rename meanwhile; then the same once the holder is gone.
        s = self.session
        in_flight = ({HANS: True, HANS_PETER: False, ANNA: True}, [HANS, ANNA],
                     record_rows(HANS, HANS_PETER))
        undone = (SETTLED[0], SETTLED[1] % ("Hans", "Hans Peter", "undone"))
        for kind in ("event", "mutex", "abandoned"):
            with self.subTest(kind), contextlib.ExitStack() as holders:
                self.lay_out({HANS: True, ANNA: True}, [HANS, ANNA])
                settled = self.snapshot()
                self.lay_out(*in_flight)
                running = self.snapshot()
                if kind == "abandoned":
                    holders.enter_context(MutexHolder(s, "handle"))
                holder = holders.enter_context(MutexHolder(s, "event" if kind == "event"
                                                           else "mutex"))
                # A start while it renames: no box, nothing changed.
                self.assertIsNone(self.first_box())
                self.assertEqual(self.snapshot(), running)
                if kind == "abandoned":
                    holder.release()  # ended holding it
                    # The rename settles the record first and renames nothing.
                    self.ask(ANNA, "Anna Lena")
                    self.assertEqual(self.shown(s.box()), undone)
                    s.answer("OK")
                    s.no_box()
                    self.assertEqual(self.snapshot(), settled)
                else:
                    self.ask(ANNA, "Anna Lena")
                    self.assertEqual(self.shown(s.box()), BUSY)
                    s.answer("OK")
                    s.no_box()
                    self.assertEqual(self.snapshot(), running)
                    holder.release()
                    # Free now: the record, left by an instance that is gone, first.
                    s.click(ID_CHG)
                    self.assertEqual(self.shown(s.qlauto("answer", "&Ja")["answered"]), CONFIRM)
                    self.assertEqual(self.shown(s.box()), undone)
                    s.answer("OK")
                    s.no_box()
                    self.assertEqual(self.snapshot(), settled)
                # Picked again from the list read anew: renamed.
                self.ask(ANNA, "Anna Lena")
                self.assertEqual(self.shown(s.box()), SUCCESS)
                s.answer("OK")
                s.no_box()
                self.assertEqual(sorted(s.profile_keys()), sorted([HANS, ANNA_LENA]))
                s.stop_tool()
            if kind == "abandoned":
                with self.subTest(kind + ", then a start"), MutexHolder(s, "handle"):
                    self.lay_out(*in_flight)
                    MutexHolder(s).__enter__().release()
                    self.assertEqual(self.first_box(), undone)
                    s.answer("OK")
                    s.no_box()
                    s.stop_tool()
                    self.assertEqual(self.snapshot(), settled)

    def test_a_rename_that_cannot_be_settled_is_said_once_and_blocks_only_its_profile(self):
        # Neither key holds the other (each has a value of its own), the folder
        # is under the new name: the start says which keys and which folder,
        # once; every other profile renames, that one's renames show it again.
        s = self.session
        own = [("V", PROFILES_KEY + "\\" + HANS, "Own", REG_SZ, sz("only here")),
               ("V", PROFILES_KEY + "\\" + HANS_PETER, "Mine", REG_SZ, sz("only here"))]
        self.lay_out({HANS: True, HANS_PETER: True, ANNA: True}, [HANS_PETER, ANNA],
                     rows=own + record_rows(HANS, HANS_PETER))
        text = ('A rename of "Hans" to "Hans Peter" was cut off, and Quillane could not tell '
                'how far it had got. No profile was changed.\n\nThe rename\'s keys below '
                'HKEY_CURRENT_USER\\%s: %s, %s. The profile\'s folder: %s%s. Every other '
                'profile can be renamed. To put it right, first save each of these keys '
                '(reg export), then copy into the key that has the folder\'s name what only the '
                'other key holds; the next start of Quillane then removes the other key.'
                % ("Software\\" + "\\".join(PROFILES_PATH), HANS, HANS_PETER, PROFILE_DIR,
                   HANS_PETER))
        self.assertEqual(self.first_box(), ("Fehler", text))
        s.answer("OK")
        s.no_box()
        s.stop_tool()
        self.assertIsNone(self.first_box(), "said once")
        s.qlauto("wait-window")
        self.ask(ANNA, "Anna Lena")
        self.assertEqual(self.shown(s.qlauto("box")), SUCCESS)
        s.answer("OK")
        s.no_box()
        self.ask(HANS_PETER, "Peter")
        self.assertEqual(self.shown(s.qlauto("box")), ("Fehler", text))
        s.answer("OK")
        s.stop_tool()

    def test_an_instance_ended_mid_rename_while_another_is_open_locks_nobody_out(self):
        # A renames Big to Bigger and is ended at a point of its rename while
        # B is open; B then renames Anna, and Big (or Bigger) once more. Nobody
        # is locked out, A's rename is settled, the profiles are whole.
        s = self.session
        big = {"_B_i_g": True, ANNA: True}

        def lay_out():
            self.lay_out(big, list(big), big=["_B_i_g"])

        def rename_in_a(delay_us, answers):
            s.start_tool()
            self.other = None
            b = self.launch_other()
            s.select(s.profile_keys().index("_B_i_g"))
            s.type("Bigger")
            s.click(ID_CHG)
            return b, s.qlauto("stop", "-" if delay_us is None else delay_us, *answers)

        # The final state, laid out directly.
        self.lay_out({"_B_i_g_g_e_s_t": True, ANNA_LENA: True}, ["_B_i_g_g_e_s_t", ANNA_LENA],
                     big=["_B_i_g_g_e_s_t"])
        final = self.snapshot()
        # How long an unended rename takes: Yes to its success box, OK to idle.
        lay_out()
        b, calibration = rename_in_a(None, ["&Ja", "OK"])
        to_box = calibration["boxes"][1]["shown_us"]
        span = to_box + calibration["idle_us"]
        s.qlauto("kill", pid=b)
        s.stop_tool()
        self.outcomes = []
        for fraction in (0.1, 0.45, 0.8, 1.1):
            with self.subTest(fraction=fraction):
                lay_out()
                at = round(fraction * span)
                answers = ["&Ja"] if at < to_box else ["&Ja", "OK"]
                b, _ = rename_in_a(at if at < to_box else at - to_box, answers)
                s.wait_exit()
                shown = []
                for plain in ("Anna", "Big"):
                    for _ in range(2):
                        keys = next(c["items"] for c in s.qlauto("dump", pid=b)["controls"]
                                    if c["id"] == ID_PROFLIST)
                        stored = STORED[plain] if plain == "Anna" else next(
                            k for k in keys if k in ("_B_i_g", "_B_i_g_g_e_r"))
                        self.ask(stored, "Anna Lena" if plain == "Anna" else "Biggest", pid=b)
                        box = self.shown(s.qlauto("box", pid=b))
                        shown.append(box)
                        s.qlauto("answer", "OK", pid=b)
                        s.qlauto("no-box", pid=b)
                        if box == SUCCESS:
                            break
                        # Only A's record, settled first, comes before the rename.
                        self.assertEqual(box[0], SETTLED[0], box)
                        self.assertTrue(box[1].startswith('The rename of "Big" to "Bigger" was'),
                                        box)
                    self.assertEqual(shown[-1], SUCCESS, shown)
                s.qlauto("kill", pid=b)
                self.other = None
                # No lock-out: a start shows nothing, and all is as laid out directly.
                self.assertIsNone(self.first_box())
                s.stop_tool()
                self.assertEqual(self.snapshot(), final)
                self.outcomes.append((fraction, [text for _, text in shown]))
        for fraction, shown in self.outcomes:
            print("A ended at %.2f of its rename; B showed: %s" % (fraction, shown))

    def test_a_start_while_another_instance_ends_its_rename_shows_no_false_box(self):
        # The other instance is in its last step (the folder moved, the old
        # key half deleted) and ends it (the old key and the record go, the
        # lock is let go) at a moment of this start's own: before, during or
        # after it lists keys and folders. Many profiles make the listing long.
        s = self.session
        many = {"_P%04d" % i: True for i in range(800)}
        keys = dict(many, **{HANS: False, HANS_PETER: True})
        for delay_ms in range(0, 1600, 200):
            with self.subTest(delay_ms=delay_ms):
                self.lay_out(keys, list(many) + [HANS_PETER], record_rows(HANS, HANS_PETER))
                with MutexHolder(s, "mutex", delay_ms, [PROFILES_KEY + "\\" + HANS, TOOL_KEY]):
                    self.assertIsNone(self.first_box())
                    s.stop_tool()


if __name__ == "__main__":
    unittest.main()
