"""End-to-end harness: runs quillane.exe in a throwaway Wine prefix under its
own Xvfb (both from quillane_wine) and drives it with qlauto.exe.

Wine's output always goes to files: the prefix's services inherit it, and a
pipe would never close.
"""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import quillane_wine
from quillane_wine import SCREEN  # noqa: F401  (for the tests)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BIN_DIR = os.environ.get("QUILLANE_BIN_DIR", "")
TEMPLATES = {"win32": os.environ.get("QUILLANE_WINE_TEMPLATE", ""),
             "win64": os.environ.get("QUILLANE_WINE_TEMPLATE_WIN64", "")}
TEMPLATE = TEMPLATES["win32"]

HKCU = "HKEY_CURRENT_USER"
HKLM = "HKEY_LOCAL_MACHINE"
GAME_KEY = HKCU + r"\Software\Lionhead Studios Ltd\Black & White"
PROFILES_KEY = GAME_KEY + r"\LHMultiplayer\Profiles"
# The installer's key; qlauto is a 32-bit program, so its rows for it land in
# the 32-bit view (Wow6432Node in a 64-bit prefix), as the installer's do.
MACHINE_GAME_KEY = HKLM + r"\Software\Lionhead Studios Ltd\Black & White"

REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD = 1, 2, 3, 4


def _control_ids():
    """The main window's control ids as app/FormIds.h defines them, by name
    without the "kId" ("ProfList": 104)."""
    with open(os.path.join(ROOT, "app", "FormIds.h")) as header:
        return {name: int(value) for name, value in
                re.findall(r"\bkId(\w+)\s*=\s*(\d+)", header.read())}


_IDS = _control_ids()
ID_GROUPBOX1, ID_LABEL1, ID_LABEL2, ID_PROFLIST, ID_LABEL3, ID_PROFNM, ID_CHG = (
    _IDS[name] for name in ("GroupBox1", "Label1", "Label2", "ProfList", "Label3", "ProfNm", "Chg"))

# What a session runs: its programs from the build, its tools from PATH.
SESSION_PROGRAMS = ("qlauto.exe",)
SESSION_TOOLS = ("wine", "wineserver", "Xvfb")


def tree(root):
    """Every entry below root: relative path -> file bytes, or None for a folder."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            entries[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                entries[os.path.relpath(path, root)] = f.read()
    return entries


def canon(key):
    """A regdump key as (values by name -> (type, data), subkeys by name): two
    trees are equal when every name, type and byte below them is."""
    return ({v["name"]: (v["type"], v["data"]) for v in key["values"]},
            {k["name"]: canon(k) for k in key["subkeys"]})


def dos_path(path):
    """A Unix path as Wine's programs name it, through drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class QlautoError(AssertionError):
    """A qlauto command failed or timed out; the message says what it saw."""


def require(bin_dir, programs=(), tools=()):
    """Raises AssertionError naming every program or tool that is missing: a
    test that cannot run must fail, not pass by skipping."""
    missing = ["%s (not built in %s)" % (name, bin_dir or "$QUILLANE_BIN_DIR, which is unset")
               for name in programs if not os.path.isfile(os.path.join(bin_dir, name))]
    if missing:
        raise AssertionError("cannot run: missing " + ", ".join(missing))
    quillane_wine.require_tools(*tools)


def sz(text):
    """REG_SZ data: UTF-16LE with its terminating NUL."""
    return (text + "\0").encode("utf-16-le")


def dword(value):
    return value.to_bytes(4, "little")


def _hex(text):
    return text.encode("utf-8").hex() or "-"


def value_text(value):
    """The string held by a regdump value (types 1 and 2), up to its NUL."""
    return bytes.fromhex(value["data"]).decode("utf-16-le").split("\0")[0]


def wait(proc, timeout):
    """Popen.wait(timeout), woken by the exit itself: Popen polls in steps of up
    to 50 ms, which adds up over the hundreds of qlauto calls of a test."""
    try:
        fd = os.pidfd_open(proc.pid)
    except (AttributeError, OSError):
        return proc.wait(timeout=timeout)
    try:
        if not select.select([fd], [], [], timeout)[0]:
            raise subprocess.TimeoutExpired(proc.args, timeout)
    finally:
        os.close(fd)
    return proc.wait()


class Session:
    """One Wine prefix (a copy of the booted template), one Xvfb display.

    Everything it starts is ended by its own id when the session closes. With
    `workdir` the prefix and the logs are made there and kept afterwards; with
    `display` the programs run on that display instead of an Xvfb of the
    session's own; `wine_fonts` puts Wine's own fonts into the prefix. `lang`
    is the Unix locale, which gives the ANSI code page; `arch` "win64" makes a
    64-bit prefix, in which the 32-bit programs run under WoW64.
    """

    def __init__(self, lang="C.UTF-8", bin_dir=None, workdir=None, display=None,
                 wine_fonts=False, arch="win32"):
        self.lang = lang
        self.arch = arch
        self.bin_dir = bin_dir or BIN_DIR
        self.workdir = workdir
        self.display = display
        self.wine_fonts = wine_fonts
        self.procs = []
        self.tool = None
        self.pid = None
        self._calls = 0

    # --- lifetime -----------------------------------------------------------

    def __enter__(self):
        require(self.bin_dir, SESSION_PROGRAMS, SESSION_TOOLS)
        quillane_wine.require_locale(self.lang)
        quillane_wine.require_arch(self.arch)
        # Wine names a Unix file by the UTF-8 of its Windows name; the folders
        # made here must be named the same way.
        if sys.getfilesystemencoding().lower().replace("-", "") != "utf8":
            raise AssertionError("cannot run: Python's file names are %s, not UTF-8 (set "
                                 "PYTHONUTF8=1)" % sys.getfilesystemencoding())
        if self.workdir:
            self.dir = self.workdir
            os.makedirs(self.dir, exist_ok=True)
            shutil.rmtree(os.path.join(self.dir, "prefix"), ignore_errors=True)
        else:
            self.dir = tempfile.mkdtemp(prefix="quillane-e2e.")
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self):
        self.prefix = os.path.join(self.dir, "prefix")
        quillane_wine.make_prefix(self.prefix, TEMPLATES[self.arch], self.wine_fonts, self.arch)
        # Our own display is started before the first wine call, since the
        # prefix's desktop process takes the display it finds at its start.
        own_display = self.display is None
        if own_display:
            xvfb = quillane_wine.Xvfb(os.path.join(self.dir, "xvfb.log")).start()
            self.procs.append(xvfb.proc)
            self.display = xvfb.display
        self.env = quillane_wine.wine_env(self.prefix, self.display, self.lang, arch=self.arch)
        # A persistent server keeps later processes at ~0.1 s instead of ~1 s.
        self.start_server()
        if own_display:
            # No window manager runs on it: a managed window's hiding would
            # wait ~2 s for one to withdraw it.
            self.regload([("V", HKCU + r"\Software\Wine\X11 Driver", "Managed", REG_SZ, sz("N"))])

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    pass
        if hasattr(self, "env"):
            self._run(["wineserver", "-k"], "wineserver-kill", check=False)
            self._run(["wineserver", "-w"], "wineserver-wait", check=False, timeout=30)
            # What a server that died (or was killed) left behind.
            try:
                self.kill_prefix()
            except AssertionError:
                pass
        if not self.workdir:
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def _run(self, argv, name, check=True, timeout=60):
        out = os.path.join(self.dir, name + ".out")
        err = os.path.join(self.dir, name + ".err")
        with open(out, "wb") as o, open(err, "wb") as e:
            proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=o, stderr=e)
            self.procs.append(proc)
            try:
                rc = wait(proc, timeout)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                self.procs.remove(proc)
        if check and rc != 0:
            raise RuntimeError("%s failed (%d): %s" % (argv, rc, open(err, errors="replace").read()))
        with open(out, "rb") as f:
            return rc, f.read()

    # --- the prefix's wineserver --------------------------------------------

    def start_server(self):
        """Starts the prefix's wineserver and keeps it up until the session
        ends or it is ended; its periodic save of the registry counts from here."""
        self._run(["wineserver", "-p"], "wineserver")

    def end_server(self):
        """Ends the prefix's wineserver as Wine ends normally, which writes
        the registry to user.reg and system.reg, and waits until it is gone."""
        self._run(["wineserver", "-k"], "wineserver-kill", check=False)
        self._run(["wineserver", "-w"], "wineserver-wait", timeout=30)

    def prefix_processes(self):
        """Unix pids of every running process of this prefix: Wine passes
        WINEPREFIX on to each process it starts, its server included, and no
        other prefix has the same one."""
        mark = b"WINEPREFIX=" + os.fsencode(self.prefix)
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                continue  # gone meanwhile, or not ours
        return pids

    def server_pid(self):
        """The Unix pid of this prefix's wineserver: of the prefix's
        processes, the one that works in the server folder Wine names after
        the prefix folder's device and inode."""
        info = os.stat(self.prefix)
        folder = "server-%x-%x" % (info.st_dev, info.st_ino)
        found = []
        for pid in self.prefix_processes():
            try:
                if os.path.basename(os.readlink("/proc/%d/cwd" % pid)) == folder:
                    found.append(pid)
            except OSError:
                continue
        if len(found) != 1:
            raise AssertionError("expected one wineserver of %s (working in %s), found %s"
                                 % (self.prefix, folder, found or "none"))
        return found[0]

    def kill_prefix(self, timeout=10):
        """Kills every process of the prefix with SIGKILL and waits until each
        has ended: the clients of a wineserver that died stay behind, and
        nothing must run in the prefix before its next start."""
        waits = []
        for pid in self.prefix_processes():
            try:
                waits.append(os.pidfd_open(pid))
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                continue
        deadline = time.monotonic() + timeout
        try:
            while waits:
                ready = select.select(waits, [], [], max(0, deadline - time.monotonic()))[0]
                if not ready:
                    raise AssertionError("processes of %s still run %s s after SIGKILL"
                                         % (self.prefix, timeout))
                for fd in ready:
                    waits.remove(fd)
                    os.close(fd)
        finally:
            for fd in waits:
                os.close(fd)
        left = self.prefix_processes()
        if left:
            raise AssertionError("processes of %s still run after SIGKILL: %s" % (self.prefix, left))

    # --- paths --------------------------------------------------------------

    def unix_path(self, win_path):
        """The Unix path of a path on drive C: of the prefix."""
        drive, _, rest = win_path.partition(":")
        if drive.upper() != "C":
            raise ValueError("only drive C: is mapped: " + win_path)
        parts = [p for p in rest.split("\\") if p]
        return os.path.join(self.prefix, "drive_c", *parts)

    def exe(self, name):
        return os.path.join(self.bin_dir, name)

    # --- qlauto -------------------------------------------------------------

    def qlauto(self, cmd, *args, pid=True):
        """Runs one qlauto command; returns its JSON answer, raises QlautoError.
        pid: True for the tool's, False for none, or the pid of another process."""
        argv = ["wine", self.exe("qlauto.exe")]
        target = self.pid if pid is True else pid or None
        if target is not None:
            argv += ["--pid", str(target)]
        argv += [cmd] + [str(a) for a in args]
        self._calls += 1
        rc, out = self._run(argv, "qlauto-%d" % self._calls, check=False)
        text = out.decode("ascii", errors="replace").strip()
        try:
            answer = json.loads(text.splitlines()[-1]) if text else {}
        except ValueError:
            raise QlautoError("qlauto %s: unreadable answer %r" % (cmd, text))
        if rc != 0 or "error" in answer:
            raise QlautoError("qlauto %s %s: %s" % (cmd, list(args), answer.get("error", text or rc)))
        return answer

    def regdump(self, path):
        """The key tree as {"exists", "key": {"name", "values", "subkeys"}}."""
        return self.qlauto("regdump", path, pid=False)

    def regload(self, lines):
        """Applies (op, path[, name, type, data]) rows: D deletes a tree, K
        creates a key, V sets a value with exact bytes."""
        rows = []
        for row in lines:
            op, path = row[0], row[1]
            if op == "V":
                name, typ, data = row[2], row[3], row[4]
                rows.append("V %s %s %d %s" % (_hex(path), _hex(name), typ, data.hex() or "-"))
            else:
                rows.append("%s %s" % (op, _hex(path)))
        file = os.path.join(self.dir, "regload-%d.txt" % (self._calls + 1))
        with open(file, "w") as f:
            f.write("\n".join(rows) + "\n")
        return self.qlauto("regload", "Z:" + file.replace("/", "\\"), pid=False)

    # --- the game's installation ----------------------------------------------

    def install_game(self, game_dir="C:\\Games\\BW", profiles=(), folders=None,
                     game_dir_value=None, game_dir_type=REG_SZ, game_dir_data=None,
                     game_key=True, profiles_key=True, more_rows=()):
        """Lays out a sample installation, replacing any earlier one.

        profiles: stored names, each a registry subkey; folders: stored names
        that get a profile folder with helpstats.dat (default: all profiles).
        GameDir holds game_dir_value (default game_dir) of game_dir_type, or
        the raw bytes game_dir_data. more_rows: further regload rows, loaded
        with the rest in one go.
        """
        rows = [("D", HKCU + r"\Software\Lionhead Studios Ltd")]
        if game_key:
            rows.append(("K", GAME_KEY))
            if game_dir_data is None:
                value = game_dir if game_dir_value is None else game_dir_value
                game_dir_data = dword(value) if game_dir_type == REG_DWORD else sz(value)
            rows.append(("V", GAME_KEY, "GameDir", game_dir_type, game_dir_data))
        if profiles_key:
            rows.append(("K", PROFILES_KEY))
            rows += [("K", PROFILES_KEY + "\\" + p) for p in profiles]
        self.regload(rows + list(more_rows))
        root = self.unix_path(game_dir)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(root, "Profiles"))
        for name in (profiles if folders is None else folders):
            folder = os.path.join(root, "Profiles", name)
            os.makedirs(folder)
            with open(os.path.join(folder, "helpstats.dat"), "wb") as f:
                f.write(b"\0" * 16)

    def profile_keys(self):
        """Subkey names of the profiles key in registry enumeration order."""
        dump = self.regdump(PROFILES_KEY)
        return [k["name"] for k in dump["key"]["subkeys"]] if dump["exists"] else []

    # --- the tool -------------------------------------------------------------

    def start_tool(self, wait_window=True):
        """Starts quillane.exe; its Windows pid goes to every later command."""
        self.stop_tool()
        self._calls += 1
        name = "tool-%d" % self._calls
        with open(os.path.join(self.dir, name + ".out"), "wb") as o, \
                open(os.path.join(self.dir, name + ".err"), "wb") as e:
            self.tool = subprocess.Popen(["wine", self.exe("quillane.exe")], env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=o, stderr=e)
        self.procs.append(self.tool)
        self.pid = None
        self.pid = self.qlauto("find-process", "quillane.exe", pid=False)["pid"]
        if wait_window:
            self.qlauto("wait-window")
        return self.pid

    def wait_exit(self, timeout=10):
        """Waits for the tool to end; returns its exit code."""
        try:
            return self.tool.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("quillane.exe still runs after %s s" % timeout)

    def tool_running(self):
        return self.tool is not None and self.tool.poll() is None

    def stop_tool(self):
        if self.tool is None:
            return
        if self.tool.poll() is None:
            if self.pid is not None:
                try:
                    self.qlauto("kill")
                except QlautoError:
                    pass
            if self.tool.poll() is None:
                self.tool.send_signal(signal.SIGKILL)
            self.tool.wait(timeout=10)
        self.procs.remove(self.tool)
        self.tool = None
        self.pid = None

    def dump(self):
        return Window(self.qlauto("dump"))

    def box(self, timeout=10000):
        return self.qlauto("box", timeout)

    def answer(self, how, timeout=10000):
        return self.qlauto("answer", how, timeout)["answered"]

    def no_box(self, ms=500):
        self.qlauto("no-box", ms)

    def select(self, index):
        return self.qlauto("select", index)

    def type(self, text):
        return self.qlauto("type", text)["text"]

    def clear(self):
        return self.qlauto("type", "--clear")["text"]

    def key(self, name):
        return self.qlauto("key", name)

    def click(self, control_id):
        """Clicks a button of the main window (BM_CLICK); fails when it is disabled."""
        return self.qlauto("click", control_id)

    def ime(self, text):
        """Types text into the name box as an input method does (WM_IME_CHAR)."""
        return self.qlauto("ime", text)["text"]

    def acp(self):
        """{"acp", "oemcp", "wow64"} of a 32-bit program in this prefix."""
        return self.qlauto("acp", pid=False)

    def wine(self, *args):
        """Runs a Wine program (reg, ...); returns its exit code and output."""
        self._calls += 1
        return self._run(["wine"] + list(args), "wine-%d" % self._calls, check=False)

    def syserror(self, code):
        """FormatMessageA's text for code on this machine, as the tool gets it."""
        return self.qlauto("syserror", code, pid=False)["text"]

    def set_dpi(self, dpi):
        """Sets the prefix's screen dpi for programs started afterwards; Wine 8
        takes it from either key, so both are set."""
        self.regload([
            ("V", HKCU + r"\Control Panel\Desktop", "LogPixels", REG_DWORD, dword(dpi)),
            ("V", r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current"
                  r"\Software\Fonts", "LogPixels", REG_DWORD, dword(dpi)),
        ])

    def screenshot(self, path):
        require(self.bin_dir, tools=("import",))
        self._run(["import", "-display", self.display, "-window", "root", path], "screenshot")


class Window:
    """A dump of the main window, with its controls by id."""

    def __init__(self, dump):
        self.raw = dump
        self.caption = dump["caption"]
        self.controls = {c["id"]: c for c in dump["controls"]}
        self.focus_id = dump["focus_id"]

    def __getitem__(self, control_id):
        return self.controls[control_id]

    def text(self, control_id):
        return self.controls[control_id]["text"]

    def enabled(self, control_id):
        return self.controls[control_id]["enabled"]


class SessionTestCase(unittest.TestCase):
    """One Session for all tests of the class; each test starts from a fresh
    installation and a fresh tool."""

    lang = "C.UTF-8"
    arch = "win32"

    @classmethod
    def setUpClass(cls):
        require(BIN_DIR, ("quillane.exe",))
        cls.session = Session(lang=cls.lang, arch=cls.arch)
        cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def tearDown(self):
        self.session.stop_tool()

    def assertBox(self, box, caption, text, buttons=("OK",)):
        self.assertEqual((box["caption"], box["text"]), (caption, text))
        self.assertEqual([b["text"] for b in box["buttons"]], list(buttons))
