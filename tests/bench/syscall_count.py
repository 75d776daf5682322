#!/usr/bin/env python3
"""Counts the system calls of one run of the native program with 50 entries,
with a small Tembrisk.inf and with one of 4 MB, next to those of the floor
program (deletion_floor.cpp), with strace -f -c.

    syscall_count.py --build DIR

The machine is the one of run_cost_bench.cpp (bench_machine.h). Prints the
calls made most, one line each, and the total; nothing when strace is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ENTRIES = 50
KEYS = ("registry", "HKEY_LOCAL_MACHINE", "System", "CurrentControlSet", "Control",
        "Keyboard Layouts")


def setup_file(large):
    text = ""
    if large:
        text = "[version]\r\nsignature=\"$Windows NT$\"\r\n[strings]\r\n"
        lines, i, size = [], 0, len(text)
        while size < 4 * 1024 * 1024:
            lines.append(f"Layout{i:06}=\"Meridale layout description, some sixty characters\"\r\n")
            size += len(lines[-1])
            i += 1
        text += "".join(lines)
    text += "[files]\r\n" + "".join(f"mrdl{i:02}.dll=d0{i:02}0409, Meridale layout\r\n"
                                    for i in range(1, ENTRIES + 1))
    return text.encode()


def counts(program, setup, work):
    """{system call: calls} of one run of program on a fresh machine."""
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "machine")
    system32 = os.path.join(root, "drive_c", "windows", "system32")
    layouts = os.path.join(root, *KEYS)
    os.makedirs(system32)
    os.makedirs(os.path.join(work, "program"))
    for i in range(1, ENTRIES + 1):
        with open(os.path.join(system32, f"mrdl{i:02}.dll"), "wb") as f:
            f.write(b"MZ keyboard layout")
        key = os.path.join(layouts, f"d0{i:02}0409")
        os.makedirs(key)
        with open(os.path.join(key, "Layout File"), "wb") as f:
            f.write(b"KBD.DLL")
    copy = os.path.join(work, "program", "sorvalin")
    shutil.copy2(program, copy)
    with open(os.path.join(work, "program", "Tembrisk.inf"), "wb") as f:
        f.write(setup)
    report = os.path.join(work, "strace")
    subprocess.run(["strace", "-f", "-c", "-o", report, copy], input=b"ok\nok\n",
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env={"SORVALIN_MACHINE_ROOT": root}, check=False)
    found = {}
    with open(report) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                found[parts[-1]] = int(parts[3])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory of the bench build")
    args = parser.parse_args()
    if not shutil.which("strace"):
        print("(no strace: system calls not counted)")
        return 0
    program = os.path.join(args.build, "sorvalin")
    floor = os.path.join(args.build, "tests", "bench", "sorvalin_deletion_floor")
    work = tempfile.mkdtemp(prefix="syscalls-")
    try:
        runs = [counts(program, setup_file(False), work), counts(floor, b"", work),
                counts(program, setup_file(True), work)]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    names = sorted(set().union(*runs), key=lambda n: -max(r.get(n, 0) for r in runs))
    print(f"{'system calls':22}{'run':>10}{'floor':>10}{'4 MB run':>10}")
    for name in names[:10]:
        print(f"{name:22}" + "".join(f"{r.get(name, 0):10}" for r in runs))
    print(f"{'all':22}" + "".join(f"{sum(r.values()):10}" for r in runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
