#!/usr/bin/env python3
"""Runs the end-to-end scenarios against one kind of machine.

    run_scenarios.py --machine native --build DIR [-k PATTERN] [-v]
    run_scenarios.py --machine native --program DIR/sorvalin
    run_scenarios.py --machine wine-fast --build DIR   (through wine_case_runner.exe)

One test per scenario; the last line of the report reads "N passed, N failed".
"""

import argparse
import difflib
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import canaries  # noqa: E402
import differential_cases  # noqa: E402
import machine  # noqa: E402
import native_machine  # noqa: E402
import wine_machine  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402
import summary  # noqa: E402

# Each kind: add_arguments(parser), from_arguments(args) -> kind object with
# make(name) -> Machine for the scenario of that name, a name and whether it
# runs the Windows program.
MACHINE_KINDS = {
    "native": native_machine.NativeKind,
    "wine": wine_machine.WineKind,
    "wine-fast": wine_machine.FastWineKind,
}


def byte_lines(data):
    """data cut after each line feed, each piece shown as a bytes literal."""
    return [repr(line) for line in data.splitlines(keepends=True)] or ["b''"]


def stdout_diff(expected, actual):
    return "\n".join(difflib.unified_diff(
        byte_lines(expected), byte_lines(actual), "expected stdout", "actual stdout", lineterm=""))


def drawn(box, exact_styles):
    """What of a box a machine can tell apart."""
    style = box.style if exact_styles else box.style & native_machine.DRAWN_STYLE_BITS
    return machine.Box(box.caption, box.text, style)


def set_up(m, scenario):
    for name in scenario.directories:
        m.add_system_directory(name)
    for f in scenario.files:
        if f.kind:
            m.add_system_node(f.name, f.kind)
        else:
            m.add_system_file(f.name, f.content, f.readonly)
    for key in scenario.keys:
        m.add_key(key.path, key.values)
    if scenario.program_folder is None:
        m.place_program(scenario.setup_file, scenario.directory_length)
    else:
        m.place_program(scenario.setup_file, scenario.directory_length,
                        scenario.program_folder, scenario.decoy_folders)


def check(test, m, scenario, result):
    problems = []
    if result.stdout != scenario.stdout:
        problems.append("standard output differs:\n" + stdout_diff(scenario.stdout, result.stdout))
    if result.status != scenario.status:
        problems.append(f"status {result.status}, expected {scenario.status}")
    if result.messages is not None and not (
            len(result.messages) == len(scenario.messages)
            and all(re.fullmatch(p, line) for p, line in zip(scenario.messages, result.messages))):
        problems.append("the machine's messages on standard error differ:\n  expected "
                        + "\n           ".join(scenario.messages) + "\n  actual   "
                        + "\n           ".join(result.messages))
    expected_boxes = [drawn(b, m.exact_styles) for b in scenario.boxes]
    actual_boxes = [drawn(b, m.exact_styles) for b in result.boxes]
    if actual_boxes != expected_boxes:
        problems.append("boxes differ:\n  expected " + "\n           ".join(map(repr, expected_boxes))
                        + "\n  actual   " + "\n           ".join(map(repr, actual_boxes)))
    for name in [*scenario.directories, *(f.name for f in scenario.files)]:
        left = m.has_system_file(name)
        if left != (name in scenario.files_left):
            problems.append(f"system file {name!r} {'left' if left else 'deleted'}")
    for key in scenario.keys:
        left = m.has_key(key.path)
        if left != (key.path in scenario.keys_left):
            problems.append(f"key {key.path!r} {'left' if left else 'deleted'}")
        elif left:
            lost = [name for name, text in key.values.items() if m.read_value(key.path, name) != text]
            if lost:
                problems.append(f"key {key.path!r} left without its values {lost}, or with other contents")
    problems += canaries.check(m, scenario)[0]
    if hasattr(m, "problems"):
        problems += m.problems()
    if problems:
        extra = m.describe() if hasattr(m, "describe") else ""
        test.fail(f"scenario {scenario.name!r}:\n" + "\n".join(problems) + ("\n" + extra if extra else ""))


def validate(scenario):
    """Mistakes in the table itself."""
    placed = {*scenario.directories, *(f.name for f in scenario.files)}
    assert scenario.files_left <= placed, f"{scenario.name}: files_left names a file not set up"
    assert scenario.keys_left <= {k.path for k in scenario.keys}, \
        f"{scenario.name}: keys_left names a key not set up"
    assert scenario.conditions <= set(machine.CONDITIONS), f"{scenario.name}: unknown condition"
    assert set(scenario.answers) <= {"ok", "cancel"}, f"{scenario.name}: unknown answer"


def test_name(scenario):
    return "test_" + re.sub(r"[^0-9a-z]+", "_", scenario.name.lower()).strip("_")


def make_test_case(kind):
    def make_test(scenario):
        def test(self):
            if scenario.native_only and kind.windows:
                self.skipTest("has no Windows form")
            with kind.make(scenario.name) as m:
                missing = scenario.conditions - m.conditions
                missing |= {f"a {f.kind} in the system directory" for f in scenario.files
                            if f.kind and f.kind not in m.node_kinds}
                if not m.device_named_files and any(differential_cases.is_device(f.name)
                                                    for f in scenario.files):
                    missing.add("a file named as a device")
                if missing:
                    self.skipTest(f"machine cannot set up: {', '.join(sorted(missing))}")
                set_up(m, scenario)
                canaries.place(m, scenario)
                result = m.run(scenario.answers, conditions=scenario.conditions)
                check(self, m, scenario, result)
        test.__doc__ = scenario.name
        return test

    members = {"maxDiff": None}
    for scenario in SCENARIOS:
        validate(scenario)
        name = test_name(scenario)
        assert name not in members, f"two scenarios named like {scenario.name!r}"
        members[name] = make_test(scenario)
    return type(f"Scenarios_{kind.name}", (unittest.TestCase,), members)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=sorted(MACHINE_KINDS), default="native")
    parser.add_argument("-k", dest="pattern", help="run only scenarios whose name contains this")
    parser.add_argument("-v", "--verbose", action="store_true")
    for kind_class in {id(k): k for k in MACHINE_KINDS.values()}.values():
        kind_class.add_arguments(parser)
    args = parser.parse_args(argv)
    kind = MACHINE_KINDS[args.machine].from_arguments(args)

    case = make_test_case(kind)
    suite = unittest.TestSuite()
    for scenario in SCENARIOS:
        if args.pattern and args.pattern.lower() not in scenario.name.lower():
            continue
        suite.addTest(case(test_name(scenario)))
    try:
        return summary.run_suite(suite, args.verbose)
    finally:
        if hasattr(kind, "finish"):
            kind.finish()


if __name__ == "__main__":
    sys.exit(main())
