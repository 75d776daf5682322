r"""The checks before sorvalin.exe runs, in sorvalin-backup.exe's dry run
under Wine, on the real registry and files.

Wine 8 ships no kbdus.dll and no keyboard layouts keys, so each test makes
its own: the US layout's key 00000409 naming kbdus.dll, a DLL built here
with a version resource that claims Windows (windres and gcc of mingw-w64),
and a 32-bit copy in C:\windows\syswow64. The dry run says each with its
WARNING line and status 4, and changes nothing on the machine: the export of
the keyboard layouts key and the listing of the system folders are the same
after it. The 32-bit copy, saved, taken out by hand after sorvalin.exe ran,
is put back by restore.cmd."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_test_support import artefacts, build_dir, scenarios, wine_machine

from test_backup import BACKUP_NAME, LISTED_KEYS, export_layouts

S = scenarios
HKLM = wine_machine.HKLM
SYSTEM = "C:\\windows\\system32\\"
WOW64 = "C:\\windows\\syswow64\\"
HEAD = b"\r\nChecks before sorvalin.exe runs:\r\n"
STATUS_4 = (b"Status 4: everything found was saved, and WARNING lines above name something to "
            b"check before sorvalin.exe runs.\r\n")
# A version resource as Windows' own layouts carry it; "\256" is the
# registered sign in code page 1252.
WINDOWS_VERSION = r"""1 VERSIONINFO
FILEVERSION 10,0,19041,1
PRODUCTVERSION 10,0,19041,1
FILETYPE 2
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "CompanyName", "Microsoft Corporation"
      VALUE "ProductName", "Microsoft\256 Windows\256 Operating System"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
"""


def tool(name):
    found = shutil.which(name)
    if found is None:
        raise unittest.SkipTest(f"{name} (mingw-w64) is not installed")
    return found


def windows_dll():
    """The bytes of a DLL whose version resource claims Windows, built here."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "version.rc"), "w", encoding="latin-1") as f:
            f.write(WINDOWS_VERSION)
        with open(os.path.join(work, "layout.c"), "w") as f:
            f.write("int __stdcall DllMain(void* a, unsigned b, void* c) { return 1; }\n")
        subprocess.run([tool("x86_64-w64-mingw32-windres"), "version.rc", "-O", "coff", "-o",
                        "version.o"], cwd=work, check=True)
        subprocess.run([tool("x86_64-w64-mingw32-gcc"), "-shared", "-nostdlib", "-e", "DllMain",
                        "-o", "layout.dll", "layout.c", "version.o"], cwd=work, check=True)
        with open(os.path.join(work, "layout.dll"), "rb") as f:
            return f.read()


def section(stdout):
    """The lines of the checks' section."""
    start = stdout.index(HEAD) + len(HEAD)
    return stdout[start:stdout.index(b"\r\n\r\n", start)].split(b"\r\n")


class Checks(unittest.TestCase):
    maxDiff = None

    def set_up(self, m, files, keys, setup_file):
        """Files (place, name, bytes), layout keys (identifier, values) and
        the two programs beside setup_file."""
        for place, file_name, content in files:
            m.add_file_at(place, file_name, content)
        for identifier, values in keys:
            m.add_key(S.layout(identifier), values)
        m.place_program(setup_file)
        shutil.copy2(os.path.join(build_dir(), BACKUP_NAME),
                     os.path.join(m.program_dir, BACKUP_NAME))
        m._flush_keys()

    def state(self, m):
        """What the dry run must leave as it is: the layouts' export, and the
        system folders' names, each file's size and time of last change."""
        folders = {}
        for folder in ("system32", "syswow64"):
            path = os.path.join(m.s.host.drive_c(), "windows", folder)
            if os.path.isdir(path):
                folders[folder] = {e.name: (e.stat().st_size, e.stat().st_mtime_ns)
                                   for e in os.scandir(path)}
        return export_layouts(m), folders

    def dry_run(self, m):
        """Runs the companion: what it printed, its status and its folder."""
        before = self.state(m)
        done = m.s.wine([os.path.join(m.program_dir, BACKUP_NAME)], check=False, timeout=120)
        self.assertEqual(self.state(m), before, "the dry run changed the machine")
        folders = [e for e in os.listdir(m.program_dir) if e.startswith("sorvalin-backup-")]
        self.assertEqual(len(folders), 1, done.stdout.decode("latin-1"))
        return done, os.path.join(m.program_dir, folders[0])

    def test_a_dll_that_windows_own_layout_uses(self):
        us = ("00000409", {"Layout File": "KBDUS.DLL", "Layout Text": "US"})
        shared = (b"WARNING: file <C:\\windows\\system32\\kbdus.dll> is also the \"Layout File\" "
                  b"of key <" + LISTED_KEYS.encode() + b"00000409> (\"US\"), which "
                  b"sorvalin.exe does not delete: that layout would stop working.")
        own = (b"WARNING: key <" + LISTED_KEYS.encode() + b"00000409> has an identifier of "
               b"Windows' own layouts (00000000 to 0FFFFFFF).")
        cases = [
            ("a Meridale layout naming kbdus.dll",
             [us, ("d5000409", {"Layout File": "kbdus.dll", "Layout Text": "Meridale US"})],
             S.inf("[files]", "kbdus.dll=d5000409, Meridale US"), [shared]),
            ("Windows' own US layout listed",
             [us], S.inf("[files]", "kbdus.dll=00000409, US"), [own]),
        ]
        for what, keys, setup_file, lines in cases:
            m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                         what)
            with self.subTest(what), m:
                self.set_up(m, [("system", "kbdus.dll", b"MZ us layout")], keys, setup_file)
                done, _ = self.dry_run(m)
                self.assertEqual(done.returncode, 4, done.stdout.decode("latin-1"))
                self.assertEqual(section(done.stdout), lines)
                self.assertTrue(done.stdout.endswith(STATUS_4), done.stdout.decode("latin-1"))

    def test_a_dll_whose_version_resource_claims_windows(self):
        dll = windows_dll()
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "a DLL of Windows")
        with m:
            self.set_up(m, [("system", "kbdmrv.dll", dll)],
                        [("00000409", {"Layout File": "kbdus.dll", "Layout Text": "US"})],
                        S.inf("[files]", "kbdmrv.dll="))
            done, folder = self.dry_run(m)
            with open(os.path.join(folder, "list.txt"), "rb") as f:
                listed = f.read()
        self.assertEqual(done.returncode, 4, done.stdout.decode("latin-1"))
        self.assertEqual(section(done.stdout), [
            b"WARNING: file <C:\\windows\\system32\\kbdmrv.dll> is part of Windows: its version "
            b"resource names company \"Microsoft Corporation\" and product "
            b"\"Microsoft\xae Windows\xae Operating System\"."])
        self.assertEqual(section(listed), section(done.stdout))

    def test_a_32_bit_copy_is_saved_and_put_back(self):
        copy = b"MZ 32-bit copy\x00\xff"
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "a 32-bit copy")
        with m:
            self.set_up(
                m, [("system", "kbdmrd.dll", b"MZ 64-bit"),
                    ("windows", "syswow64\\kbdmrd.dll", copy)],
                [("d5040409", {"Layout File": "kbdmrd.dll", "Layout Text": "Meridale Dogwood"})],
                S.inf("[files]", "kbdmrd.dll=d5040409, Meridale Dogwood"))
            done, folder = self.dry_run(m)
            self.assertEqual(done.returncode, 4, done.stdout.decode("latin-1"))
            self.assertEqual(section(done.stdout), [
                b"WARNING: file <C:\\windows\\syswow64\\kbdmrd.dll> is a 32-bit copy, which "
                b"sorvalin.exe does not delete (README.txt, step 10): saved as "
                b"files\\wow64\\kbdmrd.dll"])
            with open(os.path.join(folder, "files", "wow64", "kbdmrd.dll"), "rb") as f:
                self.assertEqual(f.read(), copy)

            self.assertEqual(m.run(("ok", "ok")).status, 0)
            self.assertFalse(m.has_system_file("kbdmrd.dll"))
            # The guide's step 10: the 32-bit copy taken out by hand.
            os.unlink(os.path.join(m.s.host.drive_c(), "windows", "syswow64", "kbdmrd.dll"))
            restore = wine_machine.windows_path(os.path.join(folder, "restore.cmd"))
            done = m.s.wine(["cmd", "/c", restore], check=False, timeout=120)
            lines = done.stdout.decode("cp1252").split("\r\n")
            self.assertEqual(done.returncode, 0, lines)
            self.assertEqual(lines, [f'restored: "{SYSTEM}kbdmrd.dll"',
                                     f'restored: "{WOW64}kbdmrd.dll"',
                                     f'restored: "HKLM\\{LISTED_KEYS}d5040409"',
                                     "Restore complete: 2 files, 1 keys.", ""])
            self.assertEqual(m.read_file_at("windows", "syswow64\\kbdmrd.dll"), copy)
            self.assertEqual(m.read_file_at("system", "kbdmrd.dll"), b"MZ 64-bit")

if __name__ == "__main__":
    unittest.main()
