#!/usr/bin/env python3
r"""Runs the checks of the Windows build on the Windows machine it is on.

    run_windows_checks.py --machine windows --build DIR --native-cases FILE --zip ZIP
                          [--summary MARKDOWN]
    run_windows_checks.py --machine wine --build DIR --native-cases FILE [--zip ZIP]
                          [--summary MARKDOWN]           (inside tools/wine/rig.sh)

--machine is the setting SORVALIN_MACHINE of the drivers (tests/e2e/hosts.py):
"windows" acts on this machine itself, and only on a hosted runner
(GITHUB_ACTIONS=true and RUNNER_ENVIRONMENT=github-hosted), since it changes
System32 and HKEY_LOCAL_MACHINE; "wine" rehearses every step on a Wine prefix.
DIR holds the Windows build (sorvalin.exe, sorvalin-backup.exe, the test
programs, tests/e2e/wine_case_runner.exe); FILE is the native side of the
differential cases, made beforehand where the native build runs
(differential.py --save-native); ZIP is the release ZIP with its .sha256
beside it (tools/release.sh), which the guide's blocks unpack (by default,
one packed from DIR, with objdump, as the package test packs it).

The steps, in order, each reported with its result:
  1. the Windows build's conformance and unit test programs;
  a box shown and pressed: sorvalin.exe, in a folder of its own, run
     through wine_case_runner.exe and answered Cancel. When no box comes up
     here, the steps that need a pressed box (2 to 5) are skipped, not
     waited for, and this one fails with what went wrong;
  2. the end-to-end scenarios, run through wine_case_runner.exe;
  3. the differential cases of FILE, run through wine_case_runner.exe and
     held against FILE;
  4. the companion's round trip: sorvalin-backup.exe, sorvalin.exe, a
     removal by hand, restore.cmd on the system's cmd.exe, its last line and
     status;
  5. the operator guide's blocks as the package test runs them, compared
     with the guide's own texts; under Wine the blocks Wine cannot run are
     checked as text, and listed here as skipped, with the reason;
  the guide's blocks for a profile not signed in, which show no box and so
     run whether or not one came up: a hive saved with reg save, loaded
     with the guide's reg load, its values deleted and Preload renumbered,
     checked and unloaded (under Wine, where reg has no load, its keys made
     in place of the load and the load and unload checked as text);
  6. nothing of the tests left: no new name in the system directory, no
     new key below the keyboard layouts key.
The tests use only their own names (DLLs and layout keys that no Windows
ships) and take them out again. The last line reads "windows checks: N
passed, N failed, N skipped"; the status is 1 when a step failed.
MARKDOWN, when given, gains the same as a table, and the cases that need a
pressed box, step by step (a hosted runner's $GITHUB_STEP_SUMMARY).
"""

import argparse
import glob
import html
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
E2E = os.path.join(SOURCE_DIR, "tests", "e2e")
WINE_TESTS = os.path.join(SOURCE_DIR, "tests", "wine")
sys.path.insert(0, E2E)

import hosts  # noqa: E402

STEP_TIMEOUT = 1800  # seconds; a step that runs longer has hung
# The Wine tests of steps 4 and 5, by name.
ROUND_TRIP = "test_round_trip_"
GUIDE_WALK = "GuideWalk"
PROFILE_BLOCKS = "test_a_profile_not_signed_in"
TEST_PROGRAMS = ("*_test.exe", "*_tests.exe")
LAYOUTS = hosts.HKLM + "\\" + hosts.LAYOUTS_KEY
BOX_SECONDS = 60  # for the box of step 0 to come up and be pressed
BOX_STEP = "a box shown and pressed"
SCENARIOS_STEP = "scenarios through wine_case_runner.exe"
DIFFERENTIAL_STEP = "differential cases against the native side's file"
ROUND_TRIP_STEP = "companion's round trips, restore.cmd on the system's cmd"
GUIDE_STEP = "the guide's blocks"
PROFILE_STEP = "the guide's blocks for a profile not signed in"


class Steps:
    def __init__(self):
        self.results = []  # (name, "passed" | "FAILED" | "skipped", note)

    def run(self, name, command, env, cwd=None):
        """Runs one step's command, its output shown as it comes."""
        print(f"==== {name}", flush=True)
        try:
            done = subprocess.run(command, env=env, cwd=cwd, timeout=STEP_TIMEOUT)
            status, note = done.returncode, f"exit status {done.returncode}"
        except subprocess.TimeoutExpired:
            status, note = 1, f"still running after {STEP_TIMEOUT} s"
        except OSError as problem:
            status, note = 1, str(problem)
        self.add(name, status == 0, note)

    def add(self, name, passed, note=""):
        self.results.append((name, "passed" if passed else "FAILED", note))

    def skip(self, name, reason):
        print(f"==== {name}: skipped, {reason}", flush=True)
        self.results.append((name, "skipped", reason))

    def report(self):
        print("==== summary")
        for name, result, note in self.results:
            print(f"{name}: {result}" + (f" ({note})" if note and result != "passed" else ""))
        print(self.counts_line())
        return 1 if any(result == "FAILED" for _, result, _ in self.results) else 0

    def counts_line(self):
        count = {r: sum(1 for _, res, _ in self.results if res == r)
                 for r in ("passed", "FAILED", "skipped")}
        return (f"windows checks: {count['passed']} passed, {count['FAILED']} failed, "
                f"{count['skipped']} skipped")


def probe_box(host, build, scratch):
    """Step 0: whether a box comes up here and is pressed: sorvalin.exe, in
    an empty folder of its own, run through wine_case_runner.exe, answered
    Cancel and then OK (it stops there, touching nothing). (True, "") or
    (False, what went wrong); a box that does not come up is waited for no
    longer than BOX_SECONDS."""
    folder = os.path.join(scratch, "box")
    os.makedirs(folder)
    program = os.path.join(folder, "sorvalin.exe")
    shutil.copy(os.path.join(build, "sorvalin.exe"), program)
    commands, results = os.path.join(scratch, "box.txt"), os.path.join(scratch, "box-results.txt")

    def field(path):
        return host.windows_path(path).encode("cp1252").hex()

    with open(commands, "w", encoding="ascii") as f:
        f.write(f"run {field(program)} {field(folder)} {field(os.path.join(folder, 'out.txt'))} "
                f"co {BOX_SECONDS}\n")
    runner = os.path.join(build, "tests", "e2e", "wine_case_runner.exe")
    print(f"==== {BOX_STEP}", flush=True)
    try:
        subprocess.run(host.command([runner, host.windows_path(commands),
                                     host.windows_path(results)]),
                       env=host.environment(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=BOX_SECONDS + 60)
    except subprocess.TimeoutExpired:
        return False, f"wine_case_runner.exe still running after {BOX_SECONDS + 60} s"
    try:
        with open(results, encoding="ascii", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return False, "wine_case_runner.exe wrote no results"
    faults = [line[len("fault "):] for line in lines if line.startswith("fault ")]
    if faults:
        return False, "; ".join(faults)
    if not any(line.startswith("box 0 cancel ") for line in lines):
        return False, "sorvalin.exe showed no box"
    return True, ""


def box_cases(native_cases):
    """The cases of each step that need a pressed box, by name: every
    scenario with a Windows form that shows one, every differential case
    whose native side showed one, and every round trip and guide test, each
    of which runs sorvalin.exe."""
    from scenarios import SCENARIOS
    with open(native_cases, encoding="utf-8") as f:
        observed = json.load(f)["observed"]
    return {
        SCENARIOS_STEP: [s.name for s in SCENARIOS if s.boxes and not s.native_only],
        DIFFERENTIAL_STEP: [name for name, seen in observed.items() if seen["boxes"]],
        ROUND_TRIP_STEP: wine_test_names(ROUND_TRIP),
        GUIDE_STEP: wine_test_names(GUIDE_WALK),
    }


def wine_test_names(pattern):
    """The names of the Wine tests that run_wine_tests.py's -k pattern
    picks."""
    loader = unittest.TestLoader()
    loader.testNamePatterns = [f"*{pattern}*"]
    suite = loader.discover(WINE_TESTS, pattern="test_*.py", top_level_dir=WINE_TESTS)
    return [test.id().rsplit(".", 2)[-1] for group in suite for case in group for test in case]


def run_wine_steps(steps, shown, boxed, unboxed, env):
    """The steps of the Wine tests: those that need a pressed box (boxed)
    only when one came up (shown), skipped otherwise; the others (unboxed)
    always. Each a list of (name, command)."""
    for name, command in boxed:
        if shown:
            steps.run(name, command, env)
        else:
            steps.skip(name, "it needs a pressed box, and none came up here")
    for name, command in unboxed:
        steps.run(name, command, env)


def summary_markdown(results, counts_line, cases):
    """The summary of a run as Markdown: a table of the steps, the last
    line, and the cases of each step that need a pressed box."""
    def cell(text):
        return html.escape(text, quote=False).replace("|", "\\|")

    lines = ["## Windows checks", "", "| step | result | note |", "|---|---|---|"]
    lines += [f"| {cell(name)} | {result} | {cell(note if result != 'passed' else '')} |"
              for name, result, note in results]
    lines += ["", f"**{counts_line}**", "", "### The cases that need a pressed box", ""]
    box = next((r for r in results if r[0] == BOX_STEP), None)
    if box and box[1] != "passed":
        lines += [f"No box could be shown and pressed here ({cell(box[2])}): these were "
                  "skipped, not waited for.", ""]
    for step, names in cases.items():
        lines += [f"<details><summary>{cell(step)}: {len(names)}</summary>", "",
                  ", ".join(cell(n) for n in names) or "(none)", "", "</details>", ""]
    return "\n".join(lines)


def test_programs(build):
    """The Windows build's test programs: the conformance table and the unit
    tests."""
    found = set()
    for pattern in TEST_PROGRAMS:
        found |= set(glob.glob(os.path.join(build, "tests", "**", pattern), recursive=True))
    return sorted(found)


def left_state(host, scratch):
    """What the end compares with the start: the system directory's names,
    the key paths below the keyboard layouts key (none when it is missing),
    and whether they could be read."""
    names = {n.lower() for n in os.listdir(host.system_directory())}
    path = os.path.join(scratch, "layouts.reg")
    done = subprocess.run(host.command(["reg", "export", LAYOUTS, host.windows_path(path), "/y"]),
                          env=host.environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    missing = hosts.reg_found_nothing(done)
    keys = set()
    if done.returncode == 0:
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        keys = {line[1:-1].lower() for line in text.splitlines()
                if line.startswith("[") and line.endswith("]")}
        os.unlink(path)
    return names, keys, done.returncode == 0 or missing


def check_left(steps, host, before, scratch):
    """Step 6: a name or key that the tests made and did not take out is
    taken out now, and fails the step."""
    names, keys, exported = left_state(host, scratch)
    new_names = sorted(n for n in names - before[0] if hosts.is_test_name(n))
    new_keys = sorted(keys - before[1])
    for key in new_keys:
        subprocess.run(host.command(["reg", "delete", key, "/f"]), env=host.environment(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    for name in new_names:
        path = os.path.join(host.system_directory(), name)
        if os.path.isdir(path):
            subprocess.run(host.command(["cmd", "/c", "rd", "/s", "/q", host.windows_path(path)]),
                           env=host.environment(), timeout=60)
        else:
            os.unlink(path)
    left = [f"system directory: {n}" for n in new_names] + [f"key: {k}" for k in new_keys]
    print("==== nothing of the tests left" + "".join(f"\n  left, now taken out: {x}" for x in left))
    steps.add("nothing of the tests left", not left and exported and before[2],
              "; ".join(left) or ("" if exported else "the layouts key could not be exported"))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=sorted(hosts.HOSTS), required=True)
    parser.add_argument("--build", required=True, help="the Windows build's folder")
    parser.add_argument("--native-cases", required=True,
                        help="the native side of the differential cases (differential.py "
                             "--save-native)")
    parser.add_argument("--zip", help="the release ZIP, its .sha256 beside it, for the guide's "
                                      "blocks (default: packed from DIR, which needs objdump; "
                                      "required with --machine windows)")
    parser.add_argument("--summary", help="a Markdown file to add the summary to, such as "
                                          "$GITHUB_STEP_SUMMARY")
    args = parser.parse_args(argv)
    if args.machine == "windows" and not args.zip:
        parser.error("--machine windows needs --zip: there is no objdump to pack one with")
    os.environ[hosts.MACHINE_SETTING] = args.machine
    host = hosts.current()  # refuses a Windows machine that is not a hosted runner
    build = os.path.abspath(args.build)
    for needed in ("sorvalin.exe", "sorvalin-backup.exe",
                   os.path.join("tests", "e2e", "wine_case_runner.exe")):
        if not os.path.isfile(os.path.join(build, needed)):
            raise SystemExit(f"no {needed} in {build}")
    if not os.path.isfile(args.native_cases):
        raise SystemExit(f"no native side of the differential cases at {args.native_cases}")
    env = dict(os.environ)
    if args.zip:
        for suffix in ("", ".sha256"):
            if not os.path.isfile(args.zip + suffix):
                raise SystemExit(f"no {args.zip + suffix}")
        env["SORVALIN_RELEASE_ZIP"] = os.path.abspath(args.zip)
    python = sys.executable
    steps = Steps()
    scratch = tempfile.mkdtemp(prefix="windows-checks-", dir=host.scratch_parent())
    before = left_state(host, scratch)

    programs = test_programs(build)
    if not programs:
        steps.add("test programs", False, f"none in {build}")
    for program in programs:
        steps.run(f"test program {os.path.basename(program)}",
                  host.command([program, "--gtest_brief=1"]), host.environment(),
                  cwd=os.path.dirname(program))
    wine_tests = [python, os.path.join(WINE_TESTS, "run_wine_tests.py"), "--build", build, "-v"]
    boxed = [
        (SCENARIOS_STEP, [python, os.path.join(E2E, "run_scenarios.py"), "--machine", "wine-fast",
                          "--build", build]),
        (DIFFERENTIAL_STEP, [python, os.path.join(E2E, "differential.py"),
                             "--native-from", os.path.abspath(args.native_cases),
                             "--wine", os.path.join(build, "sorvalin.exe"),
                             "--out", os.path.join(build, "windows-artefacts", "differential")]),
        (ROUND_TRIP_STEP, [*wine_tests, "-k", ROUND_TRIP]),
        (GUIDE_STEP, [*wine_tests, "-k", GUIDE_WALK]),
    ]
    unboxed = [(PROFILE_STEP, [*wine_tests, "-k", PROFILE_BLOCKS])]
    shown, problem = probe_box(host, build, scratch)
    steps.add(BOX_STEP, shown, problem)
    run_wine_steps(steps, shown, boxed, unboxed, env)
    for block, reason in host.cannot_run.items():
        steps.skip(f"the guide's block {block}", f"checked as text: {reason}")
    check_left(steps, host, before, scratch)
    status = steps.report()
    if args.summary:
        with open(args.summary, "a", encoding="utf-8") as f:
            f.write(summary_markdown(steps.results, steps.counts_line(),
                                     box_cases(args.native_cases)) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
