"""The reading of the boxes that the emulated machine draws on standard error."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from machine import Box  # noqa: E402
from native_machine import BoxDrawingError, parse_boxes  # noqa: E402


class ParseBoxesTest(unittest.TestCase):
    def test_drawings(self):
        cases = [
            ("one-line text, OK only",
             b"=== Cap ===\n(i) Done\n[ OK ]\n",
             [Box("Cap", "Done", 0x40)], []),
            ("further lines indented, OK and Cancel",
             b"=== Cap ===\n(?) First\n    Second\n    \n[ OK ] [ Cancel ]\n",
             [Box("Cap", "First\nSecond\n", 0x21)], []),
            ("each icon",
             b"=== a ===\n(x) t\n[ OK ]\n=== b ===\n(!) t\n[ OK ]\n=== c ===\n    t\n[ OK ]\n",
             [Box("a", "t", 0x10), Box("b", "t", 0x30), Box("c", "t", 0x00)], []),
            ("buttons asked again after an unrecognised answer",
             b"=== Cap ===\n(?) Go?\n[ OK ] [ Cancel ]\n[ OK ] [ Cancel ]\n=== Cap ===\n(i) x\n[ OK ]\n",
             [Box("Cap", "Go?", 0x21), Box("Cap", "x", 0x40)], []),
            ("caption with equals signs and spaces",
             b"=== A = B ===\n(i) x\n[ OK ]\n",
             [Box("A = B", "x", 0x40)], []),
            ("lines outside any box kept apart",
             b"warning: something\n=== Cap ===\n(i) x\n[ OK ]\n",
             [Box("Cap", "x", 0x40)], ["warning: something"]),
            ("nothing drawn", b"", [], []),
        ]
        for name, drawing, boxes, stray in cases:
            with self.subTest(name):
                self.assertEqual(parse_boxes(drawing), (boxes, stray))

    def test_broken_drawings(self):
        cases = [
            ("no buttons", b"=== Cap ===\n(i) x\n"),
            ("unknown buttons", b"=== Cap ===\n(i) x\n[ Yes ] [ No ]\n"),
            ("unknown icon", b"=== Cap ===\n(#) x\n[ OK ]\n"),
            ("no text line", b"=== Cap ===\n"),
        ]
        for name, drawing in cases:
            with self.subTest(name), self.assertRaises(BoxDrawingError):
                parse_boxes(drawing)


if __name__ == "__main__":
    unittest.main()
