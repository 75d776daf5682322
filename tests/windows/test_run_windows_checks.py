r"""The parts of run_windows_checks.py that decide what a hosted runner's
summary says: whether a box came up and was pressed (wine_case_runner.exe
stubbed), which steps run without one, and the summary itself."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

import run_windows_checks as checks


class FakeHost:
    """A machine whose paths are the host's own."""

    @staticmethod
    def windows_path(path):
        return path

    @staticmethod
    def command(args):
        return args

    @staticmethod
    def environment():
        return {}


class BoxProbeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="box-probe-test-")
        self.addCleanup(shutil.rmtree, self.scratch)
        self.build = os.path.join(self.scratch, "build")
        os.makedirs(self.build)
        with open(os.path.join(self.build, "sorvalin.exe"), "wb") as f:
            f.write(b"MZ")

    def probe(self, results=None, timeout=False):
        """probe_box with a runner that writes results (lines, or None for
        no file) or runs past its time; what it answers and the runner's
        command file."""
        ran = {}

        def runner(command, **options):
            with open(command[1], encoding="ascii") as f:
                ran["commands"] = f.read()
            ran["timeout"] = options["timeout"]
            if timeout:
                raise subprocess.TimeoutExpired(command, options["timeout"])
            if results is not None:
                with open(command[2], "w", encoding="ascii") as f:
                    f.write("".join(line + "\n" for line in results))
            return subprocess.CompletedProcess(command, 0)

        with mock.patch.object(checks.subprocess, "run", runner):
            answer = checks.probe_box(FakeHost(), self.build, os.path.join(self.scratch, "run"))
        return answer, ran

    def test_a_box_pressed_or_what_went_wrong(self):
        box = "box 0 cancel 536f7276616c696e 4f4b 24"
        rows = [
            ("the box pressed", [box, "box 1 ok 53 54 40", "status 0", "done"], (True, "")),
            ("the box never up", ["fault the program was still running at the time limit (60)",
                                  "status 255", "done"],
             (False, "the program was still running at the time limit (60)")),
            ("a box that stays up", [box, "fault a box did not close when its button was "
                                          "pressed (0)", "status 255", "done"],
             (False, "a box did not close when its button was pressed (0)")),
            ("no box at all", ["status 1", "done"], (False, "sorvalin.exe showed no box")),
            ("no results", None, (False, "wine_case_runner.exe wrote no results")),
        ]
        for name, results, expected in rows:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.scratch, "run"), ignore_errors=True)
                os.makedirs(os.path.join(self.scratch, "run"))
                self.assertEqual(self.probe(results)[0], expected)

    def test_the_runner_is_bounded_and_answers_cancel(self):
        os.makedirs(os.path.join(self.scratch, "run"))
        answer, ran = self.probe(timeout=True)
        self.assertFalse(answer[0])
        self.assertIn("still running", answer[1])
        verb, program, folder, _, answers, seconds = ran["commands"].split()
        self.assertEqual((verb, answers, int(seconds)), ("run", "co", checks.BOX_SECONDS))
        self.assertEqual(bytes.fromhex(program).decode(),
                         os.path.join(bytes.fromhex(folder).decode(), "sorvalin.exe"))
        self.assertLessEqual(ran["timeout"], 300)  # minutes, not a step's half hour


class BoxCasesTest(unittest.TestCase):
    def test_the_cases_that_show_a_box_step_by_step(self):
        from scenarios import SCENARIOS
        scratch = tempfile.mkdtemp(prefix="box-cases-test-")
        self.addCleanup(shutil.rmtree, scratch)
        native = os.path.join(scratch, "native-cases.json")
        with open(native, "w", encoding="utf-8") as f:
            json.dump({"seed": 14, "cases": 2, "observed": {
                "14-0": {"boxes": [["Sorvalin", "Remove?", 33]]}, "14-1": {"boxes": []}}}, f)
        cases = checks.box_cases(native)
        self.assertEqual(list(cases), [checks.SCENARIOS_STEP, checks.DIFFERENTIAL_STEP,
                                       checks.ROUND_TRIP_STEP, checks.GUIDE_STEP])
        self.assertEqual(cases[checks.DIFFERENTIAL_STEP], ["14-0"])
        native_only = {s.name for s in SCENARIOS if s.native_only}
        self.assertTrue(native_only)
        self.assertFalse(native_only & set(cases[checks.SCENARIOS_STEP]))
        self.assertIn("full run with several layouts", cases[checks.SCENARIOS_STEP])
        self.assertIn("test_round_trip_of_the_example", cases[checks.ROUND_TRIP_STEP])
        self.assertTrue(all(name.startswith("test_round_trip_")
                            for name in cases[checks.ROUND_TRIP_STEP]))
        self.assertIn("test_every_block_of_the_guide_in_order", cases[checks.GUIDE_STEP])


class WineStepsTest(unittest.TestCase):
    def test_a_step_without_a_box_runs_whether_or_not_one_came_up(self):
        for shown, ran_steps, skipped in ((True, ["boxed", "unboxed"], []),
                                          (False, ["unboxed"], ["boxed"])):
            with self.subTest(shown=shown):
                steps, ran = checks.Steps(), []
                with mock.patch.object(steps, "run",
                                       lambda name, command, env: ran.append((name, command))):
                    checks.run_wine_steps(steps, shown, [("boxed", ["a"])],
                                          [("unboxed", ["b"])], {})
                self.assertEqual([name for name, _ in ran], ran_steps)
                self.assertEqual([name for name, result, _ in steps.results
                                  if result == "skipped"], skipped)

    def test_the_profile_step_picks_the_guides_blocks_for_a_profile(self):
        picked = checks.wine_test_names(checks.PROFILE_BLOCKS)
        self.assertEqual(picked, ["test_a_profile_not_signed_in_mended_by_its_blocks"])
        self.assertIn(picked[0], checks.wine_test_names(checks.GUIDE_WALK))


class SummaryTest(unittest.TestCase):
    CASES = {checks.SCENARIOS_STEP: ["full run", "a <b> & c"], checks.GUIDE_STEP: []}

    def test_every_step_with_its_result_and_the_cases_by_step(self):
        results = [("test program a_test.exe", "passed", "exit status 0"),
                   (checks.BOX_STEP, "passed", ""),
                   (checks.SCENARIOS_STEP, "FAILED", "exit status 1 | 2"),
                   ("the guide's block certutil", "skipped", "checked as text")]
        text = checks.summary_markdown(results, "windows checks: 2 passed, 1 failed, 1 skipped",
                                       self.CASES)
        self.assertIn("| test program a_test.exe | passed |  |", text)
        self.assertIn(f"| {checks.SCENARIOS_STEP} | FAILED | exit status 1 \\| 2 |", text)
        self.assertIn("| the guide's block certutil | skipped | checked as text |", text)
        self.assertIn("**windows checks: 2 passed, 1 failed, 1 skipped**", text)
        self.assertIn(f"<summary>{checks.SCENARIOS_STEP}: 2</summary>", text)
        self.assertIn("full run, a &lt;b&gt; &amp; c", text)
        self.assertIn(f"<summary>{checks.GUIDE_STEP}: 0</summary>", text)
        self.assertNotIn("No box", text)

    def test_a_box_that_did_not_come_up_is_reported(self):
        results = [(checks.BOX_STEP, "FAILED", "the program was still running at the time limit"),
                   (checks.SCENARIOS_STEP, "skipped", "it needs a pressed box")]
        text = checks.summary_markdown(results, "windows checks: 0 passed, 1 failed, 1 skipped",
                                       self.CASES)
        self.assertIn("No box could be shown and pressed here (the program was still running at "
                      "the time limit): these were skipped, not waited for.", text)


if __name__ == "__main__":
    unittest.main()
