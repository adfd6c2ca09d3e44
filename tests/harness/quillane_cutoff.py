"""A rename cut off, and the start after it: the installation renamed (a
large profile beside a small one and a stray file), snapshots of all of
HKCU\\Software and the game folder, what a cut left, and the judgement of
the start that settles it. The stop test and the power-cut test share it.
"""

import glob
import os
import shutil

from quillane_e2e import (HKCU, ID_CHG, ID_PROFLIST, PROFILES_KEY, REG_BINARY, REG_DWORD, REG_SZ,
                          QlautoError, canon, dos_path, dword, sz, tree)

SOFTWARE_KEY = HKCU + r"\Software"
# Below SOFTWARE_KEY, all of which is compared, but for the one key that Wine
# itself fills in as a window or box of the tool first shows: the system
# settings it keeps for the session.
PROFILES_PATH = ("Lionhead Studios Ltd", "Black & White", "LHMultiplayer", "Profiles")
WINE_OWN = ("Wine", "Temporary System Parameters")
TOOL_KEY = "Quillane"  # the tool's own, only there while a rename runs
RECORD_KEY = "Rename"  # below TOOL_KEY
MUTEX = "Local\\Quillane-Rename"
# The tool's file copy of its record: the user's local application data, as
# Vista and later and as XP name it. It stays a while after a rename.
RECORD_FOLDERS = (("AppData", "Local", "Quillane"),
                  ("Local Settings", "Application Data", "Quillane"))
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
    """What the start after a cut made of it, against the snapshot before the
    rename. cut is what the cut left; stopped, if that start's own
    predecessor was ended too, what that one left.

    After a stop of the tool the folder is where the rename had got, so it
    names the name the profile must end under, and the record tells whether
    the start must say so. After a power cut (power_cut) the registry and the
    folders each come back at a moment of their own, and a record may be
    lost or kept outside the registry: the start may bring the profile
    together under its old or its new name, and may say so or not, but what
    it says must be what it did."""

    def __init__(self, kind, before, cut, start, second, stopped=None, power_cut=False):
        self.kind = kind
        self.cut = State(kind, before, cut)
        self.stopped = None if stopped is None else State(kind, before, stopped)
        met = self.stopped or self.cut  # what the judged start found
        self.problems = []
        after = start["snapshot"]
        final = self.cut.final
        if power_cut:
            healed = [name for name in (kind.old, kind.new)
                      if (after.registry, after.files) == before.moved(kind.old, name)]
            # Else the differences are shown against where the start left the folder.
            final = healed[0] if healed else State(kind, before, after).final or final
        self.final = final
        if final is None:
            where = State(kind, before, after) if power_cut else self.cut
            self.problems.append("the %s left the profile's folder under %s" % (
                "start" if power_cut else "stop",
                " and ".join(n for n in kind.names if where.folder_state[n] != "-") or "no name"))
        else:
            registry, files = before.moved(kind.old, final)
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
        if power_cut:
            allowed = [[]] if final is None else [[], [kind.settled(final)]]
        elif met.record is None or final is None:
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
    """One Session that installs the profile, asks for its rename and runs and
    judges the starts after a cut. before, shared by workers that lay out the
    same installation, holds the snapshot after the install by kind title."""

    def __init__(self, session, profiles, before=None):
        self.s = session
        self.profiles = profiles  # (values, files) of the renamed one and of OTHER
        self.tool = dos_path(session.exe("quillane.exe"))
        self.before = {} if before is None else before

    def record_folders(self):
        """The tool's record folders that are in the prefix."""
        users = os.path.join(self.s.prefix, "drive_c", "users")
        return [path for parts in RECORD_FOLDERS
                for path in glob.glob(os.path.join(glob.escape(users), "*", *parts))]

    def install(self, kind):
        """A fresh installation, and nothing of the tool's own: neither its
        record in the registry nor the file copy of it, which outlives the
        rename that wrote it."""
        for folder in self.record_folders():
            shutil.rmtree(folder)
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

    def installed(self, kind):
        """Installs afresh; returns the snapshot before the rename. The first
        install of a kind takes it: every install lays out the same bytes."""
        self.install(kind)
        if kind.title not in self.before:
            before = self.snapshot(kind)
            values, subkeys = count_key(before.keys[kind.old])
            if values < 2000 or subkeys < 200:
                raise AssertionError("the profile holds only %d values and %d keys"
                                     % (values, subkeys))
            self.before[kind.title] = before
        return self.before[kind.title]

    def ask(self, kind, before):
        """Starts the tool and asks for the rename, as the player would: the
        profile picked, the new name typed, "Set to" pressed. The confirmation
        is then coming up."""
        s = self.s
        s.start_tool()
        if s.select(before.order.index(kind.old))["text"] != kind.plain:
            raise AssertionError("the list does not show %s where the registry has it" % kind.old)
        s.type(kind.typed)
        s.click(ID_CHG)

    @staticmethod
    def check_confirmed(answer):
        """The first box a stop answered must be the confirmation."""
        shown = answer["boxes"][0]["answered"]
        if (shown["caption"], shown["text"]) != CONFIRM:
            raise AssertionError("expected the confirmation, got %r"
                                 % ((shown["caption"], shown["text"]),))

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
