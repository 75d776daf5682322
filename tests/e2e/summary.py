"""Runs a unittest suite and ends its report with the line "N passed, N failed"."""

import unittest


def run_suite(suite, verbose=False, require_tests=False):
    """Runs suite; returns the process exit status (0 when nothing failed, and,
    with require_tests, at least one test ran)."""
    result = unittest.TextTestRunner(verbosity=2 if verbose else 1).run(suite)
    failed = len(result.failures) + len(result.errors)
    passed = result.testsRun - failed - len(result.skipped)
    if result.skipped:
        print(f"{len(result.skipped)} skipped")
    print(f"{passed} passed, {failed} failed")
    ran = result.testsRun > 0 or not require_tests
    return 0 if failed == 0 and ran else 1
