r"""The report of sorvalin-backup.exe on users' language lists under Wine,
on the real registry: Wine loads its user's hive under HKEY_USERS beside
.Default. The example's identifiers are put in that user's Preload (one of
them through Substitutes), in a User Profile key and in .Default's Preload,
and a profile with no loaded hive, whose folder is not there, is added to
ProfileList.

The report names exactly those hives and values, and the profile as not
checked; "reg export" of HKEY_USERS and of ProfileList is the same text
before and after the run: nothing in any hive changed.

Profiles whose hive is not loaded, and the Default profile, are read from
copies: profile_tool.exe (tests/wine) saves a small tree as a hive file with
RegSaveKeyW, which Wine's RegLoadKeyW loads, into a profile's folder as its
NTUSER.DAT. The report names the layouts in each; the profiles' files are
byte for byte as before, no sorvalin-* hive stays loaded, and the registry
is as it was. Beside the program, nothing but the copies of the same run is
removed: a folder named for a running process's copies stays whole."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from wine_test_support import SOURCE_DIR, artefacts, build_dir, wine_machine

BACKUP_NAME = "sorvalin-backup.exe"
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")
HEADING = b"Users whose language list still names a layout that sorvalin.exe removes:"
PROFILE_LIST = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList"
NOT_SIGNED_IN = "S-1-5-21-0-0-0-1999"
FROM_COPY = "S-1-5-21-0-0-0-1998"
SAVED_TREE = r"HKEY_CURRENT_USER\Software\Sorvalin profile test"
NO_DEFAULT = 'No Default profile was found: ProfileList has no "Default" value.'
ADVICE = "For each user not checked, README.txt says what to do after the run."


class UsersReport(unittest.TestCase):
    maxDiff = None

    def export(self, m, key):
        path = os.path.join(m.base, "users-export.reg")
        m.s.wine(["reg", "export", key, wine_machine.windows_path(path), "/y"], timeout=120)
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        os.unlink(path)
        return text

    def hives(self, m):
        listing = m.s.wine(["reg", "query", "HKEY_USERS"]).stdout.decode("latin-1")
        return re.findall(r"^HKEY_USERS\\(\S+)\r?$", listing, re.M)

    def report(self, text):
        """The lines of the report in text (bytes, CR LF), after its heading,
        which follows an empty line."""
        text = b"\r\n" + text
        self.assertIn(b"\r\n\r\n" + HEADING + b"\r\n", text)
        lines = text.split(b"\r\n\r\n" + HEADING + b"\r\n", 1)[1].split(b"\r\n")
        return [line.decode("latin-1") for line in lines]

    def test_report_names_the_lists_set_up_and_changes_nothing(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "report on users' lists")
        with m:
            hives = self.hives(m)
            users = [h for h in hives if h.startswith("S-1-5-21-") and not h.endswith("_Classes")]
            self.assertEqual(len(users), 1, hives)
            default = [h for h in hives if h.lower() == ".default"]
            self.assertEqual(len(default), 1, hives)
            default_name = default[0]
            user, default = "HKEY_USERS\\" + users[0], "HKEY_USERS\\" + default_name
            made = [k for k in (f"{user}\\Keyboard Layout\\Substitutes",
                                f"{user}\\Control Panel\\International\\User Profile",
                                f"{default}\\Keyboard Layout",
                                f"{PROFILE_LIST}\\{NOT_SIGNED_IN}")
                    if m.s.wine(["reg", "query", k], check=False).returncode != 0]
            self.assertEqual(len(made), 4, "keys this test makes are in the prefix already")
            for value in ("2", "3", "4"):
                query = ["reg", "query", f"{user}\\Keyboard Layout\\Preload", "/v", value]
                self.assertNotEqual(m.s.wine(query, check=False).returncode, 0, value)
            try:
                m.s.import_reg([
                    f"[{user}\\Keyboard Layout\\Preload]",
                    '"2"="D5000409"', '"3"="d0010407"', '"4"="d5000409 "', "",
                    f"[{user}\\Keyboard Layout\\Substitutes]",
                    '"d0010407"="d5000407"', '"d0020409"="d5000409"', "",
                    f"[{user}\\Control Panel\\International\\User Profile\\de-DE]",
                    '"0407:D5000407"=dword:00000001', '"0407:00000407"=dword:00000001', "",
                    f"[{default}\\Keyboard Layout\\Preload]", '"1"="d500040c"', "",
                    f"[{PROFILE_LIST}\\{NOT_SIGNED_IN}]",
                    '"ProfileImagePath"="C:\\\\users\\\\nobody-signed-in"', ""])
                with open(SAMPLE, "rb") as f:
                    m.place_program(f.read())
                backup = os.path.join(build_dir(), BACKUP_NAME)
                shutil.copy2(backup, os.path.join(m.program_dir, BACKUP_NAME))
                users_before = self.export(m, "HKEY_USERS")
                profiles_before = self.export(m, PROFILE_LIST)

                program = os.path.join(m.program_dir, BACKUP_NAME)
                # Nothing of the example is there (as after sorvalin.exe ran):
                # status 3, no folder, the report on the console alone.
                nothing = m.s.wine([program], check=False, timeout=120)
                m.add_system_file("kbdmrd.dll", b"MZ us")
                saved = m.s.wine([program], check=False, timeout=120)

                self.assertEqual(self.export(m, "HKEY_USERS"), users_before)
                self.assertEqual(self.export(m, PROFILE_LIST), profiles_before)
                self.assertEqual(nothing.returncode, 3, nothing.stdout.decode("latin-1"))
                self.assertEqual(saved.returncode, 0, saved.stdout.decode("latin-1"))
                name = m.s.wine(["cmd", "/c", "echo %COMPUTERNAME%\\%USERNAME%"]).stdout
                account = f"{name.decode('latin-1').strip()} ({users[0]})"
                lines = [
                    f'the sign-in screen ({default_name}): names d500040c in '
                    'Keyboard Layout\\Preload, value "1"',
                    f'{account}: names d5000409 in Keyboard Layout\\Preload, value "2"',
                    f'{account}: names d5000407 in Keyboard Layout\\Preload, value "3", '
                    'through Keyboard Layout\\Substitutes, value "d0010407"',
                    f'{account}: names d5000407 in Control Panel\\International\\'
                    'User Profile\\de-DE, value "0407:D5000407"',
                    f"{NOT_SIGNED_IN}: not checked: not signed in, and its profile's NTUSER.DAT "
                    "could not be copied (error 3 (Path not found.))",
                    NO_DEFAULT, ADVICE]
                self.assertEqual(self.report(nothing.stdout), lines + [
                    "Nothing that sorvalin.exe would delete is on this machine: "
                    "no backup was made.", ""])
                folders = [e for e in os.listdir(m.program_dir) if e.startswith("sorvalin-")
                           and e != BACKUP_NAME]
                self.assertEqual(len(folders), 1, folders)
                folder = wine_machine.windows_path(os.path.join(m.program_dir, folders[0]))
                self.assertEqual(self.report(saved.stdout), lines + [
                    f"Saved in {folder}", "Status 0: everything found was saved.", ""])
                with open(os.path.join(m.program_dir, folders[0], "list.txt"), "rb") as f:
                    self.assertEqual(self.report(f.read()), lines + [""])
            finally:
                m.s.import_reg([
                    f"[{user}\\Keyboard Layout\\Preload]", '"2"=-', '"3"=-', '"4"=-', "",
                    *[line for key in made for line in (f"[-{key}]", "")]])

    def tool(self, m, args, **kwargs):
        return m.s.wine([os.path.join(build_dir(), "tests", "wine", "profile_tool.exe"), *args],
                        **kwargs)

    def make_profile(self, m, folder, lines):
        """A profile's folder (host path, made new) whose NTUSER.DAT is a
        hive of the keys lines give below its root, saved by RegSaveKeyW."""
        os.makedirs(folder)
        m.s.import_reg([f"[-{SAVED_TREE}]", "",
                        *[f"[{SAVED_TREE}\\{line[1:]}" if line.startswith("[") else line
                          for line in lines], ""])
        try:
            self.tool(m, ["save", SAVED_TREE.split("\\", 1)[1],
                          wine_machine.windows_path(os.path.join(folder, "NTUSER.DAT"))])
        finally:
            m.s.import_reg([f"[-{SAVED_TREE}]", ""])

    def add_profile(self, m, sid, folder_name):
        m.s.wine(["reg", "add", f"{PROFILE_LIST}\\{sid}", "/v", "ProfileImagePath", "/t",
                  "REG_EXPAND_SZ", "/d", f"%SystemDrive%\\users\\{folder_name}", "/f"])

    def files_below(self, folder):
        found = {}
        for root, dirs, files in os.walk(folder):
            for name in dirs:
                found[os.path.relpath(os.path.join(root, name), folder)] = None
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    found[os.path.relpath(os.path.join(root, name), folder)] = f.read()
        return found

    def place_companion(self, m):
        with open(SAMPLE, "rb") as f:
            m.place_program(f.read())
        shutil.copy2(os.path.join(build_dir(), BACKUP_NAME),
                     os.path.join(m.program_dir, BACKUP_NAME))
        return os.path.join(m.program_dir, BACKUP_NAME)

    def test_profiles_not_signed_in_and_the_default_profile_are_read_from_copies(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "report on copies of profiles")
        with m:
            users = os.path.join(m.s.host.drive_c(), "users")
            folders = {"ann": os.path.join(users, "sorvalin-test-ann"),
                       "default": os.path.join(users, "sorvalin-test-default")}
            query = ["reg", "query", PROFILE_LIST, "/v", "Default"]
            self.assertNotEqual(m.s.wine(query, check=False).returncode, 0, "a Default profile")
            self.assertNotEqual(m.s.wine(["reg", "query", f"{PROFILE_LIST}\\{FROM_COPY}"],
                                         check=False).returncode, 0)
            try:
                self.make_profile(m, folders["ann"], [
                    "[Keyboard Layout\\Preload]", '"1"="d5000409"', '"2"="d0010407"', "",
                    "[Keyboard Layout\\Substitutes]", '"d0010407"="d5000407"', "",
                    "[Control Panel\\International\\User Profile\\fr-FR]",
                    '"040c:D500040C"=dword:00000001'])
                self.make_profile(m, folders["default"], [
                    "[Keyboard Layout\\Preload]", '"1"="d500040c"'])
                self.add_profile(m, FROM_COPY, "sorvalin-test-ann")
                m.s.wine(["reg", "add", PROFILE_LIST, "/v", "Default", "/t", "REG_EXPAND_SZ",
                          "/d", "%SystemDrive%\\users\\sorvalin-test-default", "/f"])
                program = self.place_companion(m)
                m.add_system_file("kbdmrd.dll", b"MZ us")
                profiles = {k: self.files_below(v) for k, v in folders.items()}
                users_before = self.export(m, "HKEY_USERS")
                profiles_before = self.export(m, PROFILE_LIST)

                done = m.s.wine([program], check=False, timeout=120)

                said = done.stdout.decode("latin-1")
                self.assertEqual(done.returncode, 0, said)
                self.assertEqual({k: self.files_below(v) for k, v in folders.items()}, profiles)
                self.assertEqual([h for h in self.hives(m) if h.lower().startswith("sorvalin")],
                                 [])
                self.assertEqual(self.export(m, "HKEY_USERS"), users_before)
                self.assertEqual(self.export(m, PROFILE_LIST), profiles_before)
                beside = sorted(os.listdir(m.program_dir))
                self.assertEqual(len(beside), 4, beside)
                self.assertFalse([e for e in beside if e.startswith("sorvalin-profiles")], beside)
                backup = [e for e in beside if e.startswith("sorvalin-backup-")]
                self.assertEqual(len(backup), 1, beside)
                who = f"{FROM_COPY} (not signed in: read from a copy of their profile)"
                self.assertEqual(self.report(done.stdout), [
                    f'{who}: names d5000409 in Keyboard Layout\\Preload, value "1"',
                    f'{who}: names d5000407 in Keyboard Layout\\Preload, value "2", through '
                    'Keyboard Layout\\Substitutes, value "d0010407"',
                    f'{who}: names d500040c in Control Panel\\International\\User Profile\\'
                    'fr-FR, value "040c:D500040C"',
                    'new users (the Default profile): names d500040c in Keyboard Layout\\'
                    'Preload, value "1"',
                    "Saved in " + wine_machine.windows_path(
                        os.path.join(m.program_dir, backup[0])),
                    "Status 0: everything found was saved.", ""])
            finally:
                m.s.import_reg([f"[-{PROFILE_LIST}\\{FROM_COPY}]", "",
                                f"[{PROFILE_LIST}]", '"Default"=-', ""])
                for folder in folders.values():
                    shutil.rmtree(folder, ignore_errors=True)

    def test_companion_removes_nothing_outside_the_folder_it_made(self):
        m = wine_machine.WineMachine(os.path.join(build_dir(), "sorvalin.exe"), artefacts(),
                                     "removes only its own copies")
        with m:
            folder = os.path.join(m.s.host.drive_c(), "users", "sorvalin-test-ann")
            elsewhere = os.path.join(m.s.host.drive_c(), "sorvalin-test-elsewhere")
            out = tempfile.NamedTemporaryFile(dir=m.base, delete=False)
            tool = os.path.join(build_dir(), "tests", "wine", "profile_tool.exe")
            waiting = subprocess.Popen(m.s.host.command([tool, "wait", "300"]),
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL, env=m.s.host.environment(),
                                       start_new_session=True)
            try:
                pid = b""
                for _ in range(300):
                    with open(out.name, "rb") as f:
                        pid = f.read().strip()
                    if pid:
                        break
                    time.sleep(0.1)
                self.assertTrue(pid.isdigit(), pid)
                self.make_profile(m, folder, ["[Keyboard Layout\\Preload]", '"1"="d5000409"'])
                self.add_profile(m, FROM_COPY, "sorvalin-test-ann")
                program = self.place_companion(m)
                decoys = {f"sorvalin-profiles-{pid.decode()}": "NTUSER-1.DAT",
                          f"sorvalin-profiles-{pid.decode()}0x": "NTUSER-1.DAT",
                          "sorvalin-profiles-": "NTUSER-1.DAT"}
                for name, inside in decoys.items():
                    os.mkdir(os.path.join(m.program_dir, name))
                    with open(os.path.join(m.program_dir, name, inside), "wb") as f:
                        f.write(b"not a copy of this run")
                for name in ("sorvalin-profiles-1", "keep.txt"):
                    with open(os.path.join(m.program_dir, name), "wb") as f:
                        f.write(b"kept")
                # The folder of an ended run's copies, now a link to a folder
                # elsewhere: what that folder holds is not the run's.
                ended = subprocess.run(m.s.host.command([tool, "wait", "0"]),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=m.s.host.environment(),
                                       timeout=120).stdout.strip().decode()
                self.assertTrue(ended.isdigit(), ended)
                os.mkdir(elsewhere)
                for name in ("NTUSER-1.DAT", "NTUSER.DAT", "kbdus.dll"):
                    with open(os.path.join(elsewhere, name), "wb") as f:
                        f.write(b"another folder's " + name.encode())
                os.symlink(elsewhere, os.path.join(m.program_dir, f"sorvalin-profiles-{ended}"))
                beside = self.files_below(m.program_dir)
                profile = self.files_below(folder)
                linked = self.files_below(elsewhere)

                done = m.s.wine([program], check=False, timeout=120)

                said = done.stdout.decode("latin-1")
                self.assertEqual(done.returncode, 3, said)
                self.assertIn(f"{FROM_COPY} (not signed in: read from a copy of their profile): "
                              'names d5000409 in Keyboard Layout\\Preload, value "1"', said)
                self.assertEqual(self.files_below(m.program_dir), beside)
                self.assertEqual(self.files_below(folder), profile)
                self.assertEqual(self.files_below(elsewhere), linked)
                self.assertIn(f"Could not remove sorvalin-profiles-{ended}, left by an earlier "
                              "run that has ended (", said)
            finally:
                m.s.host.kill(waiting)
                waiting.wait()
                out.close()
                m.s.import_reg([f"[-{PROFILE_LIST}\\{FROM_COPY}]", ""])
                shutil.rmtree(folder, ignore_errors=True)
                shutil.rmtree(elsewhere, ignore_errors=True)

    def test_companion_loads_only_its_copies_and_reads_users_wide(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump") or "objdump"
        listing = subprocess.run([objdump, "-p", os.path.join(build_dir(), BACKUP_NAME)],
                                 stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
        imports = set(re.findall(r"^\t[0-9a-f]+\s+[0-9]+\s+(\S+)$", listing, re.M))
        self.assertLessEqual({"RegEnumKeyExW", "RegQueryValueExW", "LookupAccountSidW",
                              "ConvertStringSidToSidW", "WideCharToMultiByte", "RegLoadKeyW",
                              "RegUnLoadKeyW", "AdjustTokenPrivileges", "CopyFileW",
                              "ExpandEnvironmentStringsW"}, imports)
        # A copy of a profile is loaded and unloaded by the W services alone;
        # no hive is saved, restored, replaced or reached on another machine.
        for name in imports:
            self.assertNotRegex(name, r"^(Reg(Load|UnLoad)Key(?!W$)|Reg(Save|Restore|Replace"
                                      r"|Connect)|LoadUserProfile|RegEnumKeyExA|RegOpenKeyExA"
                                      r"|LookupAccountSidA)")


if __name__ == "__main__":
    unittest.main()
