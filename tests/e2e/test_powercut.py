"""A power cut at any instant of a rename costs the profile nothing.

Under Wine a power cut is the prefix's wineserver killed with SIGKILL: the
registry falls back to the server's last save (every 30 s and when the
server ends; RegFlushKey does nothing), while every file operation has
already reached the Linux file system. Each point runs in a fresh prefix:
the stop test's installation (a large profile beside a small one and a stray
file) is laid out, the server is ended normally so that user.reg holds it,
and a fresh server is started. The player renames the large profile through
the window; qlauto ("powercut") kills that server at the point's instant,
timed in qlauto itself from its press of "Ja", from its first sight of the
rename's record in the registry, or, for a point after the success box,
from its press of that box's OK. Every process of the prefix is
then ended, a fresh server started, and the tool started once, as the
player would after the power came back. It may say that the rename was
completed or undone; after it, all of HKCU\\Software and the game folder
must hold what they held before the rename, byte for byte, with the profile,
key and folder, under its new or its old name (never the temporary name of a
case change) and nothing of the tool's own left. A second start shows no
box.

The points after the success box run first, in all prefixes at once; the
points inside the rename are spread over the median of their spans from
"Ja" to the success box, and cut again where a name was passed between two
of them, or beyond the last where the rename outlasted them. The tool's file copy of its record, in the user's
local application-data folder, is outside what is compared; whether it was
there is reported.
"""

import concurrent.futures
import os
import random
import statistics
import time
import unittest

from quillane_cutoff import (KINDS, OTHER, PROFILES_PATH, SUCCESS, Outcome, Worker, big_profile,
                             small_profile)
from quillane_e2e import BIN_DIR, Session, require

IN_RENAME = 16  # points of each kind inside the rename: one at "Ja", the others counted
# from the first sight of the rename's record (after the rename's first fsync,
# which on a loaded machine takes anything up to a second, so that from "Ja"
# the steps come at no steady pace), spread over the rest of the span from
# "Ja" to the success box.
# Where the folder passed a name between two neighbouring cuts (a case change's
# temporary name is held for a moment only), that stretch is cut again this
# many times, up to REFINE_ROUNDS times, so that every name gets its cut on a
# fast machine and a loaded one alike.
REFINE_POINTS = 6
REFINE_ROUNDS = 3
AFTER_BOX_S = (0, 0.25, 0.5, 1, 2, 4, 7, 10)  # points of each kind after its OK, in seconds
WORKERS = max(2, min(8, len(os.sched_getaffinity(0)) // 2))
SAVE_PERIOD_S = 30  # Wine's: a cut later than this after the server's start may follow a save

def record_file(worker):
    """Whether the prefix holds the tool's record folder: "no", "empty", or
    the number of files in it."""
    found = worker.record_folders()
    if not found:
        return "no"
    files = sum(len(names) for folder in found for _, _, names in os.walk(folder))
    return "%d file%s" % (files, "" if files == 1 else "s") if files else "empty"


class Point:
    """One power cut: a rename of kind cut delay_us after its anchor: the
    press of "Ja", the first sight of the rename's record ("record"), or the
    press of the success box's OK ("OK")."""

    ANCHORS = ("Ja", "record", "OK")

    def __init__(self, kind, index, anchor, delay_us):
        self.kind, self.index, self.anchor, self.delay_us = kind, index, anchor, delay_us
        self.after_box = anchor == "OK"

    def when(self):
        return "%7.1f ms after %s" % (self.delay_us / 1000, self.anchor)

    def order(self):
        """Its place among the cuts of its kind, in the rename's time."""
        return self.ANCHORS.index(self.anchor), self.delay_us

    def run(self, profiles, before):
        with Session() as s:
            worker = Worker(s, profiles, before)
            kind = self.kind
            self.before = worker.installed(kind)
            self.save(s, kind)
            s.start_server()
            started = time.monotonic()
            worker.ask(kind, self.before)
            answers = ["&Ja", "OK"] if self.after_box else ["&Ja"]
            delay = ("record+%d" if self.anchor == "record" else "%d") % self.delay_us
            cut = s.qlauto("powercut", s.server_pid(), delay, *answers)
            self.server_age = time.monotonic() - started
            worker.check_confirmed(cut)
            self.late_us = cut["cut_us"] - self.delay_us
            self.record_us = cut.get("record_us")  # from "Ja" to the record's first sight
            self.to_box_us = None
            if self.after_box:
                success = cut["boxes"][1]
                shown = (success["answered"]["caption"], success["answered"]["text"])
                if shown != SUCCESS:
                    raise AssertionError("%s rename showed %r, not the success box"
                                         % (kind.title, shown))
                self.to_box_us = success["shown_us"]
            s.kill_prefix()
            s.stop_tool()
            # The power is back.
            s.start_server()
            self.record_files = [record_file(worker)]
            cut_left = worker.snapshot(kind)
            start = worker.first_start(kind)
            self.record_files.append(record_file(worker))
            second = worker.next_start()
            self.record_files.append(record_file(worker))
            self.outcome = Outcome(kind, self.before, cut_left, start, second, power_cut=True)
        return self

    @staticmethod
    def save(s, kind):
        """Ends the server normally, so that user.reg holds the installation."""
        s.end_server()
        with open(os.path.join(s.prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
            saved = f.read().splitlines()
        # user.reg heads each key below HKCU with its path, "\\" between the names.
        for key in ((kind.old,), (kind.old, "Land007", "Creature", "Mind"), (OTHER,)):
            line = "[" + "\\\\".join(("Software",) + PROFILES_PATH + key) + "]"
            if not any(entry.startswith(line) for entry in saved):
                raise AssertionError("user.reg lacks %s after the server ended" % line)


class PowerCutTest(unittest.TestCase):

    def setUp(self):
        # A test that cannot run must fail, never pass by skipping.
        require(BIN_DIR, ("quillane.exe", "qlauto.exe"), ("wine", "wineserver", "Xvfb"))

    def test_every_power_cut_is_healed_by_the_next_start(self):
        began = time.monotonic()
        rnd = random.Random(8)
        profiles = big_profile(rnd), small_profile(rnd)
        before = {}  # kind title -> the snapshot after the install, the same in every prefix
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            def run(points):
                # The longest first, so that the last to finish is a short one.
                points = sorted(points, key=lambda p: (not p.after_box, -p.delay_us))
                return list(pool.map(lambda p: p.run(profiles, before), points))

            after = run(Point(kind, i, "OK", round(s * 1e6))
                        for kind in KINDS for i, s in enumerate(AFTER_BOX_S))
            spans = {kind.title: round(statistics.median(p.to_box_us for p in after
                                                         if p.kind is kind))
                     for kind in KINDS}
            # The first two tell when the record comes; the rest of the span
            # is the rename's own steps, which the others spread over.
            inside = run([Point(kind, 0, "Ja", 0) for kind in KINDS]
                         + [Point(kind, 1, "record", 0) for kind in KINDS])
            steps = {kind.title: max(1, spans[kind.title] - max(
                         p.record_us for p in inside if p.kind is kind and p.record_us))
                     for kind in KINDS}
            inside += run(Point(kind, i, "record",
                                round((i - 1) * steps[kind.title] / (IN_RENAME - 2)))
                          for kind in KINDS for i in range(2, IN_RENAME))
            for _ in range(REFINE_ROUNDS):
                more = [Point(kind, len(inside) + n, "record", delay)
                        for kind in KINDS
                        for n, delay in enumerate(self.refinements(kind, inside,
                                                                   spans[kind.title]))]
                if not more:
                    break
                inside += run(more)
        lines, failures = [], []
        for kind in KINDS:
            points = sorted((p for p in inside + after if p.kind is kind), key=Point.order)
            lines += self.summary(kind, spans[kind.title], points, failures)
        points = inside + after
        healed = sum(p.outcome.clean for p in points)
        lines.append("power cut: %d points, %d healed; %d prefixes, %.0f s" % (
            len(points), healed, WORKERS, time.monotonic() - began))
        print("\n".join(lines), flush=True)
        self.assertFalse(failures, "\n".join(failures))

    @staticmethod
    def folder_at(kind, point):
        """Where on the rename's way the cut left the folder: the index of its
        one name, or None (under none or several)."""
        names = [i for i, n in enumerate(kind.names) if point.outcome.cut.folder_state[n] != "-"]
        return names[0] if len(names) == 1 else None

    @classmethod
    def refinements(cls, kind, points, span_us):
        """Delays after the record that cut again between two neighbouring
        cuts of kind, both counted from it, where the folder went past a name
        that no cut left it under; and, where the last of them came before
        the folder reached its last name while a name is still unseen (the
        rename slower than the span measured, on a loaded machine), beyond
        it by as much again."""
        ordered = sorted((p for p in points if p.kind is kind and p.anchor == "record"),
                         key=Point.order)
        seen = {cls.folder_at(kind, p) for p in points if p.kind is kind}
        delays = []
        last = ordered[-1] if ordered else None
        unseen = any(i not in seen for i in range(len(kind.names)))
        if last is not None and unseen and cls.folder_at(kind, last) != len(kind.names) - 1:
            step = max(span_us, last.delay_us) / REFINE_POINTS
            delays += [round(last.delay_us + step * (i + 1)) for i in range(REFINE_POINTS)]
        for a, b in zip(ordered, ordered[1:]):
            af, bf = cls.folder_at(kind, a), cls.folder_at(kind, b)
            if af is None or bf is None or bf - af < 2 or b.delay_us <= a.delay_us:
                continue
            if all(i in seen for i in range(af + 1, bf)):
                continue
            step = (b.delay_us - a.delay_us) / (REFINE_POINTS + 1)
            delays += [round(a.delay_us + step * (i + 1)) for i in range(REFINE_POINTS)]
        return delays

    @staticmethod
    def summary(kind, span_us, points, failures):
        healed = sum(p.outcome.clean for p in points)
        shown = {}
        for p in points:
            shown[p.outcome.boxes] = shown.get(p.outcome.boxes, 0) + 1
        spans = sorted(p.to_box_us / 1000 for p in points if p.to_box_us is not None)
        late = sorted(p.late_us / 1000 for p in points)
        lines = ["%s rename %s -> %s: %d points, %d healed; the start showed %s" % (
                     kind.title, kind.old, kind.new, len(points), healed,
                     ", ".join("%s at %d" % item for item in sorted(shown.items()))),
                 "  %.0f-%.0f ms from Ja to the success box (median %.0f); cuts late by "
                 "%.1f ms at most" % (spans[0], spans[-1], span_us / 1000, late[-1]),
                 "  the tool's record folder in the local application data: after the cut / "
                 "after the first start / after the second"]
        problems_shown = set()
        for p in points:
            outcome = p.outcome
            files = "/".join(p.record_files)
            lines.append("    %s #%d %s (%+.1f): left %s; record file %s -> %s, %s%s" % (
                "after" if p.after_box else "in", p.index, p.when(), p.late_us / 1000,
                outcome.cut.phase, files, outcome.boxes,
                "healed" if outcome.clean else "NOT HEALED",
                "" if p.server_age < SAVE_PERIOD_S else
                " (the cut came %.0f s after the server's start: a save may have come first)"
                % p.server_age))
            if not outcome.clean and outcome.cut.phase not in problems_shown:
                problems_shown.add(outcome.cut.phase)
                lines += ["      " + problem for problem in outcome.problems]
        if healed != len(points):
            failures.append("%s rename: after %d of %d power cuts the next start did not heal "
                            "the profile" % (kind.title, len(points) - healed, len(points)))
        # Every folder move of the rename must lie between two cuts.
        places = {tuple(n for n in kind.names if p.outcome.cut.folder_state[n] != "-")
                  for p in points}
        missed = [n for n in kind.names if (n,) not in places]
        if missed:
            failures.append("%s rename: no cut left the folder under %s alone, so the cuts "
                            "did not spread over the rename" % (kind.title, ", ".join(missed)))
        return lines


if __name__ == "__main__":
    unittest.main()
