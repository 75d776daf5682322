r"""sorvalin-backup.exe under Wine, on the real registry and files: saved, then
removed by sorvalin.exe, then put back by restore.cmd (wine cmd /c).

Afterwards every DLL is byte for byte what it was, every key holds the same
values with the same types and data (the export of the whole keyboard
layouts key is the same, text for text), the canaries are untouched, and the
system directory holds the same names. The same round trip runs with hostile
names that Windows allows in a file name and in a key name.

Wine's cmd does not parse quite as Windows' cmd.exe does: what restore.cmd
can and cannot do with a name is shown by the unit tests of its exact bytes;
this shows that what it does, it does on the real machine."""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

from wine_test_support import SOURCE_DIR, artefacts, build_dir, hosts, scenarios, wine_machine

import canaries  # noqa: E402

S = scenarios
HKLM = wine_machine.HKLM
BACKUP_NAME = "sorvalin-backup.exe"
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")
CANARY_SCENARIO = types.SimpleNamespace(conditions=frozenset(), layout_canaries=True)
# The layout keys as restore.cmd names them.
KEYS = "HKLM\\System\\CurrentControlSet\\control\\keyboard layouts\\"
# The layout keys as list.txt names them.
LISTED_KEYS = KEYS[len("HKLM\\"):]
# What restore.cmd itself prints starts so.
OWN_LINES = ("restored: ", "kept (already there): ", "NOT restored", "left behind, not the DLL: ",
             "Restore complete: ", "Restore NOT complete: ")
NOT_COMPLETE = "Restore NOT complete: see the lines above."
NOTHING_FOUND = (b"Nothing that sorvalin.exe would delete is on this machine: "
                 b"no backup was made.\r\n")
# The checks before sorvalin.exe runs when none warns (tests/wine/test_checks.py).
CHECKS_PASSED = b"\r\nChecks before sorvalin.exe runs:\r\nEvery check passed.\r\n"
# The report on users' lists when no list names a layout (tests/wine/test_users.py).
NO_USER_NAMED = (b"\r\nUsers whose language list still names a layout that sorvalin.exe "
                 b"removes:\r\nNo user's list that was checked names one of these layouts.\r\n")


def system(name):
    """The path of a file of the system directory as the programs print it."""
    return hosts.current().system_spelling + "\\" + name


def utf16_hex(text):
    return ",".join(f"{b:02x}" for b in text.encode("utf-16-le"))


def typed_values(n, layout_file=None):
    """.reg lines of values of several types for the n-th layout key, whose
    "Layout File" is layout_file (its entry's DLL) when given."""
    return [
        f'"Layout File"="{layout_file or f"KBDMR{n}.DLL"}"',
        f'"Layout Text"="Meridale {n}"',
        '"Layout Display Name"=hex(2):' + utf16_hex("@%SystemRoot%\\system32\\input.dll,-5000\0"),
        '"Layout Lines"=hex(7):' + utf16_hex("first\0second\0\0"),
        f'"Layout Id"=dword:0000d50{n}',
        '"Odd Blob"=hex:01,00,ff,7f,80',
        '"Caf\u00e9 \u041a\u0438\u0457\u0432 name"="non-ASCII value name \u00e9"',
        '"Back\\\\slash \\"quoted\\""="escaped name"',
        '@="default value"',
        *big_value(n),
    ]


def big_value(n):
    """For the first key, a value of 20,000 bytes: its data, not its name, is
    the longest, and both are held against their own buffers."""
    if n != 0:
        return []
    data = bytes(range(256)) * 78 + bytes(32)
    hex_bytes = [f"{b:02x}" for b in data]
    lines = ['"Big Blob"=hex:' + ",".join(hex_bytes[:20]) + ",\\"]
    for at in range(20, len(hex_bytes), 25):
        last = at + 25 >= len(hex_bytes)
        lines.append("  " + ",".join(hex_bytes[at:at + 25]) + ("" if last else ",\\"))
    return lines


def value_count(n):
    """How many values typed_values(n) gives."""
    return sum(1 for line in typed_values(n) if line[:1] in ('"', "@"))


def export_layouts(m):
    """The text of "reg export" of the keyboard layouts key and all below it."""
    path = os.path.join(m.base, "layouts-export.reg")
    m.s.wine(["reg", "export", HKLM + "\\" + S.LAYOUTS_KEY, wine_machine.windows_path(path), "/y"])
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    os.unlink(path)
    return text


class Backup(unittest.TestCase):
    maxDiff = None

    def backup_program(self):
        path = os.path.join(build_dir(), BACKUP_NAME)
        if not os.path.isfile(path):
            self.fail(f"no {BACKUP_NAME} in {build_dir()}")
        return path

    def set_up(self, m, entries, setup_file, below=()):
        """Files and typed keys of entries (file name, identifier, bytes), with
        keys below them (paths below the keyboard layouts key, with typed
        values too), the canaries, and the two programs beside setup_file."""
        for name, _, content in entries:
            m.add_system_file(name, content)
        paths = [(S.layout(identifier), name) for name, identifier, _ in entries]
        paths += [(S.layout(subkey), None) for subkey in below]
        for n, (path, layout_file) in enumerate(paths):
            m.add_key(path)
            m.pending += [f"[{HKLM}\\{path}]", *typed_values(n, layout_file), ""]
        m.place_program(setup_file)
        canaries.place(m, CANARY_SCENARIO)
        shutil.copy2(self.backup_program(), os.path.join(m.program_dir, BACKUP_NAME))
        m._flush_keys()

    def backup_folders(self, directory):
        return sorted(e for e in os.listdir(directory) if e.startswith("sorvalin-backup-"))

    def run_backup(self, m):
        """Runs the companion beside the program; its one new folder, whose
        name is the local time of the run."""
        before = self.backup_folders(m.program_dir)
        started = int(time.time())
        done = m.s.wine([os.path.join(m.program_dir, BACKUP_NAME)], check=False, timeout=120)
        ended = int(time.time())
        folders = [e for e in self.backup_folders(m.program_dir) if e not in before]
        self.assertEqual(len(folders), 1, folders)
        named = time.mktime(time.strptime(folders[0], "sorvalin-backup-%Y%m%d-%H%M%S"))
        self.assertTrue(started - 1 <= named <= ended + 1, (folders[0], started, ended))
        return done, os.path.join(m.program_dir, folders[0])

    def run_restore(self, m, folder):
        return m.s.wine(["cmd", "/c", wine_machine.windows_path(os.path.join(folder, "restore.cmd"))],
                        check=False, timeout=120)

    def round_trip(self, m, entries, setup_file, expected_status=0, below=(), prepare=None,
                   by_hand=None):
        """Saved, removed and put back: restore.cmd ends with its status and
        last line. below are keys below the entries' keys (see set_up);
        prepare(m) runs once the machine is set up, by_hand(m) after the
        removal, as an administrator would finish it. The machine, the
        folder and restore.cmd's lines."""
        complete = f"Restore complete: {len(entries)} files, {len(entries) + len(below)} keys."
        self.set_up(m, entries, setup_file, below)
        if prepare is not None:
            prepare(m)
        files_before = {name: content for name, _, content in entries}
        listing_before = sorted(os.listdir(m.s.system32))
        keys_before = export_layouts(m)
        for _, identifier, _ in entries:
            self.assertIn(identifier.lower() + "]", keys_before.lower())

        done, folder = self.run_backup(m)
        self.assertEqual(sorted(os.listdir(folder)),
                         ["files", "keys.reg", "list.txt", "restore.cmd"])
        self.assertEqual(len(os.listdir(os.path.join(folder, "files"))), len(entries),
                         done.stdout.decode("latin-1"))
        self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))

        result = m.run(("ok", "ok"))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.boxes, [S.CONFIRM, S.COMPLETE])
        for name, identifier, _ in entries:
            self.assertFalse(m.has_system_file(name), name)
        if by_hand is not None:
            by_hand(m)
        self.assertNotEqual(export_layouts(m), keys_before)

        done = self.run_restore(m, folder)
        lines = done.stdout.decode("cp1252").split("\r\n")
        self.assertEqual(done.returncode, expected_status, done.stdout)
        self.assertEqual([line for line in lines[:-1] if not line.startswith(OWN_LINES)], [],
                         "restore.cmd printed lines of others")
        self.assertEqual(lines[-2:], [complete if expected_status == 0 else NOT_COMPLETE, ""])
        for name, content in files_before.items():
            self.assertEqual(m.read_file_at("system", name), content, name)
        self.assertEqual(export_layouts(m), keys_before)
        self.assertEqual(sorted(os.listdir(m.s.system32)), listing_before)
        problems, _ = canaries.check(m, CANARY_SCENARIO)
        self.assertEqual(problems, [])
        return m, folder, lines

    def test_round_trip_of_the_example(self):
        layouts = []
        with open(SAMPLE, "rb") as f:
            setup_file = f.read()
        in_files = False
        for line in setup_file.decode("latin-1").splitlines():
            if line.startswith("["):
                in_files = line.strip().lower() == "[files]"
            elif in_files and "=" in line:
                name, value = line.split("=", 1)
                layouts.append((name, value.replace(",", " ").split()[0]))
        self.assertEqual(len(layouts), 3)
        entries = [(name, identifier, b"MZ\x90\x00 layout %d\x00\xff\r\n" % n + bytes(range(256)))
                   for n, (name, identifier) in enumerate(layouts)]
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup round trip of the example")
        with m:
            m, folder, lines = self.round_trip(m, entries, setup_file)
            for name, _, _ in entries:
                self.assertIn(f'restored: "{system(name)}"', lines)
            for _, identifier, _ in entries:
                self.assertIn(f'restored: "{KEYS}{identifier}"', lines)
            # Run again, it keeps every DLL that is there and changes nothing.
            done = self.run_restore(m, folder)
            self.assertEqual(done.returncode, 0, done.stdout)
            lines = done.stdout.decode("cp1252").split("\r\n")
            for name, _, content in entries:
                self.assertIn(f'kept (already there): "{system(name)}"', lines)
                self.assertEqual(m.read_file_at("system", name), content, name)
            self.assertEqual(lines[-2:], ["Restore complete: 3 files, 3 keys.", ""])

    def test_round_trip_of_hostile_names(self):
        names = [("a&b.dll", "d0&10409"), ("%PATH%.dll", "%PATH%"), ("!x!.dll", "!x!"),
                 ("it's.dll", "it's"), ("a^b.dll", "a^b|c"), ("y[x]z.dll", "[x"),
                 ("cafe.dll", "caf\u00e9\u0160\u20ac"), ("(a) & exit.dll", "(a)&exit"),
                 ("%~dp0.dll", "%~dp0"), ("l" * 96 + ".dll", "d0" + "9" * 60)]
        entries = [(name, identifier, b"MZ hostile %d\x00" % n)
                   for n, (name, identifier) in enumerate(names)]
        setup_file = "".join(f"{line}\r\n" for line in ["[files]", *[
            f"{name}={identifier}, Hostile" for name, identifier in names]]).encode("cp1252")
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup round trip of hostile names")
        with m:
            # Wine's cmd reads the batch file in the OEM code page, so the one
            # identifier outside ASCII is put back by reg import, which reads
            # keys.reg as UTF-16, but its reg query line names another key;
            # cmd.exe reads it in the code page restore.cmd sets.
            oem = m.s.host.oem_batch_files
            m, _, lines = self.round_trip(m, entries, setup_file, expected_status=int(oem))
            for name, _, _ in entries:
                self.assertIn(f'restored: "{system(name)}"', lines)
            for _, identifier, _ in entries:
                if identifier.isascii() or not oem:
                    self.assertIn(f'restored: "{KEYS}{identifier}"', lines)
            self.assertEqual(len([line for line in lines if line.startswith("NOT restored")]),
                             int(oem), lines)

    # A folder in one DLL's way, the saved copy of another taken out of
    # files\, and keys.reg taken out: their lines, "Restore NOT complete" and
    # status 1; nothing goes into the folder and no .sorvalin-restore file is
    # left without its line.
    def test_restore_names_what_it_could_not_put_back(self):
        entries = [(f"kbdmr{c}.dll", f"d50{n}0409", b"MZ %d\x00" % n + bytes(range(256)))
                   for n, c in enumerate("abc", 1)]
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "restore with a folder in the way")
        with m:
            self.set_up(m, entries, S.inf("[files]", *[f"{name}={identifier}, L"
                                                       for name, identifier, _ in entries]))
            done, folder = self.run_backup(m)
            self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
            self.assertEqual(m.run(("ok", "ok")).status, 0)
            m.add_system_directory("kbdmra.dll")
            os.unlink(os.path.join(folder, "files", "kbdmrb.dll"))
            os.unlink(os.path.join(folder, "keys.reg"))
            done = self.run_restore(m, folder)
            self.assertEqual(done.returncode, 1, done.stdout)
            lines = done.stdout.decode("cp1252").split("\r\n")
            system = hosts.current().system_spelling + "\\"
            self.assertIn(f'NOT restored, a folder is in the way: "{system}kbdmra.dll"', lines)
            self.assertIn(f'NOT restored, the copy failed: "{system}kbdmrb.dll"', lines)
            self.assertIn(f'restored: "{system}kbdmrc.dll"', lines)
            self.assertIn(f'NOT restored, reg import failed: "'
                          f'{wine_machine.windows_path(folder)}\\keys.reg"', lines)
            for _, identifier, _ in entries:
                self.assertIn(f'NOT restored: "{KEYS}{identifier}"', lines)
            self.assertEqual(lines[-2:], [NOT_COMPLETE, ""])
            self.assertEqual(os.listdir(os.path.join(m.s.system32, "kbdmra.dll")), [])
            self.assertFalse(m.has_system_file("kbdmrb.dll"))
            for entry in os.listdir(m.s.system32):
                if entry.lower().endswith(".sorvalin-restore"):
                    self.assertIn(f'left behind, not the DLL: "{system}{entry}"', lines)
            self.assertEqual(m.read_file_at("system", "kbdmrc.dll"), entries[2][2])

    # restore.cmd started from a current folder that holds a batch file
    # named as a command it runs: cmd looks there before PATH, but restore.cmd
    # names reg.exe and chcp.com by their full paths, so none of them runs.
    def test_restore_from_a_folder_of_commands_named_as_its_own(self):
        entries = [("kbdmra.dll", "d5010409", b"MZ a\x00" + bytes(range(256)))]
        hostile = {name: b"@echo HIJACKED by %~nx0\r\n@exit /b 0\r\n"
                   for name in ("reg.bat", "reg.cmd", "chcp.bat", "chcp.cmd")}
        cases = [[name] for name in hostile] + [list(hostile)]
        m = self.machine("restore from a folder of commands named as its own")
        with m:
            self.set_up(m, entries, S.inf("[files]", "kbdmra.dll=d5010409, A"))
            keys_before = export_layouts(m)
            done, folder = self.run_backup(m)
            self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
            for names in cases:
                self.assertEqual(m.run(("ok", "ok")).status, 0, names)
                self.assertNotEqual(export_layouts(m), keys_before, names)
                current = tempfile.mkdtemp(prefix="current-", dir=m.base)
                for name in names:
                    with open(os.path.join(current, name), "wb") as f:
                        f.write(hostile[name])
                started_in = os.getcwd()
                os.chdir(current)
                try:
                    done = self.run_restore(m, folder)
                finally:
                    os.chdir(started_in)
                lines = done.stdout.decode("cp1252").split("\r\n")
                self.assertEqual(done.returncode, 0, (names, done.stdout))
                self.assertEqual(lines[-2:], ["Restore complete: 1 files, 1 keys.", ""], names)
                self.assertNotIn(b"HIJACKED", done.stdout, names)
                self.assertEqual(export_layouts(m), keys_before, names)
                self.assertEqual(m.read_file_at("system", "kbdmra.dll"), entries[0][2], names)

    # Without SystemRoot, restore.cmd cannot name reg.exe and chcp.com: it
    # says so, changes nothing and ends NOT complete with status 1.
    def test_restore_without_system_root_changes_nothing(self):
        entries = [("kbdmra.dll", "d5010409", b"MZ a\x00")]
        m = self.machine("restore without SystemRoot")
        with m:
            self.set_up(m, entries, S.inf("[files]", "kbdmra.dll=d5010409, A"))
            done, folder = self.run_backup(m)
            self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
            self.assertEqual(m.run(("ok", "ok")).status, 0)
            keys_after_removal = export_layouts(m)
            restore = wine_machine.windows_path(os.path.join(folder, "restore.cmd"))
            done = m.s.wine(["cmd", "/c", f"set SystemRoot=& call {restore}"], check=False)
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertEqual(done.stdout.decode("cp1252").split("\r\n"), [
                "NOT restored, SystemRoot is not set: nothing was changed.", NOT_COMPLETE, ""])
            self.assertFalse(m.has_system_file("kbdmra.dll"))
            self.assertEqual(export_layouts(m), keys_after_removal)

    # Another process adds and deletes a subkey of a saved key, named to
    # come first, so that each change shifts the subkeys listed after it,
    # while backups are made: each one ends with status 0 only with keys.reg
    # holding the whole tree, each key and value once; otherwise it says the
    # tree changed while it was read.
    def test_backup_while_another_process_changes_the_tree(self):
        count = 150
        key = S.layout("d5010409")
        m = self.machine("backup while the tree changes")
        with m:
            self.set_up(m, [("kbdmra.dll", "d5010409", b"MZ a\x00")],
                        S.inf("[files]", "kbdmra.dll=d5010409, A"))
            m.pending += [f"[{HKLM}\\{key}]", *[f'"v{n:03d}"="value {n}"' for n in range(count)],
                          ""]
            for n in range(count):
                m.pending += [f"[{HKLM}\\{key}\\k{n:03d}]", f'"in"="{n}"', ""]
            m._flush_keys()
            sibling = f"HKLM\\{key}\\0 sibling"
            stop = threading.Event()
            pauses = random.Random(28)

            def change():
                while not stop.is_set():
                    for verb in ("add", "delete"):
                        m.s.wine(["reg", verb, sibling, "/f"], check=False)
                        stop.wait(pauses.uniform(0, 0.5))

            changer = threading.Thread(target=change)
            changer.start()
            outcomes = []
            try:
                time.sleep(2)
                for _ in range(8):
                    time.sleep(1.1)  # a folder of its own second
                    done, folder = self.run_backup(m)
                    stdout = done.stdout.decode("latin-1")
                    if done.returncode != 0:
                        self.assertEqual(done.returncode, 2, stdout)
                        self.assertIn(f"key <{LISTED_KEYS}d5010409>: NOT SAVED: its keys changed "
                                      f"while it was read, 3 times\r\n", stdout)
                        outcomes.append(2)
                        continue
                    with open(os.path.join(folder, "keys.reg"), "rb") as f:
                        lines = f.read().decode("utf-16").split("\r\n")
                    heads = [line for line in lines if line.startswith("[")]
                    below = [head for head in heads if "0 sibling" not in head]
                    self.assertEqual([head.lower() for head in below], [
                        f"[{HKLM}\\{key}]".lower()] + [
                        f"[{HKLM}\\{key}\\k{n:03d}]".lower() for n in range(count)])
                    self.assertLessEqual(len(heads) - len(below), 1)
                    values = [line for line in lines if line.startswith('"v')]
                    self.assertEqual([v.split("=")[0] for v in values],
                                     [f'"v{n:03d}"' for n in range(count)])
                    outcomes.append(0)
            finally:
                stop.set()
                changer.join()
            print(f"\nbackups while the tree changed: {outcomes}", file=sys.stderr)

    # A subkey whose name has no character of its own in the ANSI code page
    # (a-macron, whose best fit is "a") is NOT SAVED, and its tree with it;
    # it is never saved or checked under the best-fit name.
    def test_subkey_outside_the_code_page_is_not_saved(self):
        key = S.layout("d5010409")
        m = self.machine("subkey outside the code page")
        with m:
            self.set_up(m, [("kbdmra.dll", "d5010409", b"MZ a\x00")],
                        S.inf("[files]", "kbdmra.dll=d5010409, A"))
            m.pending += [f"[{HKLM}\\{key}\\\u0101]", '"in"="macron"', ""]
            m._flush_keys()
            done, folder = self.run_backup(m)
            stdout = done.stdout.decode("latin-1")
            self.assertEqual(done.returncode, 2, stdout)
            self.assertIn(f"key <{LISTED_KEYS}d5010409>: NOT SAVED: a key below it has a name "
                          f"keys.reg or restore.cmd cannot carry\r\n", stdout)
            with open(os.path.join(folder, "keys.reg"), "rb") as f:
                self.assertNotIn("d5010409", f.read().decode("utf-16").lower())

    def machine(self, label):
        return wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                        label)

    def list_of(self, folder):
        with open(os.path.join(folder, "list.txt"), "rb") as f:
            return f.read().decode("latin-1")

    # Wine lists kbdlongname.dll under the short name KBDL~ME2.DLL too: both
    # names of one file, which sorvalin.exe deletes once. It is saved once,
    # under the name its folder lists, and comes back as that one file.
    def test_round_trip_of_a_short_name_beside_its_long_name(self):
        if hosts.current().name != "wine":
            self.skipTest("Windows gives kbdlongname.dll a short name of its own")
        lines = {"short": "KBDL~ME2.DLL=d0510409, Short", "long": "kbdlongname.dll="}
        listed = {"short": system("KBDL~ME2.DLL"), "long": system("kbdlongname.dll")}
        entries = [("kbdlongname.dll", "d0510409", b"MZ long name\x00\xff")]
        for first, second in (("short", "long"), ("long", "short")):
            label = f"backup of a short name, {first} first"
            with self.subTest(first=first), self.machine(label) as m:
                _, folder, restored = self.round_trip(
                    m, entries, S.inf("[files]", lines[first], lines[second]))
                listing = self.list_of(folder)
                self.assertIn(f"file <{listed[first]}>: saved as files\\kbdlongname.dll\r\n",
                              listing)
                self.assertIn(f"file <{listed[second]}>: the same file as <{listed[first]}>, "
                              "handled on its line\r\n", listing)
                self.assertEqual([line for line in restored if "system32" in line],
                                 [f'restored: "{listed["long"]}"'])

    # Two names of one file's data (a hard link) are two files: sorvalin.exe
    # deletes each name, and each is saved and comes back.
    def test_round_trip_of_a_hard_link_pair(self):
        content = b"MZ linked\x00"
        entries = [("kbdlinka.dll", "d0530409", content), ("kbdlinkb.dll", "d0540409", content)]

        def link(m):
            first, second = (os.path.join(m.s.system32, name) for name, _, _ in entries)
            os.unlink(second)
            os.link(first, second)
            self.assertEqual(os.stat(first).st_nlink, 2)

        with self.machine("backup of a hard link pair") as m:
            _, folder, restored = self.round_trip(
                m, entries, S.inf("[files]", *[f"{name}={identifier}, Link"
                                               for name, identifier, _ in entries]), prepare=link)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "files"))),
                             ["kbdlinka.dll", "kbdlinkb.dll"])
            for name, _, _ in entries:
                self.assertIn(f'restored: "{system(name)}"', restored)

    # The setup file spells the DLL and the key in capitals; the machine in
    # small letters, which the DLL and the key come back in (the round trip
    # compares the folder's names and the export of the keys, case and all).
    def test_round_trip_in_the_machines_spelling(self):
        with self.machine("backup in the machine's spelling") as m:
            _, folder, restored = self.round_trip(
                m, [("kbdcase.dll", "d0ca0409", b"MZ case\x00")],
                S.inf("[files]", "KBDCASE.DLL=D0CA0409, Case"))
            listing = self.list_of(folder)
            self.assertIn(f"file <{system('KBDCASE.DLL')}>: saved as files\\kbdcase.dll\r\n",
                          listing)
            self.assertIn(f"key <{LISTED_KEYS}D0CA0409>: saved as <{LISTED_KEYS}d0ca0409>, "
                          f"{value_count(0)} values\r\n", listing)
            self.assertIn(f'restored: "{system("kbdcase.dll")}"', restored)
            self.assertIn(f'restored: "{KEYS}d0ca0409"', restored)

    # sorvalin.exe cannot delete a key that has subkeys; the administrator
    # removes it by hand, and restore.cmd brings back the whole tree, every
    # value of every key, and checks each key of it.
    def test_round_trip_of_a_key_with_subkeys_removed_by_hand(self):
        identifier = "d0520409"
        below = [f"{identifier}\\Sub One", f"{identifier}\\Sub One\\Deeper",
                 f"{identifier}\\Sub Two"]

        def remove_by_hand(m):
            m.s.wine(["reg", "delete", f"{HKLM}\\{S.layout(identifier)}", "/f"])

        with self.machine("backup of a key with subkeys") as m:
            _, folder, restored = self.round_trip(
                m, [("kbdtree.dll", identifier, b"MZ tree\x00")],
                S.inf("[files]", f"kbdtree.dll={identifier}, Tree"), below=below,
                by_hand=remove_by_hand)
            self.assertIn(f"key <{LISTED_KEYS}{identifier}>: saved, {value_count(0)} values, "
                          "and 3 keys below it\r\n", self.list_of(folder))
            self.assertEqual([line for line in restored if line.startswith(f'restored: "{KEYS}')],
                             [f'restored: "{KEYS}{key}"' for key in [identifier, *below]])

    # Wine's cmd reads a batch file in the OEM code page whatever chcp says
    # (cmd.exe reads each line in the code page of the moment), so a name
    # outside ASCII is not copied back here: its copy is saved byte for byte
    # and its line in restore.cmd holds its code page 1252 bytes; the unit
    # tests show the whole line.
    def test_name_outside_ascii_is_saved_as_it_stands(self):
        name = "caf\u00e9 \u00fc.dll"
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup of a name outside ASCII")
        with m:
            self.set_up(m, [(name, "d0e90409", b"MZ caf\xe9\x00")],
                        S.inf("[files]", f"{name}=d0e90409, Caf\u00e9"))
            done, folder = self.run_backup(m)
            self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
            with open(os.path.join(folder, "files", name), "rb") as f:
                self.assertEqual(f.read(), b"MZ caf\xe9\x00")
            path = b"C:\\windows\\system32\\caf\xe9 \xfc.dll"
            with open(os.path.join(folder, "restore.cmd"), "rb") as f:
                text = f.read()
            self.assertIn(b'copy /b /y "%~dp0files\\caf\xe9 \xfc.dll" "' + path
                          + b'.sorvalin-restore" >nul\r\n', text)
            self.assertIn(b'ren "' + path + b'.sorvalin-restore" "caf\xe9 \xfc.dll"\r\n', text)

    def test_backup_of_nothing_found_makes_no_folder_and_exits_3(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup of nothing found")
        with m:
            self.set_up(m, [], S.inf("[files]", "kbdmissing.dll=d0fe0409, Missing",
                                     "kbd|pipe.dll=d0fd0409, Pipe"))
            before = sorted(os.listdir(m.program_dir))
            done = m.s.wine([os.path.join(m.program_dir, BACKUP_NAME)], check=False)
            self.assertEqual(done.returncode, 3)
            self.assertEqual(done.stdout, CHECKS_PASSED + NO_USER_NAMED + NOTHING_FOUND)
            self.assertEqual(sorted(os.listdir(m.program_dir)), before)

    def test_second_backup_after_the_removal_exits_3_naming_the_first(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup after the removal")
        with m:
            entries = [("kbdmra.dll", "d5010409", b"MZ a"), ("kbdmrb.dll", "d5020409", b"MZ b")]
            self.set_up(m, entries, S.inf("[files]", "kbdmra.dll=d5010409, A",
                                          "kbdmrb.dll=d5020409, B"))
            done, first = self.run_backup(m)
            self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
            result = m.run(("ok", "ok"))
            self.assertEqual(result.status, 0)
            done = m.s.wine([os.path.join(m.program_dir, BACKUP_NAME)], check=False)
            self.assertEqual(done.returncode, 3, done.stdout.decode("latin-1"))
            self.assertEqual(self.backup_folders(m.program_dir), [os.path.basename(first)])
            lines = done.stdout.split(b"\r\n")
            self.assertEqual(lines[-2:], [NOTHING_FOUND[:-2], b""])
            named = [line for line in lines if line.startswith(b"older backup <")]
            self.assertEqual(named, [b"older backup <"
                                     + wine_machine.windows_path(first).encode("latin-1") + b">"])
            self.assertIn(b"the one made before sorvalin.exe ran holds its undo", done.stdout)

    def full_disk_runs(self, m, drive, names):
        """Runs the companion from the drive once with room to spare, then
        with the room cut at three points: among the copies, inside
        restore.cmd and inside list.txt. The folder of each run, its stdout
        and its status."""
        page = 4096

        def free():
            info = os.statvfs(drive)
            return info.f_bavail * info.f_frsize

        def pages(path):
            return -(-os.path.getsize(path) // page)

        def run(room):
            filler = os.path.join(drive, "filler")
            with open(filler, "wb") as f:
                f.write(b"\0" * max(0, free() - room))
            done = m.s.wine(["T:\\" + BACKUP_NAME], check=False, timeout=120)
            os.unlink(filler)
            folders = self.backup_folders(drive)
            self.assertEqual(len(folders), 1, (folders, done.stdout.decode("latin-1")))
            folder = os.path.join(drive, folders[0])
            listing = sorted(os.listdir(folder))
            return done, folder, listing

        done, folder, listing = run(free())
        self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1"))
        self.assertEqual(listing, ["files", "keys.reg", "list.txt", "restore.cmd"])
        copies = sum(pages(os.path.join(folder, "files", n)) for n in names)
        keys = pages(os.path.join(folder, "keys.reg"))
        restore = pages(os.path.join(folder, "restore.cmd"))
        listed = pages(os.path.join(folder, "list.txt"))
        self.assertGreater(restore, 1)
        self.assertGreater(listed, 1)
        shutil.rmtree(folder)
        for what, room in (("a copy", copies // 2),
                           ("restore.cmd", copies + keys + restore // 2),
                           ("list.txt", copies + keys + restore + listed // 2)):
            done, folder, listing = run(room * page)
            yield what, done, folder, listing
            shutil.rmtree(folder)

    def test_full_disk_leaves_no_restore_file_and_exits_2(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup on a full disk")
        with m:
            names = [f"kbdfull{n:02d}.dll" for n in range(50)]
            for n, name in enumerate(names):
                m.add_system_file(name, b"MZ full %d\0" % n + bytes(range(256)) * 20)
                m.add_key(S.layout(f"d0{n:02d}0409"), {"Layout File": name})
            setup_file = S.inf("[files]", *[f"{name}=d0{n:02d}0409, Full {n}"
                                            for n, name in enumerate(names)])
            m.place_program(setup_file)
            m._flush_keys()
            drive = os.path.join(m.base, "drive_t")
            os.mkdir(drive)
            link = os.path.join(m.s.host.prefix, "dosdevices", "t:")  # a Wine drive
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", drive], check=True)
            try:
                os.symlink(drive, link)
                shutil.copy2(self.backup_program(), os.path.join(drive, BACKUP_NAME))
                shutil.copy2(os.path.join(m.program_dir, "Tembrisk.inf"), drive)
                for what, done, folder, listing in self.full_disk_runs(m, drive, names):
                    stdout = done.stdout.decode("latin-1")
                    self.assertEqual(done.returncode, 2, (what, stdout))
                    self.assertNotIn("restore.cmd", listing, what)
                    self.assertNotIn("keys.reg", listing, what)
                    self.assertIn("restore.cmd.incomplete", listing, what)
                    self.assertRegex(stdout, r"NOT SAVED: error 112\b", what)
                    self.assertNotIn("Saved in", stdout, what)
                    self.assertTrue(stdout.endswith(
                        "Status 2: something found could not be saved.\r\n"), (what, stdout))
                    if what != "a copy":
                        self.assertRegex(stdout, re.escape(
                            f"backup file <T:\\{os.path.basename(folder)}\\{what}>: "
                            f"NOT SAVED: error 112") + r" \([^\r\n]+\) while writing", what)
            finally:
                if os.path.lexists(link):
                    os.unlink(link)
                subprocess.run(["umount", drive], check=False)

    def test_backup_with_no_setup_file_writes_nothing(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "backup without a setup file")
        with m:
            self.set_up(m, [], None)
            before = sorted(os.listdir(m.program_dir))
            done = m.s.wine([os.path.join(m.program_dir, BACKUP_NAME)], check=False)
            self.assertEqual(done.returncode, 1)
            self.assertEqual(done.stdout, b"Can't get Keyboard file names from Tembrisk.inf: "
                                          b"nothing was saved\r\n")
            self.assertEqual(sorted(os.listdir(m.program_dir)), before)

    def test_companion_links_nothing_that_deletes_and_reads_keys_wide(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump") or "objdump"
        listing = subprocess.run([objdump, "-p", self.backup_program()], stdout=subprocess.PIPE,
                                 check=True).stdout.decode("latin-1")
        imports = set(re.findall(r"^\t[0-9a-f]+\s+[0-9]+\s+(\S+)$", listing, re.M))
        self.assertLessEqual({"RegOpenKeyExW", "RegEnumValueW", "RegQueryInfoKeyW", "CopyFileA",
                              "CreateDirectoryA", "FlushFileBuffers", "MoveFileA",
                              "RegEnumKeyExW", "FindFirstFileW", "CompareStringOrdinal",
                              "SetFilePointerEx", "SetEndOfFile", "FormatMessageW",
                              "GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW",
                              "GetSystemWow64DirectoryW"}, imports)
        # MoveFileA and MoveFileW never replace a file; SetEndOfFile only
        # cuts keys.reg.incomplete back to where a tree that changed began;
        # every other service that moves, replaces or deletes is kept out.
        for name in imports:
            self.assertNotRegex(name, r"^(Reg(Delete|Set|Create)|DeleteFile|RemoveDirectory"
                                      r"|MoveFile(?![AW]$)|ReplaceFile|SetFileInformationByHandle"
                                      r"|_?unlink|_?remove|_?rmdir|_?rename|RegEnumValueA"
                                      r"|RegQueryValueExA)")
        with open(self.backup_program(), "rb") as f:
            self.assertIn(b'level="requireAdministrator"', f.read())


if __name__ == "__main__":
    unittest.main()
