r"""Canaries: files and registry values that no scenario names, put on every
machine before the program runs and read back afterwards, byte for byte and
value for value. A program that deletes or writes anything beyond the files
and keys that Tembrisk.inf lists changes one of them.

They stand where a wrong path would land: beside the program, at the root of
C:, in C:\windows (where ".." from the system directory leads) and in a
subdirectory of the system directory, each under a name that scenarios delete
from the system directory; a Tembrisk.inf in C:\windows and at C:\, where a
setup file without its directory would be looked for; a sibling layout key
that no scenario lists, a subkey of another unlisted layout, and values on the
keyboard layouts key itself and on its parent "Control".
"""

import dataclasses

from machine import LAYOUTS_KEY

CONTROL_KEY = LAYOUTS_KEY.rsplit("\\", 1)[0]

# A setup file that names the canary layout: were it read in place of the
# program's own, the canary key below would go.
STRAY_SETUP_FILE = b"[files]\r\nkbda.dll=d0ee0409, Canary\r\nkbdkeep.dll=d0ee0409, Canary\r\n"


@dataclasses.dataclass(frozen=True)
class CanaryFile:
    place: str    # one of machine.FILE_PLACES
    name: str
    content: bytes


@dataclasses.dataclass(frozen=True)
class CanaryKey:
    path: str
    values: dict
    below_layouts: bool = False  # a subkey of the keyboard layouts key


FILES = (
    CanaryFile("program", "kbda.dll", b"MZ canary beside the program\x00\xff\r\n"),
    CanaryFile("drive", "kbda.dll", b"MZ canary at the root of C:\x00\x01"),
    CanaryFile("drive", "Tembrisk.inf", STRAY_SETUP_FILE),
    CanaryFile("windows", "kbda.dll", b"MZ canary in the Windows directory\x00"),
    CanaryFile("windows", "Tembrisk.inf", STRAY_SETUP_FILE),
    CanaryFile("system", "mrdlkeep\\kbda.dll", b"MZ canary below the system directory\x7f"),
)

KEYS = (
    CanaryKey(LAYOUTS_KEY + "\\d0ee0409",
              {"Layout File": "KBDKEEP.DLL", "Layout Text": "Canary sibling"}, True),
    CanaryKey(LAYOUTS_KEY + "\\d0ef0409", {"Layout File": "KBDSUB.DLL"}, True),
    CanaryKey(LAYOUTS_KEY + "\\d0ef0409\\Canary Sub", {"Note": "subkey of an unlisted layout"},
              True),
    CanaryKey(LAYOUTS_KEY, {"Sorvalin canary": "on the keyboard layouts key"}),
    CanaryKey(CONTROL_KEY, {"Sorvalin canary": "on the Control key"}),
)


def chosen(scenario):
    """The canaries a scenario's machine gets: all of them, less those under
    the system directory when it is missing during the run and the subkeys of
    the layouts key in a scenario that needs that key without subkeys."""
    files = [f for f in FILES
             if not (f.place == "system" and "no system directory" in scenario.conditions)]
    keys = [k for k in KEYS if scenario.layout_canaries or not k.below_layouts]
    return files, keys


def place(m, scenario):
    """Puts the canaries on machine m, after the scenario's own set-up."""
    files, keys = chosen(scenario)
    for f in files:
        m.add_file_at(f.place, f.name, f.content)
    for k in keys:
        m.add_key(k.path, k.values)


def check(m, scenario):
    """What became of the canaries, as a list of problems; and how many were
    checked."""
    files, keys = chosen(scenario)
    problems = []
    for f in files:
        content = m.read_file_at(f.place, f.name)
        if content is None:
            problems.append(f"canary file {f.name!r} in {f.place} is gone")
        elif content != f.content:
            problems.append(f"canary file {f.name!r} in {f.place} changed: {content[:60]!r}")
    for k in keys:
        if not m.has_key(k.path):
            problems.append(f"canary key {k.path!r} is gone")
            continue
        for name, text in k.values.items():
            value = m.read_value(k.path, name)
            if value != text:
                problems.append(f"canary value {name!r} of {k.path!r} is {value!r}, not {text!r}")
    return problems, len(files) + sum(len(k.values) + 1 for k in keys)
