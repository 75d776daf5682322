"""The Windows release ZIP, packed from the build under test as
tools/release.sh packs it, unpacked into a fresh folder and run from there.

The ZIP holds one folder named as the ZIP, and in it exactly sorvalin.exe and
sorvalin-backup.exe (no debug sections), README.txt, LICENSE.txt and
Tembrisk.example.inf. As unpacked, the program finds no Tembrisk.inf: it ends
with the failure box and status 1 and deletes nothing, even on a machine that
holds the example's layouts; the companion ends with status 1 and writes
nothing. With the example renamed to Tembrisk.inf, it
removes them."""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from wine_test_support import SOURCE_DIR, artefacts, build_dir, scenarios, set_up, wine_machine

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import release  # noqa: E402

S = scenarios
GUIDE = os.path.join(SOURCE_DIR, "resources", "operator-guide.txt")
LICENSE = os.path.join(SOURCE_DIR, "LICENSE")
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")
EPOCH = 1700000000
UNPACKED = ["LICENSE.txt", "README.txt", "Tembrisk.example.inf", "sorvalin-backup.exe",
            "sorvalin.exe"]
NAME = "sorvalin-test-win64"


def sample_layouts():
    """(file name, layout identifier) of each entry of the example."""
    parser = configparser.ConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    with open(SAMPLE, encoding="latin-1") as f:
        parser.read_file(f)
    return [(name, value.replace(",", " ").split()[0]) for name, value in parser["files"].items()]


class Package(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="package-", dir=os.environ.get("SORVALIN_WINE_RIG"))
        try:
            cls.zip_path = release.pack(os.path.join(build_dir(), "sorvalin.exe"), cls.scratch,
                                        EPOCH, NAME,
                                        forbidden=(SOURCE_DIR,))
        except release.NotFit as problem:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError(f"the build under test cannot be released: {problem}") from None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def unpack(self):
        """The folder that the ZIP unpacks into, in a fresh folder."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        with zipfile.ZipFile(self.zip_path) as z:
            z.extractall(folder)
        self.assertEqual(os.listdir(folder), [NAME])
        return os.path.join(folder, NAME)

    def test_zip_holds_one_folder_with_the_program_guide_licence_and_example(self):
        with open(LICENSE, "rb") as f:
            licence = f.read()
        self.assertNotIn(b"\r", licence)
        with zipfile.ZipFile(self.zip_path) as z:
            self.assertEqual(z.namelist(), [f"{NAME}/{n}" for n in (
                "sorvalin.exe", "sorvalin-backup.exe", "README.txt", "LICENSE.txt",
                "Tembrisk.example.inf")])
            for name, source in (("sorvalin.exe", os.path.join(build_dir(), "sorvalin.exe")),
                                 ("sorvalin-backup.exe",
                                  os.path.join(build_dir(), "sorvalin-backup.exe")),
                                 ("README.txt", GUIDE), ("Tembrisk.example.inf", SAMPLE)):
                with open(source, "rb") as f:
                    self.assertEqual(z.read(f"{NAME}/{name}"), f.read(), name)
            self.assertEqual(z.read(f"{NAME}/LICENSE.txt"), licence.replace(b"\n", b"\r\n"))
            for text in ("README.txt", "LICENSE.txt"):
                self.assertNotIn(b"\n", z.read(f"{NAME}/{text}").replace(b"\r\n", b""), text)
        with open(self.zip_path + ".sha256") as f:
            self.assertEqual(f.read().split(), [release.sha256_of(self.zip_path), NAME + ".zip"])

    def test_unpacked_programs_have_no_debug_sections(self):
        folder = self.unpack()
        for name in ("sorvalin.exe", "sorvalin-backup.exe"):
            listing = subprocess.run([release.objdump(), "-h", os.path.join(folder, name)],
                                     stdout=subprocess.PIPE, check=True).stdout.decode()
            self.assertIn(".text", listing, name)
            self.assertNotIn(".debug", listing, name)

    def sample_machine(self, name):
        """A machine that holds the example's layouts and the canaries, and the
        folder that the ZIP was unpacked into."""
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(), name)
        layouts = sample_layouts()
        self.assertTrue(layouts, "the example lists layouts")
        files = [S.File(n) for n, _ in layouts] + [S.CANARY_FILE]
        keys = [S.Key(S.layout(i)) for _, i in layouts] + [S.CANARY_KEY]
        set_up(m, files, keys)
        folder = self.unpack()
        m.use_program_folder(folder)
        return m, files, keys, folder

    def assert_untouched(self, m, files, keys):
        for f in files:
            self.assertTrue(m.has_system_file(f.name), f.name)
        for key in keys:
            self.assertTrue(m.has_key(key.path), key.path)

    def test_as_unpacked_it_finds_no_setup_file_and_deletes_nothing(self):
        m, files, keys, folder = self.sample_machine("package as unpacked")
        with m:
            result = m.run(("ok", "ok"))
            self.assertEqual(result.stdout, S.no_names_output())
            self.assertEqual(result.status, 1)
            self.assertEqual(result.boxes, [S.CONFIRM, S.NO_NAMES])
            self.assert_untouched(m, files, keys)
            self.assertEqual(sorted(os.listdir(folder)), UNPACKED)

    def test_as_unpacked_the_companion_finds_no_setup_file_and_writes_nothing(self):
        m, files, keys, folder = self.sample_machine("companion as unpacked")
        with m:
            done = m.s.wine([os.path.join(folder, "sorvalin-backup.exe")], check=False)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, b"Can't get Keyboard file names from Tembrisk.inf: "
                                          b"nothing was saved\r\n")
            self.assert_untouched(m, files, keys)
            self.assertEqual(sorted(os.listdir(folder)), UNPACKED)

    def rename_example(self, folder):
        os.rename(os.path.join(folder, "Tembrisk.example.inf"),
                  os.path.join(folder, "Tembrisk.inf"))

    def test_with_the_example_renamed_it_removes_its_layouts(self):
        m, files, keys, folder = self.sample_machine("package renamed, confirmed")
        self.rename_example(folder)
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

    def test_with_the_example_renamed_and_cancelled_it_touches_nothing(self):
        m, files, keys, folder = self.sample_machine("package renamed, cancelled")
        self.rename_example(folder)
        with m:
            result = m.run(("cancel", "ok"))
            self.assertEqual(result.stdout, S.cancelled_output())
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.CANCELLED])
            self.assert_untouched(m, files, keys)


if __name__ == "__main__":
    unittest.main()
