r"""sorvalin-backup's list against what sorvalin's own passes act on, over the
setup file of every scenario of the table.

The companion is a Windows program, but its list comes only from the setup
file and the system directory's name, through the services that the emulated
machine has too. backup_list_check (tests/e2e/backup_list_check.cpp) links
sorvalin's removal passes as they are, on the emulated machine without its
deletion library: the two deleting services are its own, each call written
down and failed. Beside them it links the companion's list logic, and it
writes both lists for the Tembrisk.inf beside it. That is cheaper than a run
of each program per scenario and faithful: the passes are sorvalin's very
code on the real profile reader, and the companion reads the table with the
same code. The unit test of the list (tests/unit/list_check_test.cpp) holds
the machines; this one, every setup file of the scenarios.

Each row must show the same files and keys in the same order, and everything
the scenario says sorvalin deletes must stand in the list. The table is
printed."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import machine
import scenarios

PROGRAM = os.environ.get("SORVALIN_BACKUP_LIST_CHECK")
# A line of the two lists on the check's standard error; the machine's own
# notes there start otherwise.
RECORD = re.compile(r"^(?P<who>sorvalin|backup) (?P<kind>file|key) <(?P<path>.*)>$")


def normal_file(name):
    """A file name (its bytes as latin-1) as Windows matches it: without case
    over code page 1252, without trailing dots and spaces."""
    return name.encode("latin-1").decode("cp1252", "replace").rstrip(". ").lower()


def run_check(setup_file, scratch):
    """{"sorvalin": [...], "backup": [...]} of (kind, path) for one setup file."""
    folder = tempfile.mkdtemp(dir=scratch)
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "drive_c", "windows", "system32"))
    program = os.path.join(folder, "backup_list_check")
    shutil.copy2(PROGRAM, program)
    setup_path = os.path.join(folder, "Tembrisk.inf")
    if setup_file == machine.SETUP_FILE_IS_DIRECTORY:
        os.mkdir(setup_path)
    elif setup_file == machine.SETUP_FILE_IS_FIFO:
        os.mkfifo(setup_path)
    elif setup_file is not None:
        machine.write_setup_file(setup_path, setup_file)
    done = subprocess.run([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          env=dict(os.environ, SORVALIN_MACHINE_ROOT=root), check=True)
    lists = {"sorvalin": [], "backup": []}
    for line in done.stderr.decode("latin-1").splitlines():
        found = RECORD.match(line)
        if found:
            lists[found["who"]].append((found["kind"], found["path"]))
    shutil.rmtree(folder)
    return lists


def acted_names(entries):
    files = {normal_file(p.rsplit("\\", 1)[1]) for k, p in entries if k == "file"}
    keys = {p.lower() for k, p in entries if k == "key"}
    return files, keys


@unittest.skipUnless(PROGRAM, "set SORVALIN_BACKUP_LIST_CHECK to backup_list_check")
class BackupListTest(unittest.TestCase):
    maxDiff = None

    def test_lists_agree_on_every_setup_file_of_the_scenarios(self):
        scratch = tempfile.mkdtemp()
        rows = []
        try:
            for s in scenarios.SCENARIOS:
                with self.subTest(scenario=s.name):
                    lists = run_check(s.setup_file, scratch)
                    self.assertEqual(lists["sorvalin"], lists["backup"])
                    files, keys = acted_names(lists["backup"])
                    deleted_files = {normal_file(f.name.encode("cp1252").decode("latin-1"))
                                     for f in s.files} - {normal_file(n) for n in s.files_left}
                    deleted_keys = {k.path.lower() for k in s.keys} - {
                        k.lower() for k in s.keys_left}
                    self.assertLessEqual(deleted_files, files)
                    self.assertLessEqual(deleted_keys, keys)
                    agree = "yes" if lists["sorvalin"] == lists["backup"] else "NO"
                    rows.append((s.name[:58], sum(k == "file" for k, _ in lists["sorvalin"]),
                                 sum(k == "key" for k, _ in lists["sorvalin"]),
                                 len(deleted_files) + len(deleted_keys), agree))
        finally:
            shutil.rmtree(scratch)
        print(f"\n{'scenario':58} files keys deleted same")
        for row in rows:
            print(f"{row[0]:58} {row[1]:5} {row[2]:4} {row[3]:7} {row[4]}")


if __name__ == "__main__":
    unittest.main()
