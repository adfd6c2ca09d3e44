"""A rename cut off at any instant keeps the profile whole.

The tool's process is ended abruptly (TerminateProcess, as Task Manager or a
crash would) at points spread evenly over a rename of a large profile, from
the answer to the confirmation to the reloaded list. After each stop the
whole vendor key and the whole game folder are compared with what they held
before: the profile must be complete under exactly one allowed name, and
only keys without folder that hold part of it may be left besides.

The span of each kind is the median of unkilled renames, run in all
prefixes at once before the stops and again half way through them: from
the answer Yes to the success box, and from its OK to the reloaded list. A stop that falls after the success box answers it at once
and counts from that OK. The stops are timed inside qlauto ("stop"), from
its own press of the box's button, so that no process start lies between
the press and the stop. Several prefixes work in parallel, each on its share
of the points; each stop is judged in its own fresh installation.
"""

import concurrent.futures
import contextlib
import os
import random
import statistics
import threading
import time
import unittest

from quillane_e2e import (BIN_DIR, HKCU, ID_CHG, PROFILES_KEY, REG_BINARY, REG_DWORD, REG_SZ,
                          Session, dword, require, sz, tree)

POINTS_PER_KIND = 32
CALIBRATIONS = 3  # unkilled renames of each kind, at least
WORKERS = max(1, min(8, (os.cpu_count() or 2) // 2))

VENDOR_KEY = HKCU + r"\Software\Lionhead Studios Ltd"
GAME_DIR = "C:\\Games\\BW"
PROFILES_PATH = ("Black & White", "LHMultiplayer", "Profiles")  # below VENDOR_KEY
OTHER = "_A_n_n_a"
STRAY = "notes.txt"  # directly in the profile directory

CONFIRM = ("Best\u00e4tigung", "Do you really want to rename this Profile ?!")
SUCCESS = ("Information", "Successfuly renamed !")
NO_FOLDER = ("Zu dem Registry-Eintrag des Profils %s existiert kein Ordner "
             "im Black & White-Profil Ordner !")


class Kind:
    """One kind of rename: the names a stop may leave the profile under, in
    the order the rename passes them."""

    def __init__(self, title, old, plain, typed, new, temporary=None):
        self.title, self.old, self.plain, self.typed, self.new = title, old, plain, typed, new
        self.names = [old] + ([temporary] if temporary else []) + [new]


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


def canon(key):
    """A regdump key as (values by name -> (type, data), subkeys by name)."""
    return ({v["name"]: (v["type"], v["data"]) for v in key["values"]},
            {k["name"]: canon(k) for k in key["subkeys"]})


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


# --- one stop's outcome ---------------------------------------------------------

class Snapshot:
    """The vendor key and the game folder, split into the profile's allowed
    names and everything else."""

    def __init__(self, registry, files, names):
        self.keys, self.folders = {}, {}
        self.registry = registry
        node = registry
        for part in PROFILES_PATH:
            node = node[1].get(part, ({}, {}))
        profiles = node[1]
        self.order = list(profiles)  # as the registry enumerates them, as the list shows them
        for name in names:
            if name in profiles:
                self.keys[name] = profiles[name]
        prefix = "Profiles" + os.sep
        self.rest_files = {}
        for path, data in files.items():
            top = path[len(prefix):].split(os.sep)[0] if path.startswith(prefix) else None
            if top in names:
                inner = path[len(prefix) + len(top) + 1:]
                folder = self.folders.setdefault(top, {})
                if inner:
                    folder[inner] = data
            else:
                self.rest_files[path] = data

    def rest_registry(self):
        """The vendor key without the allowed names below the profiles key."""
        def strip(node, path):
            values, subkeys = node
            if not path:
                return values, {n: k for n, k in subkeys.items() if n not in self.keys}
            return values, {n: strip(k, path[1:]) if n == path[0] else k for n, k in subkeys.items()}
        return strip(self.registry, list(PROFILES_PATH))


def key_difference(before, after, path=""):
    """The first few differences between two canonical keys, as lines."""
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


class Outcome:
    """What a stop left, judged against the snapshot before the rename."""

    def __init__(self, kind, before, after, startup):
        self.kind = kind
        self.problems = []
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

        if not self.complete:
            self.problems.append("the profile is split: %s" % self.describe())
        elif len(self.complete) > 1:
            self.problems.append("the profile is complete under %s" % " and ".join(self.complete))
        for name in kind.names:
            if name in self.complete:
                continue
            if self.complete and self.folder_state[name] != "-":
                self.problems.append("a second folder %s (%s)" % (name, self.folder_state[name]))
            if self.key_state[name] == "foreign":
                self.problems.append("key %s holds what the profile never held:\n      %s"
                                     % (name, "\n      ".join(
                                         key_difference(profile_key, after.keys[name])[:8])))
        rest_before, rest_after = before.rest_registry(), after.rest_registry()
        if rest_after != rest_before:
            self.problems.append("other keys changed:\n      " + "\n      ".join(
                key_difference(rest_before, rest_after)[:8]))
        if after.rest_files != before.rest_files:
            changed = sorted(p for p in set(before.rest_files) | set(after.rest_files)
                             if before.rest_files.get(p) != after.rest_files.get(p))
            self.problems.append("other files changed: %s" % ", ".join(changed[:8]))

        # The next start names the first key without folder; it must be a
        # redundant one, never the profile's own key.
        self.startup = startup
        if startup is None:
            if self.leftovers:
                self.problems.append("the next start shows no box despite the key without "
                                     "folder %s" % self.leftovers[0])
        else:
            named = next((n for n in kind.names if startup == ("Fehler", NO_FOLDER % n)), None)
            if named is None:
                self.problems.append("the next start shows %r" % (startup,))
            elif len(self.complete) != 1:
                self.problems.append("the next start names the key %s (key %s), and no other "
                                     "name holds the whole profile" % (named, self.key_state[named]))
            elif named not in self.leftovers:
                self.problems.append("the next start names the key %s, the profile's own" % named)

        self.whole = not self.problems
        self.phase = self._phase()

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

    def describe(self):
        return "; ".join("%s: key %s, folder %s" % (n, self.key_state[n], self.folder_state[n])
                         for n in self.kind.names)


# --- one prefix -----------------------------------------------------------------

class Worker:
    """One Session that installs the profile, renames it and stops the tool."""

    def __init__(self, session, profiles):
        self.s = session
        self.profiles = profiles  # (values, files) of the renamed one and of OTHER
        self.before = {}  # kind title -> Snapshot after the install

    def install(self, kind):
        rows = []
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
        dump = self.s.regdump(VENDOR_KEY)
        return Snapshot(canon(dump["key"]), tree(self.s.unix_path(GAME_DIR)), kind.names)

    def rename(self, kind, delay_us, answers):
        """Installs afresh, asks for the rename and hands the answers to qlauto's
        stop; returns the snapshots before and after, stop's answer and the
        next start's box (or None).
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
        return before, after, stop, self.next_start()

    def next_start(self):
        """The box the next start shows first, as (caption, text), or None."""
        s = self.s
        s.start_tool(wait_window=False)
        box = s.qlauto("wait-shown", 10000, 300)["box"]
        s.stop_tool()
        return None if box is None else (box["caption"], box["text"])

    def calibrate(self, kind):
        """An unkilled rename: (µs from Yes to the success box, µs from OK to
        the reloaded list), and its outcome, which must be a whole "done"."""
        before, after, stop, startup = self.rename(kind, None, ["&Ja", "OK"])
        success = stop["boxes"][1]
        shown = (success["answered"]["caption"], success["answered"]["text"])
        if shown != SUCCESS:
            raise AssertionError("%s rename without a stop showed %r" % (kind.title, shown))
        outcome = Outcome(kind, before, after, startup)
        if not outcome.whole or outcome.phase != "done":
            raise AssertionError("%s rename without a stop: %s, %s" % (
                kind.title, outcome.phase, outcome.problems))
        return success["shown_us"], stop["idle_us"]

    def stop_at(self, kind, span, fraction):
        """Stops the rename at fraction of the calibrated span."""
        to_box, to_idle = span
        at = round(fraction * (to_box + to_idle))
        if at < to_box:
            delay, answers = at, ["&Ja"]
        else:
            delay, answers = at - to_box, ["&Ja", "OK"]
        before, after, stop, startup = self.rename(kind, delay, answers)
        outcome = Outcome(kind, before, after, startup)
        return {"target_us": at, "late_us": stop["stopped_us"] - delay,
                "outcome": outcome}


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

    def test_every_stop_leaves_the_profile_whole(self):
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
                        done.append((kind.title, i, worker.stop_at(
                            kind, spans.current(kind), i / (POINTS_PER_KIND - 1))))
                return done
            stops = list(pool.map(stop_share, workers))
        lines, failures = [], []
        for kind in KINDS:
            points = sorted((i, p) for share in stops for title, i, p in share
                            if title == kind.title)
            lines += self.summary(kind, spans.samples[kind.title], points, failures)
        lines.append("%d prefixes, %d stops, %.0f s" % (
            WORKERS, len(KINDS) * POINTS_PER_KIND, time.monotonic() - started))
        print("\n".join(lines), flush=True)
        self.assertFalse(failures, "\n".join(failures))

    @staticmethod
    def summary(kind, samples, points, failures):
        phases = {}
        for i, point in points:
            outcome = point["outcome"]
            counts = phases.setdefault(outcome.phase, [0, 0, []])
            counts[0] += 1
            counts[1] += outcome.whole
            counts[2].append(i)
        whole = sum(p["outcome"].whole for _, p in points)
        late = sorted(p["late_us"] for _, p in points)
        to_box = sorted(s[0] / 1000 for s in samples)
        to_idle = sorted(s[1] / 1000 for s in samples)
        lines = ["%s rename %s -> %s: %d points, %d whole" % (
                     kind.title, kind.old, kind.new, len(points), whole),
                 "  %d unkilled renames: %.0f-%.0f ms to the success box, %.0f-%.0f ms from its OK "
                 "to the reloaded list; stops late by %.1f ms (median), %.1f ms at most" % (
                     len(samples), to_box[0], to_box[-1], to_idle[0], to_idle[-1],
                     statistics.median(late) / 1000, late[-1] / 1000)]
        # In the order of the rename, as far as runs of varying speed show it.
        for phase, (count, ok, _) in sorted(phases.items(),
                                            key=lambda p: statistics.median(p[1][2])):
            lines.append("  %3d points, %3d whole: %s" % (count, ok, phase))
        shown = set()
        for i, point in points:
            outcome = point["outcome"]
            lines.append("    #%02d at %6.1f ms (%+.1f): %s" % (
                i, point["target_us"] / 1000, point["late_us"] / 1000,
                "whole: " + outcome.phase if outcome.whole else "NOT WHOLE: " + outcome.phase))
            # What went wrong, once for each state.
            if not outcome.whole and outcome.phase not in shown:
                shown.add(outcome.phase)
                lines += ["      " + p for p in outcome.problems]
        if whole != len(points):
            failures.append("%s rename: %d of %d stops left the profile not whole"
                            % (kind.title, len(points) - whole, len(points)))
        if len(phases) < 3:
            failures.append("%s rename: the stops met only %d states, so they did not spread "
                            "over the rename" % (kind.title, len(phases)))
        return lines


if __name__ == "__main__":
    unittest.main()
