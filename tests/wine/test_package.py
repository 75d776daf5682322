"""The Windows release ZIP, packed from the build under test as
tools/release.sh packs it, unpacked into a fresh folder and run from there.

The ZIP holds one folder named as the ZIP, and in it exactly sorvalin.exe and
sorvalin-backup.exe (no debug sections), README.txt, CHANGELOG.txt,
LICENSE.txt and Tembrisk.example.inf. As unpacked, the program finds no Tembrisk.inf: it ends
with the failure box and status 1 and deletes nothing, even on a machine that
holds the example's layouts; the companion ends with status 1 and writes
nothing. With the example renamed to Tembrisk.inf, it
removes them."""

import configparser
import ntpath
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from wine_test_support import SOURCE_DIR, artefacts, build_dir, hosts, scenarios, set_up, \
    wine_machine

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import release  # noqa: E402

S = scenarios
GUIDE = os.path.join(SOURCE_DIR, "resources", "operator-guide.txt")
LICENSE = os.path.join(SOURCE_DIR, "LICENSE")
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")
EPOCH = 1700000000
CHANGELOG = os.path.join(SOURCE_DIR, "CHANGELOG.md")
UNPACKED = ["CHANGELOG.txt", "LICENSE.txt", "README.txt", "Tembrisk.example.inf",
            "sorvalin-backup.exe", "sorvalin.exe"]
# The release's own name: the guide names it.
NAME = "sorvalin-1.0-win64"
# A release ZIP made beforehand, with its .sha256 beside it, that the guide's
# walk takes instead of one packed from the build (where there is no objdump
# to pack with, as on Windows).
RELEASE_ZIP = "SORVALIN_RELEASE_ZIP"


def sample_layouts():
    """(file name, layout identifier) of each entry of the example."""
    parser = configparser.ConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    with open(SAMPLE, encoding="latin-1") as f:
        parser.read_file(f)
    return [(name, value.replace(",", " ").split()[0]) for name, value in parser["files"].items()]


class Package(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="package-", dir=os.environ.get("SORVALIN_WINE_RIG"))
        try:
            cls.zip_path = release.pack(os.path.join(build_dir(), "sorvalin.exe"), cls.scratch,
                                        EPOCH, NAME,
                                        forbidden=(SOURCE_DIR,))
        except release.NotFit as problem:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError(f"the build under test cannot be released: {problem}") from None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def unpack(self):
        """The folder that the ZIP unpacks into, in a fresh folder."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        with zipfile.ZipFile(self.zip_path) as z:
            z.extractall(folder)
        self.assertEqual(os.listdir(folder), [NAME])
        return os.path.join(folder, NAME)

    def test_zip_holds_one_folder_with_the_program_guide_changes_licence_and_example(self):
        with open(LICENSE, "rb") as f:
            licence = f.read()
        with open(CHANGELOG, "rb") as f:
            changes = f.read()
        self.assertNotIn(b"\r", licence)
        self.assertNotIn(b"\r", changes)
        with zipfile.ZipFile(self.zip_path) as z:
            self.assertEqual(z.namelist(), [f"{NAME}/{n}" for n in (
                "sorvalin.exe", "sorvalin-backup.exe", "README.txt", "CHANGELOG.txt",
                "LICENSE.txt", "Tembrisk.example.inf")])
            for name, source in (("sorvalin.exe", os.path.join(build_dir(), "sorvalin.exe")),
                                 ("sorvalin-backup.exe",
                                  os.path.join(build_dir(), "sorvalin-backup.exe")),
                                 ("README.txt", GUIDE), ("Tembrisk.example.inf", SAMPLE)):
                with open(source, "rb") as f:
                    self.assertEqual(z.read(f"{NAME}/{name}"), f.read(), name)
            self.assertEqual(z.read(f"{NAME}/LICENSE.txt"), licence.replace(b"\n", b"\r\n"))
            self.assertEqual(z.read(f"{NAME}/CHANGELOG.txt"), changes.replace(b"\n", b"\r\n"))
            for text in ("README.txt", "CHANGELOG.txt", "LICENSE.txt"):
                self.assertNotIn(b"\n", z.read(f"{NAME}/{text}").replace(b"\r\n", b""), text)
        with open(self.zip_path + ".sha256") as f:
            self.assertEqual(f.read().split(), [release.sha256_of(self.zip_path), NAME + ".zip"])

    def test_packer_checks_the_guide_and_the_changelog(self):
        """Each text that the packer refuses, and the longest it takes."""
        fit_line = b"x" * release.TEXT_MAX_COLUMNS
        guide_lines = [b"line"] * release.GUIDE_MAX_LINES
        cases = [
            # (which file, its bytes, the refusal's words or None)
            ("guide", b"".join(l + b"\r\n" for l in guide_lines), None),
            ("guide", b"".join(l + b"\r\n" for l in guide_lines + [b"one more"]),
             f"more than {release.GUIDE_MAX_LINES}"),
            ("guide", fit_line + b"\r\n", None),
            ("guide", fit_line + b"x\r\n", "columns"),
            ("guide", b"a\r\nb\n", "CR LF"),
            ("guide", b"caf\xe9\r\n", "ASCII"),
            ("guide", b"a\tb\r\n", "ASCII"),
            ("guide", b"run `x`\r\n", "backtick"),
            ("changelog", b"".join(b"line\n" for _ in range(release.GUIDE_MAX_LINES + 1)), None),
            ("changelog", fit_line + b"\n", None),
            ("changelog", fit_line + b"x\n", "columns"),
            ("changelog", b"a\r\nb\n", "LF line ends only"),
            ("changelog", b"a\nb", "LF line ends only"),
            ("changelog", b"caf\xc3\xa9\n", "ASCII"),
            ("changelog", b"`sorvalin.exe`\n", "backtick"),
        ]
        folder = tempfile.mkdtemp(dir=self.scratch)
        for n, (which, data, refusal) in enumerate(cases):
            path = os.path.join(folder, f"{which}-{n}")
            with open(path, "wb") as f:
                f.write(data)
            attribute = {"guide": "GUIDE", "changelog": "CHANGELOG"}[which]
            saved = getattr(release, attribute)
            setattr(release, attribute, path)
            try:
                if refusal is None:
                    self.assertEqual(getattr(release, which)(),
                                     data if which == "guide" else data.replace(b"\n", b"\r\n"))
                else:
                    with self.assertRaises(release.NotFit, msg=(which, data[:20])) as refused:
                        getattr(release, which)()
                    self.assertIn(refusal, str(refused.exception))
                    self.assertIn(path, str(refused.exception))
            finally:
                setattr(release, attribute, saved)

    def test_unpacked_programs_have_no_debug_sections(self):
        folder = self.unpack()
        for name in ("sorvalin.exe", "sorvalin-backup.exe"):
            listing = subprocess.run([release.objdump(), "-h", os.path.join(folder, name)],
                                     stdout=subprocess.PIPE, check=True).stdout.decode()
            self.assertIn(".text", listing, name)
            self.assertNotIn(".debug", listing, name)

    def sample_machine(self, name):
        """A machine that holds the example's layouts and the canaries, and the
        folder that the ZIP was unpacked into."""
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(), name)
        layouts = sample_layouts()
        self.assertTrue(layouts, "the example lists layouts")
        files = [S.File(n) for n, _ in layouts] + [S.CANARY_FILE]
        keys = [S.Key(S.layout(i)) for _, i in layouts] + [S.CANARY_KEY]
        set_up(m, files, keys)
        folder = self.unpack()
        m.use_program_folder(folder)
        return m, files, keys, folder

    def assert_untouched(self, m, files, keys):
        for f in files:
            self.assertTrue(m.has_system_file(f.name), f.name)
        for key in keys:
            self.assertTrue(m.has_key(key.path), key.path)

    def test_as_unpacked_it_finds_no_setup_file_and_deletes_nothing(self):
        m, files, keys, folder = self.sample_machine("package as unpacked")
        with m:
            result = m.run(("ok", "ok"))
            self.assertEqual(result.stdout, S.no_names_output())
            self.assertEqual(result.status, 1)
            self.assertEqual(result.boxes, [S.CONFIRM, S.NO_NAMES])
            self.assert_untouched(m, files, keys)
            self.assertEqual(sorted(os.listdir(folder)), UNPACKED)

    def test_as_unpacked_the_companion_finds_no_setup_file_and_writes_nothing(self):
        m, files, keys, folder = self.sample_machine("companion as unpacked")
        with m:
            done = m.s.wine([os.path.join(folder, "sorvalin-backup.exe")], check=False)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, b"Can't get Keyboard file names from Tembrisk.inf: "
                                          b"nothing was saved\r\n")
            self.assert_untouched(m, files, keys)
            self.assertEqual(sorted(os.listdir(folder)), UNPACKED)

    def rename_example(self, folder):
        os.rename(os.path.join(folder, "Tembrisk.example.inf"),
                  os.path.join(folder, "Tembrisk.inf"))

    def test_with_the_example_renamed_it_removes_its_layouts(self):
        m, files, keys, folder = self.sample_machine("package renamed, confirmed")
        self.rename_example(folder)
        n = len(files) - 1
        with m:
            result = m.run(("ok", "ok"))
            self.assertEqual(result.stdout, S.completed_output(b"." * n, b"." * n))
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.COMPLETE])
            for f in files:
                self.assertEqual(m.has_system_file(f.name), f is S.CANARY_FILE, f.name)
            for key in keys:
                self.assertEqual(m.has_key(key.path), key is S.CANARY_KEY, key.path)

    def test_with_the_example_renamed_and_cancelled_it_touches_nothing(self):
        m, files, keys, folder = self.sample_machine("package renamed, cancelled")
        self.rename_example(folder)
        with m:
            result = m.run(("cancel", "ok"))
            self.assertEqual(result.stdout, S.cancelled_output())
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.CANCELLED])
            self.assert_untouched(m, files, keys)



# The operator's guide, followed as it is written, on a Wine prefix that holds
# the example's layouts.

K_LINE = r"set K=HKLM\SYSTEM\CurrentControlSet\Control\Keyboard Layouts"
FOLDER = r'cd /d "%ProgramFiles%\sorvalin-1.0-win64"'
# What a fresh elevated prompt holds and starts in.
PROMPT_FOLDER = r"C:\windows\system32"
# The first word of each command line of the guide; other indented lines are
# example output.
COMMAND = re.compile(r"^ +(?:(?:cd|dir|copy|type|set|reg|del|attrib|takeown|icacls|certutil"
                     r"|echo|sorvalin\.exe"
                     r"|sorvalin-backup\.exe|restore\.cmd)(?: |$)|\$l |foreach |\[void\]"
                     r"|Set-WinUserLanguageList |\(Get-WinUserLanguageList\))")
TRANSCRIPT_PROMPT = re.compile(r"^  (C:\\[^>]*)>(.*)$")
# Windows' texts that the guide quotes, and the name of each among the texts
# of the machine under test (hosts.py: Wine's, or Windows' own).
GUIDE_TEXTS = {
    "File Not Found": "file not found",
    "ERROR: The system was unable to find the specified registry key or value.": "key not found",
}
# The system directory and the 32-bit one as Windows spells them in the
# guide's examples.
GUIDE_SYSTEM = "C:\\WINDOWS\\system32"
GUIDE_WOW64 = "C:\\WINDOWS\\SysWOW64"
# The backup folder of the guide's examples: a run names its own.
GUIDE_BACKUP = "sorvalin-backup-20261225-094526"
# The folder of the guide's example that holds the downloaded files.
GUIDE_DOWNLOADS = r"C:\Users\you\Downloads"
# Step 10's user not signed in: the SID, the profile's file and the name it
# is loaded under, in the guide's example.
PROFILE_LIST = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList"
GUIDE_SID = "S-1-5-21-1004336348-1177238915-682003330-1001"
GUIDE_NTUSER = r"C:\Users\ann\NTUSER.DAT"
GUIDE_HIVE = r"HKU\SorvalinUser"
# That profile's hive, as the guide's example lists it: (key below the
# hive, {value: REG_SZ text, or a number for REG_DWORD}).
PROFILE_HIVE = [
    (r"Keyboard Layout\Preload", {"1": "00000409", "2": "d5000409", "3": "d0010407",
                                  "4": "00000407"}),
    (r"Keyboard Layout\Substitutes", {"d0010407": "d5000407"}),
    (r"Control Panel\International\User Profile\en-US", {"0409:00000409": 1,
                                                         "0409:D5000409": 2}),
]
# Where the Windows machine makes that hive before it saves it as a file.
HIVE_SOURCE = r"HKEY_CURRENT_USER\Software\Sorvalin guide hive"
# The users' section's line on a machine whose ProfileList names no Default
# profile (Wine's): Windows has one, so the guide's example has no such line,
# and the walk passes over it there.
NO_DEFAULT_PROFILE = 'No Default profile was found: ProfileList has no "Default" value.'
# The first step: what comes before it (where it runs, each program's usage
# and statuses) holds no block to type.
FIRST_STEP = "1. CHECK THE DOWNLOAD FIRST, THEN UNPACK"
# Step 5's block, run for every run of sorvalin.exe, each adding to one log.
LOG = "sorvalin.log"
RUN_LINE = "echo Run %DATE% %TIME% >> sorvalin.log"
RUN_BLOCK = [RUN_LINE, "sorvalin.exe >> sorvalin.log", "echo Status %ERRORLEVEL% >> sorvalin.log",
             "type sorvalin.log"]
# Step 7's blocks for a DLL that del could not delete.
READ_ONLY_BLOCK = [r'attrib -r "%SystemRoot%\System32\kbdmrdf.dll"',
                   r'del "%SystemRoot%\System32\kbdmrdf.dll"',
                   r'dir /b "%SystemRoot%\System32\kbdmrdf.dll"']
PERMISSIONS_BLOCK = [r'takeown /a /f "%SystemRoot%\System32\kbdmrdf.dll"',
                     r'icacls "%SystemRoot%\System32\kbdmrdf.dll" /grant *S-1-5-32-544:F',
                     *READ_ONLY_BLOCK[1:]]


def guide_lines():
    with open(GUIDE, "rb") as f:
        return f.read().decode("ascii").split("\r\n")[:-1]


def command_blocks(lines):
    """The guide's blocks of commands, in order, from its first step: runs
    of indented command lines, each typed into one new prompt. The whole run
    of section 9 is read apart (transcript)."""
    blocks, current = [], []
    for line in lines[lines.index(FIRST_STEP):] + [""]:
        if COMMAND.match(line) and not TRANSCRIPT_PROMPT.match(line):
            current.append(line.strip())
        elif current:
            blocks.append(current)
            current = []
    return blocks


def joined(lines):
    """Example lines with the guide's continuations (the rest of a line too
    long for the page, indented four more spaces) joined, one space between."""
    out = []
    for line in lines:
        depth = len(line) - len(line.lstrip(" "))
        if out and out[-1][1] and line.strip() and depth == out[-1][0] + 4:
            out[-1] = (out[-1][0], out[-1][1] + " " + line.strip())
        else:
            out.append((depth, line.strip()))
    return [text for _, text in out]


def between(lines, start, end):
    """The lines after the line that ends with start, up to the one that
    starts with end."""
    first = next(i for i, l in enumerate(lines) if l.endswith(start)) + 1
    last = next(i for i in range(first, len(lines)) if lines[i].startswith(end))
    return lines[first:last]


def transcript(lines):
    """Section 9's run: [(command, [output lines])], each box an output line
    "box: TEXT", its lines joined with a line break."""
    body = between(lines, "each was answered with OK.", "Three dots")
    steps, box = [], None
    for line in body:
        prompt = TRANSCRIPT_PROMPT.match(line)
        if prompt:
            steps.append((prompt[2], []))
        elif line.startswith("  +"):
            if box is not None and box:
                steps[-1][1].append("box: " + "\n".join(box))
                box = None
            elif box is None:
                box = []
        elif line.startswith("  |"):
            text = line[3:].rstrip("|").strip()
            if text and not text.startswith("["):
                box.append(re.sub(r"^\([?i]\) ", "", text).strip())
        else:
            steps[-1][1].append(line)
    whole = []
    for command, out in steps:
        out = joined(out)
        while out and out[-1] == "":  # the line a prompt leaves before the next one
            out.pop()
        whole.append((command, out))
    return whole


def as_shown(log):
    """A log of step 5's block as the guide shows it: the date and time of
    each "Run" line put as the guide's example has them, and the space that
    echo leaves before ">>" taken off."""
    lines = log.decode("cp1252").split("\r\n")
    return "\r\n".join("Run DATE TIME" if l.startswith("Run ") else
                       l.rstrip(" ") if l.startswith("Status ") else l for l in lines)


def replace_symlinked_folders(drive_c, hold):
    """The rig's prefix links the user's folders (Downloads, Documents...) to
    the host's home, which "dir /s" of drive C: would walk and the guide's
    Downloads would write into: an empty folder of the prefix's own takes
    each one's place, the link kept in hold. The links, for putting back."""
    moved = []
    for root, folders, _ in os.walk(drive_c):
        for folder in list(folders):
            path = os.path.join(root, folder)
            if os.path.islink(path):
                kept = os.path.join(hold, str(len(moved)))
                os.rename(path, kept)
                os.mkdir(path)
                moved.append((path, kept))
                folders.remove(folder)
    return moved


def put_back_symlinked_folders(moved):
    for path, kept in reversed(moved):
        if os.path.islink(path):
            raise AssertionError(f"{path} is a link again: left as it is")
        shutil.rmtree(path)  # a folder of the prefix's own, never the link
        os.rename(kept, path)


class Block:
    def __init__(self, output, status, boxes):
        self.output, self.status, self.boxes = output, status, boxes

    def text(self):
        return self.output.decode("cp1252")


def run_block(m, lines, answers=(), by_runner=None):
    """The lines typed into one new prompt: a fresh cmd, started in the
    system directory as an elevated prompt is. Wine's cmd loses what follows
    the first line of a prompt fed through a pipe, so the lines go into a
    batch file, where "call" runs a batch file and comes back as a prompt
    does. The boxes are answered with answers, in order (the relay trace,
    which shows them, slows cmd down: only for the runs that show boxes; on
    Windows, or with by_runner, wine_case_runner.exe presses them)."""
    batch = os.path.join(m.base, "block.cmd")
    text = ["@echo off"] + ["call " + l if l.endswith(".cmd") else l for l in lines]
    with open(batch, "wb") as f:
        f.write("".join(l + "\r\n" for l in text).encode("cp1252"))
    if answers and (m.s.host.boxes_by_runner if by_runner is None else by_runner):
        line = subprocess.list2cmdline([m.s.host.system_spelling + "\\cmd.exe", "/c",
                                        wine_machine.windows_path(batch)])
        ran = m.run_line(line, m.s.system32, answers)
        return Block(ran.stdout, ran.status, ran.boxes)
    command = m.s.host.command(["cmd", "/c", wine_machine.windows_path(batch)])
    output, trace = os.path.join(m.base, "block.out"), os.path.join(m.base, "block.trace")
    env = m.s.host.environment(trace=bool(answers))
    with open(output, "wb") as out, open(trace, "wb") as err:
        process = subprocess.Popen(
            command, cwd=m.s.system32, stdin=subprocess.DEVNULL, stdout=out,
            stderr=err if answers else subprocess.STDOUT, env=env, start_new_session=True)
    try:
        if answers:
            m._answer_boxes(process, trace, list(answers), time.monotonic() + 60)
        process.wait(timeout=120)
    except (wine_machine.WineRunError, subprocess.TimeoutExpired):
        m._end_hung(process)
        raise
    with open(output, "rb") as f:
        out = f.read()
    with open(trace, "rb") as f:
        boxes = [box for box, _ in wine_machine.parse_boxes(f.read().decode("latin-1"))]
    return Block(out, process.returncode, boxes)


class GuideWalk(unittest.TestCase):
    """Every block of commands of README.txt, in order, each in a fresh cmd,
    on a prefix where the example's layouts are installed and where the ZIP
    and its .sha256 were downloaded. What Wine 8 cannot run is checked as
    text: "reg query ... /s /f" (Wine's reg answers "Invalid syntax"),
    "certutil -hashfile" (a stub that prints nothing), step 7's takeown and
    icacls block (no takeown; an icacls that changes nothing), step 10's
    reg load and reg unload (Wine's reg has neither: the profile's keys are
    made under the name it is loaded as, and the blocks between them run on
    those) and the PowerShell lines (Wine's powershell.exe is a stub too)."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.host = hosts.current()
        cls.lines = guide_lines()
        cls.blocks = command_blocks(cls.lines)
        cls.scratch = tempfile.mkdtemp(prefix="guide-", dir=cls.host.scratch_parent())
        given = os.environ.get(RELEASE_ZIP)
        if given:
            cls.zip_path = os.path.join(cls.scratch, os.path.basename(given))
            for suffix in ("", ".sha256"):
                shutil.copyfile(given + suffix, cls.zip_path + suffix)
        else:
            cls.zip_path = release.pack(os.path.join(build_dir(), "sorvalin.exe"), cls.scratch,
                                        EPOCH, NAME, forbidden=(SOURCE_DIR,))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def example(self, start, end):
        """An example output of the guide, as the machine under test prints
        it: continuations joined, the system directory spelled as Wine
        spells it."""
        return [l.replace(GUIDE_SYSTEM, self.host.system_spelling).replace(
                    GUIDE_WOW64, self.host.wow64_spelling)
                for l in joined(between(self.lines, start, end))]

    def machine(self, name, subkey=False, read_only=None):
        """The example's layouts installed (each key with its "Layout File",
        "Layout Text" and "Layout Display Name", which names the DLL too; with
        subkey, d500040c with a subkey as well), the
        canaries, a copy of kbdmrd.dll in SysWOW64, the Meridale setup's
        Tembrisk.inf in its folder, the ZIP and its .sha256 in Downloads and
        the ZIP unpacked into C:\\Program Files. The DLL named read_only
        is read-only."""
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(), name)
        if self.host.name == "wine":
            hold = tempfile.mkdtemp(dir=self.scratch)
            moved = replace_symlinked_folders(self.host.drive_c(), hold)
            self.addCleanup(put_back_symlinked_folders, moved)
        parser = configparser.ConfigParser(delimiters=("=",), interpolation=None)
        parser.optionxform = str
        with open(SAMPLE, encoding="latin-1") as f:
            parser.read_file(f)
        self.layouts = []
        for dll, value in parser["files"].items():
            identifier, text = [part.strip() for part in value.split(",", 1)]
            self.layouts.append((dll, identifier, text))
            m.add_system_file(dll, b"MZ layout " + dll.encode(), readonly=dll == read_only)
            m.add_key(S.layout(identifier), self.layout_values(dll, text))
        if subkey:
            m.add_key(S.layout("d500040c") + "\\Extra", {"Extra Value": "kept with its key"})
        set_up(m, [S.CANARY_FILE], [S.CANARY_KEY])
        m.add_file_at("windows", "syswow64\\kbdmrd.dll", b"MZ 32-bit layout")
        with open(SAMPLE, "rb") as f:
            m.add_file_at("drive", "Program Files\\Meridale\\Tembrisk.inf", f.read())
        profile = os.path.relpath(self.host.user_profile(), self.host.drive_c())
        downloads = profile.replace("/", "\\") + "\\Downloads\\"
        for path in (self.zip_path, self.zip_path + ".sha256"):
            with open(path, "rb") as f:
                m.add_file_at("drive", downloads + os.path.basename(path), f.read())
        with zipfile.ZipFile(self.zip_path) as z:
            for entry in z.namelist():
                m.add_file_at("drive", "Program Files\\" + entry.replace("/", "\\"), z.read(entry))
        m._flush_keys()
        self.folder = m._place_path("drive", "Program Files\\" + NAME)
        return m

    def log(self):
        """What step 5's log holds."""
        with open(os.path.join(self.folder, LOG), "rb") as f:
            return f.read()

    def backup_folders(self):
        return sorted(e for e in os.listdir(self.folder) if e.startswith("sorvalin-backup-"))

    def with_backup_name(self, block):
        """A block with the name of the run's backup folder in place of the
        guide's example name, as the operator puts the name dir printed."""
        folders = self.backup_folders()
        return [l.replace(GUIDE_BACKUP, folders[0]) for l in block]

    def next_block(self, *expected_start):
        """The guide's next block of commands, which must start with these
        lines."""
        block = self.blocks[self.at]
        self.at += 1
        self.assertEqual(block[:len(expected_start)], list(expected_start), block)
        return block

    def skip_to(self, *start):
        """Passes over the blocks before the next one that starts with these
        lines."""
        while self.blocks[self.at][:len(start)] != list(start):
            self.at += 1

    def assert_gone(self, m, result):
        """Step 6's block on a machine where the layout is gone: the guide's
        texts for "gone", as Wine prints them."""
        said = re.search(r'Gone: dir says "([^"]+)", and reg query says "([^"]+)"',
                         " ".join(l.strip() for l in self.lines))
        self.assertIsNotNone(said, "step 6 says what \"gone\" prints")
        self.assertEqual(list(said.groups()), list(GUIDE_TEXTS))
        for name in GUIDE_TEXTS.values():
            self.assertIn(self.host.texts[name], result.output)

    def assert_search(self, output, word):
        """What "reg query /s /f WORD /d" found: each value whose data holds
        word, under the key of its layout, and the count on its last line.
        For a DLL, every match under its one layout's key, two of them, as
        the guide says there may be."""
        matches = [(identifier, name) for dll, identifier, text in self.layouts
                   for name, data in self.layout_values(dll, text).items()
                   if word.lower() in data.lower()]
        found, key = [], None
        for line in output.splitlines():
            if line.startswith("HKEY_LOCAL_MACHINE\\"):
                key = line.rsplit("\\", 1)[1].lower()
            elif line.startswith("    ") and key is not None:
                found.append((key, line.split("    ")[1]))
        self.assertEqual(sorted(found), sorted(matches), output)
        lines = [l for l in output.splitlines() if l.strip()]
        self.assertEqual(lines[-1], f"End of search: {len(matches)} match(es) found.")
        if word.endswith(".dll"):  # as the guide says a DLL's search ends
            self.assertEqual({key for key, _ in found}, {"d5000409"})
            self.assertEqual(len(found), 2)

    @staticmethod
    def layout_values(dll, text):
        """The values of a layout's key as machine() makes them."""
        return {"Layout File": dll, "Layout Text": text,
                "Layout Display Name": f"@%SystemRoot%\\system32\\{dll},-1000"}

    def assert_there(self, result, dll, identifier, text):
        self.assertIn(dll.encode() + b"\r\n", result.output)
        self.assertIn(f"    Layout File    REG_SZ    {dll}\r\n".encode(), result.output)
        self.assertIn(f"    Layout Text    REG_SZ    {text}\r\n".encode(), result.output)

    def check_block(self, dll, identifier):
        """Step 6's block for one layout, as the guide says: the same lines
        with that layout's names."""
        block = self.blocks[self.check_at]
        return [l.replace("kbdmrd.dll", dll).replace("d5000409", identifier) for l in block]

    def test_every_block_of_the_guide_in_order(self):
        m = self.machine("guide, every step in order")
        with m:
            self.walk(m)

    def walk(self, m):
        self.at = 0
        # Each program's usage line at the top is a line of the blocks that
        # run it.
        usage = between(self.lines, "Usage, in an", "Each one's status")[1:]
        commands = [l.split("   ")[0].strip() for l in usage if not l.startswith("    ")]
        self.assertEqual(commands, ["sorvalin.exe >> sorvalin.log", "sorvalin-backup.exe",
                                    "restore.cmd"])
        for command in commands:
            self.assertTrue(any(command in block for block in self.blocks), command)
        # 1. The download, checked against the .sha256 beside it, in the
        # folder that holds them, named by its full path.
        block = self.next_block(f'cd /d "{GUIDE_DOWNLOADS}"',
                                "certutil -hashfile sorvalin-1.0-win64.zip SHA256",
                                "type sorvalin-1.0-win64.zip.sha256")
        self.assertEqual(len(block), 3)
        downloads = self.host.windows_path(os.path.join(self.host.user_profile(), "Downloads"))
        block = [l.replace(GUIDE_DOWNLOADS, downloads) for l in block]
        # certutil -hashfile is a stub in Wine 8: it prints nothing, so there
        # only its text is checked (above). type runs.
        hashed = run_block(m, block[:2])
        if "certutil -hashfile" in self.host.cannot_run:
            self.assertNotIn(release.sha256_of(self.zip_path).encode(), hashed.output)
        else:
            self.assertEqual(hashed.text().splitlines()[1].replace(" ", "").lower(),
                             release.sha256_of(self.zip_path))
        shown = run_block(m, [block[0], block[2]])
        self.assertEqual(shown.output.split(), [release.sha256_of(self.zip_path).encode(),
                                                NAME.encode() + b".zip"])
        # 2. Tembrisk.inf found, and copied beside the programs.
        block = self.next_block(r"dir /s /b C:\Tembrisk.inf")
        found = run_block(m, block)
        self.assertEqual(found.text().splitlines(),
                         [l.strip() for l in between(self.lines, "the path of each one, such as",
                                                     'or "File Not Found"')])
        block = self.next_block(FOLDER, r'copy "C:\Program Files\Meridale\Tembrisk.inf" .')
        copied = run_block(m, block)
        with open(SAMPLE, "rb") as f, open(os.path.join(self.folder, "Tembrisk.inf"), "rb") as g:
            self.assertEqual(g.read(), f.read())
        self.assertEqual(copied.output.strip(), self.host.texts["file copied"])
        if self.host.texts["file copied"]:
            said = re.search(r'It says "([^"]+)"', " ".join(l.strip() for l in self.lines))
            self.assertEqual(said[1].encode(), self.host.texts["file copied"])
        # Writing one by hand: "reg query ... /s /f" answers "Invalid syntax"
        # in Wine 8, so there its lines are checked as text. A DLL's every
        # match lies under its one layout's key, which may name it twice.
        said = " ".join(l.strip() for l in self.lines)
        self.assertIn("Every match must lie under that one Meridale key", said)
        self.assertIn('there may be 2, as a key names its DLL in "Layout Display Name"', said)
        for word in ("Meridale", "kbdmrd.dll"):
            block = self.next_block(K_LINE, f'reg query "%K%" /s /f {word} /d')
            self.assertEqual(len(block), 2)
            searched = run_block(m, block)
            if "reg query /s /f" in self.host.cannot_run:
                self.assertIn(b"Invalid syntax", searched.output)
            else:
                self.assert_search(searched.text(), word)
        # 3. The dry run: its list as the guide shows it, status 0.
        block = self.next_block(FOLDER, "sorvalin-backup.exe", "echo %ERRORLEVEL%")
        dry = run_block(m, block)
        self.assertEqual(len(self.backup_folders()), 1)
        expected = [l.replace(GUIDE_BACKUP, self.backup_folders()[0]) for l in
                    self.example("in SysWOW64, it prints", 'Check each "file" line')]
        shown = dry.text().splitlines()
        if m.s.wine(["reg", "query", PROFILE_LIST, "/v", "Default"], check=False).returncode:
            shown = [l for l in shown if l != NO_DEFAULT_PROFILE]
        self.assertEqual(shown, expected)
        self.assertIn('"' + expected[-2] + '"', self.top())  # its last line, then the status
        # The 32-bit copy's line names the step that removes that copy.
        step = re.search(r"\(README\.txt, step (\d+)\)", " ".join(expected))[1]
        self.assertIn(r'del "%SystemRoot%\SysWOW64\kbdmrd.dll"', self.step_lines(int(step)))
        block = self.next_block(K_LINE, r'reg query "%K%\d5000409"')
        values = [l for l in between(self.lines, "is the DLL of the same line of Tembrisk.inf:",
                                     "If a line names")]
        self.assertEqual(len(values), 2)
        listed = run_block(m, block).text().splitlines()
        for line in values:
            self.assertIn(line[2:], listed)  # the guide's own indent taken off
        for dll, identifier, text in self.layouts:
            self.assert_there(run_block(m, [l.replace("kbdmrd.dll", dll).replace(
                "d5000409", identifier) for l in [K_LINE, f'dir /b "%SystemRoot%\\System32\\{dll}"',
                                                  block[1]]]), dll, identifier, text)
        # 4. The backup kept: its folder listed, its list read.
        block = self.with_backup_name(self.next_block(
            FOLDER, "dir /b sorvalin-backup-*", rf"type {GUIDE_BACKUP}\list.txt"))
        kept = run_block(m, block)
        with open(os.path.join(self.folder, self.backup_folders()[0], "list.txt"), "rb") as f:
            listing = f.read()
        self.assertEqual(kept.output, self.backup_folders()[0].encode() + b"\r\n" + listing)
        for dll, identifier, _ in self.layouts:
            self.assertRegex(listing, rb"file <[^>]*\\" + dll.encode() + rb">: saved")
            self.assertRegex(listing, rb"key <[^>]*\\" + identifier.encode() + rb">: saved")
        # By hand: the key exported, the DLL copied.
        block = self.next_block(FOLDER, K_LINE, r'reg export "%K%\d5000409" d5000409.reg',
                                r'copy "%SystemRoot%\System32\kbdmrd.dll" kbdmrd.dll')
        run_block(m, block)
        with open(os.path.join(self.folder, "d5000409.reg"), "rb") as f:
            exported = f.read().decode("utf-16")
        self.assertIn("\\d5000409]", exported)
        self.assertIn('"Layout Text"="Meridale (US)"', exported)
        self.assertEqual(machine_read(os.path.join(self.folder, "kbdmrd.dll")), b"MZ layout kbdmrd.dll")
        # 5. The run, as section 9 shows it; then the same block again, as
        # for a later run: the first run's part of the log is kept.
        block = self.next_block(FOLDER, *RUN_BLOCK)
        whole = transcript(self.lines)
        self.assertEqual([command for command, _ in whole], block)
        run = run_block(m, block, ("ok", "ok"))
        self.assertEqual(run.boxes, [S.CONFIRM, S.COMPLETE])
        shown = {command: out for command, out in whole}
        self.assertEqual(["box: " + b.text for b in run.boxes], shown[RUN_BLOCK[1]])
        first = self.log()
        self.assertEqual(as_shown(first), as_shown(
            "".join(l + "\r\n" for l in shown["type sorvalin.log"]).encode()))
        self.assertEqual(run.output, first)
        again = run_block(m, block, ("ok", "ok"))
        self.assertEqual(again.boxes, [S.CONFIRM, S.COMPLETE])
        log = self.log()
        self.assertTrue(log.startswith(first), log)
        marks = [l for l in as_shown(log).split("\r\n") if l.startswith(("Run", "Status"))]
        self.assertEqual(marks, ["Run DATE TIME", "Status 0"] * 2)
        for dll, _, _ in self.layouts:  # nothing left for the second run
            self.assertIn(f"Could not delete <{self.host.system_spelling}\\{dll}>".encode(),
                          log[len(first):])
        # 6. Checked with full paths: each layout gone, the canaries left.
        self.check_at = self.at
        block = self.next_block(K_LINE, r'dir /b "%SystemRoot%\System32\kbdmrd.dll"',
                                r'reg query "%K%\d5000409"')
        self.assertEqual(len(block), 3)
        for dll, identifier, _ in self.layouts:
            self.assert_gone(m, run_block(m, self.check_block(dll, identifier)))
        self.assertTrue(m.has_system_file(S.CANARY_FILE.name))
        self.assertTrue(m.has_key(S.CANARY_KEY.path))
        # 7. Removing by hand: nothing is left here to remove; its blocks run
        # on a machine where a key stays (test_a_key_left_removed_by_hand).
        self.next_block(FOLDER, K_LINE, r'reg export "%K%\d500040c" d500040c.reg')
        self.next_block(K_LINE, r'reg delete "%K%\d500040c" /f')
        self.assertEqual(self.next_block(*READ_ONLY_BLOCK), READ_ONLY_BLOCK)
        self.assertEqual(self.next_block(*PERMISSIONS_BLOCK), PERMISSIONS_BLOCK)
        self.next_block(r'reg import "%ProgramFiles%\sorvalin-1.0-win64\d500040c.reg"')
        # 8. The restore, with the last line the guide shows for the
        # example's layouts; then step 6's checks find each file and key.
        said = " ".join(between(self.lines, "without a key below it:", "and 0.")).strip()
        self.assertEqual(said, "Restore complete: 4 files, 3 keys.")
        self.assertEqual(self.restore(m, files=4), said)
        # 10. A user not signed in: their folder found by their SID, their
        # NTUSER.DAT loaded, the values deleted with Preload renumbered,
        # checked, and unloaded.
        self.walk_a_profile(m)
        # The PowerShell lines run in a user's own session: checked as
        # text, Wine's powershell.exe being a stub.
        block = self.next_block("$l = Get-WinUserLanguageList")
        self.assertEqual(block, ["$l = Get-WinUserLanguageList", "foreach ($x in $l) {",
                                 "[void]$x.InputMethodTips.Remove('0409:D5000409') }",
                                 "Set-WinUserLanguageList $l -Force",
                                 "(Get-WinUserLanguageList).InputMethodTips"])
        # The copy in SysWOW64: held by the backup as the guide says, then
        # deleted, and dir's check.
        said = " ".join(l.strip() for l in self.lines)
        held = re.search(r"the backup holds it, as (files\\wow64\\kbdmrd\.dll),", said)
        self.assertIsNotNone(held, "step 10 says where the backup holds the 32-bit copy")
        self.assertEqual(machine_read(os.path.join(self.folder, self.backup_folders()[0],
                                                   *held[1].split("\\"))), b"MZ 32-bit layout")
        # Copied by hand first, where the backup could not hold it.
        block = self.next_block(FOLDER, r'copy "%SystemRoot%\SysWOW64\kbdmrd.dll" kbdmrd.wow64')
        self.assertEqual(len(block), 2)
        run_block(m, block)
        self.assertEqual(machine_read(os.path.join(self.folder, "kbdmrd.wow64")), b"MZ 32-bit layout")
        block = self.next_block(r'del "%SystemRoot%\SysWOW64\kbdmrd.dll"',
                                r'dir /b "%SystemRoot%\SysWOW64\kbdmrd.dll"')
        self.assertEqual(len(block), 2)
        deleted = run_block(m, block)
        self.assertIn(self.host.texts["file not found"], deleted.output)
        self.assertIsNone(m.read_file_at("windows", "syswow64\\kbdmrd.dll"))
        self.assertEqual(self.at, len(self.blocks), self.blocks[self.at:])

    def walk_a_profile(self, m):
        """Step 10's blocks for a user not signed in, in order. The folder is
        looked up by the SID of the user the tests run as. Where reg cannot
        load a hive (Wine 8), the load and unload lines are checked as text,
        and the profile's keys are made under the guide's name in place of
        the load, and taken out in place of the unload; elsewhere the guide's
        reg load loads a hive file saved from those keys, and after the
        unload the file holds what the blocks left."""
        block = self.next_block(f"set L={PROFILE_LIST}", f"set S={GUIDE_SID}",
                                'reg query "%L%\\%S%" /v ProfileImagePath')
        self.assertEqual(len(block), 3)
        sid, folder = self.own_profile(m)
        found = run_block(m, [l.replace(GUIDE_SID, sid) for l in block]).text()
        self.assertTrue([l for l in found.splitlines() if l.strip()][-1].endswith(
            "    " + folder), found)
        loading = self.next_block(f'reg load {GUIDE_HIVE} "{GUIDE_NTUSER}"')
        self.assertEqual(len(loading), 1)
        said = " ".join(l.strip() for l in self.lines)
        self.assertIn(f"the last line of reg query ends with the folder, such as "
                      f"{ntpath.dirname(GUIDE_NTUSER)}.", said)
        loads = "reg load" not in self.host.cannot_run
        self.addCleanup(self.take_out_profile_hive, m, loads)
        if loads:
            hive = self.saved_hive(m)
            loaded = run_block(m, [loading[0].replace(GUIDE_NTUSER, hive)])
            self.assertIn(self.host.texts["reg done"], loaded.output)
        else:
            self.make_hive(m, GUIDE_HIVE)
        block = self.next_block(f"set H={GUIDE_HIVE}", r'reg query "%H%\Keyboard Layout\Preload"')
        self.assertEqual(len(block), 2)
        self.assertEqual(shown_lines(run_block(m, block)), [l.strip() for l in between(
            self.lines, "names in place of these:", "Windows reads the Preload")])
        block = self.next_block(f"set H={GUIDE_HIVE}", r"set P=%H%\Keyboard Layout\Preload")
        changes = [l for l in block if l.startswith(("reg delete ", "reg add "))]
        self.assertEqual(len(changes), 6)
        done = run_block(m, block)
        self.assertEqual(done.output.count(self.host.texts["reg done"]), len(changes), done.output)
        left = [l for l in shown_lines(done) if self.host.texts["reg done"].decode() not in l]
        preload = [l.strip() for l in between(self.lines, "Here Preload holds", "Then unload it.")]
        self.assertEqual(left[:len(preload)], preload)
        self.assertEqual(left[len(preload) + 1:], ["0409:00000409    REG_DWORD    0x1"])
        self.assertEqual(self.hive_values(m, GUIDE_HIVE, r"Keyboard Layout\Substitutes"), {})
        block = self.next_block(f"reg unload {GUIDE_HIVE}")
        self.assertEqual(len(block), 1)
        if loads:
            self.assertIn(self.host.texts["reg done"], run_block(m, block).output)
            self.assertIsNone(self.hive_values(m, GUIDE_HIVE, PROFILE_HIVE[0][0]))
            check = "HKU\\Sorvalin guide check"
            m.s.wine(["reg", "load", check, hive])
            try:
                kept = self.hive_values(m, check, PROFILE_HIVE[0][0])
            finally:
                m.s.wine(["reg", "unload", check])
            self.assertEqual(kept, {"1": "00000409", "2": "00000407"})
        else:
            self.take_out_profile_hive(m, loads)

    def own_profile(self, m):
        """The SID of the user the tests run as, by ProfileList, and the
        folder that its ProfileImagePath names."""
        listed = m.s.wine(["reg", "query", PROFILE_LIST, "/s"]).stdout.decode("cp1252")
        own = "\\" + os.path.basename(self.host.user_profile()).lower()
        sid = None
        for line in listed.splitlines():
            if line.startswith("HKEY_"):
                sid = line.rsplit("\\", 1)[1]
            elif line.split("    ")[1:2] == ["ProfileImagePath"] and line.lower().endswith(own):
                return sid, line.split("    ")[-1]
        raise AssertionError(f"ProfileList names no folder ending {own}: {listed}")

    def make_hive(self, m, root):
        """The profile's keys and values of PROFILE_HIVE, below root."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in PROFILE_HIVE:
            lines.append(f"[{root.replace('HKU', 'HKEY_USERS', 1)}\\{key}]")
            lines += [f'"{name}"=' + (f"dword:{data:08x}" if isinstance(data, int) else f'"{data}"')
                      for name, data in values.items()]
            lines.append("")
        path = os.path.join(m.base, "profile-hive.reg")
        with open(path, "wb") as f:
            f.write("\r\n".join(lines).encode("utf-16"))
        m.s.wine(["reg", "import", self.host.windows_path(path)])

    def saved_hive(self, m):
        """A user's NTUSER.DAT of the tests' own: PROFILE_HIVE's keys, saved
        as a hive file with reg save; its path as the machine spells it."""
        self.make_hive(m, HIVE_SOURCE)
        folder = tempfile.mkdtemp(dir=self.scratch)
        path = self.host.windows_path(os.path.join(folder, "NTUSER.DAT"))
        try:
            m.s.wine(["reg", "save", HIVE_SOURCE, path, "/y"])
        finally:
            m.s.wine(["reg", "delete", HIVE_SOURCE, "/f"])
        return path

    def hive_values(self, m, root, key):
        """The values of key below root ({name: data as reg lists it}), or
        None when there is no such key."""
        done = m.s.wine(["reg", "query", root + "\\" + key], check=False)
        if done.returncode != 0:
            return None
        return {parts[1]: parts[3] for parts in (l.split("    ") for l in
                done.stdout.decode("cp1252").splitlines()) if len(parts) == 4}

    def take_out_profile_hive(self, m, loads):
        """Whatever of the profile's hive is still there: unloaded where reg
        loads one, its keys taken out where they were made in its place."""
        if self.hive_values(m, GUIDE_HIVE, PROFILE_HIVE[0][0]) is None:
            return
        m.s.wine(["reg", "unload" if loads else "delete", GUIDE_HIVE, *([] if loads else ["/f"])],
                 check=False)

    def saved_keys(self):
        """The keys that the backup's list says it saved, each with the keys
        below it that it saved too."""
        with open(os.path.join(self.folder, self.backup_folders()[0], "list.txt"), "rb") as f:
            listing = f.read().decode("cp1252")
        return sum(1 + int(below or 0) for below in re.findall(
            r"^key <[^>]*>: saved, \d+ values?(?:, and (\d+) keys? below it)?", listing, re.M))

    def restore(self, m, files=3, keys=3):
        block = self.with_backup_name(self.next_block(
            rf'cd /d "%ProgramFiles%\sorvalin-1.0-win64\{GUIDE_BACKUP}"', "restore.cmd",
            "echo %ERRORLEVEL%"))
        restored = run_block(m, block)
        last = restored.text().splitlines()[-2:]
        self.assertEqual(last, [f"Restore complete: {files} files, {keys} keys.", "0"])
        # As the table at the top quotes it.
        self.assertIn('"' + re.sub(r"\d+", "N", last[0]) + '"', self.top())
        for dll, identifier, text in self.layouts:
            self.assert_there(run_block(m, self.check_block(dll, identifier)), dll, identifier, text)
        return last[0]

    def step_lines(self, number):
        """The lines of the guide's step number, each stripped."""
        first = next(i for i, l in enumerate(self.lines) if l.startswith(f"{number}. "))
        last = next((i for i in range(first + 1, len(self.lines))
                     if re.match(r"\d+\. [A-Z]", self.lines[i])), len(self.lines))
        return [l.strip() for l in self.lines[first:last]]

    def top(self):
        """What the guide says before its first step, its lines joined."""
        return " ".join(l.strip() for l in self.lines[:self.lines.index(FIRST_STEP)])

    def test_a_profile_not_signed_in_mended_by_its_blocks(self):
        """Step 10's blocks for a user not signed in, alone: they show no
        box, so the Windows checks run them even where no box comes up."""
        m = self.machine("guide, a profile not signed in")
        with m:
            self.at = 0
            self.skip_to(f"set L={PROFILE_LIST}")
            self.walk_a_profile(m)

    def test_the_run_with_its_boxes_pressed_by_the_case_runner(self):
        """Step 5's block as Windows runs it: wine_case_runner.exe presses the
        boxes of the sorvalin.exe that cmd starts, and reads each from its
        window (held against the relay trace here)."""
        m = self.machine("guide, the run through the case runner")
        with m:
            self.at = 0
            self.skip_to(FOLDER, r'copy "C:\Program Files\Meridale\Tembrisk.inf" .')
            run_block(m, self.next_block(FOLDER))
            self.skip_to(FOLDER, *RUN_BLOCK)
            block = self.next_block(FOLDER, *RUN_BLOCK)
            run = run_block(m, block, ("ok", "ok"), by_runner=True)
            self.assertEqual(run.status, 0)
            self.assertEqual(run.boxes, [S.CONFIRM, S.COMPLETE])
            shown = dict(transcript(self.lines))
            self.assertEqual(as_shown(run.output), as_shown(
                "".join(l + "\r\n" for l in shown["type sorvalin.log"]).encode()))
            for dll, identifier, _ in self.layouts:
                self.assertFalse(m.has_system_file(dll), dll)
                self.assertFalse(m.has_key(S.layout(identifier)), identifier)

    def test_a_run_without_tembrisk_inf_and_a_cancelled_one_log_what_the_guide_shows(self):
        m = self.machine("guide, short logs")
        with m:
            self.at = 0
            self.skip_to(FOLDER, *RUN_BLOCK)
            block = self.next_block(FOLDER, *RUN_BLOCK)
            runs = [  # (answers, boxes, the guide's log of that run)
                (("ok", "ok"), [S.CONFIRM, S.NO_NAMES],
                 self.example("beside the programs (step 2). Its part of the log:",
                              '- no "Status" line')),
                (("cancel", "ok"), [S.CONFIRM, S.CANCELLED],
                 self.example("deleted. Its part of the log:", "- the banner,")),
            ]
            for answers, boxes, shown in runs:
                with self.subTest(boxes[-1].text):
                    if answers[0] == "cancel":
                        with open(SAMPLE, "rb") as f, \
                                open(os.path.join(self.folder, "Tembrisk.inf"), "wb") as g:
                            g.write(f.read())
                    log = len(self.log()) if os.path.exists(os.path.join(self.folder, LOG)) else 0
                    run = run_block(m, block, answers)
                    self.assertEqual(run.boxes, boxes)
                    self.assertEqual(as_shown(self.log()[log:]), as_shown(
                        "".join(l + "\r\n" for l in shown).encode()))
                    for dll, identifier, _ in self.layouts:
                        self.assertTrue(m.has_system_file(dll), dll)
                        self.assertTrue(m.has_key(S.layout(identifier)), identifier)

    def test_a_key_and_a_read_only_dll_left_removed_by_hand_then_restored(self):
        m = self.machine("guide, a key removed by hand", subkey=True, read_only="kbdmrdf.dll")
        with m:
            self.at = 0
            self.skip_to(FOLDER, r'copy "C:\Program Files\Meridale\Tembrisk.inf" .')
            run_block(m, self.next_block(FOLDER))
            self.skip_to(FOLDER, "sorvalin-backup.exe")
            run_block(m, self.next_block(FOLDER, "sorvalin-backup.exe"))
            self.assertEqual(len(self.backup_folders()), 1)
            self.skip_to(FOLDER, *RUN_BLOCK)
            run_block(m, self.next_block(FOLDER, *RUN_BLOCK), ("ok", "ok"))
            log = as_shown(self.log())
            self.assertTrue(log.endswith("\r\nStatus 0\r\n"), log)
            self.assertIn(f"Could not delete <{self.host.system_spelling}\\kbdmrdf.dll>\r\n", log)
            # The failure lines that the guide shows, as this run printed them.
            failed = self.example("A run that could not delete the key d500040c shows instead",
                                  "10. OTHER USERS")
            self.assertIn("\r\n".join(l for l in failed if l) + "\r\n", log)
            self.check_at = self.at
            block = self.next_block(K_LINE, r'dir /b "%SystemRoot%\System32\kbdmrd.dll"')
            still = run_block(m, self.check_block("kbdmrdf.dll", "d500040c"))
            self.assertIn(self.host.texts["key not found"], run_block(
                m, self.check_block("kbdmrd.dll", "d5000409")).output)
            self.assertIn(b"    Layout Text    REG_SZ    Meridale (French)", still.output)
            self.assertIn(b"d500040c\\Extra", still.output)
            # 7. Exported first, subkey included; then deleted; checked again.
            run_block(m, self.next_block(FOLDER, K_LINE, r'reg export "%K%\d500040c" d500040c.reg'))
            with open(os.path.join(self.folder, "d500040c.reg"), "rb") as f:
                exported = f.read().decode("utf-16")
            self.assertIn('"Extra Value"="kept with its key"', exported)
            run_block(m, self.next_block(K_LINE, r'reg delete "%K%\d500040c" /f',
                                         r'del "%SystemRoot%\System32\kbdmrdf.dll"'))
            self.assertTrue(m.has_system_file("kbdmrdf.dll"), "del deletes no read-only file")
            self.assertFalse(m.has_key(S.layout("d500040c")))
            # The read-only attribute taken off, then deleted, and dir's check.
            off = run_block(m, self.next_block(*READ_ONLY_BLOCK))
            self.assertIn(self.host.texts["file not found"], off.output)
            self.assertFalse(m.has_system_file("kbdmrdf.dll"))
            gone = run_block(m, self.check_block("kbdmrdf.dll", "d500040c"))
            self.assert_gone(m, gone)
            self.permissions_block(m, self.next_block(*PERMISSIONS_BLOCK))
            # The export put back as it was.
            run_block(m, self.next_block(
                r'reg import "%ProgramFiles%\sorvalin-1.0-win64\d500040c.reg"'))
            self.assertEqual(m.key_tree(S.layout("d500040c")),
                             {"": self.layout_values("kbdmrdf.dll", "Meridale (French)"),
                              "Extra": {"Extra Value": "kept with its key"}})
            # 8. The restore brings back every file and key, and every key
            # below one that the backup saved, with the counts the guide
            # says it prints.
            self.assertEqual(self.saved_keys(), 4)
            said = re.search(r'with the subkey of d500040c \(step 7\), it says "([^"]+)"',
                             " ".join(l.strip() for l in self.lines))
            self.assertEqual(self.restore(m, files=4, keys=self.saved_keys()), said[1])
            self.assertTrue(m.has_system_file("kbdmrdf.dll"))

    def permissions_block(self, m, block):
        """Step 7's block for a DLL whose permissions keep administrators
        out: Wine 8 has no takeown, and its icacls changes nothing, so there
        the block is checked as text (next_block). Elsewhere it runs on a
        DLL that only SYSTEM may open, and deletes it."""
        said = " ".join(l.strip() for l in self.lines)
        self.assertIn('takeown must say "SUCCESS", icacls "Successfully processed 1 files; '
                      'Failed processing 0 files"', said)
        if "takeown" in self.host.cannot_run:
            return
        m.add_system_file("kbdmrdf.dll", b"MZ layout kbdmrdf.dll, closed to administrators")
        path = self.host.windows_path(m._host_path("kbdmrdf.dll"))
        m.s.wine(["icacls", path, "/inheritance:r", "/grant:r", "*S-1-5-18:F"])
        taken = run_block(m, block)
        self.assertIn(b"SUCCESS", taken.output)
        self.assertIn(b"Successfully processed 1 files; Failed processing 0 files", taken.output)
        self.assertIn(self.host.texts["file not found"], taken.output)
        self.assertFalse(m.has_system_file("kbdmrdf.dll"))


def shown_lines(block):
    """A block's output as the guide shows it: its lines without the empty
    ones, each stripped."""
    return [l.strip() for l in block.text().splitlines() if l.strip()]


def machine_read(path):
    with open(path, "rb") as f:
        return f.read()


if __name__ == "__main__":
    unittest.main()
