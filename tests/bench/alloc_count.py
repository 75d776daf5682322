#!/usr/bin/env python3
"""Counts the heap allocations of one full run of the native program, on the
emulated machine, with 50 entries in Tembrisk.inf, and of a baseline program
that writes one line to standard output and reads one from standard input.

    alloc_count.py --build DIR

Each allocation is charged to the program's own code (src/run, src/messages,
src/setup_file), to the platform layer (namespace os, src/platform/), or to
the C library and C++ runtime (no frame of either in its stack); see
alloc_counter.cpp. Prints one line per run and owner, and exits non-zero when
the program's own code allocated.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import native_machine  # noqa: E402

ENTRIES = 50


def defined_text_symbols(path):
    """(name, type, start, size) of the text symbols nm lists for path."""
    out = subprocess.run(["nm", "-S", "--defined-only", path], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    symbols = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "TtWw":
            symbols.append((parts[3], parts[2], int(parts[0], 16), int(parts[1], 16)))
    return symbols


def write_symbol_table(executable, core_archive, platform_archive, main_object, path):
    """The table alloc_counter.cpp reads: start, size and owner of each
    function of the executable, sorted by start."""
    own = {n for n, t, _, _ in defined_text_symbols(core_archive) if t in "Tt"}
    own |= {n for n, t, _, _ in defined_text_symbols(main_object) if t in "Tt"}
    platform = {n for n, t, _, _ in defined_text_symbols(platform_archive) if t in "Tt"}
    rows = []
    for name, kind, start, size in defined_text_symbols(executable):
        owner = "P" if name in own else "O" if name in platform or name.startswith("_ZN2os") else "L"
        rows.append((start, size, owner))
    rows.sort()
    with open(path, "w") as f:
        for start, size, owner in rows:
            f.write(f"{start:x} {size:x} {owner}\n")
    return sum(1 for r in rows if r[2] == "P"), sum(1 for r in rows if r[2] == "O")


def read_report(path):
    counts = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("program", "platform", "c-library"):
                counts[parts[0]] = (int(parts[1]), " ".join(parts[2:]))
    return counts


def setup_file():
    lines = ["[files]"] + [f"mrdl{i:02}.dll=d0{i:02}0409, Meridale {i}" for i in range(1, ENTRIES + 1)]
    return "".join(l + "\r\n" for l in lines).encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory of the bench build")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "sorvalin")
    counter = os.path.join(build, "tests", "bench", "libsorvalin_alloc_counter.so")
    baseline = os.path.join(build, "tests", "bench", "sorvalin_io_baseline")
    main_object = os.path.join(build, "CMakeFiles", "sorvalin.dir", "src", "run", "main.cpp.o")

    work = tempfile.mkdtemp(prefix="alloc-")
    table = os.path.join(work, "symbols")
    own, platform = write_symbol_table(program, os.path.join(build, "libsorvalin_core.a"),
                                       os.path.join(build, "libsorvalin_platform.a"), main_object, table)
    print(f"functions of the executable: {own} of the program, {platform} of the platform layer")

    report = os.path.join(work, "report")
    os.environ.update(LD_PRELOAD=counter, SORVALIN_ALLOC_SYMBOLS=table, SORVALIN_ALLOC_REPORT=report)
    try:
        with native_machine.NativeMachine(program) as m:
            for i in range(1, ENTRIES + 1):
                m.add_system_file(f"mrdl{i:02}.dll", b"MZ")
                m.add_key(f"System\\CurrentControlSet\\Control\\Keyboard Layouts\\d0{i:02}0409",
                          {"Layout File": "KBD.DLL"})
            m.place_program(setup_file())
            result = m.run(["ok", "ok"])
            left = m.system_files()
        if result.status != 0 or left:
            raise SystemExit(f"the run did not complete: status {result.status}, left {sorted(left)}")
        full = read_report(report)
        os.unlink(report)
        # The baseline's allocations are the C library's: no table of its own.
        os.environ["SORVALIN_ALLOC_SYMBOLS"] = os.path.join(work, "none")
        subprocess.run([baseline], input=b"ok\n", stdout=subprocess.PIPE, check=True)
        base = read_report(report)
        os.unlink(report)
        # The counter itself: with the baseline's main taken as program code,
        # the stdio buffers that main's first write and read allocate are the
        # program's.
        baseline_object = os.path.join(build, "tests", "bench", "CMakeFiles",
                                       "sorvalin_io_baseline.dir", "io_baseline.cpp.o")
        write_symbol_table(baseline, baseline_object, baseline_object, baseline_object, table)
        os.environ["SORVALIN_ALLOC_SYMBOLS"] = table
        subprocess.run([baseline], input=b"ok\n", stdout=subprocess.PIPE, check=True)
        selfcheck = read_report(report)
    finally:
        for name in ("LD_PRELOAD", "SORVALIN_ALLOC_SYMBOLS", "SORVALIN_ALLOC_REPORT"):
            os.environ.pop(name, None)

    for title, counts in ((f"full run, {ENTRIES} entries", full), ("baseline (one line out, one in)", base)):
        for owner in ("program", "platform", "c-library"):
            total, detail = counts.get(owner, (0, ""))
            print(f"allocations, {title}: {owner:9} {total:5}   {detail}")
    seen = selfcheck.get("program", (0,))[0]
    print(f"counter self-check, baseline with main as program code: program {seen} "
          f"(expected {base.get('c-library', (0,))[0]})")
    if seen != base.get("c-library", (0,))[0] or seen == 0:
        print("the counter does not attribute allocations to the program's frames")
        return 2
    return 1 if full.get("program", (0,))[0] != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
