r"""Random cases for the differential comparison of the two builds: a
Tembrisk.inf and a machine to run it on, made from a seed and an index alone,
so that any case can be made again.

A case is what both machines are set up with: the setup file's bytes, the
files of the system directory (some in another case than the setup file
names them, some read-only), registry keys below HKEY_LOCAL_MACHINE (layout
keys with values, some with a subkey, and keys beside the layouts key),
canary files where a wrong path would land, and the answers to the boxes.

Left out, because one of the two machines cannot hold them or because the
emulated machine differs from Wine there by design:
  - links, in the system directory or on the way to a key: the emulated
    machine keeps Windows' behaviour there, Wine follows them;
  - short (8.3) names and any name with "~": the emulated machine has none;
  - a display that cannot be reached: Windows and Wine answer differently;
  - typed registry values: emulated values have no type, so every value
    is a string;
  - program folders without a Windows form, huge setup files and setup
    files that are not regular files: the scenario table holds those, with
    the machine conditions they need;
  - machine files or keys whose names differ only in case, or that Windows
    cannot hold (trailing dots or spaces, device names, reserved
    characters): Windows has one name where the host would hold two.
Setup files, on the other hand, may hold anything of the code page: names
that are devices, that end in dots, that hold separators.

Names of files and layouts are made so that they never name a file or key of
a fresh Wine prefix: file stems have at least five random characters, and
layout identifiers are random too.
"""

import dataclasses
import json
import os
import random

from canaries import CONTROL_KEY
from machine import LAYOUTS_KEY

ASCII_LETTERS = "abcdefghijklmnopqrstuvwxyz"
DIGITS = "0123456789"
# Letters of code page 1252 above ASCII, small and capital, and a few that
# have no other case in it (sharp s, micro sign, f hook, ordinals).
CP1252_LETTERS = ("àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿšœž"
                  "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸŠŒŽ" "ßµƒªº")
DEVICES = ("con", "prn", "aux", "nul", "com1", "com9", "lpt1", "lpt3", "conin$", "conout$")
LINE_ENDS = {"crlf": "\r\n", "lf": "\n", "cr": "\r"}
ENCODINGS = ("ansi", "utf-8", "utf-16")
OTHER_SECTIONS = ("version", "strings", "Files.Old", "files2", "other", "Manufacturer")
CANARY_KEY_NAMES = ("d0ee0409", "d0ef0409", "d0ff0409")

MAX_KEYS = 60


@dataclasses.dataclass
class CaseFile:
    name: str
    content: bytes
    readonly: bool = False
    place: str = "system"    # one of machine.FILE_PLACES


@dataclasses.dataclass
class CaseKey:
    path: str                # below HKEY_LOCAL_MACHINE
    values: dict


@dataclasses.dataclass
class Case:
    seed: int
    index: int
    setup_file: bytes
    answers: tuple
    files: list              # of CaseFile, the system directory's first
    keys: list               # of CaseKey, parents before their subkeys
    beside: list             # keys beside the layouts key whose trees are compared
    notes: dict = dataclasses.field(default_factory=dict)  # how the setup file was made

    @property
    def name(self):
        return f"{self.seed}-{self.index}"


def fold(text):
    """A name as Windows compares names: the small letter of each letter of
    the code page."""
    return "".join(c.lower() if len(c.lower()) == 1 else c for c in text)


def in_cp1252(text):
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def other_case(rng, text):
    """text with some letters in the other case, where the code page holds
    that case."""
    out = []
    for c in text:
        swapped = c.lower() if c.isupper() else c.upper()
        out.append(swapped if len(swapped) == 1 and in_cp1252(swapped) and rng.random() < 0.6
                   else c)
    return "".join(out)


def random_text(rng, alphabet, low, high):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def file_stem(rng):
    """At least five random characters, now and then with inner dots and
    spaces and letters above ASCII."""
    if rng.random() < 0.5:
        stem = "kbd" + random_text(rng, ASCII_LETTERS + DIGITS, 5, 8)
    else:
        alphabet = ASCII_LETTERS + DIGITS + CP1252_LETTERS * (rng.random() < 0.7)
        stem = random_text(rng, alphabet, 5, 14)
        if rng.random() < 0.4:
            stem = random_text(rng, CP1252_LETTERS, 1, 3) + stem
    if rng.random() < 0.15:
        at = rng.randint(1, len(stem) - 1)
        stem = stem[:at] + rng.choice((" ", ".", "..", "-", "_", "%", " . ")) + stem[at:]
    if rng.random() < 0.3:
        stem = other_case(rng, stem)
    if rng.random() < 0.05:
        stem += random_text(rng, ASCII_LETTERS, 20, 40)  # long names fill the key list
    return stem


def file_name(rng):
    """A name a machine file can have: no trailing dot or space, no device."""
    extension = rng.choice((".dll",) * 8 + (".DLL", ".kbd", "", ".d.ll", ".dll.old"))
    return file_stem(rng) + extension


def listed_name(rng, name):
    """How the setup file names a file of that name: as it is, in another
    case, with dots or spaces after it (which a path's last part drops),
    with spaces in front (which the profile reader drops)."""
    roll = rng.random()
    if roll < 0.45:
        return name
    if roll < 0.8:
        return other_case(rng, name)
    if roll < 0.9:
        return name + rng.choice((".", "..", ". .", " .", ".  ."))
    return rng.choice((" ", "  ", "\t")) + name


def odd_name(rng, names):
    """A name that is not a plain file name, or that names a device."""
    other = rng.choice(names) if names else file_name(rng)
    return rng.choice((
        lambda: "sub\\" + other,
        lambda: "..\\" + other,
        lambda: "mrdlkeep\\kbda.dll",
        lambda: other.replace(".", "/", 1),
        lambda: "C:" + other,
        lambda: other + ":alt",
        lambda: "..",
        lambda: ".",
        lambda: "...",
        lambda: ".." + other,
        lambda: rng.choice(DEVICES) + rng.choice(("", ".dll", ".DLL", ".x.dll")),
        lambda: other_case(rng, rng.choice(DEVICES)),
        lambda: "\\" + other,
        lambda: other + "/",
    ))()


def identifier(rng):
    """A layout identifier of 1 to 90 characters: mostly of the usual eight,
    now and then odd."""
    roll = rng.random()
    if roll < 0.6:
        ident = "d" + random_text(rng, "0123456789abcdef", 7, 7)
        while ident[:4] in ("d0ee", "d0ef", "d0ff"):  # the canaries' own
            ident = "d" + random_text(rng, "0123456789abcdef", 7, 7)
    elif roll < 0.85:
        ident = "d" + random_text(rng, ASCII_LETTERS + DIGITS + CP1252_LETTERS + ".", 0, 89)
    elif roll < 0.93:
        ident = "d" + random_text(rng, DIGITS, 74, 80)   # around the 79 characters read
    else:
        ident = rng.choice(("d00%2F1", "d001/0409", "d00\\1", "\\d0012", "d0013\\", ".", "..",
                            "d0:14", "%", "%2E", "d00%251", "d0015."))
    if rng.random() < 0.2:
        ident = other_case(rng, ident)
    return ident


def description(rng):
    words = [random_text(rng, ASCII_LETTERS + CP1252_LETTERS[:10] + DIGITS, 1, 9)
             for _ in range(rng.randint(0, 4))]
    return " ".join(words)


def value_of(rng, ident):
    """An entry's value around its identifier: the usual forms, and commas,
    spaces and quotes where they change what is read."""
    desc = description(rng)
    q = rng.choice(('"', "'"))
    return rng.choice((
        lambda: f"{ident}, {desc}",
        lambda: f"{ident}, {desc}",
        lambda: f"{ident}, {desc}",
        lambda: f"{ident} {desc}",
        lambda: f"{ident}",
        lambda: f"{ident},{desc}",
        lambda: f"{ident},,{desc}",
        lambda: f",{ident},{desc}",
        lambda: f"{ident}, {desc}, third",
        lambda: f"  {ident} ,  {desc}  ",
        lambda: f"{q}{ident}, {desc}{q}",
        lambda: f"{q}{ident}, {desc}",
        lambda: f"{ident}, {q}{desc}{q}",
        lambda: f"{ident},",
        lambda: ",,,",
        lambda: "",
        lambda: "   ",
        lambda: f"{ident}, {desc} ; not a comment",
        lambda: f"{ident}\t{desc}",
    ))()


@dataclasses.dataclass
class Entry:
    name: str                # as the setup file lists it
    value: str
    file: str = None         # the machine file it was made for, if any
    ident: str = None        # the layout identifier in its value, if any


def make_entries(rng):
    """0 to MAX_KEYS entries of section files, with their machine files."""
    count = rng.choice((0, 1, 2, 3)) if rng.random() < 0.08 else rng.randint(1, MAX_KEYS)
    entries, names = [], []
    for _ in range(count):
        if rng.random() < 0.07:
            entries.append(Entry(odd_name(rng, names), value_of(rng, identifier(rng))))
            continue
        name = file_name(rng)
        names.append(name)
        ident = identifier(rng)
        entries.append(Entry(listed_name(rng, name), value_of(rng, ident), name, ident))
    # Duplicate keys: the first wins for a value, the list holds both.
    for _ in range(rng.choice((0, 0, 0, 1, 2))):
        if entries:
            twin = rng.choice(entries)
            ident = identifier(rng)
            entries.insert(rng.randint(0, len(entries)),
                           Entry(rng.choice((twin.name, other_case(rng, twin.name))),
                                 value_of(rng, ident), twin.file, ident))
    return entries


def entry_line(rng, entry):
    equals = rng.choice(("=",) * 6 + (" = ", " =", "= ", "\t=\t"))
    return entry.name + equals + entry.value


def section_lines(rng, header, entries):
    lines = [header]
    for entry in entries:
        roll = rng.random()
        if roll < 0.05:
            lines.append(rng.choice(("", "   ")))
        elif roll < 0.1:
            lines.append(";" + random_text(rng, ASCII_LETTERS + " =", 0, 30))
        elif roll < 0.12:
            lines.append(random_text(rng, ASCII_LETTERS + ". ", 1, 20))  # no "="
        lines.append(entry_line(rng, entry))
    return lines


def files_header(rng):
    return rng.choice(("[files]",) * 6 + ("[Files]", "[FILES]", "  [files]", "[files]  ",
                                          "[files] ; the layouts", "[ files ]", "[files"))


def other_section(rng):
    name = rng.choice(OTHER_SECTIONS)
    lines = [f"[{name}]"]
    for _ in range(rng.randint(0, 5)):
        lines.append(f"{file_name(rng)}={identifier(rng)}, {description(rng)}")
    return lines


def setup_lines(rng, entries):
    """The setup file's lines: section files (now and then given twice),
    other sections, comments and blank lines."""
    if not entries and rng.random() < 0.3:
        return rng.choice(([], ["[version]", 'signature="$Windows NT$"'], ["[files]"]))
    split = rng.randint(0, len(entries)) if rng.random() < 0.12 else len(entries)
    lines = []
    if rng.random() < 0.5:
        lines += ["[version]", 'signature="$Windows NT$"']
    if rng.random() < 0.3:
        lines.append("; Meridale keyboard layouts")
    blocks = [section_lines(rng, files_header(rng), entries[:split])]
    if split < len(entries):
        blocks.append(section_lines(rng, files_header(rng), entries[split:]))
    for _ in range(rng.choice((0, 0, 1, 2))):
        blocks.insert(rng.randint(0, len(blocks)), other_section(rng))
    for block in blocks:
        lines += block
        if rng.random() < 0.3:
            lines.append("")
    return lines


def encode_setup_file(lines, encoding, line_end, last_end=True):
    text = line_end.join(lines) + (line_end if last_end and lines else "")
    if encoding == "utf-8":
        return b"\xef\xbb\xbf" + text.encode("utf-8")
    if encoding == "utf-16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    return text.encode("cp1252")


def dll_content(rng):
    return b"MZ" + bytes(rng.randrange(256) for _ in range(rng.randint(0, 24)))


def machine_files(rng, entries):
    """The system directory: some of the listed files, in the case of their
    own name, some read-only; and files nobody lists."""
    files, taken = [], set()

    def add(name, place="system", readonly=False):
        if (place, fold(name)) in taken or is_device(name.rsplit("\\", 1)[-1]):
            return
        taken.add((place, fold(name)))
        files.append(CaseFile(name, dll_content(rng), readonly, place))
    for entry in entries:
        if entry.file and rng.random() < 0.7:
            add(entry.file if rng.random() < 0.6 else other_case(rng, entry.file),
                readonly=rng.random() < 0.12)
    for _ in range(rng.randint(0, 3)):
        add(file_name(rng))
    # Where names that are not plain would lead: a subfolder and the
    # Windows folder, under names the setup file lists.
    listed = [e.file for e in entries if e.file]
    for name in rng.sample(listed, min(len(listed), rng.randint(0, 2))):
        add(rng.choice(("sub", "mrdl")) + "\\" + name)
        add(name, place="windows")
    return files


def is_device(name):
    """Whether Windows takes a file name for a device: its part before the
    first dot, spaces after it dropped, is a device's name."""
    return fold(name.split(".", 1)[0].rstrip(" ")) in DEVICES


def layout_keys(rng, entries):
    """Layout keys for some identifiers, in the case of their own; values on
    most, a subkey on some, which keeps the key from being deleted."""
    keys, taken = [], set(CANARY_KEY_NAMES)
    for entry in entries:
        ident = entry.ident
        # No key is named "." or "..": the two registries need not agree
        # on whether such a name can be made.
        if not ident or "\\" in ident or ident in (".", "..") or len(ident) > 255 \
                or rng.random() < 0.25:
            continue
        name = ident if rng.random() < 0.7 else other_case(rng, ident)
        if fold(name) in taken:
            continue
        taken.add(fold(name))
        path = LAYOUTS_KEY + "\\" + name
        # Value texts stay within Latin-1, which the emulated machine's
        # value files are written in.
        layout_file = entry.file if entry.file and max(map(ord, entry.file)) < 256 else "KBD.DLL"
        values = rng.choice(({}, {"Layout File": layout_file},
                             {"Layout File": layout_file, "Layout Text": "Meridale"},
                             {"": "default", "Layout Id": "00d0"}))
        keys.append(CaseKey(path, values))
        if rng.random() < 0.15:
            keys.append(CaseKey(path + "\\" + rng.choice(("Sub", "Preload", "ñ")),
                                rng.choice(({}, {"Note": "a subkey"}))))
    return keys


def canary_keys(rng):
    """Keys and values that no setup file names: siblings of the layouts,
    values on the layouts key and its parent, and keys beside the layouts
    key where a wrong path would land."""
    keys = [CaseKey(LAYOUTS_KEY + "\\d0ee0409", {"Layout File": "KBDKEEP.DLL"}),
            CaseKey(LAYOUTS_KEY + "\\d0ef0409", {"Layout File": "KBDSUB.DLL"}),
            CaseKey(LAYOUTS_KEY + "\\d0ef0409\\Canary Sub", {"Note": "a subkey"}),
            CaseKey(LAYOUTS_KEY, {"Sorvalin canary": "on the layouts key"}),
            CaseKey(CONTROL_KEY, {"Sorvalin canary": "on the Control key"})]
    beside = [CONTROL_KEY + "\\Keyboard Layout"]
    keys.append(CaseKey(beside[0], {}))
    keys.append(CaseKey(beside[0] + "\\Preload", {"1": "d0ee0409"}))
    if rng.random() < 0.5:
        beside.append(CONTROL_KEY + "\\Keyboard Layouts.old")
        keys.append(CaseKey(beside[1] + "\\" + rng.choice(("d0010409", "Sub", "x")),
                            {"Layout File": "KBDOLD.DLL"}))
    return keys, beside


def canary_files(rng):
    return [CaseFile("kbda.dll", b"MZ canary beside the program\x00", place="program"),
            CaseFile("kbda.dll", b"MZ canary at the root of C:", place="drive"),
            CaseFile("Tembrisk.inf", b"[files]\r\nkbda.dll=d0ee0409, Canary\r\n", place="drive"),
            CaseFile("Tembrisk.inf", b"[files]\r\nkbda.dll=d0ee0409, Canary\r\n",
                     place="windows"),
            CaseFile("mrdlkeep\\kbda.dll", b"MZ canary below the system directory")]


def make_case(seed, index):
    """Case number index of seed: the same case wherever it is made."""
    rng = random.Random(f"sorvalin differential {seed} {index}")
    entries = make_entries(rng)
    lines = setup_lines(rng, entries)
    encoding = rng.choice(ENCODINGS)
    line_end = rng.choice(tuple(LINE_ENDS))
    last_end = rng.random() < 0.9
    setup_file = encode_setup_file(lines, encoding, LINE_ENDS[line_end], last_end)
    keys = layout_keys(rng, entries)
    extra, beside = canary_keys(rng)
    files = machine_files(rng, entries) + canary_files(rng)
    answers = ("cancel", "ok") if rng.random() < 0.1 else ("ok", "ok")
    # Parents before subkeys: the canaries' layouts key first of all.
    keys = sorted(extra + keys, key=lambda k: k.path.count("\\"))
    return Case(seed, index, setup_file, answers, files, keys, beside,
                {"encoding": encoding, "line ends": line_end, "entries": len(entries)})


# Reproductions: a folder with Tembrisk.inf and machine.json.

SETUP_FILE = "Tembrisk.inf"
DESCRIPTION = "machine.json"


def save_case(case, folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, SETUP_FILE), "wb") as f:
        f.write(case.setup_file)
    description = {
        "seed": case.seed, "index": case.index, "answers": list(case.answers),
        "files": [{"place": f.place, "name": f.name, "content": f.content.hex(),
                   "readonly": f.readonly} for f in case.files],
        "keys": [{"path": k.path, "values": k.values} for k in case.keys],
        "beside": case.beside, "notes": case.notes}
    with open(os.path.join(folder, DESCRIPTION), "w", encoding="utf-8") as f:
        json.dump(description, f, indent=1, ensure_ascii=False)
        f.write("\n")


def load_case(folder):
    with open(os.path.join(folder, SETUP_FILE), "rb") as f:
        setup_file = f.read()
    with open(os.path.join(folder, DESCRIPTION), encoding="utf-8") as f:
        d = json.load(f)
    return Case(d["seed"], d["index"], setup_file, tuple(d["answers"]),
                [CaseFile(f["name"], bytes.fromhex(f["content"]), f["readonly"], f["place"])
                 for f in d["files"]],
                [CaseKey(k["path"], k["values"]) for k in d["keys"]], d["beside"],
                d.get("notes", {}))
