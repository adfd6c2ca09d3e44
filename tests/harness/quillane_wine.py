"""A throwaway Wine prefix and a virtual display to run it on: the one piece
that the end-to-end tests, the window tests, the benchmarks and scripts/demo
make them with.

Wine's output always goes to files: the prefix's services inherit it, and a
pipe would never close.
"""

import os
import shutil
import subprocess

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


TEMPLATE_STAMP = ".quillane-template"  # holds the version of the Wine that booted it


def boot_template(folder):
    """Boots a 32-bit prefix once into `folder`, for others to copy; keeps one
    that the same Wine version booted. Raises RuntimeError with the boot log
    when the boot fails."""
    require_tools("wine", "wineboot", "wineserver")
    stamp = os.path.join(folder, TEMPLATE_STAMP)
    version = subprocess.run(["wine", "--version"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.strip()
    if os.path.isfile(stamp):
        with open(stamp) as f:
            if f.read().strip() == version:
                return False
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(os.path.abspath(folder)), exist_ok=True)
    env = wine_env(folder)
    env.pop("DISPLAY", None)  # booting needs none, and must not wait for one
    log_path = folder + ".boot.log"
    with open(log_path, "wb") as log:
        rc = subprocess.call(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log)
    if rc != 0:
        with open(log_path, errors="replace") as log:
            raise RuntimeError("wineboot failed (%d):\n%s" % (rc, log.read()))
    subprocess.call(["wineserver", "-w"], env=env, stdin=subprocess.DEVNULL)
    with open(stamp, "w") as f:
        f.write(version + "\n")
    return True


def make_prefix(prefix, template=None, wine_fonts=False):
    """A 32-bit prefix at `prefix`: a copy of the booted `template` when there
    is one, else one booted afresh (about 10 s). With `wine_fonts`, Wine's own
    fonts are put into this prefix's Fonts folder, as on Windows."""
    if template and os.path.isfile(os.path.join(template, TEMPLATE_STAMP)):
        subprocess.run(["cp", "-a", template, prefix], check=True)
    else:
        boot_template(prefix)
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
