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


TEMPLATE_STAMP = ".quillane-template"  # the version of the Wine that booted it, and the arch

# A 32-bit prefix, as on 32-bit Windows, or a 64-bit one, where the 32-bit
# tool runs under WoW64 as on 64-bit Windows.
ARCHES = ("win32", "win64")

# Debian's 64-bit loader (package wine64); /usr/bin/wine runs it for a 64-bit prefix.
WINE64_LOADERS = ("/usr/lib/wine/wine64", "/usr/lib/x86_64-linux-gnu/wine/wine64")


def require_arch(arch):
    """Raises AssertionError when Wine cannot make or run an `arch` prefix here."""
    if arch not in ARCHES:
        raise ValueError("unknown Wine arch: %r" % (arch,))
    if arch == "win64" and not (shutil.which("wine64")
                                or any(os.access(p, os.X_OK) for p in WINE64_LOADERS)):
        raise AssertionError("cannot run in a 64-bit prefix: missing Wine's 64-bit loader "
                             "(Debian's wine64; scripts/setup installs it)")


def _locale_key(name):
    """ru_RU.UTF-8 and ru_RU.utf8 alike, as `locale -a` spells them."""
    return name.lower().replace("-", "")


def require_locale(lang):
    """Raises AssertionError when the Unix locale `lang` is not generated: Wine
    would quietly fall back to code page 1252 and the test would not test what
    it says."""
    if _locale_key(lang) in ("c", "posix", "c.utf8"):
        return
    listed = subprocess.run(["locale", "-a"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, check=False).stdout.split()
    if _locale_key(lang) not in {_locale_key(name) for name in listed}:
        raise AssertionError("cannot run under %s: the locale is not generated (`locale -a` "
                             "lacks it; scripts/setup generates it)" % lang)


def boot_template(folder, arch="win32"):
    """Boots an `arch` prefix once into `folder`, for others to copy; keeps one
    that the same Wine version booted for the same arch. Raises RuntimeError
    with the boot log when the boot fails."""
    require_tools("wine", "wineboot", "wineserver")
    require_arch(arch)
    folder = os.path.abspath(folder)  # Wine takes no relative WINEPREFIX
    stamp = os.path.join(folder, TEMPLATE_STAMP)
    version = subprocess.run(["wine", "--version"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.strip()
    label = "%s %s" % (version, arch)
    if _stamp(folder) == label:
        return False
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    env = wine_env(folder, arch=arch)
    env.pop("DISPLAY", None)  # booting needs none, and must not wait for one
    log_path = folder + ".boot.log"
    with open(log_path, "wb") as log:
        rc = subprocess.call(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log)
    # A 64-bit prefix holds the 32-bit system beside the 64-bit one.
    if rc == 0 and arch == "win64" and not os.path.isdir(
            os.path.join(folder, "drive_c", "windows", "syswow64")):
        rc = -1
    if rc != 0:
        with open(log_path, errors="replace") as log:
            raise RuntimeError("wineboot of a %s prefix failed (%d):\n%s" % (arch, rc, log.read()))
    subprocess.call(["wineserver", "-w"], env=env, stdin=subprocess.DEVNULL)
    with open(stamp, "w") as f:
        f.write(label + "\n")
    return True


def _stamp(folder):
    """What boot_template wrote into `folder`, None for no booted template."""
    try:
        with open(os.path.join(folder, TEMPLATE_STAMP)) as f:
            return f.read().strip()
    except OSError:
        return None


def make_prefix(prefix, template=None, wine_fonts=False, arch="win32"):
    """An `arch` prefix at `prefix`: a copy of the booted `template` when there
    is one (which must be of that arch), else one booted afresh (about 10 s).
    With `wine_fonts`, Wine's own fonts are put into this prefix's Fonts
    folder, as on Windows."""
    require_arch(arch)
    stamp = _stamp(template) if template else None
    if stamp is not None:
        if not stamp.endswith(" " + arch):
            raise AssertionError("the template %s is no %s prefix (%s)" % (template, arch, stamp))
        subprocess.run(["cp", "-a", template, prefix], check=True)
    else:
        boot_template(prefix, arch)
    if wine_fonts:
        fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
        for name in os.listdir(WINE_FONTS):
            shutil.copy(os.path.join(WINE_FONTS, name), fonts)


def wine_env(prefix, display=None, lang="C.UTF-8", base=None, arch="win32"):
    """The environment for Wine programs in the `arch` prefix `prefix` on
    `display`, under the locale `lang` (which sets the ANSI code page: 1252
    for C.UTF-8, 1251 for ru_RU.UTF-8, 1253 for el_GR.UTF-8, 932 for
    ja_JP.UTF-8)."""
    env = dict(os.environ if base is None else base)
    env.update(WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all", LANG=lang, LC_ALL=lang,
               WINEDLLOVERRIDES=DLL_OVERRIDES)
    if display is not None:
        env["DISPLAY"] = display
    return env
