"""A throwaway Wine prefix and a virtual display to run it on: the one piece
that the end-to-end tests, the window tests, the benchmarks and scripts/demo
make them with.

Wine's output always goes to files: the prefix's services inherit it, and a
pipe would never close.
"""

import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

# The screen of every Xvfb started here; the window is centred on it.
SCREEN = (1024, 768)

# No Mono or Gecko: nothing here needs them, and there is no network to fetch them.
DLL_OVERRIDES = "mscoree=;mshtml="

# Wine's own fonts, which this Wine does not find by itself: Marlett draws the
# caption buttons, and sserife.fon is "MS Sans Serif", so no wider stand-in
# face is taken for it.
WINE_FONTS = "/usr/share/wine/fonts"


def require_tools(*names):
    """Raises AssertionError naming every tool that is not on PATH."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise AssertionError("cannot run: missing %s (not on PATH; scripts/setup installs it)"
                             % ", ".join(missing))


class Xvfb:
    """An Xvfb server of its own. -displayfd lets the server pick a free
    display, so parallel runs never race for the same number."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.proc = None
        self.display = None

    def start(self):
        require_tools("Xvfb")
        read_fd, write_fd = os.pipe()
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN,
                 "-nolisten", "tcp"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.stop()
                    raise RuntimeError("Xvfb did not report a display; see " + self.log_path)
                number += chunk
        self.display = ":" + number.decode().strip()
        return self

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def make_prefix(prefix, template=None, wine_fonts=False):
    """A 32-bit prefix at `prefix`: a copy of the booted `template` when there
    is one, else one booted afresh (about 10 s). With `wine_fonts`, Wine's own
    fonts are put into this prefix's Fonts folder, as on Windows."""
    if template and os.path.isfile(os.path.join(template, ".quillane-template")):
        subprocess.run(["cp", "-a", template, prefix], check=True)
    else:
        subprocess.run([os.path.join(HERE, "make-template"), prefix],
                       check=True, stdout=subprocess.DEVNULL)
    if wine_fonts:
        fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
        for name in os.listdir(WINE_FONTS):
            shutil.copy(os.path.join(WINE_FONTS, name), fonts)


def wine_env(prefix, display=None, lang="C.UTF-8", base=None):
    """The environment for Wine programs in `prefix` on `display`."""
    env = dict(os.environ if base is None else base)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all", LANG=lang, LC_ALL=lang,
               WINEDLLOVERRIDES=DLL_OVERRIDES)
    if display is not None:
        env["DISPLAY"] = display
    return env
