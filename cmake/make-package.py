"""Writes the release package: one zip holding quillane.exe, README.txt,
LICENSE and SHA256SUMS, the same bytes for the same inputs on any machine.

CPack's ZIP generator (CMake 3.25) takes each entry's time, owner ids and
mode from the disk, so two builds of one commit would give different zips;
here every entry has the same fixed time, no owner and no mode, and the
entries come in a fixed order.

The texts get Windows line ends, since Notepad of older Windows shows a text
without them on one line, and must be ASCII, which every code page shows
alike.

usage: make-package.py ZIP EXE README LICENSE NOTICES
  LICENSE and NOTICES make the package's LICENSE together.
"""

import hashlib
import os
import pathlib
import sys
import zipfile

# The zip format's own epoch: the entries say nothing about when they were made.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)


def windows_text(path, *more):
    text = "\n\n\n".join(p.read_text(encoding="ascii").strip("\n") for p in (path, *more)) + "\n"
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def entry(name):
    info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
    # As Windows writes a plain file: MS-DOS attributes (archive), no Unix
    # mode or owner. Left 0, Python would put a mode of its own there.
    info.create_system = 0
    info.external_attr = 0x20
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    output, exe, readme, licence, notices = map(pathlib.Path, argv[1:])
    files = [
        ("quillane.exe", exe.read_bytes()),
        ("README.txt", windows_text(readme)),
        ("LICENSE", windows_text(licence, notices)),
    ]
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.replace("\n", "\r\n").encode("ascii")))

    partial = output.with_name(output.name + ".partial")
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files:
            archive.writestr(entry(name), data, compresslevel=9)
    os.replace(partial, output)

    print(f"{output}\nSHA256SUMS in it:\n{sums}The zip's own SHA-256:\n"
          f"{hashlib.sha256(output.read_bytes()).hexdigest()}  {output.name}")


if __name__ == "__main__":
    main(sys.argv)
