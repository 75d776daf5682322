r"""The Windows machine class of hosts.py, with the system calls it makes
stubbed: it runs here only in these tests, and acts on a real machine only on
a hosted runner."""

import os
import unittest
from unittest import mock

import hosts

GUIDE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     "resources", "operator-guide.txt")
RUNNER = {"GITHUB_ACTIONS": "true", "RUNNER_ENVIRONMENT": "github-hosted",
          "SystemRoot": "C:\\WINDOWS", "SystemDrive": "C:", "RUNNER_TEMP": "D:\\a\\_temp",
          "USERPROFILE": "C:\\Users\\runneradmin", "PATH": "C:\\WINDOWS\\system32"}


def windows(**change):
    environ = dict(RUNNER, **change)
    return hosts.WindowsHost({k: v for k, v in environ.items() if v is not None})


class WindowsHostTest(unittest.TestCase):
    def test_it_acts_only_on_a_hosted_runner(self):
        rows = [
            ({}, True),
            ({"GITHUB_ACTIONS": None}, False),
            ({"GITHUB_ACTIONS": "false"}, False),
            ({"RUNNER_ENVIRONMENT": None}, False),
            ({"RUNNER_ENVIRONMENT": "self-hosted"}, False),
            ({"GITHUB_ACTIONS": "TRUE"}, False),
        ]
        for change, allowed in rows:
            with self.subTest(change=change):
                if allowed:
                    windows(**change)
                else:
                    with self.assertRaises(SystemExit) as refused:
                        windows(**change)
                    self.assertIn("GITHUB_ACTIONS=true and RUNNER_ENVIRONMENT=github-hosted",
                                  str(refused.exception))

    def test_drive_system_directory_and_folders_come_from_the_environment(self):
        host = windows(SystemRoot="E:\\Win", SystemDrive="E:")
        self.assertEqual(host.drive_c(), "E:\\")
        self.assertEqual(host.system_directory(), "E:\\Win\\System32")
        self.assertEqual(host.system_spelling, "E:\\Win\\system32")
        self.assertEqual(host.wow64_spelling, "E:\\Win\\SysWOW64")
        self.assertEqual(host.scratch_parent(), "D:\\a\\_temp")
        self.assertEqual(windows(RUNNER_TEMP=None, TEMP="C:\\Temp").scratch_parent(), "C:\\Temp")
        self.assertEqual(host.user_profile(), "C:\\Users\\runneradmin")

    def test_a_path_is_its_own_windows_form(self):
        self.assertEqual(windows().windows_path("C:\\a\\b\\..\\c.exe"), "C:\\a\\c.exe")

    def test_a_program_starts_directly_and_system_programs_from_system32(self):
        host = windows()
        self.assertEqual(host.command(["reg", "export", "HKLM\\x", "f.reg"]),
                         ["C:\\WINDOWS\\System32\\reg.exe", "export", "HKLM\\x", "f.reg"])
        self.assertEqual(host.command(["cmd", "/c", "exit"]),
                         ["C:\\WINDOWS\\System32\\cmd.exe", "/c", "exit"])
        self.assertEqual(host.command(["D:\\b\\sorvalin-backup.exe"]), ["D:\\b\\sorvalin-backup.exe"])

    def test_the_environment_is_the_runners_without_wine_settings(self):
        host = windows()
        for trace in (False, True):
            env = host.environment(trace)
            self.assertEqual(env, RUNNER)
            self.assertNotIn("WINEDEBUG", env)
            env["X"] = "1"
            self.assertNotIn("X", host.environ)
        self.assertEqual(host.session_settings, [])

    def test_a_program_is_ended_with_what_it_started(self):
        process = mock.Mock(pid=4321)
        with mock.patch.object(hosts.subprocess, "run") as run:
            windows().kill(process)
            windows().restart()
        run.assert_called_once()
        self.assertEqual(run.call_args[0][0], ["taskkill", "/T", "/F", "/PID", "4321"])
        process.wait.assert_called_once_with()

    def test_boxes_are_the_runners_to_press(self):
        host = windows()
        self.assertTrue(host.boxes_by_runner)
        with mock.patch.object(hosts.subprocess, "run") as run:
            self.assertRaises(NotImplementedError, host.find_box, "Sorvalin")
            self.assertRaises(NotImplementedError, host.press_box, "1", "Return")
        run.assert_not_called()

    def test_its_texts_are_those_the_guide_quotes(self):
        with open(GUIDE, "rb") as f:
            guide = b" ".join(f.read().split())
        for name, text in windows().texts.items():
            self.assertIn(b'"' + text + b'"', guide, name)
        self.assertEqual(set(windows().texts), set(hosts.WineHost.texts))
        self.assertEqual(windows().cannot_run, {})

    def test_only_keys_below_the_layouts_key_are_made(self):
        host = windows()
        rows = [
            (hosts.LAYOUTS_KEY + "\\d5000409", True),
            (hosts.LAYOUTS_KEY.upper() + "\\D5000409\\Sub", True),
            (hosts.LAYOUTS_KEY, True),
            (hosts.LAYOUTS_KEY + " Extra\\d5000409", False),
            ("System\\CurrentControlSet\\Control\\Other", False),
            ("Software\\Sorvalin", False),
            ("System", False),
        ]
        for path, allowed in rows:
            with self.subTest(path=path):
                self.assertEqual(host.may_make_key(path), allowed)
        self.assertEqual(host.export_roots, (hosts.LAYOUTS_KEY,))

    def test_only_the_tests_own_names_are_swept_from_system32(self):
        host = windows()
        rows = [("kbdmrd.dll", True), ("KBDA.DLL", True), ("mrdlkeep", True), ("sub", True),
                ("subsystem.dll", False), ("ntdll.dll", False), ("drivers", False),
                ("CodeIntegrity", False)]
        for name, swept in rows:
            with self.subTest(name=name):
                self.assertEqual(host.may_sweep(name), swept)


class RegAnswerTest(unittest.TestCase):
    def test_only_a_missing_key_or_value_is_nothing_found(self):
        rows = [
            # (status, standard output, standard error, nothing found)
            (1, b"", b"reg: Unable to find the specified registry key\r\n", True),
            (1, b"reg: Unable to find the specified registry key\r\n", b"", True),  # Wine's export
            (1, b"", b"ERROR: The system was unable to find the specified registry key or "
                     b"value.\r\n", True),
            (1, b"", b"ERROR: Access is denied.\r\n", False),
            (1, b"", b"reg: Invalid syntax.\r\n", False),
            (0, b"", b"", False),
        ]
        for status, stdout, stderr, nothing in rows:
            with self.subTest(stdout=stdout, stderr=stderr):
                done = mock.Mock(returncode=status, stdout=stdout, stderr=stderr)
                self.assertEqual(hosts.reg_found_nothing(done), nothing)


class ChoiceTest(unittest.TestCase):
    def setUp(self):
        self.addCleanup(setattr, hosts, "_current", None)
        hosts._current = None

    def test_one_setting_chooses_the_machine(self):
        rows = [({}, "wine"), ({"SORVALIN_MACHINE": "wine"}, "wine"),
                ({"SORVALIN_MACHINE": "windows"}, "windows")]
        for environ, chosen in rows:
            with self.subTest(environ=environ):
                hosts._current = None
                made = []  # one machine a process, however often asked for
                with mock.patch.dict(os.environ, environ, clear=True), \
                        mock.patch.dict(hosts.HOSTS, {n: (lambda n=n: made.append(n) or n)
                                                      for n in ("wine", "windows")}):
                    self.assertEqual([hosts.current(), hosts.current()], [chosen, chosen])
                self.assertEqual(made, [chosen])

    def test_an_unknown_machine_is_refused(self):
        with mock.patch.dict(os.environ, {"SORVALIN_MACHINE": "linux"}, clear=True):
            with self.assertRaises(SystemExit):
                hosts.current()


if __name__ == "__main__":
    unittest.main()
