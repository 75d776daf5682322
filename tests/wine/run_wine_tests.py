#!/usr/bin/env python3
"""Runs the tests that only Wine can run, against one Windows build.

    run_wine_tests.py --build DIR [-k PATTERN] [-v]

Inside tools/wine/rig.sh only. The last line of the report reads
"N passed, N failed".
"""

import argparse
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import summary  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory holding sorvalin.exe")
    parser.add_argument("-k", dest="pattern", help="run only tests whose name contains this")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args(argv)
    os.environ["SORVALIN_WINE_BUILD"] = os.path.abspath(args.build)

    loader = unittest.TestLoader()
    if args.pattern:
        loader.testNamePatterns = [f"*{args.pattern}*"]
    suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    return summary.run_suite(suite, args.verbose, require_tests=True)


if __name__ == "__main__":
    sys.exit(main())
