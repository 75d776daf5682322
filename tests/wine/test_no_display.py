"""sorvalin.exe with no X display at all: no box can be shown.

Wine's MessageBoxA then fails and answers -1 (Windows answers 0). Either way
the answer is not Cancel, so the run goes on as for OK and completes."""

import unittest

from wine_test_support import artefacts, program, scenarios, set_up, wine_machine

S = scenarios


class NoDisplay(unittest.TestCase):
    maxDiff = None

    def test_run_completes_as_if_confirmed(self):
        with wine_machine.WineMachine(program(), artefacts(), "no display") as m:
            set_up(m, S.THREE_LAYOUTS_FILES, S.THREE_LAYOUTS_KEYS)
            m.place_program(S.THREE_LAYOUTS_INF)
            result = m.run(answers=(), display=False)

            self.assertEqual(result.stdout, S.completed_output(b"...", b"..."))
            self.assertEqual(result.status, 0)
            self.assertEqual(result.boxes, [S.CONFIRM, S.COMPLETE])
            self.assertEqual([answer for _, answer in m.last_boxes], [-1, -1],
                             "MessageBoxA without a display")
            for f in S.THREE_LAYOUTS_FILES:
                self.assertEqual(m.has_system_file(f.name), f.name == "kbdkeep.dll", f.name)
            for key in S.THREE_LAYOUTS_KEYS:
                self.assertEqual(m.has_key(key.path), key.path == S.CANARY_KEY.path, key.path)

    def test_setup_file_without_names_still_fails(self):
        # The failed confirmation lets the run read the setup file; the
        # failure box fails too, and the status is still 1.
        with wine_machine.WineMachine(program(), artefacts(), "no display, no names") as m:
            set_up(m, [S.File("kbda.dll")])
            m.place_program(S.inf("[files]"))
            result = m.run(answers=(), display=False)

            self.assertEqual(result.stdout, S.no_names_output())
            self.assertEqual(result.status, 1)
            self.assertEqual(result.boxes, [S.CONFIRM, S.NO_NAMES])
            self.assertEqual([answer for _, answer in m.last_boxes], [-1, -1])
            self.assertTrue(m.has_system_file("kbda.dll"))


if __name__ == "__main__":
    unittest.main()
