"""tools/wine/try.sh where it cannot show a box, or has nothing to clean, and
with --press, which answers the boxes itself.

Without an X display it says so, and how to get one, before it makes any
Wine prefix; --clean on a prefix that does not exist leaves it so. With
--press on the rig's display it ends by itself, printing each box's caption
and text as the run showed them, and leaves the prefix's settings as it
found them."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_test_support import SOURCE_DIR, program

TRY = os.path.join(SOURCE_DIR, "tools", "wine", "try.sh")


class TryScript(unittest.TestCase):
    def run_try(self, *arguments):
        scratch = tempfile.mkdtemp(prefix="try-", dir=os.environ.get("SORVALIN_WINE_RIG"))
        prefix = os.path.join(scratch, "prefix")
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["WINEPREFIX"] = prefix
        done = subprocess.run(["bash", TRY, *arguments], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              check=False)
        made = os.path.exists(prefix)
        shutil.rmtree(scratch, ignore_errors=True)
        return done, made

    def test_without_a_display_it_says_how_to_get_one_and_makes_no_prefix(self):
        done, made = self.run_try("/nonexistent/sorvalin.exe")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no DISPLAY", done.stderr)
        self.assertIn(b"xvfb-run -a bash tools/wine/try.sh --press", done.stderr)
        self.assertFalse(made, "a Wine prefix was made")

    def test_clean_without_a_prefix_does_nothing(self):
        done, made = self.run_try("--clean")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(made, "a Wine prefix was made")


# What try.sh --press prints of the example's run, in this order: each box's
# caption and text as the run showed them, the exit status and the listing
# after the run.
PRESSED_LINES = [
    'try: box 1, "Sorvalin: Windows NT Keyboard .DLL file Un-Installer":',
    "  Starting removal of keyboard layout files.",
    "  Click on OK to continue",
    "try: pressing Enter, its default button",
    'try: box 2, "Sorvalin: Windows NT Keyboard .DLL file Un-Installer":',
    "  Sorvalin Complete",
    "try: pressing Enter, its default button",
    "exit status 0",
    "The Wine prefix after the run (of the example's layouts):",
    "  C:\\windows\\system32          (none)",
    "  ...\\Keyboard Layouts (keys)  (none)",
]


class PressedRun(unittest.TestCase):
    """try.sh --press on the rig's own prefix and display, taken out again
    with --clean."""

    def wine_settings(self, scratch, name):
        path = os.path.join(scratch, name)
        subprocess.run(["wine", "C:\\windows\\system32\\reg.exe", "export", "HKCU\\Software\\Wine",
                        path, "/y"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)
        with open(path, "rb") as f:
            return f.read()

    def test_press_answers_each_box_and_prints_what_it_said(self):
        if not os.environ.get("DISPLAY") or not os.environ.get("SORVALIN_WINE_RIG"):
            self.skipTest("needs the rig's display and prefix")
        scratch = tempfile.mkdtemp(prefix="try-press-", dir=os.environ["SORVALIN_WINE_RIG"])
        self.addCleanup(shutil.rmtree, scratch, True)
        before = self.wine_settings(scratch, "before.reg")
        with open(os.path.join(scratch, "out"), "w+b") as out, \
                open(os.path.join(scratch, "err"), "w+b") as err:
            # try.sh gives up on a run by itself after 120 s.
            done = subprocess.run(["bash", TRY, "--press", program()], stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err, timeout=240, check=False)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read().decode(), err.read().decode()
        subprocess.run(["bash", TRY, "--clean"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=False)
        self.assertEqual(done.returncode, 0, stdout + stderr)
        lines = stdout.splitlines()
        at = 0
        for line in PRESSED_LINES:
            self.assertIn(line, lines[at:], f"not after line {at} of:\n{stdout}")
            at = lines.index(line, at) + 1
        self.assertEqual(stdout.count("try: box "), 2, stdout)
        self.assertEqual(self.wine_settings(scratch, "after.reg"), before,
                         "the prefix's settings under HKCU\\Software\\Wine changed")


if __name__ == "__main__":
    unittest.main()
