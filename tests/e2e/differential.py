#!/usr/bin/env python3
"""Holds the native build against sorvalin.exe under Wine on random cases.

    differential.py --native PROGRAM --wine SORVALIN_EXE [--seed N] [--cases N] [--out DIR]
    differential.py --native PROGRAM --wine SORVALIN_EXE --seed N --index I
    differential.py --native PROGRAM --wine SORVALIN_EXE --replay DIR
    differential.py --native PROGRAM --save-native FILE [--seed N] [--cases N]
    differential.py --native-from FILE --wine SORVALIN_EXE [--out DIR]

Runs inside tools/wine/rig.sh (tools/differential.sh starts it there). Each
case (differential_cases.py) is set up on a fresh emulated machine and on the
rig's Wine prefix, the program runs once on each with the same answers, and
what came of it is compared: the exact bytes of standard output, the exit
status, the boxes in order (caption, text, icon and buttons), the files left
in the system directory and every file the case put anywhere, and the keys
and values left under the layouts key and beside it.

The native side can be run apart, where the native build runs, and saved
(--save-native), for a Windows machine that has only sorvalin.exe to run
its side of the same cases against (--native-from; the seed and the cases
are the file's).

A case that differs is saved as a folder that --replay runs again: its
Tembrisk.inf, machine.json (the machine it runs on and the answers) and
differences.txt. A fault of the rig (Wine dying before the program runs, a
box that answers neither OK nor Cancel, a run that does not end) is tried
once more, then reported as the rig's, not as a difference. The last line
reads "differential: seed S, N cases, N differ, N rig faults" (of one: "1 case",
"1 differs", "1 rig fault"); the exit status is 1 when a case differs or when
the rig failed more than one case in twenty.
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import differential_cases  # noqa: E402
import native_machine  # noqa: E402
import wine_machine  # noqa: E402
from canaries import CONTROL_KEY  # noqa: E402
from machine import LAYOUTS_KEY  # noqa: E402

RUN_TIMEOUT = 30  # seconds for one run of the program
REPLAY = "bash tools/differential.sh --replay"


def set_up(m, case):
    for f in case.files:
        if f.place == "system" and "\\" not in f.name:
            m.add_system_file(f.name, f.content, f.readonly)
    for k in case.keys:
        m.add_key(k.path, k.values)
    m.place_program(case.setup_file)
    for f in case.files:
        if f.place != "system" or "\\" in f.name:
            m.add_file_at(f.place, f.name, f.content)


def observe(m, case, result):
    """What the two machines are compared on."""
    seen = {
        "standard output": result.stdout,
        "exit status": result.status,
        "boxes": [(b.caption, b.text, b.style & native_machine.DRAWN_STYLE_BITS)
                  for b in result.boxes],
        "system directory": sorted(m.system_files()),
        "files": {f"{f.place}:{f.name}": m.read_file_at(f.place, f.name) for f in case.files},
        "layouts key": m.key_tree(LAYOUTS_KEY),
        "values of the Control key": m.key_values(CONTROL_KEY),
    }
    for key in case.beside:
        seen[f"key {key}"] = m.key_tree(key)
    # The emulated machine also tells what a run changed outside its root.
    seen["outside the machine"] = m.problems() if hasattr(m, "problems") else []
    return seen


def run_case(kind, case):
    with kind.make(case.name) as m:
        set_up(m, case)
        return observe(m, case, m.run(case.answers, timeout=RUN_TIMEOUT))


def run_wine_case(kind, case):
    """(what Wine gave, None), or (None, the rig's fault) when two tries
    failed."""
    fault = None
    for _ in range(2):
        try:
            return run_case(kind, case), None
        except (wine_machine.WineRunError, subprocess.TimeoutExpired) as problem:
            fault = str(problem)
    return None, fault


BYTES_TAG = "<bytes>"  # no file or key name holds "<"


def to_json(value):
    """An observation as JSON can hold it: bytes as [BYTES_TAG, hex], tuples
    as lists."""
    if isinstance(value, bytes):
        return [BYTES_TAG, value.hex()]
    if isinstance(value, dict):
        return {key: to_json(v) for key, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    return value


def from_json(value):
    if isinstance(value, list) and len(value) == 2 and value[0] == BYTES_TAG:
        return bytes.fromhex(value[1])
    if isinstance(value, dict):
        return {key: from_json(v) for key, v in value.items()}
    if isinstance(value, list):
        return [from_json(v) for v in value]
    return value


def save_native(path, native_kind, program, seed, count):
    """Runs the native side of seed's first count cases and writes what each
    gave to path (JSON)."""
    observed = {}
    for index in range(count):
        case = differential_cases.make_case(seed, index)
        observed[case.name] = to_json(run_case(native_kind, case))
    with open(path + ".part", "w", encoding="utf-8") as f:
        json.dump({"seed": seed, "cases": count, "native": program, "observed": observed}, f)
    os.replace(path + ".part", path)


def load_native(path):
    """(seed, number of cases, {case name: observation}) of a --save-native file."""
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    return saved["seed"], saved["cases"], {name: from_json(seen)
                                           for name, seen in saved["observed"].items()}


def byte_lines(data):
    return [repr(line) for line in data.splitlines(keepends=True)] or ["b''"]


def dict_differences(name, native, wine):
    lines = []
    for key in sorted(native.keys() | wine.keys(), key=str):
        if key not in wine:
            lines.append(f"{name}: {key!r} only on the native machine: {native[key]!r}")
        elif key not in native:
            lines.append(f"{name}: {key!r} only under Wine: {wine[key]!r}")
        elif native[key] != wine[key]:
            lines.append(f"{name}: {key!r} is {native[key]!r} natively, {wine[key]!r} under Wine")
    return lines


def differences(native, wine):
    """The differences between two observations, one text each."""
    found = []
    for name in native:
        a, b = native[name], wine.get(name)
        if a == b:
            continue
        if name == "standard output":
            found.append("standard output differs:\n" + "\n".join(difflib.unified_diff(
                byte_lines(a), byte_lines(b), "native", "Wine", lineterm="")))
        elif isinstance(a, dict) and isinstance(b, dict):
            found += dict_differences(name, a, b)
        elif isinstance(a, list) and isinstance(b, list) and name != "boxes":
            found += [f"{name}: only on the native machine: {x!r}" for x in a if x not in b]
            found += [f"{name}: only under Wine: {x!r}" for x in b if x not in a]
        else:
            found.append(f"{name}: natively {a!r}, under Wine {b!r}")
    return found


def printable(seen):
    return json.dumps(seen, indent=1, ensure_ascii=False, sort_keys=True,
                      default=lambda data: repr(data))


def save(case, found, native, wine, out):
    folder = os.path.join(out, f"case-{case.name}")
    differential_cases.save_case(case, folder)
    with open(os.path.join(folder, "differences.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(found) + "\n")
    for side, seen in (("native", native), ("wine", wine)):
        with open(os.path.join(folder, f"{side}.json"), "w", encoding="utf-8") as f:
            f.write(printable(seen) + "\n")
    return folder


def count(number, one, more):
    """number with the word that agrees with it: "1 case", "2 cases"."""
    return f"{number} {one if number == 1 else more}"


class Tally:
    def __init__(self):
        self.cases = self.differ = self.faults = 0
        self.native_seconds = self.wine_seconds = 0.0
        self.saved = []

    def line(self):
        per_case = (self.native_seconds + self.wine_seconds) / max(self.cases, 1)
        return (f"{count(self.cases, 'case', 'cases')}, {count(self.differ, 'differs', 'differ')}, "
                f"{count(self.faults, 'rig fault', 'rig faults')}; "
                f"{per_case:.2f} s a case (Wine {self.wine_seconds / max(self.cases, 1):.2f} s, "
                f"native {self.native_seconds / max(self.cases, 1):.2f} s)")


def compare_case(case, native_side, wine_kind, out, tally):
    """native_side(case): what the native machine gave."""
    started = time.monotonic()
    native = native_side(case)
    tally.native_seconds += time.monotonic() - started
    started = time.monotonic()
    wine, fault = run_wine_case(wine_kind, case)
    tally.wine_seconds += time.monotonic() - started
    tally.cases += 1
    if fault is not None:
        tally.faults += 1
        print(f"RIG FAULT: case {case.name} (not compared): {fault}", flush=True)
        return
    # Both as a file of the native side holds them.
    native, wine = from_json(to_json(native)), from_json(to_json(wine))
    found = differences(native, wine)
    if not found:
        return
    tally.differ += 1
    folder = save(case, found, native, wine, out)
    tally.saved.append(folder)
    print(f"DIFFERS: case {case.name}, saved in {folder} (replay: {REPLAY} {folder})", flush=True)
    for line in found:
        print("  " + line.replace("\n", "\n  "), flush=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", help="the native sorvalin")
    parser.add_argument("--native-from", help="a file of --save-native: the native side")
    parser.add_argument("--save-native", help="run only the native side, saved in this file")
    parser.add_argument("--wine", help="sorvalin.exe")
    parser.add_argument("--runner", help="wine_case_runner.exe (default: the one of the "
                                         "build that holds sorvalin.exe)")
    parser.add_argument("--seed", type=int, help="the run's seed (default: a fresh one)")
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--index", type=int, help="run only this case of the seed")
    parser.add_argument("--replay", help="a saved case's folder")
    parser.add_argument("--out", help="where differing cases are saved "
                                      "(default: differential/ beside sorvalin.exe)")
    args = parser.parse_args(argv)
    if args.save_native:
        if not args.native or args.seed is None:
            parser.error("--save-native needs --native and --seed")
        save_native(args.save_native, native_machine.NativeKind(args.native), args.native,
                    args.seed, args.cases)
        print(f"differential: seed {args.seed}, {args.cases} cases of {args.native} saved in "
              f"{args.save_native}")
        return 0
    if not args.wine or bool(args.native) == bool(args.native_from):
        parser.error("give --wine, and one of --native and --native-from")
    if args.native_from and (args.index is not None or args.replay or args.seed is not None):
        parser.error("--native-from runs the seed and cases of its file")
    build = os.path.dirname(os.path.abspath(args.wine))
    runner = args.runner or os.path.join(build, "tests", "e2e", wine_machine.RUNNER_NAME)
    out = os.path.abspath(args.out or os.path.join(build, "differential"))
    wine_kind = wine_machine.FastWineKind(args.wine, runner)
    if args.native_from:
        args.seed, args.cases, saved = load_native(args.native_from)
        native_side = lambda case: saved[case.name]  # noqa: E731
        args.native = args.native_from
    else:
        native_kind = native_machine.NativeKind(args.native)
        native_side = lambda case: run_case(native_kind, case)  # noqa: E731

    if args.replay:
        cases = [differential_cases.load_case(args.replay)]
        seed = cases[0].seed
        print(f"differential: replaying case {cases[0].name} from {args.replay}")
        out = os.path.join(out, "replayed")
    else:
        seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "big")
        indices = [args.index] if args.index is not None else range(args.cases)
        cases = (differential_cases.make_case(seed, i) for i in indices)
        print(f"differential: seed {seed}, {count(len(indices), 'case', 'cases')}, "
              f"{args.native} against {args.wine} under Wine", flush=True)
    tally = Tally()
    started = time.monotonic()
    for case in cases:
        compare_case(case, native_side, wine_kind, out, tally)
        if tally.cases % 50 == 0:
            print(f"  {tally.line()}", flush=True)
    wine_machine.session().flush_reset()
    wine_machine.session().stop_serving()
    print(f"differential: seed {seed}, {tally.line()}, {time.monotonic() - started:.0f} s in all")
    for folder in tally.saved:
        print(f"  saved: {folder}")
    return 1 if tally.differ or tally.faults * 20 > tally.cases else 0


if __name__ == "__main__":
    sys.exit(main())
