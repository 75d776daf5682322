#!/bin/sh
# Builds the native sorvalin, makes a sample machine under ./sample/ and runs
# the program on it, so that its banner, its boxes (answered here: press Enter
# or type ok for OK, cancel for Cancel), its dots and its failure lines show.
# What the machine holds is listed before the run and after it.
# SORVALIN_BUILD_DIR names another build directory than build/. What the
# native build needs and the machine lacks (a compiler, cmake...) is installed
# first, from Debian's archive (tools/install-deps.sh native: as root, or
# through sudo).
set -eu
cd "$(dirname "$0")/.."

bash tools/install-deps.sh native

build=${SORVALIN_BUILD_DIR:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j4 --target sorvalin >/dev/null
python3 tools/sample_machine.py create --program "$build/sorvalin" --into sample
python3 tools/sample_machine.py show --into sample --when "before the run"
echo

status=0
SORVALIN_MACHINE_ROOT="$PWD/sample/machine" sample/program/sorvalin || status=$?
echo
echo "exit status $status"
python3 tools/sample_machine.py show --into sample --when "after the run"
