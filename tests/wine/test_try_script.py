"""tools/wine/try.sh where it cannot show a box, or has nothing to clean.

Without an X display it says so, and how to get one, before it makes any
Wine prefix; --clean on a prefix that does not exist leaves it so."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_test_support import SOURCE_DIR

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
        self.assertIn(b"xvfb-run", done.stderr)
        self.assertFalse(made, "a Wine prefix was made")

    def test_clean_without_a_prefix_does_nothing(self):
        done, made = self.run_try("--clean")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(made, "a Wine prefix was made")


if __name__ == "__main__":
    unittest.main()
