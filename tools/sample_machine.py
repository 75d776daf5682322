#!/usr/bin/env python3
"""A sample machine for trying the native sorvalin by hand.

    sample_machine.py create --program build/sorvalin [--into sample]
    sample_machine.py show [--into sample] [--when "before the run"]

create makes a fresh machine in the directory (removing what was there):
<dir>/machine is the machine root (SORVALIN_MACHINE_ROOT), <dir>/program holds
a copy of the program with its Tembrisk.inf, which it prints. show lists the
layout files of the system directory and the layout keys, one line each.

The sample's four layouts show each outcome once:
  Alder    file and key: both deleted
  Birch    its file is missing: one failure line, its key is deleted
  (none)   kbdmrc.dll has no value: its file is deleted, no key is looked for
  Dogwood  its key is missing: its file is deleted, one failure line
The US layout (kbdus.dll, 00000409) is not listed and stays.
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
    "kbdmra.dll=d5010409, Meridale Alder\r\n"
    "kbdmrb.dll=d5020409, Meridale Birch\r\n"
    "kbdmrc.dll=\r\n"
    "kbdmrd.dll=d5040409, Meridale Dogwood\r\n"
).encode()

FILES = ("kbdmra.dll", "kbdmrc.dll", "kbdmrd.dll", "kbdus.dll")
KEYS = (("d5010409", "kbdmra.dll", "Meridale Alder"), ("d5020409", "kbdmrb.dll", "Meridale Birch"),
        ("00000409", "kbdus.dll", "US"))


def create(args):
    if os.path.isdir(args.into):
        shutil.rmtree(args.into)
    m = NativeMachine(args.program, base=args.into)
    for name in FILES:
        m.add_system_file(name, b"MZ sample keyboard layout")
    for identifier, file_name, text in KEYS:
        m.add_key(LAYOUTS_KEY + "\\" + identifier,
                  {"Layout File": file_name, "Layout Text": text})
    program = m.place_program(SETUP_FILE)
    print(f"machine root: {m.root}")
    print(f"program:      {program}")
    print("Tembrisk.inf beside it lists:")
    for line in SETUP_FILE.decode().splitlines()[4:]:
        print(f"  {line}")


def show(args):
    root = os.path.join(args.into, "machine")
    system32 = os.path.join(root, "drive_c", "windows", "system32")
    layouts = os.path.join(root, "registry", "HKEY_LOCAL_MACHINE", *LAYOUTS_KEY.split("\\"))
    files = sorted(os.listdir(system32)) if os.path.isdir(system32) else []
    keys = sorted(os.listdir(layouts)) if os.path.isdir(layouts) else []
    print(f"The sample machine {args.when}:")
    for label, names in (("C:\\windows\\system32", files),
                         ("...\\Keyboard Layouts (keys)", keys)):
        print(f"  {label:<28} " + ("  ".join(names) or "(none)"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=("create", "show"))
    parser.add_argument("--program", help="the native sorvalin to copy (create)")
    parser.add_argument("--into", default="sample", help="directory of the sample machine")
    parser.add_argument("--when", default="now", help="what show says the listing is of")
    args = parser.parse_args()
    if args.action == "create":
        if not args.program:
            parser.error("create needs --program")
        create(args)
    else:
        show(args)


if __name__ == "__main__":
    main()
