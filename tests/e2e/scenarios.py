r"""The end-to-end scenarios: one table, run unchanged on every kind of machine.

Each scenario sets up a machine (system files and directories, registry keys
below HKEY_LOCAL_MACHINE, Tembrisk.inf beside the program), runs the program
once with the given answers to its boxes and states what must come of it: the
exact bytes of standard output (CR LF line ends, as the program writes them
when redirected), the exit status, the boxes in order with the style as the
program passes it, and which of the files and keys it set up are left.

Layout identifiers start with "d0", names that no Wine prefix holds. Every
scenario that deletes something keeps canaries near its targets: kbdkeep.dll
beside the DLLs, and the sibling key d0ff0409, a subkey of the keyboard
layouts key that the setup file does not list.
"""

import dataclasses
import re

from machine import (CURRENT_DIRECTORY, LAYOUTS_KEY, SETUP_FILE_IS_DIRECTORY, SETUP_FILE_IS_FIFO,
                     Box, SparseFile)

TITLE = "Sorvalin: Windows NT Keyboard .DLL file Un-Installer"

CONFIRM = Box(TITLE, "Starting removal of keyboard layout files.\nClick on OK to continue", 0x40021)
CANCELLED = Box(TITLE, "User cancelled Sorvalin", 0x40040)
NO_NAMES = Box(TITLE, "Can't get Keyboard file names from Tembrisk.inf", 0x40030)
COMPLETE = Box(TITLE, "Sorvalin Complete", 0x40040)

BANNER = (b"Sorvalin: Windows NT Meridale Keyboard Uninstall 1.0\r\n"
          b"This program removes the Meridale keyboard layout files and their registry keys.\r\n")
READING = b"Getting filenames from Tembrisk.inf\r\n"


def cancelled_output():
    """Banner, then the final line break."""
    return BANNER + b"\r\n"


def no_names_output():
    return BANNER + READING + b"\r\n"


def completed_output(file_pass, key_pass):
    """A run that completes; file_pass and key_pass are what each pass writes
    after its heading (dots and failure lines)."""
    return (BANNER + READING + b"\r\n"
            + b"Deleting files\r\n" + file_pass + b"\r\n"
            + b"Deleting registry entries for keyboard layouts\r\n" + key_pass + b"\r\n")


def inf(*lines):
    """Tembrisk.inf from its lines, with CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def layout(identifier):
    """The path of a layout key as the machine is set up with it."""
    return LAYOUTS_KEY + "\\" + identifier


@dataclasses.dataclass(frozen=True)
class File:
    name: str
    content: bytes = b"MZ keyboard layout"
    readonly: bool = False
    kind: str = None  # one of machine.NODE_KINDS for an entry that is no regular file


@dataclasses.dataclass(frozen=True)
class Key:
    path: str
    values: dict = dataclasses.field(default_factory=lambda: {"Layout File": "KBD.DLL"})


@dataclasses.dataclass(frozen=True)
class Scenario:
    name: str
    setup_file: bytes            # Tembrisk.inf, or None for no file
    answers: tuple               # "ok" / "cancel", one per box, in order
    stdout: bytes
    status: int
    boxes: tuple                 # of Box, style as passed (MB_TOPMOST included)
    files: tuple = ()            # of File, in the system directory
    directories: tuple = ()      # names of directories in the system directory
    keys: tuple = ()             # of Key, created in order (parents first)
    files_left: frozenset = frozenset()  # files and directories set up that remain
    keys_left: frozenset = frozenset()   # key paths set up that remain
    native_only: bool = False    # has no Windows form
    conditions: frozenset = frozenset()  # see machine.CONDITIONS
    directory_length: int = None  # length of the program folder's Windows path
    program_folder: str = None   # host name of the program's folder
    # Lines the emulated machine writes on standard error besides its boxes,
    # as regular expressions, in order; checked where a machine tells them.
    messages: tuple = ()
    decoy_folders: tuple = ()    # folders given a copy of Tembrisk.inf (place_program)
    layout_canaries: bool = True  # the canaries' subkeys of the layouts key (canaries.py)


CANARY_FILE = File("kbdkeep.dll")
CANARY_KEY = Key(layout("d0ff0409"), {"Layout File": "KBDKEEP.DLL", "Layout Text": "Not listed"})

# Three layouts, each with its file and key, and the canaries.
THREE_LAYOUTS_FILES = (File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll"), CANARY_FILE)
THREE_LAYOUTS_KEYS = (Key(layout("d0010409")), Key(layout("d0020409")), Key(layout("d0030409")),
                      CANARY_KEY)
THREE_LAYOUTS_INF = inf(
    "[files]",
    "kbda.dll=d0010409, Meridale A",
    "kbdb.dll=d0020409, Meridale B",
    "kbdc.dll=d0030409, Meridale C")
THREE_LAYOUTS_DONE = dict(
    stdout=completed_output(b"...", b"..."),
    status=0,
    boxes=(CONFIRM, COMPLETE),
    files_left=frozenset({"kbdkeep.dll"}),
    keys_left=frozenset({layout("d0ff0409")}))

# 51 entries: mrdl01.dll .. mrdl51.dll with keys d0010409 .. d0510409.
FIFTY_ONE = [(f"mrdl{i:02}.dll", f"d0{i:02}0409") for i in range(1, 52)]

# A key list that does not fit the 1,024 characters of the program's buffer:
# 32 names of 30 characters and one of 16 fill 1,009 characters with their
# zeros, so that of "kbdtarget.dll.old" only "kbdtarget.dll" arrives, the name
# of another file; "mrdl_after.dll" does not arrive at all.
LONG_NAMES = [f"mrdl_layout_file_number_{i:02}.dll" for i in range(1, 33)] + ["mrdl_extra_1.dll"]
assert sum(len(n) + 1 for n in LONG_NAMES) == 1009

# Identifiers that fill the 79 characters a value is read into.
ID79 = "d0" + "f" * 77
ID90 = "d1" + "e" * 88
ID90_CUT = ID90[:79]
LONG_NAME80 = "Meridale " + "x" * 71

# A file name that makes "C:\windows\system32\" and the name longer than the
# 259 characters of a path; cut there, it would name another file.
NAME243 = "kbd" + "l" * 236 + ".dll"
NAME243_CUT = NAME243[:239]


# Hostile input: what Tembrisk.inf may hold when it is damaged or made to harm.

FAILED_KEY = b"Could not delete registry key <%s>=<System\\CurrentControlSet\\control\\keyboard layouts\\%s>\r\n"


def failed_file(name):
    return b"Could not delete <C:\\windows\\system32\\" + name + b">\r\n"


# The same run when no listed file can be reached: each gets its failure
# line, and the keys go as ever.
THREE_LAYOUTS_KEYS_ONLY = dict(
    stdout=completed_output(
        failed_file(b"kbda.dll") + b"." + failed_file(b"kbdb.dll") + b"."
        + failed_file(b"kbdc.dll") + b".",
        b"..."),
    status=0,
    boxes=(CONFIRM, COMPLETE),
    files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
    keys_left=frozenset({layout("d0ff0409")}))


def failed_key(second, identifier):
    return FAILED_KEY % (second, identifier)


# The longest identifier acted on when it ends its value: 77 characters. A
# value read of 78 may be a quoted value cut at its closing quote, so one of
# 78 that runs to the end of its value is not acted on; followed by a comma
# inside the 79 characters read, it is whole.
ID77 = "d0" + "7" * 75
ID78 = ID77 + "7"
# A quoted value of 79 characters: the profile service copies the opening
# quote and 78 of them, takes the quote off and answers 78.
IDQ79 = "d0" + "q" * 77
IDQ79_CUT = IDQ79[:78]

# 50 entries with a second field that fills the value, for a run whose
# failure lines fill more than 8 KiB.
LOUD_ENTRIES = [(f"mrdl_layout{i:02}x.dll", f"d0{i:02}0409") for i in range(1, 51)]
LOUD_SECOND = "Meridale layout " + "x" * 52

# 2,000 entries, k0001.dll .. k2000.dll with keys d2000001 .. d2002000.
TWO_THOUSAND = [(f"k{i:04}.dll", f"d2{i:06}") for i in range(1, 2001)]


def pseudo_random_bytes(count, seed):
    """count bytes from a fixed linear congruential sequence."""
    out = bytearray()
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 16 & 0xFF)
    return bytes(out)


def garbage_lines(count, seed):
    """Lines of binary bytes, NUL among them, that are neither a section
    header nor a key with a value: no "=", no line end, no "[" in front."""
    raw = pseudo_random_bytes(count * 40, seed)
    lines = []
    for i in range(count):
        line = bytes(b for b in raw[i * 40:(i + 1) * 40] if b not in b"=\r\n")
        lines.append(line.lstrip(b"[ \t\x0b\x0c\x1a"))
    return lines


def large_setup_file(megabytes, files_lines):
    """A Tembrisk.inf of about that many megabytes: a large section of
    strings first, section "files" last."""
    line = b"Layout%06d=\"Meridale layout description, some sixty characters\"\r\n"
    count = megabytes * 1024 * 1024 // len(line % 0)
    return (b"[version]\r\nsignature=\"$Windows NT$\"\r\n[strings]\r\n"
            + b"".join(line % i for i in range(count))
            + inf("[files]", *files_lines))


def inf_ansi(*lines):
    """Tembrisk.inf from its lines in code page 1252, with CR LF line ends."""
    return "".join(line + "\r\n" for line in lines).encode("cp1252")


def utf16(text):
    """UTF-16LE bytes of text, without a mark."""
    return text.encode("utf-16-le")


def with_line_ends(text, end):
    """Tembrisk.inf of inf()'s form with other line ends."""
    return text.replace(b"\r\n", end)


SCENARIOS = [
    Scenario(
        name="full run with several layouts",
        setup_file=inf(
            "[version]",
            'signature="$Windows NT$"',
            "[files]",
            "kbda.dll=d0010409, Meridale A",
            "kbdb.dll=d0020409, Meridale B",
            "kbdc.dll=d0030409, Meridale C",
            "[other]",
            "kbdkeep.dll=d0ff0409, Not Listed"),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_DONE),
    Scenario(
        name="cancel with no setup file",
        setup_file=None,
        answers=("cancel", "ok"),
        stdout=cancelled_output(),
        status=0,
        boxes=(CONFIRM, CANCELLED),
        files=(File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        files_left=frozenset({"kbda.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0010409"), layout("d0ff0409")})),
    Scenario(
        name="cancel leaves every listed layout",
        setup_file=THREE_LAYOUTS_INF,
        answers=("cancel", "ok"),
        stdout=cancelled_output(),
        status=0,
        boxes=(CONFIRM, CANCELLED),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS)),
    *[Scenario(
        name=name,
        setup_file=setup_file,
        answers=("ok", "ok"),
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files=(File("kbda.dll"),),
        keys=(Key(layout("d0010409")),),
        files_left=frozenset({"kbda.dll"}),
        keys_left=frozenset({layout("d0010409")}))
      for name, setup_file in [
        ("no setup file", None),
        ("setup file without section files", inf("[version]", "kbda.dll=d0010409, Meridale A")),
        ("empty section files", inf("[files]", "", "[other]", "kbda.dll=d0010409, Meridale A")),
        ("section files whose lines have no equals sign", inf("[files]", "kbda.dll", "d0010409")),
        ("empty setup file", b""),
      ]],
    Scenario(
        name="missing dll in the middle",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdc.dll"), CANARY_FILE),
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(
            b".Could not delete <C:\\windows\\system32\\kbdb.dll>\r\n"
            b"..",
            b"..."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        name="missing dll as the last entry",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), CANARY_FILE),
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(
            b"..Could not delete <C:\\windows\\system32\\kbdc.dll>\r\n"
            b".",
            b"..."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        name="entries without a value",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409, Meridale A",
            "kbdb.dll=",
            "kbdc.dll=d0030409, Meridale C",
            "kbdd.dll=   "),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll"), File("kbdd.dll"),
               CANARY_FILE),
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(b"....", b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0020409"), layout("d0ff0409")})),
    Scenario(
        name="no entry with a value",
        setup_file=inf("[files]", "kbda.dll=", "kbdb.dll="),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=(BANNER + READING + b"\r\n"
                b"Deleting files\r\n"
                b"..\r\n"
                b"Deleting registry entries for keyboard layouts\r\n"
                b"\r\n"),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0010409"), layout("d0ff0409")})),
    Scenario(
        name="missing key and key with subkeys",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409, Meridale A",
            "kbdb.dll=d0020409,  Two Spaces",
            "kbdc.dll=d0030409 Meridale C"),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=(Key(layout("d0020409")), Key(layout("d0020409\\Sub")), Key(layout("d0030409")),
              CANARY_KEY),
        stdout=completed_output(
            b"...",
            b"Could not delete registry key < Meridale A>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0010409>\r\n"
            b".Could not delete registry key <  Two Spaces>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0020409>\r\n"
            b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0020409"), layout("d0020409\\Sub"), layout("d0ff0409")})),
    Scenario(
        name="value forms",
        setup_file=inf(
            "[files]",
            "kbda.dll =  d0010409 , Spaced  ",
            'kbdb.dll="d0020409,,Quoted"',
            "kbdc.dll=,d0030409,Lead,Third",
            "kbdd.dll=d0040409",
            "kbde.dll=d0050409,,"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll"), File("kbdd.dll"),
               File("kbde.dll")),
        keys=(Key(layout("d0010409")), Key(layout("d0020409")), Key(layout("d0030409")),
              Key(layout("d0040409"))),
        stdout=completed_output(
            b".....",
            b"..Could not delete registry key <Lead>=<System\\CurrentControlSet\\control\\keyboard layouts\\,d0030409>\r\n"
            b"..Could not delete registry key <>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0050409>\r\n"
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout("d0030409")})),
    Scenario(
        name="file names with separators and dots",
        setup_file=inf(
            "[files]",
            "sub\\kbdx.dll=",
            "sub/kbdy.dll=",
            "kbdz.dll:alt=",
            ".=",
            "..=",
            "kbda.dll=d0010409, Meridale A"),
        answers=("ok", "ok"),
        directories=("sub",),
        files=(File("sub\\kbdx.dll"), File("sub\\kbdy.dll"), File("kbdz.dll"), File("kbda.dll"),
               CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(
            b"Could not delete <C:\\windows\\system32\\sub\\kbdx.dll>\r\n"
            b".Could not delete <C:\\windows\\system32\\sub/kbdy.dll>\r\n"
            b".Could not delete <C:\\windows\\system32\\kbdz.dll:alt>\r\n"
            b".Could not delete <C:\\windows\\system32\\.>\r\n"
            b".Could not delete <C:\\windows\\system32\\..>\r\n"
            b"..",
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"sub", "sub\\kbdx.dll", "sub\\kbdy.dll", "kbdz.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        name="identifiers with separators and dots",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409\\sub, Back",
            "kbdb.dll=d0020409/sub, Slash",
            "kbdc.dll=., Dot",
            "kbdd.dll=.., Dots"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll"), File("kbdd.dll")),
        keys=(Key(layout("d0010409")), Key(layout("d0010409\\sub")),
              Key(layout("d0020409")), Key(layout("d0020409\\sub")), CANARY_KEY),
        stdout=completed_output(
            b"....",
            b"Could not delete registry key < Back>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0010409\\sub>\r\n"
            b".Could not delete registry key < Slash>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0020409/sub>\r\n"
            b".Could not delete registry key < Dot>=<System\\CurrentControlSet\\control\\keyboard layouts\\.>\r\n"
            b".Could not delete registry key < Dots>=<System\\CurrentControlSet\\control\\keyboard layouts\\..>\r\n"
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout("d0010409"), layout("d0010409\\sub"),
                             layout("d0020409"), layout("d0020409\\sub"), layout("d0ff0409")})),
    Scenario(
        # Key names with "/" and "%" are names like any other: each key goes,
        # and the keys they would name if read as paths or escapes stay.
        name="key names with a slash and a percent sign",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409/x, Slash",
            "kbdb.dll=%41, Percent"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll")),
        keys=(Key(layout("d0010409/x")), Key(layout("d0010409")), Key(layout("d0010409\\x")),
              Key(layout("%41")), Key(layout("A"))),
        stdout=completed_output(b"..", b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout("d0010409"), layout("d0010409\\x"), layout("A")})),
    Scenario(
        # Were "." the key itself, the keyboard layouts key, without subkeys
        # here, would go.
        name="dot identifier under a layouts key without subkeys",
        setup_file=inf("[files]", "kbda.dll=., Dot"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"),),
        keys=(Key(LAYOUTS_KEY, {"Note": "values only"}),),
        layout_canaries=False,
        stdout=completed_output(
            b".",
            b"Could not delete registry key < Dot>=<System\\CurrentControlSet\\control\\keyboard layouts\\.>\r\n"
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({LAYOUTS_KEY})),
    Scenario(
        name="51 entries, 50 handled",
        setup_file=inf("[files]", *[f"{n}={i}, Layout {i}" for n, i in FIFTY_ONE]),
        answers=("ok", "ok"),
        files=tuple(File(n) for n, _ in FIFTY_ONE),
        keys=tuple(Key(layout(i)) for _, i in FIFTY_ONE),
        stdout=completed_output(b"." * 50, b"." * 50),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"mrdl51.dll"}),
        keys_left=frozenset({layout("d0510409")})),
    Scenario(
        name="key list cut where its last name names another file",
        setup_file=inf("[files]", *[f"{n}=" for n in LONG_NAMES],
                       "kbdtarget.dll.old=", "mrdl_after.dll="),
        answers=("ok", "ok"),
        files=(*[File(n) for n in LONG_NAMES], File("kbdtarget.dll"), File("kbdtarget.dll.old"),
               File("mrdl_after.dll")),
        stdout=(BANNER + READING + b"\r\n"
                b"Deleting files\r\n"
                + b"." * 33 + b"\r\n"
                b"Deleting registry entries for keyboard layouts\r\n"
                b"\r\n"),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdtarget.dll", "kbdtarget.dll.old", "mrdl_after.dll"})),
    Scenario(
        # An identifier that runs to the end of a full value may have been
        # cut: that of 79 characters is whole, that of 90 arrives as the name
        # of another key; neither is deleted. A long second field is cut, but
        # its identifier is whole and its key goes.
        name="values filling their 79 characters",
        setup_file=inf(
            "[files]",
            f"kbda.dll={ID79}",
            f"kbdb.dll={ID90}",
            f"kbdc.dll=d0030409, {LONG_NAME80}"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll")),
        keys=(Key(layout(ID79)), Key(layout(ID90)), Key(layout(ID90_CUT)), Key(layout("d0030409")),
              CANARY_KEY),
        stdout=completed_output(
            b"...",
            b"Could not delete registry key <>=<System\\CurrentControlSet\\control\\keyboard layouts\\"
            + ID79.encode() + b">\r\n"
            b".Could not delete registry key <>=<System\\CurrentControlSet\\control\\keyboard layouts\\"
            + ID90_CUT.encode() + b">\r\n"
            b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout(ID79), layout(ID90), layout(ID90_CUT), layout("d0ff0409")})),
    Scenario(
        name="file name too long for a path",
        setup_file=inf("[files]", f"{NAME243}=", "kbda.dll="),
        answers=("ok", "ok"),
        files=(File(NAME243), File(NAME243_CUT), File("kbda.dll")),
        stdout=(BANNER + READING + b"\r\n"
                b"Deleting files\r\n"
                b"Could not delete <C:\\windows\\system32\\" + NAME243.encode() + b">\r\n"
                b"..\r\n"
                b"Deleting registry entries for keyboard layouts\r\n"
                b"\r\n"),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({NAME243, NAME243_CUT})),
    Scenario(
        name="read-only dll and a dll that is a directory",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=(File("kbda.dll", readonly=True), File("kbdc.dll"), CANARY_FILE),
        directories=("kbdb.dll",),
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(
            b"Could not delete <C:\\windows\\system32\\kbda.dll>\r\n"
            b".Could not delete <C:\\windows\\system32\\kbdb.dll>\r\n"
            b"..",
            b"..."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        # The program names "control\keyboard layouts"; the machine holds
        # "Control\Keyboard Layouts".
        name="names matched without regard to case",
        setup_file=inf(
            "[FILES]",
            "kbda.dll=d0010409, Meridale A",
            "Kbdb.Dll=D0020409, Meridale B"),
        answers=("ok", "ok"),
        files=(File("KBDA.DLL"), File("kbdb.dll"), CANARY_FILE),
        keys=(Key(layout("D0010409")), Key(layout("d0020409")), CANARY_KEY),
        stdout=completed_output(b"..", b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        name="trailing dot of a file name dropped",
        setup_file=inf("[files]", "kbda.dll.=d0010409, Meridale A"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(b".", b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),

    # Hostile input and faults.
    Scenario(
        # DOS device names stand for devices in every directory: none of them
        # names the file of that name.
        name="device names are not deleted",
        setup_file=inf("[files]", "CON=", "NUL=", "CON.dll=", "kbda.dll=d0010409, Meridale A"),
        answers=("ok", "ok"),
        files=(File("CON"), File("NUL"), File("CON.dll"), File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(
            failed_file(b"CON") + b"." + failed_file(b"NUL") + b"." + failed_file(b"CON.dll")
            + b"..",
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"CON", "NUL", "CON.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        # Case is folded for every letter of code page 1252, those above
        # ASCII too; a letter that differs only in its accent is another.
        name="file names folded above ASCII",
        setup_file=inf_ansi(
            "[files]",
            "KBD\u00c9.DLL=",
            "KBD\u0160\u0152\u017d.DLL=",
            "KBD\u0178.DLL=",
            "KBD\u00de.DLL=",
            "KBD\u00dc.DLL=",
            "kbda.dll=d0010409, Meridale A"),
        answers=("ok", "ok"),
        files=(File("kbd\u00e9.dll"), File("kbde.dll"), File("kbd\u0161\u0153\u017e.dll"),
               File("kbd\u00ff.dll"), File("kbd\u00fe.dll"), File("kbdu.dll"), File("kbda.dll"),
               CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(b"...." + failed_file(b"KBD\xdc.DLL") + b"..", b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbde.dll", "kbdu.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        # Only regular files are deleted: a FIFO, a socket and a device node
        # that the setup file lists stay, as DeleteFileA refuses them.
        name="FIFO, socket and device node are not deleted",
        setup_file=inf("[files]", "kbdfifo.dll=", "kbdsock.dll=", "kbdnull.dll=",
                       "kbda.dll=d0010409, Meridale A"),
        answers=("ok", "ok"),
        files=(File("kbdfifo.dll", kind="fifo"), File("kbdsock.dll", kind="socket"),
               File("kbdnull.dll", kind="device"), File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(
            failed_file(b"kbdfifo.dll") + b"." + failed_file(b"kbdsock.dll") + b"."
            + failed_file(b"kbdnull.dll") + b"..",
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdfifo.dll", "kbdsock.dll", "kbdnull.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")}),
        conditions=frozenset({"device node"})),
    Scenario(
        # The console's input and output are devices too, with or without an
        # extension.
        name="console device names are not deleted",
        setup_file=inf("[files]", "CONIN$=", "conout$=", "CONIN$.dll=", "Conout$.txt=",
                       "kbda.dll=d0010409, Meridale A"),
        answers=("ok", "ok"),
        files=(File("CONIN$"), File("conout$"), File("CONIN$.dll"), File("Conout$.txt"),
               File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        stdout=completed_output(
            failed_file(b"CONIN$") + b"." + failed_file(b"conout$") + b"."
            + failed_file(b"CONIN$.dll") + b"." + failed_file(b"Conout$.txt") + b"..",
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"CONIN$", "conout$", "CONIN$.dll", "Conout$.txt", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        # Each of these, taken as a path, names kbda.dll or kbdb.dll of the
        # system directory, of C:\windows or of C:\ (the canaries there).
        name="file names that climb out of the system directory",
        setup_file=inf(
            "[files]",
            "..\\kbda.dll=",
            "../../kbda.dll=",
            "sub\\../kbdb.dll=",
            "\\kbda.dll=",
            "C:kbda.dll=",
            "C:\\kbda.dll=",
            "kbdc.dll=d0030409, Meridale C"),
        answers=("ok", "ok"),
        directories=("sub",),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll"), CANARY_FILE),
        keys=(Key(layout("d0030409")), CANARY_KEY),
        stdout=completed_output(
            failed_file(b"..\\kbda.dll") + b"." + failed_file(b"../../kbda.dll") + b"."
            + failed_file(b"sub\\../kbdb.dll") + b"." + failed_file(b"\\kbda.dll") + b"."
            + failed_file(b"C:kbda.dll") + b"." + failed_file(b"C:\\kbda.dll") + b"..",
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"sub", "kbda.dll", "kbdb.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        name="identifiers with a trailing or leading backslash",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409\\, Trailing",
            "kbdb.dll=\\d0020409, Leading",
            "kbdc.dll=..\\..\\Control, Climbing"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll")),
        keys=(Key(layout("d0010409")), Key(layout("d0020409")), CANARY_KEY),
        stdout=completed_output(
            b"...",
            failed_key(b" Trailing", b"d0010409\\") + b"."
            + failed_key(b" Leading", b"\\d0020409") + b"."
            + failed_key(b" Climbing", b"..\\..\\Control") + b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout("d0010409"), layout("d0020409"), layout("d0ff0409")})),
    Scenario(
        # 77 characters alone and 78 followed by a comma are read whole, so
        # their keys go; 78 alone may be cut and stays, and so does the
        # sibling of 79 characters (see "values filling their 79 characters").
        name="identifier of the longest length acted on",
        setup_file=inf("[files]", f"kbda.dll={ID77}", f"kbdb.dll={ID78[:-1]}8,",
                       f"kbdc.dll={ID78}"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbdb.dll"), File("kbdc.dll")),
        keys=(Key(layout(ID77)), Key(layout(ID78[:-1] + "8")), Key(layout(ID78)),
              Key(layout(ID78 + "9")), CANARY_KEY),
        stdout=completed_output(b"...", b".." + failed_key(b"", ID78.encode()) + b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout(ID78), layout(ID78 + "9"), layout("d0ff0409")})),
    Scenario(
        # 79 characters between quotes arrive as the first 78: that key, which
        # the file never named, stays, and so does the key of all 79.
        name="quoted value cut at its closing quote",
        setup_file=inf("[files]", f'kbdq.dll="{IDQ79}"'),
        answers=("ok", "ok"),
        files=(File("kbdq.dll"),),
        keys=(Key(layout(IDQ79_CUT)), Key(layout(IDQ79)), CANARY_KEY),
        stdout=completed_output(b".", failed_key(b"", IDQ79_CUT.encode()) + b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        keys_left=frozenset({layout(IDQ79_CUT), layout(IDQ79), layout("d0ff0409")})),
    Scenario(
        name="2,000 entries, 50 handled",
        setup_file=inf("[files]", *[f"{n}={i}, Layout {i}" for n, i in TWO_THOUSAND]),
        answers=("ok", "ok"),
        files=tuple(File(n) for n, _ in TWO_THOUSAND[:51] + TWO_THOUSAND[-1:]),
        keys=tuple(Key(layout(i)) for _, i in TWO_THOUSAND),
        stdout=completed_output(b"." * 50, b"." * 50),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"k0051.dll", "k2000.dll"}),
        keys_left=frozenset(layout(i) for _, i in TWO_THOUSAND[50:])),
    Scenario(
        name="setup file of several megabytes with section files last",
        setup_file=large_setup_file(3, [
            "kbda.dll=d0010409, Meridale A",
            "kbdb.dll=d0020409, Meridale B",
            "kbdc.dll=d0030409, Meridale C"]),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_DONE),
    Scenario(
        # A NUL ends the name or value that holds it; lines of garbage have no
        # "=" and list no key. The line that starts with a NUL is a key of
        # empty name, which ends the key list for the program: kbdc.dll after
        # it is not read.
        name="binary garbage and NUL bytes in the setup file",
        setup_file=(b"\x00\x01\xfe garbage before any section\r\n"
                    + b"\r\n".join(garbage_lines(20, 1)) + b"\r\n"
                    b"[files]\r\n"
                    + b"\r\n".join(garbage_lines(20, 2)) + b"\r\n"
                    b"kbda.dll=d0010409\x00junk, never read\r\n"
                    b"kbdb.dll\x00tail=d0020409, Meridale B\r\n"
                    b"\x00kbdd.dll=d0040409, Behind a NUL\r\n"
                    + b"\r\n".join(garbage_lines(20, 3)) + b"\r\n"
                    b"kbdc.dll=d0030409, Meridale C\x00\xff\xfe\r\n"
                    b"[other\x00]\r\nkbdkeep.dll=d0ff0409\r\n"),
        answers=("ok", "ok"),
        files=(*THREE_LAYOUTS_FILES, File("kbdd.dll")),
        keys=(*THREE_LAYOUTS_KEYS, Key(layout("d0040409"))),
        stdout=completed_output(b"..", b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdc.dll", "kbdd.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0030409"), layout("d0040409"), layout("d0ff0409")})),
    *[Scenario(
        name=f"setup file with {name} line ends",
        setup_file=with_line_ends(THREE_LAYOUTS_INF, end),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_DONE)
      for name, end in [("LF", b"\n"), ("CR", b"\r"), ("LF CR", b"\n\r"), ("CR CR LF", b"\r\r\n")]],
    Scenario(
        # The file is UTF-8 after its mark: "kbd\xc3\xa9.dll" is the ANSI name
        # "kbd\xe9.dll", the file kbdé.dll.
        name="setup file in UTF-8 with a byte-order mark",
        setup_file=b"\xef\xbb\xbf" + inf("[files]", "kbda.dll=d0010409, Meridale A").replace(
            b"\r\n", b"\r\nkbd\xc3\xa9.dll=d0020409, Meridale \xc3\x89\r\n", 1),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), File("kbd\u00e9.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), Key(layout("d0020409")), CANARY_KEY),
        stdout=completed_output(b"..", b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0ff0409")})),
    Scenario(
        # Only the first section of a name is read, for the key list and for
        # every value.
        name="section files given twice",
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409, Meridale A",
            "[other]",
            "kbdc.dll=d0030409, Other",
            "[FILES]",
            "kbdb.dll=d0020409, Meridale B",
            "kbda.dll=d0030409, Second A"),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(b".", b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0020409"), layout("d0030409"), layout("d0ff0409")})),
    *[Scenario(
        name=name,
        setup_file=setup_file,
        answers=("ok", "ok"),
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files=(File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), CANARY_KEY),
        files_left=frozenset({"kbda.dll", "kbdkeep.dll"}),
        keys_left=frozenset({layout("d0010409"), layout("d0ff0409")}))
      for name, setup_file in [
        ("section files of comments only", inf("[files]", ";kbda.dll=d0010409, Meridale A")),
        ("section files with a key without a name", inf("[files]", "=d0010409, Meridale A")),
        ("setup file mark without text", b"\xef\xbb\xbf"),
        # A directory cannot be read, by root or anyone else.
        ("setup file that is a directory", SETUP_FILE_IS_DIRECTORY),
        # A FIFO with no writer reads as an empty file at once, never waits.
        ("setup file that is a FIFO", SETUP_FILE_IS_FIFO),
      ]],

    # Scenarios of the emulated machine alone.
    Scenario(
        # End of input closes each box as its close button would: Cancel for
        # the confirmation, OK for the box that has no Cancel.
        name="confirmation closed by end of input",
        setup_file=THREE_LAYOUTS_INF,
        answers=(),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=cancelled_output(),
        status=0,
        boxes=(CONFIRM, CANCELLED),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        native_only=True),
    Scenario(
        # No system directory and no registry to delete from: every deletion
        # fails, and the run completes. The machine says first that its root
        # is missing, naming it and the variable that names it.
        name="missing machine root",
        messages=(r"sorvalin: the machine root /.*/no-such-root does not exist "
                  r"\(named by SORVALIN_MACHINE_ROOT\); running as on an empty machine",),
        setup_file=inf(
            "[files]",
            "kbda.dll=d0010409, Meridale A",
            "kbdb.dll="),
        answers=("ok", "ok"),
        stdout=completed_output(
            b"Could not delete <C:\\windows\\system32\\kbda.dll>\r\n"
            b".Could not delete <C:\\windows\\system32\\kbdb.dll>\r\n"
            b".",
            b"Could not delete registry key < Meridale A>=<System\\CurrentControlSet\\control\\keyboard layouts\\d0010409>\r\n"
            b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        native_only=True,
        conditions=frozenset({"no machine root"})),
    Scenario(
        # No box can be drawn: each answers 0 and standard input is not read,
        # so the "cancel" waiting there presses nothing.
        name="standard error closed",
        setup_file=THREE_LAYOUTS_INF,
        answers=("cancel", "cancel"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        native_only=True,
        conditions=frozenset({"stderr closed"}),
        **{**THREE_LAYOUTS_DONE, "boxes": ()}),
    *[Scenario(
        # Failed writes to standard output are neither detected nor reported:
        # the run deletes everything and ends with status 0. The failure lines
        # of the first 47 entries fill more than a buffer of standard output,
        # so its writes fail while the key pass still has keys to delete.
        name=name,
        setup_file=inf("[files]", *[f"{n}={i}, {LOUD_SECOND}" for n, i in LOUD_ENTRIES]),
        answers=("ok", "ok"),
        files=tuple(File(n) for n, _ in LOUD_ENTRIES[47:]),
        keys=tuple(Key(layout(i)) for _, i in LOUD_ENTRIES[47:]),
        stdout=b"",
        status=0,
        boxes=(CONFIRM, COMPLETE),
        native_only=True,
        conditions=frozenset({condition}))
      for name, condition in [
        ("standard output on a full device", "stdout full"),
        ("standard output closed", "stdout closed"),
        ("standard output past the file size limit", "stdout size limit"),
      ]],
    *[Scenario(
        name=name,
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        native_only=True,
        conditions=frozenset({"long directory"}),
        directory_length=length)
      for name, length in [
        # "Z:\...\" of 250 characters: the program's file name fits its 260
        # characters, its directory and "Tembrisk.inf" do not.
        ("program directory too long for Tembrisk.inf", 250),
        # The program's file name itself comes back cut.
        ("program file name cut", 255),
      ]],
    # The program's folder has a host name that Windows would read as another
    # folder's: Tembrisk.inf is read from nowhere, neither from that folder
    # nor from the current directory, which both hold a copy. The machine
    # names the folder on standard error, so that the run is not taken for
    # one without Tembrisk.inf.
    *[Scenario(
        name=name,
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        native_only=True,
        conditions=frozenset({"named program folder"}),
        program_folder=folder,
        decoy_folders=(*decoys, CURRENT_DIRECTORY),
        # (standard error as the machine reads it, a byte a character)
        messages=(r"sorvalin: the program's folder /.*/"
                  + re.escape(folder.encode().decode("latin-1"))
                  + r" has no faithful Windows form \(it holds a \\, a name that "
                  r"ends in a dot or a space, a device name or a character outside code "
                  r"page 1252\); the program is told that its file name does not fit",))
      for name, folder, decoys in [
        ("program folder ending in a dot", "kbd.", ("kbd",)),
        ("program folder ending in a space", "kbd ", ("kbd",)),
        ("program folder holding a backslash", "kbd\\sub", ("kbd/sub",)),
        ("program folder with a letter outside code page 1252", "kbd\u0100", ("kbdA",)),
        ("program folder with a device name", "nul", ()),
      ]],
    Scenario(
        # A folder name in code page 1252, with a space and dots inside it,
        # is the program's own.
        name="program folder with a letter of code page 1252",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        native_only=True,
        conditions=frozenset({"named program folder"}),
        program_folder="Meridale caf\u00e9 v1.0",
        **THREE_LAYOUTS_DONE),
    Scenario(
        # Every key lies in the lower layer of an overlay mount, as in a
        # container image, where a key folder cannot be moved: each is deleted
        # in place, as Wine deletes it, and nothing is left beside the keys.
        name="registry in the lower layer of an overlay",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=(Key(layout("d0010409"), {"Layout File": "KBDA.DLL", "Layout Text": "Meridale A",
                                        "d0010409": "named as its key", "": "the default"}),
              Key(layout("d0020409")), Key(layout("d0030409")), CANARY_KEY),
        native_only=True,
        conditions=frozenset({"registry on an overlay"}),
        **THREE_LAYOUTS_DONE),
    Scenario(
        # The system directory is missing while the program runs: no file is
        # deleted anywhere, and the keys go as ever.
        name="missing system directory",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_KEYS_ONLY,
        native_only=True,
        conditions=frozenset({"no system directory"})),
    Scenario(
        # The system directory is a link to a folder outside the machine that
        # holds the listed files: no link below the root is followed on the
        # way to a deletion, so none of them goes; the keys do.
        name="system directory that is a link",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_KEYS_ONLY,
        native_only=True,
        conditions=frozenset({"system directory is a link"})),
    Scenario(
        # C:\windows\system32 is a regular file beside the folder System32
        # that holds the listed files: the entry of the exact name is no
        # folder, so the path is not found and no folder of the name in
        # another case is entered. The keys go as ever.
        name="system directory that is a file beside its folder in another case",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        **THREE_LAYOUTS_KEYS_ONLY,
        native_only=True,
        conditions=frozenset({"system directory is a file"})),
    Scenario(
        # HKEY_LOCAL_MACHINE\System is a link to a folder outside the machine
        # that holds the layout keys: none of them is found.
        name="registry key on the way that is a link",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=completed_output(
            b"...",
            failed_key(b" Meridale A", b"d0010409") + b"." + failed_key(b" Meridale B", b"d0020409")
            + b"." + failed_key(b" Meridale C", b"d0030409") + b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        native_only=True,
        conditions=frozenset({"key on the way is a link"})),
    # A key whose values cannot all go keeps every one of them, and the run
    # says it could not delete it: one value of three is immutable, or
    # append-only, or the key is a sticky folder of root's with one value of
    # root's and the run is made as nobody. The other keys go.
    *[Scenario(
        name=name,
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=(Key(layout("d0010409")),
              Key(layout("d0020409"),
                  {"Layout File": "KBDB.DLL", "Layout Text": "Meridale B", "Layout Id": "0002"}),
              Key(layout("d0030409")), CANARY_KEY),
        stdout=completed_output(b"...", b"." + failed_key(b" Meridale B", b"d0020409") + b".."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d0020409"), layout("d0ff0409")}),
        native_only=True,
        conditions=frozenset({condition}))
      for name, condition in [
        ("key with an immutable value", "immutable value"),
        ("key with an append-only value", "append-only value"),
        ("sticky key of two owners, run as another user", "sticky key of two owners"),
      ]],
    Scenario(
        # Mode 000 binds no one who runs as root; a machine run by root skips
        # this, and "setup file that is a directory" stands in for it.
        name="setup file without read permission",
        setup_file=THREE_LAYOUTS_INF,
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        native_only=True,
        conditions=frozenset({"unreadable setup file"})),
    Scenario(
        # 40 GiB, a multiple of 4 GiB: a profile file of 4 GiB or more reads as
        # empty, names in its first bytes or not (Wine takes the size modulo
        # 4 GiB, and reads nothing of it either).
        name="setup file of 40 GiB in UTF-16",
        setup_file=SparseFile(40 << 30, ((0, b"\xff\xfe" + utf16(THREE_LAYOUTS_INF.decode())),)),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        stdout=no_names_output(),
        status=1,
        boxes=(CONFIRM, NO_NAMES),
        files_left=frozenset({"kbda.dll", "kbdb.dll", "kbdc.dll", "kbdkeep.dll"}),
        keys_left=frozenset(k.path for k in THREE_LAYOUTS_KEYS),
        conditions=frozenset({"sparse setup file"})),
    Scenario(
        # Section files runs for 3 GB: a key, a line of zeros (a key without a
        # name or value), two keys at its end. Wine 8 itself faults on it.
        name="setup file whose section files runs for 3 GB",
        setup_file=SparseFile(3 * 10**9, (
            (0, inf("[files]", "kbda.dll=d0010409, Meridale A")),
            (3 * 10**9 - 64, inf("", "kbdb.dll=d0020409, Meridale B",
                                 "kbdc.dll=d0030409, Meridale C").rjust(64, b"\n")))),
        answers=("ok", "ok"),
        files=THREE_LAYOUTS_FILES,
        keys=THREE_LAYOUTS_KEYS,
        native_only=True,
        conditions=frozenset({"sparse setup file"}),
        **THREE_LAYOUTS_DONE),
    Scenario(
        # The odd last byte of a UTF-16 file is the low half of its last
        # character: the identifier is d0010409, never d001040. The comment
        # in front makes the file large enough that Wine reads it into fresh,
        # zeroed memory, where the high half it reads past the file is zero.
        name="setup file in UTF-16 of odd length",
        setup_file=(b"\xff\xfe" + utf16(";" + "x" * 300000 + "\r\n[files]\r\nkbda.dll=d001040")
                    + b"9"),
        answers=("ok", "ok"),
        files=(File("kbda.dll"), CANARY_FILE),
        keys=(Key(layout("d0010409")), Key(layout("d001040")), CANARY_KEY),
        stdout=completed_output(b".", b"."),
        status=0,
        boxes=(CONFIRM, COMPLETE),
        files_left=frozenset({"kbdkeep.dll"}),
        keys_left=frozenset({layout("d001040"), layout("d0ff0409")})),
]
