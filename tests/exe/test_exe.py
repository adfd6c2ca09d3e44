"""Tests of the built quillane.exe.

ImportTable: the PE header and import table as objdump reads them, so that the
exe starts on a plain XP and needs nothing but Windows' own DLLs.
Resources: icon, version record and manifest as Windows reads them (exeinfo
under Wine), and the committed resource files they come from.

Settings come from the environment (see CMakeLists.txt): QUILLANE_EXE,
QUILLANE_PE_FIXTURE, QUILLANE_EXEINFO, QUILLANE_WINE_RUN, QUILLANE_OBJDUMP,
QUILLANE_RESOURCES.
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from testenv import env_path

# DLLs that every Windows from XP on has in system32 (or, for COMCTL32 6,
# in its side-by-side store). The exe may import from these only.
ALLOWED_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "comctl32.dll",
    "msvcrt.dll", "shlwapi.dll", "shell32.dll", "comdlg32.dll", "ole32.dll",
    "oleaut32.dll",
}

# Functions of those DLLs that XP lacks: importing any one of them stops the
# exe from loading there. A or W suffixes are matched too.
VISTA_AND_LATER = {
    # kernel32
    "GetTickCount64", "InitializeSRWLock", "AcquireSRWLockExclusive",
    "AcquireSRWLockShared", "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
    "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete",
    "InitOnceInitialize", "InitializeConditionVariable",
    "SleepConditionVariableCS", "SleepConditionVariableSRW",
    "WakeConditionVariable", "WakeAllConditionVariable",
    "InitializeCriticalSectionEx", "GetFinalPathNameByHandle",
    "CreateSymbolicLink", "CreateFile2", "CopyFile2",
    "GetSystemTimePreciseAsFileTime", "QueryFullProcessImageName",
    "GetErrorMode", "SetThreadErrorMode", "GetThreadErrorMode", "CancelIoEx",
    "CancelSynchronousIo", "GetLocaleInfoEx", "LCIDToLocaleName",
    "LocaleNameToLCID", "GetUserDefaultLocaleName", "CompareStringEx",
    "LCMapStringEx", "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "GetCurrentProcessorNumber", "CreateEventEx", "CreateMutexEx",
    "CreateSemaphoreEx", "SetFileInformationByHandle",
    "GetFileInformationByHandleEx", "MoveFileTransacted",
    # advapi32
    "RegCopyTree", "RegDeleteTree", "RegRenameKey", "RegGetValue",
    "RegDeleteKeyEx", "RegLoadMUIString", "RegSetKeyValue",
    "RegDeleteKeyValue",
    # user32: SetProcessDPIAware is Vista, so only through GetProcAddress
    "SetProcessDPIAware", "IsProcessDPIAware", "SetProcessDpiAwarenessContext",
    "GetDpiForWindow", "GetDpiForSystem", "ChangeWindowMessageFilter",
    "ChangeWindowMessageFilterEx", "AddClipboardFormatListener",
    "ShutdownBlockReasonCreate",
    # comctl32 6 from Vista on
    "TaskDialog", "TaskDialogIndirect", "LoadIconMetric", "LoadIconWithScaleDown",
    # shell32
    "SHGetKnownFolderPath", "SHCreateItemFromParsingName",
}


def objdump(exe):
    return subprocess.run([str(env_path("QUILLANE_OBJDUMP")), "-p", str(exe)],
                          check=True, capture_output=True, text=True).stdout


def pe_facts(dump):
    """Header fields and the imports ({dll: [function]}) from `objdump -p`."""
    header = {}
    imports = {}
    dll = None
    for line in dump.splitlines():
        if m := re.match(r"\S+:\s+file format (\S+)", line):
            header["format"] = m[1]
        elif m := re.match(r"(Magic|Subsystem|Major\w+Version|Minor\w+Version)\s+(\S+)", line):
            header[m[1]] = m[2]
        elif m := re.match(r"\s+DLL Name: (\S+)", line):
            dll = m[1]
            imports.setdefault(dll, [])
        elif dll and (m := re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)):
            imports[dll].append(m[1])
        elif not line.strip() or not line.startswith(("\t", " ")):
            dll = None
    return header, imports


def violations(dump):
    """Every way the exe breaks the rules, one text each; empty when it keeps them."""
    header, imports = pe_facts(dump)
    found = []
    if header.get("format") != "pei-i386" or header.get("Magic") != "010b":
        found.append(f"not a PE32 i386 image: {header.get('format')} {header.get('Magic')}")
    if header.get("Subsystem") != "00000002":
        found.append(f"subsystem {header.get('Subsystem')} is not Windows GUI (00000002)")
    for field in ("OSystem", "Subsystem"):
        version = (int(header.get(f"Major{field}Version", "99")),
                   int(header.get(f"Minor{field}Version", "99")))
        if version > (5, 1):
            found.append(f"{field} version {version[0]}.{version[1]} is newer than XP (5.1)")
    if not any(dll.lower() == "kernel32.dll" for dll in imports):
        found.append("no KERNEL32 imports found: objdump's output was not understood")
    for dll, functions in imports.items():
        if dll.lower() not in ALLOWED_DLLS:
            found.append(f"imports {dll}, which is not on the allowed list")
        for function in functions:
            base = function[:-1] if function[-1:] in ("A", "W") else function
            if function in VISTA_AND_LATER or base in VISTA_AND_LATER:
                found.append(f"imports {dll}!{function}, which XP does not have")
    return found


class ImportTable(unittest.TestCase):
    def test_quillane_is_an_xp_gui_program_with_windows_imports_only(self):
        dump = objdump(env_path("QUILLANE_EXE"))
        self.assertEqual(violations(dump), [])
        _, imports = pe_facts(dump)
        print("imports:", ", ".join(sorted(imports)), file=sys.stderr)

    def test_checker_catches_each_broken_rule(self):
        # The fixture is a console program that imports WS2_32 and GetTickCount64.
        found = "\n".join(violations(objdump(env_path("QUILLANE_PE_FIXTURE"))))
        self.assertIn("is not Windows GUI", found)
        self.assertIn("imports WS2_32.dll, which is not on the allowed list", found)
        self.assertIn("imports KERNEL32.dll!GetTickCount64, which XP does not have", found)

    def test_checker_sees_vista_functions_by_suffix_and_newer_headers(self):
        dump = ("x.exe:     file format pei-i386\nMagic\t\t\t010b\t(PE32)\n"
                "MajorOSystemVersion\t6\nMinorOSystemVersion\t0\n"
                "MajorSubsystemVersion\t4\nMinorSubsystemVersion\t0\n"
                "Subsystem\t\t00000002\t(Windows GUI)\n"
                "\tDLL Name: KERNEL32.dll\n\tvma:  Hint/Ord Member-Name Bound-To\n"
                "\t7000\t  1  GetFinalPathNameByHandleW\n\t7010\t  2  Sleep\n\n"
                "\tDLL Name: ADVAPI32.dll\n\tvma:  Hint/Ord Member-Name Bound-To\n"
                "\t7100\t  3  RegDeleteTreeA\n\t7110\t  4  RegOpenKeyExA\n\n")
        self.assertEqual(violations(dump), [
            "OSystem version 6.0 is newer than XP (5.1)",
            "imports KERNEL32.dll!GetFinalPathNameByHandleW, which XP does not have",
            "imports ADVAPI32.dll!RegDeleteTreeA, which XP does not have",
        ])


def windows_path(path):
    return "Z:" + str(path.resolve()).replace("/", "\\")


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exe = env_path("QUILLANE_EXE")
        run = subprocess.run(
            [str(env_path("QUILLANE_WINE_RUN")), str(env_path("QUILLANE_EXEINFO")),
             windows_path(exe)],
            capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"exeinfo failed ({run.returncode}):\n{run.stdout}\n{run.stderr}")
        cls.facts = {}
        for line in run.stdout.splitlines():
            key, _, value = line.partition(" ")
            cls.facts.setdefault(key, []).append(value)
        cls.resources = env_path("QUILLANE_RESOURCES")

    def fact(self, key):
        values = self.facts.get(key, [])
        self.assertEqual(len(values), 1, f"{key}: {values}")
        return values[0]

    def test_nothing_failed_and_only_our_resource_kinds(self):
        self.assertEqual(self.facts.get("error", []) + self.facts.get("manifest.actctx", []), [])
        # icon images, icon group, version record, manifest: nothing else.
        self.assertEqual(self.fact("resource.types"), "3 14 16 24")
        for kind in ("icon", "version", "manifest"):
            self.assertEqual(self.fact(f"{kind}.ids"), "1", kind)

    def test_version_record_is_german_1_1(self):
        self.assertEqual(self.fact("version.signature"), "FEEF04BD")
        self.assertEqual(self.fact("version.file"), "1.1.0.0")
        self.assertEqual(self.fact("version.product"), "1.1.0.0")
        self.assertEqual(self.fact("version.type"), "00000001")  # VFT_APP
        self.assertEqual(self.fact("version.flags"), "00000000")  # no debug or pre-release
        self.assertEqual(self.fact("version.translation"), "040704E4")
        self.assertEqual(self.fact("version.languages"), "0407")
        strings = dict(s.partition(" ")[2].split("=", 1) for s in self.facts["version.string"])
        self.assertEqual(strings, {
            "FileDescription": "Quillane",
            "FileVersion": "1.1.0.0",
            "InternalName": "Quillane",
            "OriginalFilename": "quillane.exe",
            "ProductName": "Quillane",
            "ProductVersion": "1.1",
        })

    def test_icon_1_decodes_at_16_and_32_pixels(self):
        self.assertEqual(sorted(self.facts.get("icon.image", [])),
                         ["16x16x32 decoded=16x16", "32x32x32 decoded=32x32"])
        self.assertEqual(self.fact("icon.loadicon"), "ok")

    def test_manifest_is_the_committed_file_byte_for_byte(self):
        committed = (self.resources / "quillane.manifest").read_bytes()
        self.assertEqual(bytes.fromhex(self.fact("manifest.hex")), committed)

    def test_manifest_gets_common_controls_6_from_the_side_by_side_store(self):
        loaded = self.fact("manifest.comctl32").lower()
        self.assertIn("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.", loaded)

    def test_manifest_declares_no_execution_level(self):
        # Declaring one, even asInvoker, ends UAC virtualization and with it
        # the view of the game's profile folders in the VirtualStore.
        text = bytes.fromhex(self.fact("manifest.hex")).lower()
        self.assertNotIn(b"trustinfo", text)
        self.assertNotIn(b"requestedexecutionlevel", text)
        self.assertNotIn(b"requestedprivileges", text)

    def test_manifest_content(self):
        asm1 = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.parse(self.resources / "quillane.manifest").getroot()
        self.assertEqual(root.tag, f"{asm1}assembly")
        identity = root.find(f"{asm1}assemblyIdentity")
        self.assertEqual(identity.get("version"), self.fact("version.file"))
        self.assertEqual(identity.get("processorArchitecture"), "x86")
        dependency = root.find(f"{asm1}dependency/{asm1}dependentAssembly/{asm1}assemblyIdentity")
        self.assertEqual({k: dependency.get(k) for k in
                          ("name", "version", "processorArchitecture", "publicKeyToken")},
                         {"name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                          "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df"})
        dpi = root.find("{urn:schemas-microsoft-com:asm.v3}application/"
                        "{urn:schemas-microsoft-com:asm.v3}windowsSettings/"
                        "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
        self.assertIsNotNone(dpi)
        self.assertEqual(dpi.text, "true")

    def test_committed_icon_is_what_the_script_draws(self):
        with tempfile.TemporaryDirectory() as work:
            drawn = pathlib.Path(work) / "drawn.ico"
            subprocess.run([sys.executable, "-B", str(self.resources / "make-icon.py"), str(drawn)],
                           check=True)
            self.assertEqual(drawn.read_bytes(), (self.resources / "quillane.ico").read_bytes(),
                             "quillane.ico is stale: run app/resources/make-icon.py")


if __name__ == "__main__":
    unittest.main()
