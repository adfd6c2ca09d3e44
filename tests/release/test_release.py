"""Tests of the release package and of the build's reproducibility.

Package: the zip as a player gets it: its name, its entries and what they
carry, the checksums, the texts' line ends and the read-me's messages.
WinePrefix: the read-me's search for the game's Wine prefix finds it.
Reproducible: the same sources built again in another folder, at another
time, with another time zone and umask, give the same exe and zip bytes.

Settings come from the environment (see CMakeLists.txt): QUILLANE_SOURCE_DIR,
QUILLANE_EXE, QUILLANE_PACKAGE, QUILLANE_VERSION_HEADER, and for the Wine
prefix search QUILLANE_WINE_TEMPLATE.
"""

import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from testenv import env_path

ENTRIES = ["quillane.exe", "README.txt", "LICENSE", "SHA256SUMS"]
TEXTS = ["README.txt", "LICENSE", "SHA256SUMS"]


def entries(zip_bytes):
    with zipfile.ZipFile(io.BytesIO(zip_bytes)) as archive:
        return [(info, archive.read(info)) for info in archive.infolist()]


def program_text(message):
    """A message as the program hands it to the message box (UTF-16, as the W
    calls take it), which shows "&&" as "&"."""
    return message.replace("&", "&&").encode("utf-16-le")


def program_messages(source):
    """The texts of the main window's messages in ui/Texts.h, by constant
    name: pieces of a message are joined by the compiler, "\"" is a quote."""
    text = (source / "ui/Texts.h").read_text(encoding="utf-8")
    text = text[text.index("// The main window's messages."):]
    found = {}
    for name, body in re.findall(r"constexpr wchar_t (k\w+)\[\] =\s*((?:L\"(?:[^\"\\]|\\.)*\"\s*)+);",
                                 text):
        pieces = re.findall(r'L"((?:[^"\\]|\\.)*)"', body)
        found[name] = "".join(pieces).replace('\\"', '"')
    return found


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip_path = env_path("QUILLANE_PACKAGE")
        cls.entries = entries(cls.zip_path.read_bytes())
        cls.files = {info.filename: data for info, data in cls.entries}
        cls.exe = env_path("QUILLANE_EXE").read_bytes()

    def test_named_from_the_version_record(self):
        header = env_path("QUILLANE_VERSION_HEADER").read_text()
        version = re.search(r'#define QUILLANE_PRODUCTVERSION_TEXT "([^"]+)"', header)[1]
        self.assertEqual(self.zip_path.name, f"quillane-{version}-win32.zip")

    def test_entries_in_order_carry_nothing_of_the_machine(self):
        self.assertEqual([info.filename for info, _ in self.entries], ENTRIES)
        for info, _ in self.entries:
            with self.subTest(entry=info.filename):
                self.assertEqual(info.date_time, (1980, 1, 1, 0, 0, 0))
                self.assertEqual((info.create_system, info.external_attr), (0, 0x20))
                self.assertEqual(info.extra, b"")  # no Unix times, owner or mode
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
        self.assertEqual(self.files["quillane.exe"], self.exe)

    def test_texts_are_ascii_with_windows_line_ends(self):
        for name in TEXTS:
            with self.subTest(entry=name):
                data = self.files[name]
                data.decode("ascii")
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"))

    def test_checksums_list_the_other_entries(self):
        expected = "".join(f"{hashlib.sha256(self.files[name]).hexdigest()}  {name}\r\n"
                           for name in ENTRIES[:-1])
        self.assertEqual(self.files["SHA256SUMS"].decode("ascii"), expected)
        # The read-me's check for Linux, in the unpacked folder.
        with tempfile.TemporaryDirectory() as unpacked:
            with zipfile.ZipFile(self.zip_path) as archive:
                archive.extractall(unpacked)
            check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unpacked,
                                   capture_output=True, text=True)
            self.assertEqual((check.returncode, check.stdout),
                             (0, "".join(f"{name}: OK\n" for name in ENTRIES[:-1])),
                             check.stderr)

    def test_licence_is_the_projects_followed_by_the_runtime_notices(self):
        source = env_path("QUILLANE_SOURCE_DIR")
        licence = self.files["LICENSE"].decode("ascii").replace("\r\n", "\n")
        ours = (source / "LICENSE").read_text(encoding="ascii")
        self.assertTrue(licence.startswith(ours), "the package's LICENSE must open with ours")
        self.assertTrue(ours.startswith("MIT License\n\nCopyright (c) 2026 The Quillane developers\n"))
        notices = (source / "docs/runtime-notices.txt").read_text(encoding="ascii")
        self.assertEqual(licence, ours + "\n\n" + notices)

    def read_me_messages(self):
        # A message is a line of its own in double quotes; "..." stands for a
        # name or a text of Windows.
        text = self.files["README.txt"].decode("ascii").replace("\r\n", "\n")
        return re.findall(r'^"(.+)"$', text, flags=re.MULTILINE)

    def test_read_me_messages_are_the_programs(self):
        messages = self.read_me_messages()
        self.assertGreaterEqual(len(messages), 7, messages)
        for message in messages:
            with self.subTest(message=message):
                for part in filter(None, message.split("...")):
                    self.assertTrue(program_text(part) in self.exe, f"{part!r} is not in the exe")

    def test_every_message_of_the_program_is_in_the_read_me(self):
        # A message opens with its text, or with its first piece (a name or a
        # text of Windows follows); the pieces after a name end in "After" or
        # "Between".
        texts = program_messages(env_path("QUILLANE_SOURCE_DIR"))
        opened = [text for name, text in texts.items()
                  if not name.endswith(("After", "Between"))]
        self.assertGreaterEqual(len(opened), 10, texts)
        messages = self.read_me_messages()
        for literal in opened:
            with self.subTest(message=literal):
                shown = literal.replace("&&", "&")
                self.assertTrue(any(m.startswith(shown) for m in messages), messages)


class WinePrefix(unittest.TestCase):
    def test_read_me_finds_the_prefix_that_holds_the_game(self):
        template = env_path("QUILLANE_WINE_TEMPLATE")
        text = self.read_me()
        commands = re.findall(r"^    (find ~ .*)$", text, flags=re.MULTILINE)
        self.assertEqual(len(commands), 1, commands)
        developers = (env_path("QUILLANE_SOURCE_DIR") / "README.md").read_text()
        self.assertEqual(re.findall(r"^    (find ~ .*)$", developers, flags=re.MULTILINE), commands)
        with tempfile.TemporaryDirectory(prefix="quillane-home-") as home:
            home = pathlib.Path(home)
            game = home / "Games" / "Black & White"
            game.parent.mkdir()
            subprocess.run(["cp", "-a", str(template), str(game)], check=True)
            # A prefix without the game, as Wine leaves it when WINEPREFIX is not set.
            (home / ".wine").mkdir()
            shutil.copy(template / "user.reg", home / ".wine" / "user.reg")
            environment = dict(os.environ, WINEPREFIX=str(game), WINEDEBUG="-all", HOME=str(home))
            with tempfile.TemporaryFile() as log:  # a file: wineserver would hold a pipe open
                added = subprocess.run(
                    ["wine", "reg", "add", "HKCU\\Software\\Lionhead Studios Ltd\\Black & White",
                     "/v", "GameDir", "/d", "C:\\Games\\BW", "/f"],
                    env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=120)
                subprocess.run(["wineserver", "-w"], env=environment, timeout=120)
                log.seek(0)
                self.assertEqual(added.returncode, 0, log.read())
            found = subprocess.run(["bash", "-c", commands[0]], env=environment,
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(found.stdout, f"{game}/user.reg\n", found.stderr)

    def read_me(self):
        with zipfile.ZipFile(env_path("QUILLANE_PACKAGE")) as archive:
            return archive.read("README.txt").decode("ascii").replace("\r\n", "\n")


def differences(a, b, limit=8):
    offsets = [i for i, (x, y) in enumerate(zip(a, b)) if x != y][:limit]
    return f"sizes {len(a)} and {len(b)}, first differing offsets {offsets}"


class Reproducible(unittest.TestCase):
    def test_another_folder_and_time_give_the_same_exe_and_zip(self):
        source = env_path("QUILLANE_SOURCE_DIR")
        exe = env_path("QUILLANE_EXE").read_bytes()
        package = env_path("QUILLANE_PACKAGE")
        with tempfile.TemporaryDirectory(prefix="quillane-again-") as work:
            # Another path of another length; fresh file times (copy, not copy2).
            again = pathlib.Path(work) / "elsewhere" / "quillane"
            shutil.copytree(source, again, copy_function=shutil.copy, symlinks=True,
                            ignore=lambda folder, names: [n for n in names if
                                                          folder == str(source) and
                                                          n in ("build", ".git")])
            environment = dict(os.environ, TZ="XYZ-14", LC_ALL="C")
            for command in (["cmake", "--preset", "windows"],
                            ["cmake", "--build", "--preset", "windows", "--target", "package",
                             "--parallel", "4"]):
                run = subprocess.run(command, cwd=again, env=environment, capture_output=True,
                                     text=True, timeout=600, preexec_fn=lambda: os.umask(0o077))
                self.assertEqual(run.returncode, 0, f"{command}:\n{run.stdout}\n{run.stderr}")
            built = again / "build/windows"
            exe_again = (built / "bin/quillane.exe").read_bytes()
            zip_again = (built / package.name).read_bytes()
        self.assertTrue(exe == exe_again, "quillane.exe differs: " + differences(exe, exe_again))
        zip_bytes = package.read_bytes()
        if zip_bytes != zip_again:
            ours = {i.filename: (i, d) for i, d in entries(zip_bytes)}
            theirs = {i.filename: (i, d) for i, d in entries(zip_again)}
            changed = [name for name in ours.keys() | theirs.keys()
                       if name not in ours or name not in theirs or
                       ours[name][1] != theirs[name][1] or
                       repr(ours[name][0]) != repr(theirs[name][0])]
            self.fail(f"the zip differs ({differences(zip_bytes, zip_again)}); "
                      f"entries that differ: {sorted(changed)}")


if __name__ == "__main__":
    unittest.main()
