"""The reading of the boxes that the emulated machine draws on standard error."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from machine import Box  # noqa: E402
from native_machine import BoxDrawingError, parse_boxes  # noqa: E402

# Each prompt with the answer the box took after it.
OK = b"[ OK ]  Enter = OK: \n"
OK_CANCEL = b"[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: ok\n"
OK_AGAIN = (b"Not an answer: press Enter or type ok for OK.\n"
            b"[ OK ]  Enter = OK: (end of input: OK)\n")
OK_CANCEL_AGAIN = (b"Not an answer: press Enter or type ok for OK, type cancel for Cancel.\n"
                   b"[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel:  cancel \n")


class ParseBoxesTest(unittest.TestCase):
    def test_drawings(self):
        cases = [
            ("one-line text, OK only",
             b"=== Cap ===\n(i) Done\n" + OK,
             [Box("Cap", "Done", 0x40)], []),
            ("further lines indented, OK and Cancel",
             b"=== Cap ===\n(?) First\n    Second\n    \n" + OK_CANCEL,
             [Box("Cap", "First\nSecond\n", 0x21)], []),
            ("each icon",
             b"=== a ===\n(x) t\n" + OK + b"=== b ===\n(!) t\n" + OK + b"=== c ===\n    t\n" + OK,
             [Box("a", "t", 0x10), Box("b", "t", 0x30), Box("c", "t", 0x00)], []),
            ("asked again after lines that are no answer",
             b"=== Cap ===\n(?) Go?\n[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: okay\n"
             + OK_CANCEL_AGAIN + OK_CANCEL_AGAIN
             + b"=== Cap ===\n(i) x\n" + OK + OK_AGAIN,
             [Box("Cap", "Go?", 0x21), Box("Cap", "x", 0x40)], []),
            ("caption with equals signs and spaces",
             b"=== A = B ===\n(i) x\n" + OK,
             [Box("A = B", "x", 0x40)], []),
            ("lines outside any box kept apart",
             b"warning: something\n=== Cap ===\n(i) x\n" + OK + b"later\n",
             [Box("Cap", "x", 0x40)], ["warning: something", "later"]),
            ("another box's words after a box are no part of it",
             b"=== Cap ===\n(i) x\n" + OK + OK_CANCEL_AGAIN,
             [Box("Cap", "x", 0x40)],
             OK_CANCEL_AGAIN.decode().splitlines()),
            ("nothing drawn", b"", [], []),
        ]
        for name, drawing, boxes, stray in cases:
            with self.subTest(name):
                self.assertEqual(parse_boxes(drawing), (boxes, stray))

    def test_broken_drawings(self):
        cases = [
            ("no prompt", b"=== Cap ===\n(i) x\n"),
            ("buttons without the prompt", b"=== Cap ===\n(i) x\n[ OK ]\n"),
            ("unknown buttons", b"=== Cap ===\n(i) x\n[ Yes ] [ No ]  Enter = Yes: \n"),
            ("the prompt's words cut", b"=== Cap ===\n(i) x\n[ OK ]  Enter = OK:\n"),
            ("unknown icon", b"=== Cap ===\n(#) x\n" + OK),
            ("no text line", b"=== Cap ===\n"),
        ]
        for name, drawing in cases:
            with self.subTest(name), self.assertRaises(BoxDrawingError):
                parse_boxes(drawing)


if __name__ == "__main__":
    unittest.main()
