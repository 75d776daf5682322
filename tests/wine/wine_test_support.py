"""What the Wine-only tests share: the build under test and the scenarios'
machine, expectations and helpers."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import hosts  # noqa: E402,F401
import machine  # noqa: E402,F401
import scenarios  # noqa: E402,F401
import wine_machine  # noqa: E402,F401

SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))


def build_dir():
    build = os.environ.get("SORVALIN_WINE_BUILD")
    if not build:
        raise SystemExit("run these through tests/wine/run_wine_tests.py --build DIR")
    return build


def program():
    return os.path.join(build_dir(), wine_machine.PROGRAM_NAME)


def artefacts():
    return os.path.join(build_dir(), "wine-artefacts")


def set_up(m, files=(), keys=()):
    for f in files:
        m.add_system_file(f.name, f.content, f.readonly)
    for key in keys:
        m.add_key(key.path, key.values)
