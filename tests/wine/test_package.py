"""The Windows ZIP package, unpacked into a fresh folder and run from there.

cpack runs in the build directory; what the ZIP holds must be exactly
sorvalin.exe, README.md and the sample Tembrisk.inf, and the program must run
from the unpacked folder with the sample beside it."""

import configparser
import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from wine_test_support import SOURCE_DIR, artefacts, build_dir, scenarios, set_up, wine_machine

S = scenarios
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")


def sample_layouts():
    """(file name, layout identifier) of each entry of the sample."""
    parser = configparser.ConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    with open(SAMPLE, encoding="latin-1") as f:
        parser.read_file(f)
    return [(name, value.replace(",", " ").split()[0]) for name, value in parser["files"].items()]


class Package(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        build = build_dir()
        if not os.path.isfile(os.path.join(build, "CPackConfig.cmake")):
            raise AssertionError(f"{build} was configured without packaging (no CPackConfig.cmake)")
        for old in glob.glob(os.path.join(build, "sorvalin-*.zip")):
            os.unlink(old)
        done = subprocess.run(["cpack", "-G", "ZIP"], cwd=build, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=240)
        if done.returncode != 0:
            raise AssertionError("cpack failed:\n" + done.stdout.decode(errors="replace"))
        zips = glob.glob(os.path.join(build, "sorvalin-*.zip"))
        if len(zips) != 1:
            raise AssertionError(f"cpack made {zips}, not one ZIP")
        cls.zip_path = zips[0]
        cls.unpacked = tempfile.mkdtemp(prefix="package-", dir=os.environ.get("SORVALIN_WINE_RIG"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def unpack(self):
        """A fresh folder with the ZIP unpacked into it; the folder that holds
        sorvalin.exe."""
        folder = tempfile.mkdtemp(dir=self.unpacked)
        with zipfile.ZipFile(self.zip_path) as z:
            z.extractall(folder)
        found = glob.glob(os.path.join(folder, "**", "sorvalin.exe"), recursive=True)
        self.assertEqual(len(found), 1, found)
        return os.path.dirname(found[0])

    def test_zip_holds_the_program_readme_and_sample(self):
        with zipfile.ZipFile(self.zip_path) as z:
            names = sorted(os.path.basename(n) for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(names, ["README.md", "Tembrisk.inf", "sorvalin.exe"])
            top = {n.split("/")[0] for n in z.namelist()}
            self.assertEqual(len(top), 1, "one folder at the top")
            prefix = top.pop() + "/"
            with open(SAMPLE, "rb") as f:
                self.assertEqual(z.read(prefix + "Tembrisk.inf"), f.read())
            with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
                self.assertEqual(z.read(prefix + "README.md"), f.read())
            with open(os.path.join(build_dir(), "sorvalin.exe"), "rb") as f:
                self.assertEqual(z.read(prefix + "sorvalin.exe"), f.read())

    def sample_machine(self, name):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(), name)
        layouts = sample_layouts()
        self.assertTrue(layouts, "the sample lists layouts")
        files = [S.File(n) for n, _ in layouts] + [S.CANARY_FILE]
        keys = [S.Key(S.layout(i)) for _, i in layouts] + [S.CANARY_KEY]
        set_up(m, files, keys)
        m.use_program_folder(self.unpack())
        return m, files, keys

    def test_unpacked_program_cancelled_touches_nothing(self):
        m, files, keys = self.sample_machine("package cancelled")
        with m:
            result = m.run(("cancel", "ok"))
            self.assertEqual(result.stdout, S.cancelled_output())
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.CANCELLED])
            for f in files:
                self.assertTrue(m.has_system_file(f.name), f.name)
            for key in keys:
                self.assertTrue(m.has_key(key.path), key.path)

    def test_unpacked_program_removes_the_sample_layouts(self):
        m, files, keys = self.sample_machine("package confirmed")
        n = len(files) - 1
        with m:
            result = m.run(("ok", "ok"))
            self.assertEqual(result.stdout, S.completed_output(b"." * n, b"." * n))
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.COMPLETE])
            for f in files:
                self.assertEqual(m.has_system_file(f.name), f is S.CANARY_FILE, f.name)
            for key in keys:
                self.assertEqual(m.has_key(key.path), key is S.CANARY_KEY, key.path)


if __name__ == "__main__":
    unittest.main()
