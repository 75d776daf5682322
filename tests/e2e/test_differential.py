"""The parts of the differential comparison that run without Wine: the cases
it makes, their reproductions, what it reads back and how it compares."""

import copy
import os
import subprocess
import tempfile
import unittest
from unittest import mock

import differential
import differential_cases
import native_machine
import wine_machine
from machine import LAYOUTS_KEY, Box

DIFFERENTIAL_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools", "differential.sh")


class CasesTest(unittest.TestCase):
    def test_a_case_is_made_again_from_its_seed_and_index(self):
        self.assertEqual(differential_cases.make_case(7, 3), differential_cases.make_case(7, 3))
        self.assertNotEqual(differential_cases.make_case(7, 3).setup_file,
                            differential_cases.make_case(7, 4).setup_file)

    def test_a_saved_case_loads_as_it_was(self):
        for index in range(20):
            case = differential_cases.make_case(11, index)
            with tempfile.TemporaryDirectory() as folder:
                differential_cases.save_case(case, folder)
                self.assertEqual(differential_cases.load_case(folder), case, case.name)

    def test_setup_file_encodings_and_line_ends(self):
        lines = ["[files]", "kbdé.dll=d0010409"]
        rows = [
            ("ansi", "\r\n", b"[files]\r\nkbd\xe9.dll=d0010409\r\n"),
            ("ansi", "\r", b"[files]\rkbd\xe9.dll=d0010409\r"),
            ("utf-8", "\n", b"\xef\xbb\xbf[files]\nkbd\xc3\xa9.dll=d0010409\n"),
            ("utf-16", "\r\n",
             b"\xff\xfe" + "[files]\r\nkbdé.dll=d0010409\r\n".encode("utf-16-le")),
        ]
        for encoding, end, expected in rows:
            with self.subTest(encoding=encoding, end=end):
                self.assertEqual(differential_cases.encode_setup_file(lines, encoding, end),
                                 expected)

    def test_machine_names_are_distinct_as_windows_compares_them(self):
        for index in range(60):
            case = differential_cases.make_case(5, index)
            for kind, names in (("files", [(f.place, f.name) for f in case.files]),
                                ("keys", [k.path for k in case.keys])):
                folded = [differential_cases.fold(str(n)) for n in names]
                self.assertEqual(len(folded), len(set(folded)), f"{case.name} {kind}")
            for f in case.files:
                last = f.name.rsplit("\\", 1)[-1]
                self.assertFalse(differential_cases.is_device(last), f"{case.name} {f.name}")
                self.assertNotIn(last[-1], ". ", f"{case.name} {f.name}")

    def test_folding_and_other_case_stay_in_the_code_page(self):
        self.assertEqual(differential_cases.fold("KBDÉŸŠŒŽ.DLL"), "kbdéÿšœž.dll")
        for text in ("ßµƒªº", "ÿšœž", "ÀÞ"):
            self.assertTrue(differential_cases.in_cp1252(
                differential_cases.other_case(__import__("random").Random(1), text)))


class NativeKeyTreeTest(unittest.TestCase):
    def test_names_read_back_as_they_were_set_up(self):
        with native_machine.NativeMachine("/bin/true") as m:
            m.add_key(LAYOUTS_KEY + "\\d001/0409", {"": "default", "Layout File": "A.DLL"})
            m.add_key(LAYOUTS_KEY + "\\%2F", {"%": "percent"})
            m.add_key(LAYOUTS_KEY + "\\..\\.", {})
            m.add_key(LAYOUTS_KEY + "\\Ñame")
            # What an unfinished deletion moved aside is not a key.
            os.mkdir(os.path.join(m._key_directory(LAYOUTS_KEY), "%%deleting"))
            self.assertEqual(m.key_tree(LAYOUTS_KEY), {
                "": {},
                "d001/0409": {"": "default", "Layout File": "A.DLL"},
                "%2F": {"%": "percent"},
                "..": {},
                "..\\.": {},
                "Ñame": {},
            })
            self.assertIsNone(m.key_tree(LAYOUTS_KEY + "\\missing"))
            self.assertEqual(m.key_values(LAYOUTS_KEY + "\\%2F"), {"%": "percent"})


RUNNER_RESULTS = """box 0 ok 536f7276616c696e 476f 21
box 1 close 536f7276616c696e 446f6e65 40040
box 2 close - - 1
status 0
tree 4c61796f757473
key -
value - 4e6f7465 1 6f6e20746865206b6579
key 64303031
value 64303031 - 1 -
value 64303031 44 4 01000000
missing 4f6c64
values 436f6e74726f6c
key -
value - 43e9 1 78
done
"""


class RunnerResultsTest(unittest.TestCase):
    def test_what_the_runner_writes_is_read(self):
        self.assertEqual(wine_machine.parse_runner_results(RUNNER_RESULTS), {
            "boxes": ["ok", "close", "close"], "status": 0, "faults": [], "done": True,
            # A box closed answers Cancel where it has one, otherwise OK.
            "shown": [(Box("Sorvalin", "Go", 0x21), 1), (Box("Sorvalin", "Done", 0x40040), 1),
                      (Box("", "", 0x1), 2)],
            "dumps": {
                "Layouts": {"": {"Note": "on the key"}, "d001": {"": "", "D": "<type 4> 01000000"}},
                "Old": None,
                "Control": {"": {"Cé": "x"}},
            }})

    def test_a_dump_answers_for_the_keys_below_its_top(self):
        tree = {"": {"a": "1"}, "D001": {"b": "2"}, "D001\\Sub": {}, "d002": {}}
        self.assertEqual(wine_machine._subtree(tree, "Top", "TOP\\d001"),
                         {"": {"b": "2"}, "Sub": {}})
        self.assertEqual(wine_machine._subtree(tree, "Top", "Top"), tree)
        self.assertIsNone(wine_machine._subtree(tree, "Top", "Top\\d003"))


class FlakyKind:
    """Native machines running /bin/true whose first runs fail as the rig
    can fail."""

    def __init__(self, failures):
        self.failures = failures
        self.runs = 0

    def make(self, name=None):
        kind = self

        class Flaky(native_machine.NativeMachine):
            def run(self, answers, timeout=60, conditions=frozenset()):
                kind.runs += 1
                if kind.runs <= kind.failures:
                    raise wine_machine.RigFault("the box answered 0")
                return super().run(answers, timeout)
        return Flaky("/bin/true")


class RigFaultTest(unittest.TestCase):
    def test_a_rig_fault_is_tried_once_more_then_reported(self):
        case = differential_cases.make_case(3, 0)
        for failures, runs, compared in ((0, 1, True), (1, 2, True), (2, 2, False)):
            with self.subTest(failures=failures):
                kind = FlakyKind(failures)
                seen, fault = differential.run_wine_case(kind, case)
                self.assertEqual((kind.runs, seen is not None, fault is None),
                                 (runs, compared, compared))

    def test_what_counts_as_a_fault_of_the_rig(self):
        box = wine_machine.machine.Box("Sorvalin", "Sorvalin Complete", 0x40040)
        ran = {"boxes": ["ok"], "status": 0, "faults": [], "dumps": {}, "done": True}
        rows = [
            ("a box pressed and answered", [(box, 1)], {}, False),
            ("Cancel pressed, Cancel answered", [(box, 2)], {"boxes": ["cancel"]}, False),
            ("closed, answered OK", [(box, 1)], {"boxes": ["close"]}, False),
            ("OK pressed, Cancel answered", [(box, 2)], {}, True),
            ("a box not shown", [(box, 0)], {}, True),
            ("a box that never returned", [(box, None)], {}, True),
            ("a box the runner never found", [(box, 1)], {"boxes": []}, True),
            ("no box at all", [], {}, True),
            ("no exit status", [(box, 1)], {"status": None}, True),
            ("the runner stopped early", [(box, 1)], {"done": False}, True),
            ("the runner saw a fault", [(box, 1)], {"faults": ["CreateProcessA failed (2)"]}, True),
        ]
        for what, boxes, change, fault in rows:
            with self.subTest(what):
                m = object.__new__(wine_machine.FastWineMachine)
                m.name, m.last_boxes, m.last_stderr = "case", boxes, ""
                check = lambda: m._check_rig(0, dict(ran, **change))  # noqa: E731
                if fault:
                    self.assertRaises(wine_machine.RigFault, check)
                else:
                    check()


    def test_what_the_runner_reads_from_a_window_is_held_against_the_trace(self):
        traced = Box("Sorvalin", "Starting removal", 0x40021)
        rows = [
            # (what the runner read, misread)
            (Box("Sorvalin", "Starting removal", 0x1), False),  # no icon nor MB_TOPMOST read
            (Box("Sorvalin", "Starting removal", 0x40021), False),
            (Box("Sorvalin", "Starting removal", 0x0), True),
            (Box("Sorvalin", "Starting", 0x1), True),
            (Box("", "Starting removal", 0x1), True),
        ]
        for read, misread in rows:
            with self.subTest(read=read):
                found = wine_machine.misread_boxes([(read, 1)], [(traced, 1)])
                self.assertEqual(len(found), int(misread), found)

OBSERVED = {
    "standard output": b"banner\r\n",
    "exit status": 0,
    "boxes": [("Sorvalin", "Starting removal", 0x21), ("Sorvalin", "Sorvalin Complete", 0x40)],
    "system directory": ["kbdkeep.dll"],
    "files": {"system:kbdkeep.dll": b"MZ"},
    "layouts key": {"": {}, "d0010409": {"Layout File": "A.DLL"}},
    "values of the Control key": {"Sorvalin canary": "on the Control key"},
    "outside the machine": [],
}


class RegTriesTest(unittest.TestCase):
    """A reg command line that fails (here a set-up's import) is tried again,
    each failure said with what reg printed; one that fails every time fails
    the set-up, and one that may find nothing still never counts a failure as
    "missing"."""

    def _session(self, folder, answers):
        s = wine_machine._Session.__new__(wine_machine._Session)
        s.scratch = folder
        calls = []

        def wine(args, check=True):
            calls.append(args)
            code = answers[len(calls) - 1]
            return subprocess.CompletedProcess(args, code, b"" if code == 0 else b"Unable to import",
                                               b"")
        s.wine = wine
        return s, calls

    def test_a_failed_import_is_tried_again_and_three_failures_raise(self):
        rows = [([0], 1, None), ([1, 0], 2, None), ([1, 1, 0], 3, None), ([1, 1, 1], 3, "three times")]
        for answers, tries, raised in rows:
            with self.subTest(answers=answers), tempfile.TemporaryDirectory() as folder, \
                    mock.patch("sys.stderr") as stderr, \
                    mock.patch.object(wine_machine, "windows_path", lambda path: "Z:" + path):
                s, calls = self._session(folder, answers)
                if raised:
                    with self.assertRaisesRegex(wine_machine.WineRunError,
                                                raised + ".*Unable to import"):
                        s.import_reg(["[HKEY_LOCAL_MACHINE\\Software\\T]"])
                else:
                    s.import_reg(["[HKEY_LOCAL_MACHINE\\Software\\T]"])
                self.assertEqual(len(calls), tries)
                self.assertTrue(all(args[:2] == ["reg", "import"] for args in calls))
                said = "".join(str(c) for c in stderr.write.call_args_list)
                self.assertEqual(said.count("Unable to import"), answers.count(1))

    def test_a_failure_is_never_taken_for_missing(self):
        with tempfile.TemporaryDirectory() as folder, mock.patch("sys.stderr"):
            s, calls = self._session(folder, [1, 1, 1])
            with self.assertRaises(wine_machine.WineRunError):
                s.ask(["query", "HKLM\\Software\\T"])
        self.assertEqual(len(calls), 3)


class DifferencesTest(unittest.TestCase):
    def test_the_same_observations_do_not_differ(self):
        self.assertEqual(differential.differences(OBSERVED, copy.deepcopy(OBSERVED)), [])

    def test_each_kind_of_difference_is_found(self):
        rows = [
            ("standard output", lambda o: o.update({"standard output": b"banner\n"})),
            ("exit status", lambda o: o.update({"exit status": 1})),
            ("boxes", lambda o: o["boxes"].append(("Sorvalin", "User cancelled Sorvalin", 0x40))),
            ("boxes", lambda o: o["boxes"].__setitem__(1, ("Sorvalin", "Sorvalin Complete", 0x30))),
            ("boxes", lambda o: o["boxes"].reverse()),
            ("system directory", lambda o: o["system directory"].append("kbda.dll")),
            ("files", lambda o: o["files"].update({"system:kbdkeep.dll": None})),
            ("layouts key", lambda o: o["layouts key"].pop("d0010409")),
            ("layouts key", lambda o: o["layouts key"]["d0010409"].update({"Layout File": "B"})),
            ("values of the Control key", lambda o: o.update({"values of the Control key": None})),
            ("outside the machine", lambda o: o["outside the machine"].append("'x' is gone")),
        ]
        for field, change in rows:
            with self.subTest(field=field):
                wine = copy.deepcopy(OBSERVED)
                change(wine)
                found = differential.differences(OBSERVED, wine)
                self.assertTrue(found and all(field in line for line in found), found)


class TallyTest(unittest.TestCase):
    def test_its_counts_agree_with_their_words(self):
        rows = [(0, 0, 0, "0 cases, 0 differ, 0 rig faults;"),
                (1, 1, 1, "1 case, 1 differs, 1 rig fault;"),
                (2, 2, 2, "2 cases, 2 differ, 2 rig faults;")]
        for cases, differ, faults, expected in rows:
            with self.subTest(cases=cases):
                tally = differential.Tally()
                tally.cases, tally.differ, tally.faults = cases, differ, faults
                self.assertTrue(tally.line().startswith(expected), tally.line())


class NativeSideFileTest(unittest.TestCase):
    """The native side run apart and saved, for a machine that runs only
    sorvalin.exe: read back, each case's observation is what it was."""

    def test_the_saved_native_side_reads_back_as_it_was_observed(self):
        seen = dict(OBSERVED, boxes=[("Sorvalin", "Go", 0x21)],
                    files={"system:a.dll": b"MZ\x00\xff", "drive:b.dll": None})
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "native.json")
            with mock.patch.object(differential, "run_case", lambda kind, case: seen):
                differential.save_native(path, None, "build/sorvalin", 3, 2)
            self.assertEqual(os.listdir(folder), ["native.json"])
            seed, count, saved = differential.load_native(path)
        self.assertEqual((seed, count), (3, 2))
        self.assertEqual(sorted(saved), sorted(differential_cases.make_case(3, i).name
                                               for i in range(2)))
        wine = differential.from_json(differential.to_json(seen))
        for native in saved.values():
            self.assertEqual(native["files"], seen["files"])
            self.assertEqual(native["standard output"], seen["standard output"])
            self.assertEqual(differential.differences(native, wine), [])
            self.assertNotEqual(differential.differences(
                native, dict(wine, files={"system:a.dll": b"MZ", "drive:b.dll": None})), [])


class ReplayArgumentTest(unittest.TestCase):
    """tools/differential.sh --replay on a folder that holds no saved case:
    one line, exit status 2, and no build started (cmake is a stand-in that
    records being called)."""

    def run_replay(self, folder):
        with tempfile.TemporaryDirectory() as scratch:
            called = os.path.join(scratch, "cmake-called")
            stub = os.path.join(scratch, "cmake")
            with open(stub, "w") as f:
                f.write(f"#!/bin/sh\necho \"$@\" >>{called}\nexit 1\n")
            os.chmod(stub, 0o755)
            env = dict(os.environ, PATH=scratch + os.pathsep + os.environ["PATH"])
            done = subprocess.run(["bash", DIFFERENTIAL_SH, "--replay", folder], env=env,
                                  cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=60, check=False)
            return done, os.path.exists(called)

    def test_a_folder_without_a_case_is_named_before_anything_is_built(self):
        with tempfile.TemporaryDirectory() as empty:
            rows = [
                ("missing", os.path.join(empty, "case-14-17"), "there is no folder"),
                ("empty", empty, "holds no saved case"),
            ]
            for what, folder, said in rows:
                with self.subTest(what):
                    done, built = self.run_replay(folder)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    lines = done.stderr.splitlines()
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertIn(said, lines[0])
                    self.assertIn(folder, lines[0])
                    self.assertFalse(built, "cmake was run")


if __name__ == "__main__":
    unittest.main()
