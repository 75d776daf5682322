r"""The report of sorvalin-backup.exe on users' language lists under Wine,
on the real registry: Wine loads its user's hive under HKEY_USERS beside
.Default. The example's identifiers are put in that user's Preload (one of
them through Substitutes), in a User Profile key and in .Default's Preload,
and a profile with no loaded hive is added to ProfileList.

The report names exactly those hives and values, and the profile as not
checked; "reg export" of HKEY_USERS and of ProfileList is the same text
before and after the run: nothing in any hive changed."""

import os
import re
import shutil
import subprocess
import unittest

from wine_test_support import SOURCE_DIR, artefacts, build_dir, wine_machine

BACKUP_NAME = "sorvalin-backup.exe"
SAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")
HEADING = b"Users whose language list still names a layout that sorvalin.exe removes:"
PROFILE_LIST = r"HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList"
NOT_SIGNED_IN = "S-1-5-21-0-0-0-1999"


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
                    f'{default_name}: names d500040c in '
                    'Keyboard Layout\\Preload, value "1"',
                    f'{account}: names d5000409 in Keyboard Layout\\Preload, value "2"',
                    f'{account}: names d5000407 in Keyboard Layout\\Preload, value "3", '
                    'through Keyboard Layout\\Substitutes, value "d0010407"',
                    f'{account}: names d5000407 in Control Panel\\International\\'
                    'User Profile\\de-DE, value "0407:D5000407"',
                    f"{NOT_SIGNED_IN}: not checked: not signed in",
                    "For each user not checked, README.txt says what to do after the run."]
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

    def test_companion_loads_no_hive_and_reads_users_wide(self):
        objdump = shutil.which("x86_64-w64-mingw32-objdump") or "objdump"
        listing = subprocess.run([objdump, "-p", os.path.join(build_dir(), BACKUP_NAME)],
                                 stdout=subprocess.PIPE, check=True).stdout.decode("latin-1")
        imports = set(re.findall(r"^\t[0-9a-f]+\s+[0-9]+\s+(\S+)$", listing, re.M))
        self.assertLessEqual({"RegEnumKeyExW", "RegQueryValueExW", "LookupAccountSidW",
                              "ConvertStringSidToSidW", "WideCharToMultiByte"}, imports)
        for name in imports:
            self.assertNotRegex(name, r"^(Reg(Load|UnLoad|Save|Restore|Replace|Connect)"
                                      r"|LoadUserProfile|RegEnumKeyExA|RegOpenKeyExA"
                                      r"|LookupAccountSidA)")


if __name__ == "__main__":
    unittest.main()
