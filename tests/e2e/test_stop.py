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

import quillane_cutoff as cutoff
from quillane_cutoff import KINDS, MUTEX, SUCCESS, Outcome, big_profile, small_profile
from quillane_e2e import BIN_DIR, Session, require

POINTS_PER_KIND = 32
SETTLING_POINTS = 8  # stops of the start that settles a cut-off rename
SETTLING_TRIES = 6  # cuts, at most, to leave the state the settling starts from
CALIBRATIONS = 3  # unkilled renames of each kind, at least
WORKERS = max(1, min(8, (os.cpu_count() or 2) // 2))


# --- one prefix -----------------------------------------------------------------

class Worker(cutoff.Worker):
    """One Session that installs the profile, renames it and stops the tool."""

    def rename(self, kind, delay_us, answers):
        """Installs afresh, asks for the rename and hands the answers to qlauto's
        stop; returns the snapshots before and after, and stop's answer."""
        s = self.s
        before = self.installed(kind)
        self.ask(kind, before)
        stop = s.qlauto("stop", "-" if delay_us is None else delay_us, *answers)
        self.check_confirmed(stop)
        if delay_us is not None:
            s.wait_exit()
        after = self.snapshot(kind)
        s.stop_tool()
        return before, after, stop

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

    def stop_settling(self, kind, span, fraction, delay_us, phase):
        """Cuts the rename off at fraction of its span, until the cut leaves
        phase (a rename's pace from "Ja" varies with the machine's load, so
        one instant does not leave one state), then ends the start that
        settles it delay_us after that start takes the mutex."""
        for _ in range(SETTLING_TRIES):
            before, after, point = self.cut(kind, span, fraction)
            if cutoff.State(kind, before, after).phase == phase:
                break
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
                                                     delays[i], model["outcome"].cut.phase))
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
