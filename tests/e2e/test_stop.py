"""A rename cut off at any instant is settled by the next start.

The tool's process is ended abruptly (TerminateProcess, as Task Manager or a
crash would) at points spread evenly over a rename of a large profile, from
the answer to the confirmation to the reloaded list. What the stop left is
noted; then the tool is started again, as the player would. That start may
show one box, that the rename was cut off and has now been completed (the
folder had moved) or undone (it had not). After it, all of HKCU\\Software and
the whole game folder must hold what they held before the rename, byte for
byte, with the profile, key and folder, under its new or its old name
accordingly (never the temporary name of a case change) and nothing of the
tool's own left. A second start shows no box.

Then the start that settles a cut-off rename is ended in its turn, at points
spread over its work, and the start after it must still end clean.

The span of each kind of rename is the median of unkilled renames, run in all
prefixes at once before the stops and again half way through them: from the
answer Yes to the success box, and from its OK to the reloaded list. A stop
that falls after the success box answers it at once and counts from that OK.
These stops are timed inside qlauto ("stop"), from its own press of the box's
button, so that no process start lies between the press and the stop. The
start after a stop is launched by qlauto ("launch-stop"), which times it from
the instant the tool takes its mutex to its first box; the starts that are
ended are timed from that instant too, over the median of those spans.
Several prefixes work in parallel, each on its share of the points; each stop
is judged in its own fresh installation.
"""

import concurrent.futures
import contextlib
import os
import random
import statistics
import threading
import time
import unittest

from quillane_e2e import (BIN_DIR, HKCU, ID_CHG, ID_PROFLIST, PROFILES_KEY, REG_BINARY, REG_DWORD,
                          REG_SZ, QlautoError, Session, canon, dos_path, dword, require, sz, tree)

POINTS_PER_KIND = 32
SETTLING_POINTS = 8  # stops of the start that settles a cut-off rename
CALIBRATIONS = 3  # unkilled renames of each kind, at least
WORKERS = max(1, min(8, (os.cpu_count() or 2) // 2))

SOFTWARE_KEY = HKCU + r"\Software"
# Below SOFTWARE_KEY, all of which is compared, but for the one key that Wine
# itself fills in as a window or box of the tool first shows: the system
# settings it keeps for the session.
PROFILES_PATH = ("Lionhead Studios Ltd", "Black & White", "LHMultiplayer", "Profiles")
WINE_OWN = ("Wine", "Temporary System Parameters")
TOOL_KEY = "Quillane"  # the tool's own, only there while a rename runs
RECORD_KEY = "Rename"  # below TOOL_KEY
MUTEX = "Local\\Quillane-Rename"
GAME_DIR = "C:\\Games\\BW"
PROFILE_DIR = GAME_DIR + "\\Profiles\\"
OTHER = "_A_n_n_a"
STRAY = "notes.txt"  # directly in the profile directory

CONFIRM = ("Best\u00e4tigung", "Do you really want to rename this Profile ?!")
SUCCESS = ("Information", "Successfuly renamed !")
SETTLED = 'The rename of "%s" to "%s" was cut off and has now been %s.'
NO_FOLDER = ("Zu dem Registry-Eintrag des Profils %s existiert kein Ordner "
             "im Black & White-Profil Ordner !")


class Kind:
    """One kind of rename: the names a stop may leave the profile under, in
    the order the rename passes them, and the steps its record names."""

    def __init__(self, title, old, plain, typed, new, temporary=None):
        self.title, self.old, self.plain, self.typed, self.new = title, old, plain, typed, new
        self.temporary = temporary
        self.names = [old] + ([temporary] if temporary else []) + [new]
        # The record's steps: the first move, and for a change of letter case
        # the second and the way back.
        self.steps = {1: "leg 1", 2: "leg 2", 3: "the way back"} if temporary else {1: ""}

    def record(self, step):
        """The record of this rename at a step, as the tool writes it."""
        return {"ProfileDir": PROFILE_DIR, "Old": self.old, "New": self.new,
                "Temporary": self.temporary or "", "Step": step}

    def settled(self, final):
        return ("Information", SETTLED % (self.plain, self.typed,
                                          "completed" if final == self.new else "undone"))


KINDS = [
    Kind("plain", "_H_a_n_s", "Hans", "Hans Peter", "_H_a_n_s0020_P_e_t_e_r"),
    Kind("case-only", "_j_o_h_n", "john", "John", "_J_o_h_n", temporary="_J_o_h_n$"),
]


# --- the profiles ---------------------------------------------------------------

def big_profile(rnd):
    """Rows below a profile key (relative path, name, type, data) and its files:
    2,000 values of mixed types, most of 1 KB, and 200 subkeys, a few nested."""
    values = [("", "", REG_SZ, sz("Default value of the profile"))]
    for i in range(2000):
        if i % 10 == 0:
            values.append(("", "Value%04d" % i, REG_DWORD, dword(rnd.getrandbits(32))))
        elif i % 3 == 0:
            text = "".join(rnd.choice("abc XYZ\u00e4\u0416\u4e2d") for _ in range(511))
            values.append(("", "Value%04d" % i, REG_SZ, sz(text)))
        else:
            values.append(("", "Value%04d" % i, REG_BINARY, rnd.randbytes(1024)))
    for j in range(200):
        sub = "Land%03d" % j
        values.append((sub, None, None, None))
        if j % 4 == 0:
            values.append((sub, "Time", REG_DWORD, dword(j)))
            values.append((sub, "Map", REG_BINARY, rnd.randbytes(1024)))
    values.append(("Land007\\Creature\\Mind", "Learnt", REG_BINARY, rnd.randbytes(1024)))
    values.append(("Land007\\Creature", "Name", REG_SZ, sz("Kuh")))
    values.append(("Land150\\Tribe\\Empty", None, None, None))
    files = {
        "helpstats.dat": rnd.randbytes(4096),
        "creature.chl": rnd.randbytes(10000),
        "profile.ini": b"[Profile]\r\nName=Hans\r\n",
        os.path.join("Saves", "slot1.sav"): rnd.randbytes(3000),
    }
    return values, files


def small_profile(rnd):
    values = [("", "Games", REG_DWORD, dword(3)), ("Land001", "Map", REG_BINARY, rnd.randbytes(64))]
    return values, {"helpstats.dat": rnd.randbytes(100)}


def subtree(part, whole):
    """Every value of part is in whole, equal; every subkey likewise, recursively."""
    return (all(whole[0].get(name) == value for name, value in part[0].items())
            and all(name in whole[1] and subtree(key, whole[1][name])
                    for name, key in part[1].items()))


def count_key(key):
    """(values, subkeys) of a canonical key, all levels."""
    values, subkeys = key
    counts = [count_key(k) for k in subkeys.values()]
    return len(values) + sum(c[0] for c in counts), len(subkeys) + sum(c[1] for c in counts)


def key_difference(before, after, path=""):
    """The differences between two canonical keys, as lines."""
    lines = []
    for name in sorted(set(before[0]) | set(after[0])):
        if before[0].get(name) != after[0].get(name):
            what = ("missing" if name not in after[0] else "added" if name not in before[0]
                    else "changed")
            lines.append("value %s\\[%s] %s" % (path, name, what))
    for name in sorted(set(before[1]) | set(after[1])):
        if name not in after[1]:
            lines.append("key %s\\%s missing" % (path, name))
        elif name not in before[1]:
            lines.append("key %s\\%s added" % (path, name))
        else:
            lines += key_difference(before[1][name], after[1][name], path + "\\" + name)
    return lines


def value_of(typ, data):
    """A record's value: the text of a string, the number of a DWORD."""
    raw = bytes.fromhex(data)
    if typ == REG_SZ:
        return raw.decode("utf-16-le", errors="replace").split("\0")[0]
    if typ == REG_DWORD and len(raw) == 4:
        return int.from_bytes(raw, "little")
    return "(type %d) %s" % (typ, data)


# --- what a stop left -----------------------------------------------------------

class Snapshot:
    """All of HKCU\\Software and the game folder, with the profile's names and
    the tool's record picked out."""

    def __init__(self, registry, files, names):
        wine = registry[1].get(WINE_OWN[0])
        if wine is not None:
            registry = (registry[0], dict(registry[1]))
            registry[1][WINE_OWN[0]] = (wine[0], {n: k for n, k in wine[1].items()
                                                  if n != WINE_OWN[1]})
        self.registry, self.files = registry, files
        node = registry
        for part in PROFILES_PATH:
            node = node[1].get(part, ({}, {}))
        profiles = node[1]
        self.order = list(profiles)  # as the registry enumerates them, as the list shows them
        self.keys = {name: profiles[name] for name in names if name in profiles}
        self.folders = {}
        prefix = "Profiles" + os.sep
        for path, data in files.items():
            if path.startswith(prefix):
                top, _, inner = path[len(prefix):].partition(os.sep)
                if top in names:
                    folder = self.folders.setdefault(top, {})
                    if inner:
                        folder[inner] = data
        tool = registry[1].get(TOOL_KEY)
        record = tool[1].get(RECORD_KEY) if tool else None
        self.record = None if record is None else {
            name: value_of(typ, data) for name, (typ, data) in record[0].items()}

    def moved(self, old, new):
        """(registry, files) as they are with the profile under new instead of old."""
        def move(node, path):
            values, subkeys = node
            if not path:
                subkeys = dict(subkeys)
                subkeys[new] = subkeys.pop(old)
                return values, subkeys
            return values, {n: move(k, path[1:]) if n == path[0] else k
                            for n, k in subkeys.items()}
        old_folder, new_folder = os.path.join("Profiles", old), os.path.join("Profiles", new)
        files = {}
        for path, data in self.files.items():
            if path == old_folder or path.startswith(old_folder + os.sep):
                path = new_folder + path[len(old_folder):]
            files[path] = data
        return move(self.registry, list(PROFILES_PATH)), files


class State:
    """Where a snapshot has the profile, against the one before the rename."""

    def __init__(self, kind, before, after):
        self.kind = kind
        profile_key = before.keys[kind.old]
        profile_files = before.folders[kind.old]
        self.key_state, self.folder_state = {}, {}
        for name in kind.names:
            key = after.keys.get(name)
            self.key_state[name] = ("-" if key is None else "whole" if key == profile_key
                                    else "part" if subtree(key, profile_key) else "foreign")
            folder = after.folders.get(name)
            self.folder_state[name] = ("-" if folder is None else "whole" if folder == profile_files
                                       else "foreign")
        self.complete = [n for n in kind.names
                         if self.key_state[n] == "whole" and self.folder_state[n] == "whole"]
        self.leftovers = [n for n in kind.names if n not in self.complete and n in after.keys]
        self.whole = (len(self.complete) == 1
                      and all(self.folder_state[n] == "-" and self.key_state[n] != "foreign"
                              for n in kind.names if n not in self.complete))
        # The folder moves all at once: where it is tells the name the profile
        # must end under.
        folders = [n for n in kind.names if self.folder_state[n] != "-"]
        self.final = (None if len(folders) != 1 else kind.old if folders == [kind.old]
                      else kind.new)
        self.record = after.record
        # A record is whole once its step is written, the last of its values.
        self.step = next((step for step in kind.steps if after.record == kind.record(step)), None)
        self.phase = self._phase() + "; " + self._record_phase()

    def _phase(self):
        names = self.kind.names
        legs = len(names) > 2
        if self.whole:
            where = names.index(self.complete[0])
            left = {names.index(n): self.key_state[n] for n in self.leftovers}
            if not left:
                return ("nothing yet", "between legs", "done")[where if legs else 2 * where]
            if len(left) == 1:
                (at, state), = left.items()
                if at == where + 1:
                    leg = "leg %d: " % (where + 1) if legs else ""
                    return leg + ("partial copy" if state == "part" else "copied, folder not moved")
                if at == where - 1:
                    leg = "leg %d: " % where if legs else ""
                    return leg + ("folder moved, old key partly deleted" if state == "part"
                                  else "folder moved, old key not yet deleted")
        # Anything else is described as it is.
        return self.describe()

    def _record_phase(self):
        if self.record is None:
            return "no record"
        if self.step is None:
            return "record %r" % (self.record,)
        what = self.kind.steps[self.step]
        return "record of " + what if what else "record"

    def describe(self):
        return "; ".join("%s: key %s, folder %s" % (n, self.key_state[n], self.folder_state[n])
                         for n in self.kind.names)


def box_name(kind, box):
    """A box as the summary names it."""
    for final, word in ((kind.new, "completed"), (kind.old, "undone")):
        if (box["caption"], box["text"]) == kind.settled(final):
            return word
    for name in kind.names:
        if (box["caption"], box["text"]) == ("Fehler", NO_FOLDER % name):
            return "no folder for " + name
    return "%s: %s" % (box["caption"], box["text"])


class Outcome:
    """What the start after a stop made of it, against the snapshot before the
    rename. cut is what the rename's stop left; stopped, if that start's own
    predecessor was ended too, what that one left."""

    def __init__(self, kind, before, cut, start, second, stopped=None):
        self.kind = kind
        self.cut = State(kind, before, cut)
        self.stopped = None if stopped is None else State(kind, before, stopped)
        met = self.stopped or self.cut  # what the judged start found
        self.problems = []
        final = self.cut.final
        if final is None:
            self.problems.append("the stop left the profile's folder under %s"
                                 % (" and ".join(n for n in kind.names
                                                 if self.cut.folder_state[n] != "-") or "no name"))
        else:
            registry, files = before.moved(kind.old, final)
            after = start["snapshot"]
            if after.registry != registry:
                self.problems.append("HKCU\\Software is not as before with the profile under %s:"
                                     "\n      %s" % (final, "\n      ".join(
                                         key_difference(registry, after.registry)[:8])))
            if after.files != files:
                changed = sorted(p for p in set(files) | set(after.files)
                                 if files.get(p) != after.files.get(p))
                self.problems.append("the game folder is not as before with the profile under "
                                     "%s: %s" % (final, ", ".join(changed[:8])))

        # A record names the rename: the start settles it and says how. One cut
        # off while it was being written may go unmentioned, as nothing had
        # changed yet.
        shown = [(box["caption"], box["text"]) for box in start["boxes"]]
        if met.record is None or final is None:
            allowed = [[]]
        elif met.step is not None:
            allowed = [[kind.settled(final)]]
        else:
            allowed = [[], [kind.settled(final)]]
        if shown not in allowed:
            self.problems.append("the start showed %s, expected %s" % (
                shown or "no box", " or ".join(str(a) if a else "no box" for a in allowed)))
        for box in start["boxes"]:
            if box_name(kind, box) in ("completed", "undone") and (
                    [b["text"] for b in box["buttons"]] != ["OK"] or not box["icon"]):
                self.problems.append("the box has the buttons %s and %s icon" % (
                    [b["text"] for b in box["buttons"]], "an" if box["icon"] else "no"))
        if start["items"] is None:
            self.problems.append("the start ended after its boxes")
        elif start["items"] != start["snapshot"].order:
            self.problems.append("the list shows %s, the registry %s"
                                 % (start["items"], start["snapshot"].order))
        if second is not None:
            self.problems.append("a second start showed %r" % (second,))
        self.boxes = ", ".join(box_name(kind, box) for box in start["boxes"]) or "no box"
        self.clean = not self.problems


# --- one prefix -----------------------------------------------------------------

class Worker:
    """One Session that installs the profile, renames it and stops the tool."""

    def __init__(self, session, profiles):
        self.s = session
        self.profiles = profiles  # (values, files) of the renamed one and of OTHER
        self.tool = dos_path(session.exe("quillane.exe"))
        self.before = {}  # kind title -> Snapshot after the install

    def install(self, kind):
        rows = [("D", SOFTWARE_KEY + "\\" + TOOL_KEY)]
        for name, (values, files) in ((kind.old, self.profiles[0]), (OTHER, self.profiles[1])):
            key = PROFILES_KEY + "\\" + name
            for sub, value, typ, data in values:
                path = key + ("\\" + sub if sub else "")
                rows.append(("K", path) if value is None else ("V", path, value, typ, data))
        self.s.install_game(game_dir=GAME_DIR, profiles=[kind.old, OTHER], more_rows=rows)
        for name, (_, files) in ((kind.old, self.profiles[0]), (OTHER, self.profiles[1])):
            folder = os.path.join(self.profile_dir(), name)
            for path, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
                with open(os.path.join(folder, path), "wb") as f:
                    f.write(data)
        with open(os.path.join(self.profile_dir(), STRAY), "wb") as f:
            f.write(b"not a profile\r\n")

    def profile_dir(self):
        return os.path.join(self.s.unix_path(GAME_DIR), "Profiles")

    def snapshot(self, kind):
        return Snapshot(canon(self.s.regdump(SOFTWARE_KEY)["key"]),
                        tree(self.s.unix_path(GAME_DIR)), kind.names)

    def rename(self, kind, delay_us, answers):
        """Installs afresh, asks for the rename and hands the answers to qlauto's
        stop; returns the snapshots before and after, and stop's answer.
        The first rename of a kind takes the snapshot before: every install
        lays out the same bytes."""
        s = self.s
        self.install(kind)
        if kind.title not in self.before:
            self.before[kind.title] = self.snapshot(kind)
            values, subkeys = count_key(self.before[kind.title].keys[kind.old])
            if values < 2000 or subkeys < 200:
                raise AssertionError("the profile holds only %d values and %d keys"
                                     % (values, subkeys))
        before = self.before[kind.title]
        s.start_tool()
        if s.select(before.order.index(kind.old))["text"] != kind.plain:
            raise AssertionError("the list does not show %s where the registry has it" % kind.old)
        s.type(kind.typed)
        s.click(ID_CHG)
        stop = s.qlauto("stop", "-" if delay_us is None else delay_us, *answers)
        shown = stop["boxes"][0]["answered"]
        if (shown["caption"], shown["text"]) != CONFIRM:
            raise AssertionError("expected the confirmation, got %r"
                                 % ((shown["caption"], shown["text"]),))
        if delay_us is not None:
            s.wait_exit()
        after = self.snapshot(kind)
        s.stop_tool()
        return before, after, stop

    def first_start(self, kind):
        """The start after a stop, launched by qlauto: every box it shows, each
        answered, the list it then shows (None if it ended), and the snapshot
        after it; with when it took the mutex and showed its first box."""
        s = self.s
        launch = s.qlauto("launch-stop", self.tool, "-", MUTEX, pid=False)
        pid, box, boxes, items = launch["pid"], launch["box"], [], None
        try:
            while box is not None and len(boxes) < 4:
                boxes.append(box)
                s.qlauto("answer", "OK" if "OK" in [b["text"] for b in box["buttons"]]
                         else "enter", pid=pid)
                box = s.qlauto("wait-shown", 10000, 300, pid=pid)["box"]
            items = s.qlauto("dump", pid=pid)["controls"]
            items = next(c["items"] for c in items if c["id"] == ID_PROFLIST)
        except QlautoError:
            pass  # it ended, or shows no window: the outcome says so
        s.qlauto("kill", pid=pid)
        return {"launch": launch, "boxes": boxes, "items": items,
                "snapshot": self.snapshot(kind)}

    def next_start(self):
        """The box the next start shows first, as (caption, text), or None."""
        s = self.s
        s.start_tool(wait_window=False)
        box = s.qlauto("wait-shown", 10000, 300)["box"]
        s.stop_tool()
        return None if box is None else (box["caption"], box["text"])

    def calibrate(self, kind):
        """An unkilled rename: (µs from Yes to the success box, µs from OK to
        the reloaded list); its outcome must be a clean "done"."""
        before, after, stop = self.rename(kind, None, ["&Ja", "OK"])
        success = stop["boxes"][1]
        shown = (success["answered"]["caption"], success["answered"]["text"])
        if shown != SUCCESS:
            raise AssertionError("%s rename without a stop showed %r" % (kind.title, shown))
        outcome = Outcome(kind, before, after, self.first_start(kind), self.next_start())
        if not outcome.clean or outcome.cut.phase != "done; no record":
            raise AssertionError("%s rename without a stop: %s, %s" % (
                kind.title, outcome.cut.phase, outcome.problems))
        return success["shown_us"], stop["idle_us"]

    def cut(self, kind, span, fraction):
        """Stops the rename at fraction of the calibrated span."""
        to_box, to_idle = span
        at = round(fraction * (to_box + to_idle))
        if at < to_box:
            delay, answers = at, ["&Ja"]
        else:
            delay, answers = at - to_box, ["&Ja", "OK"]
        before, after, stop = self.rename(kind, delay, answers)
        return before, after, {"target_us": at, "late_us": stop["stopped_us"] - delay}

    def stop_at(self, kind, span, fraction):
        before, after, point = self.cut(kind, span, fraction)
        start = self.first_start(kind)
        point["outcome"] = Outcome(kind, before, after, start, self.next_start())
        point["settling"] = settling_span(start["launch"])
        return point

    def stop_settling(self, kind, span, fraction, delay_us):
        """Cuts the rename off at fraction of its span, then ends the start
        that settles it delay_us after that start takes the mutex."""
        before, after, point = self.cut(kind, span, fraction)
        launch = self.s.qlauto("launch-stop", self.tool, delay_us, MUTEX, pid=False)
        stopped = self.snapshot(kind)
        start = self.first_start(kind)
        point.update(settle_target_us=delay_us, launch=launch,
                     outcome=Outcome(kind, before, after, start, self.next_start(), stopped))
        return point


def settling_span(launch):
    """µs from the start's taking the mutex to its letting it go, or to its
    first box or window; None when it took none."""
    if launch["mutex_us"] is None:
        return None
    end = launch["released_us"] if launch["released_us"] is not None else launch["shown_us"]
    return end - launch["mutex_us"]


# --- the test -------------------------------------------------------------------

class Spans:
    """The unkilled renames of each kind, from all prefixes: (µs to the success
    box, µs from its OK to the reloaded list)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.samples = {kind.title: [] for kind in KINDS}

    def add(self, kind, span):
        with self.lock:
            self.samples[kind.title].append(span)

    def current(self, kind):
        """The median so far: one slow run (the server saving the registry
        meanwhile) must not stretch it."""
        with self.lock:
            samples = list(self.samples[kind.title])
        return tuple(round(statistics.median(span[i] for span in samples)) for i in (0, 1))


class StopTest(unittest.TestCase):

    def setUp(self):
        # A test that cannot run must fail, never pass by skipping.
        require(BIN_DIR, ("quillane.exe", "qlauto.exe"), ("wine", "wineserver", "Xvfb"))

    def test_every_stop_is_settled_by_the_next_start(self):
        started = time.monotonic()
        rnd = random.Random(8)
        profiles = big_profile(rnd), small_profile(rnd)
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool, \
                contextlib.ExitStack() as stack:
            def open_session(_):
                try:
                    return Session().__enter__(), None
                except Exception as error:  # the others must still be closed
                    return None, error
            opened = list(pool.map(open_session, range(WORKERS)))
            # Closed in parallel too: ending a server and removing a prefix take seconds.
            stack.callback(lambda: list(pool.map(lambda s: s.__exit__(None, None, None),
                                                 [s for s, _ in opened if s is not None])))
            errors = [error for _, error in opened if error is not None]
            if errors:
                raise errors[0]
            workers = [Worker(session, profiles) for session, _ in opened]
            spans = Spans()
            # Unkilled renames in every prefix at once, as loaded as the stops
            # will be; once more half way through, as the load of the machine
            # changes meanwhile.
            runs = -(-CALIBRATIONS // WORKERS)
            list(pool.map(lambda w: [spans.add(k, w.calibrate(k)) for k in KINDS
                                     for _ in range(runs)], workers))

            def stop_share(worker):
                done = []
                for kind in KINDS:
                    share = list(range(workers.index(worker), POINTS_PER_KIND, WORKERS))
                    for n, i in enumerate(share):
                        if n == len(share) // 2 and n > 0:
                            spans.add(kind, worker.calibrate(kind))
                        fraction = i / (POINTS_PER_KIND - 1)
                        point = worker.stop_at(kind, spans.current(kind), fraction)
                        point["fraction"] = fraction
                        done.append((kind.title, i, point))
                return done
            stops = [stop for share in pool.map(stop_share, workers) for stop in share]

            lines, failures = [], []
            for kind in KINDS:
                points = sorted((i, p) for title, i, p in stops if title == kind.title)
                lines += self.summary(kind, spans.samples[kind.title], points, failures)

            # The starts that had the most to settle are ended in their turn:
            # the cut of the point in the middle of those that left the folder
            # under the temporary name (the start then moves it once more), or
            # else of those that left any record.
            def settles(kind, point, temporary_only):
                state = point["outcome"].cut
                return (point["settling"] is not None and state.record is not None
                        and (not temporary_only or kind.temporary is not None
                             and state.folder_state[kind.temporary] != "-"))
            chosen = None
            for temporary_only in (True, False):
                for kind in KINDS:
                    candidates = sorted(((p["fraction"], p) for title, _, p in stops
                                        if title == kind.title and settles(kind, p, temporary_only)),
                                        key=lambda c: c[0])
                    if candidates and chosen is None:
                        chosen = kind, candidates
            if chosen is None:
                failures.append("no stop left a record that a start settled, so no start was "
                                "ended while it settled one")
            else:
                kind, candidates = chosen
                fraction, model = candidates[len(candidates) // 2]
                settling = round(statistics.median(p["settling"] for _, p in candidates))
                delays = [round(i * settling / (SETTLING_POINTS - 1))
                          for i in range(SETTLING_POINTS)]

                def settle_share(worker):
                    return [(i, worker.stop_settling(kind, spans.current(kind), fraction,
                                                     delays[i]))
                            for i in range(workers.index(worker), SETTLING_POINTS, WORKERS)]
                points = sorted(p for share in pool.map(settle_share, workers) for p in share)
                lines += self.settling_summary(kind, model, settling, candidates, points,
                                               failures)
        lines.append("%d prefixes, %d stops of renames, %d of starts, %.0f s" % (
            WORKERS, len(KINDS) * POINTS_PER_KIND, SETTLING_POINTS, time.monotonic() - started))
        print("\n".join(lines), flush=True)
        self.assertFalse(failures, "\n".join(failures))

    @staticmethod
    def problem_lines(outcome, state, shown):
        """What went wrong, once for each state."""
        if outcome.clean or state in shown:
            return []
        shown.add(state)
        return ["      " + p for p in outcome.problems]

    @classmethod
    def summary(cls, kind, samples, points, failures):
        phases = {}
        for i, point in points:
            outcome = point["outcome"]
            counts = phases.setdefault(outcome.cut.phase, [0, 0, []])
            counts[0] += 1
            counts[1] += outcome.clean
            counts[2].append(i)
        clean = sum(p["outcome"].clean for _, p in points)
        boxes = {}
        for _, p in points:
            boxes[p["outcome"].boxes] = boxes.get(p["outcome"].boxes, 0) + 1
        late = sorted(p["late_us"] for _, p in points)
        to_box = sorted(s[0] / 1000 for s in samples)
        to_idle = sorted(s[1] / 1000 for s in samples)
        lines = ["%s rename %s -> %s: %d points, the next start clean at %d; it showed %s" % (
                     kind.title, kind.old, kind.new, len(points), clean,
                     ", ".join("%s at %d" % item for item in sorted(boxes.items()))),
                 "  %d unkilled renames: %.0f-%.0f ms to the success box, %.0f-%.0f ms from its OK "
                 "to the reloaded list; stops late by %.1f ms (median), %.1f ms at most" % (
                     len(samples), to_box[0], to_box[-1], to_idle[0], to_idle[-1],
                     statistics.median(late) / 1000, late[-1] / 1000),
                 "  what the stops left, and at how many the next start was clean:"]
        # In the order of the rename, as far as runs of varying speed show it.
        for phase, (count, ok, _) in sorted(phases.items(),
                                            key=lambda p: statistics.median(p[1][2])):
            lines.append("  %3d points, %3d clean: %s" % (count, ok, phase))
        shown = set()
        for i, point in points:
            outcome = point["outcome"]
            lines.append("    #%02d at %6.1f ms (%+.1f): %s -> %s, %s" % (
                i, point["target_us"] / 1000, point["late_us"] / 1000, outcome.cut.phase,
                "clean" if outcome.clean else "NOT CLEAN", outcome.boxes))
            lines += cls.problem_lines(outcome, outcome.cut.phase, shown)
        if clean != len(points):
            failures.append("%s rename: after %d of %d stops the next start did not end clean"
                            % (kind.title, len(points) - clean, len(points)))
        if len(phases) < 3:
            failures.append("%s rename: the stops met only %d states, so they did not spread "
                            "over the rename" % (kind.title, len(phases)))
        return lines

    @classmethod
    def settling_summary(cls, kind, model, settling, candidates, points, failures):
        clean = sum(p["outcome"].clean for _, p in points)
        states = {p["outcome"].stopped.phase for _, p in points}
        spans = sorted(p["settling"] / 1000 for _, p in candidates)
        lines = ["start ended while it settles a %s rename cut off at %.1f ms (%s): %d points, "
                 "the start after it clean at %d" % (
                     kind.title, model["target_us"] / 1000, model["outcome"].cut.phase,
                     len(points), clean),
                 "  %d such starts showed their box %.0f-%.0f ms after taking the mutex; "
                 "ended up to %.1f ms after taking it" % (
                     len(spans), spans[0], spans[-1], settling / 1000)]
        shown = set()
        for i, point in points:
            outcome, launch = point["outcome"], point["launch"]
            if launch["mutex_us"] is None:
                when = "took no mutex, ended at its first box or window"
            else:
                when = "at %6.1f ms (%+.1f)" % (point["settle_target_us"] / 1000,
                                                (launch["stopped_us"] - point["settle_target_us"])
                                                / 1000)
            lines.append("    #%d cut: %s\n       start ended %s: %s -> %s, %s" % (
                i, outcome.cut.phase, when, outcome.stopped.phase,
                "clean" if outcome.clean else "NOT CLEAN", outcome.boxes))
            lines += cls.problem_lines(outcome, outcome.stopped.phase, shown)
        if clean != len(points):
            failures.append("settling start ended: after %d of %d stops the start after it did "
                            "not end clean" % (len(points) - clean, len(points)))
        if len(states) < 2:
            failures.append("settling start ended: the stops met only %d state, so they did not "
                            "spread over its work" % len(states))
        return lines


if __name__ == "__main__":
    unittest.main()
