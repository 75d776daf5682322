#!/usr/bin/env python3
"""A sample machine for trying the native sorvalin by hand.

    sample_machine.py create --program build/sorvalin [--into sample]
    sample_machine.py show [--into sample]

create makes a fresh machine in the directory (removing what was there):
<dir>/machine is the machine root (SORVALIN_MACHINE_ROOT), <dir>/program holds
a copy of the program with its Tembrisk.inf. show lists what the machine holds.
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from machine import LAYOUTS_KEY  # noqa: E402
from native_machine import NativeMachine  # noqa: E402

SETUP_FILE = (
    "[version]\r\n"
    'signature="$Windows NT$"\r\n'
    "\r\n"
    "[files]\r\n"
    "kbdmra.dll=a0010409, Meridale Alder\r\n"    # file and key: both go
    "kbdmrb.dll=a0020409, Meridale Birch\r\n"    # its file is missing
    "kbdmrc.dll=\r\n"                            # no value: its key is not looked for
    "kbdmrd.dll=a0040409, Meridale Dogwood\r\n"  # its key is missing
).encode()


def create(args):
    if os.path.isdir(args.into):
        shutil.rmtree(args.into)
    m = NativeMachine(args.program, base=args.into)
    for name in ("kbdmra.dll", "kbdmrc.dll", "kbdmrd.dll", "kbdus.dll"):
        m.add_system_file(name, b"MZ sample keyboard layout")
    for identifier, text in (("a0010409", "Meridale Alder"), ("a0020409", "Meridale Birch"),
                             ("00000409", "US")):
        m.add_key(LAYOUTS_KEY + "\\" + identifier,
                  {"Layout File": f"KBD{identifier}.DLL", "Layout Text": text})
    program = m.place_program(SETUP_FILE)
    print(f"machine root: {m.root}")
    print(f"program:      {program}")


def show(args):
    root = os.path.join(args.into, "machine")
    system32 = os.path.join(root, "drive_c", "windows", "system32")
    layouts = os.path.join(root, "registry", "HKEY_LOCAL_MACHINE", *LAYOUTS_KEY.split("\\"))
    print("Left in C:\\windows\\system32:")
    for name in sorted(os.listdir(system32)):
        print(f"  {name}")
    print(f"Left under HKEY_LOCAL_MACHINE\\{LAYOUTS_KEY}:")
    for directory, subdirectories, values in sorted(os.walk(layouts)):
        subdirectories.sort()
        if directory != layouts:
            print("  " + os.path.relpath(directory, layouts).replace(os.sep, "\\")
                  + "".join(f"  [{v}]" for v in sorted(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=("create", "show"))
    parser.add_argument("--program", help="the native sorvalin to copy (create)")
    parser.add_argument("--into", default="sample", help="directory of the sample machine")
    args = parser.parse_args()
    if args.action == "create":
        if not args.program:
            parser.error("create needs --program")
        create(args)
    else:
        show(args)


if __name__ == "__main__":
    main()
