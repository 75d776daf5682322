"""sorvalin.exe with its standard output redirected to a file, as the
operator's guide runs it: while each box waits, the file already holds every
byte printed before that box, so that a run ended at a box (a closed window,
a sign-out, a task kill) leaves a log of all it did. What follows the last
box is the final line break alone."""

import unittest

from wine_test_support import artefacts, hosts, program, scenarios, set_up, wine_machine

S = scenarios

# (name, setup file or None, answers, whole output, boxes)
RUNS = [
    ("confirmed to the end", S.THREE_LAYOUTS_INF, ("ok", "ok"),
     S.completed_output(b"...", b"..."), [S.CONFIRM, S.COMPLETE]),
    ("cancelled", S.THREE_LAYOUTS_INF, ("cancel", "ok"),
     S.cancelled_output(), [S.CONFIRM, S.CANCELLED]),
    ("no Tembrisk.inf", None, ("ok", "ok"),
     S.no_names_output(), [S.CONFIRM, S.NO_NAMES]),
]


class RedirectedLog(unittest.TestCase):
    maxDiff = None

    def test_each_box_finds_the_log_holding_all_printed_before_it(self):
        if hosts.current().boxes_by_runner:
            self.skipTest("the boxes are found through the relay trace")
        for name, setup, answers, whole, boxes in RUNS:
            with self.subTest(name), \
                    wine_machine.WineMachine(program(), artefacts(), f"log at boxes, {name}") as m:
                set_up(m, S.THREE_LAYOUTS_FILES, S.THREE_LAYOUTS_KEYS)
                m.place_program(setup)
                result = m.run(answers)
                self.assertEqual(result.boxes, boxes)
                self.assertEqual(result.stdout, whole)
                # The first box follows the banner; the last, everything
                # but the final line break.
                self.assertEqual(m.output_at_boxes, [S.BANNER, whole[:-2]])
                self.assertTrue(whole.endswith(b"\r\n"))


if __name__ == "__main__":
    unittest.main()
