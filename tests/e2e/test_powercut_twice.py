"""Two renames of one profile a few seconds apart, then one power cut.

The player renames the large profile ("Hans" to "Hans Peter"), answers the
success box, and at once renames it again ("Hans Peter" to "Hans P"). Under
Wine the registry then falls back to the server's last save (every 30 s) or
to its start, which may be before both renames, while the folder is under
the last name: only the record copies of both renames, read together, tell
where the profile's key is. Each point is a fresh prefix whose server is
killed with SIGKILL at its instant after the second rename's "Ja" or its
success box's OK. The next start must leave all of HKCU\\Software and the
game folder as they were before the renames, byte for byte, with the
profile under one of its three names and nothing of the tool's own; a
second start shows no box. Which name each cut ended under is printed.
"""

import concurrent.futures
import os
import random
import time
import unittest

from quillane_cutoff import (CONFIRM, SUCCESS, Kind, Worker, big_profile, small_profile)
from quillane_e2e import BIN_DIR, ID_CHG, ID_PROFLIST, Session, require

TWICE = Kind("twice", "_H_a_n_s", "Hans", "Hans Peter", "_H_a_n_s0020_P")
MIDDLE, MIDDLE_PLAIN = "_H_a_n_s0020_P_e_t_e_r", "Hans Peter"
LAST_TYPED = "Hans P"
TWICE.names = [TWICE.old, MIDDLE, TWICE.new]
# After the second rename's "Ja" (its steps) and after its success box's OK.
AFTER_JA_MS = (0, 40, 80, 150, 300, 600)
AFTER_OK_S = (0, 1, 3, 7)
WORKERS = max(2, min(8, len(os.sched_getaffinity(0)) // 2))


def renamed(s, index, typed):
    """Picks the list's row, types the name, presses "Set to"."""
    s.select(index)
    s.type(typed)
    s.click(ID_CHG)
    box = s.box()
    if (box["caption"], box["text"]) != CONFIRM:
        raise AssertionError("expected the confirmation, got %r" % ((box["caption"], box["text"]),))


def run_point(profiles, before, anchor, delay_us):
    with Session() as s:
        worker = Worker(s, profiles, before)
        start = worker.installed(TWICE)
        worker.s.end_server()  # user.reg holds the installation
        s.start_server()
        s.start_tool()
        renamed(s, start.order.index(TWICE.old), MIDDLE_PLAIN)
        s.answer("&Ja")
        box = s.box()
        if (box["caption"], box["text"]) != SUCCESS:
            raise AssertionError("the first rename showed %r" % ((box["caption"], box["text"]),))
        s.answer("OK")
        s.no_box()
        items = s.dump()[ID_PROFLIST]["items"]
        if MIDDLE not in items:
            raise AssertionError("after the first rename the list shows %r" % (items,))
        renamed(s, items.index(MIDDLE), LAST_TYPED)
        answers = ["&Ja", "OK"] if anchor == "OK" else ["&Ja"]
        s.qlauto("powercut", s.server_pid(), "%d" % delay_us, *answers)
        s.kill_prefix()
        s.stop_tool()
        s.start_server()  # the power is back
        first = worker.first_start(TWICE)
        second = worker.next_start()
    after = first["snapshot"]
    under = [name for name in TWICE.names
             if (after.registry, after.files) == start.moved(TWICE.old, name)]
    boxes = [box["text"] for box in first["boxes"]]
    problems = []
    if not under:
        problems.append("the profile is not whole under one name: folders under %s, keys %s"
                        % (sorted(after.folders), sorted(after.keys)))
    if first["items"] is None:
        problems.append("the start ended after its boxes %s" % boxes)
    if second is not None:
        problems.append("a second start showed %r" % (second,))
    return {"when": "%6.0f ms after %s" % (delay_us / 1000, anchor), "under": under,
            "boxes": boxes, "problems": problems}


class TwoRenamesPowerCutTest(unittest.TestCase):

    def setUp(self):
        # A test that cannot run must fail, never pass by skipping.
        require(BIN_DIR, ("quillane.exe", "qlauto.exe"), ("wine", "wineserver", "Xvfb"))

    def test_a_power_cut_after_two_renames_is_healed_by_the_next_start(self):
        began = time.monotonic()
        rnd = random.Random(8)
        profiles = big_profile(rnd), small_profile(rnd)
        before = {}
        points = [("OK", round(s * 1e6)) for s in AFTER_OK_S] + \
                 [("Ja", ms * 1000) for ms in AFTER_JA_MS]
        # The long waits first; the first point alone takes the snapshot before.
        first = run_point(profiles, before, *points[-1])
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(lambda p: run_point(profiles, before, *p), points[:-1]))
        results.append(first)
        lines, failures = [], []
        for r in results:
            lines.append("  %s: under %s, start said %s" % (
                r["when"], r["under"][0] if r["under"] else "-", r["boxes"] or "nothing"))
            failures += ["%s: %s" % (r["when"], p) for p in r["problems"]]
        healed = sum(not r["problems"] for r in results)
        last = sum(r["under"] == [TWICE.new] for r in results)
        lines.append("power cut after two renames: %d points, %d healed, %d under the last name; "
                     "%.0f s" % (len(results), healed, last, time.monotonic() - began))
        print("\n".join(lines), flush=True)
        self.assertFalse(failures, "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
