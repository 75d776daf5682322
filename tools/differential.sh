#!/usr/bin/env bash
# Holds the native build against sorvalin.exe under Wine on random cases
# (tests/e2e/differential.py), inside one Wine rig (tools/wine/rig.sh).
#
#   bash tools/differential.sh [CASES]            # a fresh seed, printed; 2000 cases by default
#   bash tools/differential.sh --seed N [--cases M] [--index I]
#   bash tools/differential.sh --replay DIR       # a saved case, run again on both
#
# Builds build/ (native) and build-windows/ (mingw-w64) first. A case that
# differs is saved under build-windows/differential/case-SEED-INDEX/, and the
# line that reports it names the command that replays it. CI runs a fixed seed
# (tools/wine/run-tests.sh); a difference found here becomes a scenario row
# once its cause is fixed. --replay on a folder that holds no saved case says
# so and exits with 2 before anything is built. SORVALIN_JOBS (default 4) is
# the builds' jobs.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${SORVALIN_JOBS:-4}

args=("$@")
if [ "${1:-}" = --replay ]; then
  if [ $# -ne 2 ]; then
    echo "usage: $0 --replay DIR (a case folder that a run saved)" >&2
    exit 2
  fi
  case_dir=$2
  case $case_dir in /*) ;; *) case_dir=$caller/$case_dir ;; esac
  if [ ! -d "$case_dir" ]; then
    echo "differential: there is no folder $2 to replay (a run saves a case there only when it differs)" >&2
    exit 2
  fi
  for part in Tembrisk.inf machine.json; do
    if [ ! -f "$case_dir/$part" ]; then
      echo "differential: $2 holds no saved case (no $part in it)" >&2
      exit 2
    fi
  done
  args=(--replay "$case_dir")
elif [ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  args=(--cases "$1")
elif [ $# -eq 0 ]; then
  args=(--cases 2000)
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target sorvalin >/dev/null
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j"$jobs" --target sorvalin wine_case_runner >/dev/null

exec tools/wine/rig.sh python3 tests/e2e/differential.py --native "$root/build/sorvalin" \
  --wine "$root/build-windows/sorvalin.exe" "${args[@]}"
