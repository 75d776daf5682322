#!/bin/bash
# Runs every test of a Windows build under Wine, inside one rig (rig.sh):
#
#   tools/wine/run-tests.sh BUILD_DIR [NATIVE_BUILD_DIR]
#
#   1. ctest in BUILD_DIR, when it has tests (they run under Wine through
#      CMAKE_CROSSCOMPILING_EMULATOR);
#   2. every end-to-end scenario against BUILD_DIR/sorvalin.exe;
#   3. the Wine-only tests of tests/wine (no display, the ZIP package);
#   4. with a native build, the differential comparison of the two builds on
#      DIFFERENTIAL_CASES random cases of seed DIFFERENTIAL_SEED (differing
#      cases saved under BUILD_DIR/wine-artefacts/differential).
#
# Each runner's report and its closing summary are printed; the logs and the
# screenshots of the confirmation boxes are kept in BUILD_DIR/wine-artefacts.
# Exits non-zero when anything failed. Installs nothing (tools/test.sh does).
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

# The seed of CI's differential run, and its size: a few hundred cases in
# about two minutes. tools/differential.sh runs fresh seeds.
DIFFERENTIAL_SEED=14
DIFFERENTIAL_CASES=250

if [ "${1:-}" != --inside-rig ]; then
  if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [NATIVE_BUILD_DIR]" >&2
    exit 2
  fi
  build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build directory $1" >&2; exit 2; }
  if [ ! -f "$build/sorvalin.exe" ]; then
    echo "$build holds no sorvalin.exe (build it with cmake/mingw-w64-x86_64.cmake)" >&2
    exit 2
  fi
  native=
  if [ $# -eq 2 ]; then
    native=$(cd "$2" 2>/dev/null && pwd) || { echo "no build directory $2" >&2; exit 2; }
    [ -x "$native/sorvalin" ] || { echo "$native holds no native sorvalin" >&2; exit 2; }
  fi
  exec "$here/rig.sh" "$here/run-tests.sh" --inside-rig "$build" "$native"
fi
build=$2
native=${3:-}

artefacts=$build/wine-artefacts
rm -rf "$artefacts"
mkdir -p "$artefacts"
summaries=()
failed=0
started=$(date +%s)

# run_part NAME LOG COMMAND...: runs COMMAND, its report shown and logged.
run_part() {
  local name=$1 log=$2
  shift 2
  echo "==== $name"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local summary
  summary=$(grep -E "tests passed|tests failed out of|[0-9]+ passed, [0-9]+ failed|^differential: seed [0-9]+, [0-9]+ cases?" \
    "$log" | tail -n 1)
  [ -n "$summary" ] || summary="(no summary; exit status $status)"
  if [ "$status" -ne 0 ]; then
    failed=1
    summaries+=("$name: FAILED, $summary")
  else
    summaries+=("$name: $summary")
  fi
}

if [ -f "$build/CTestTestfile.cmake" ] \
    && ctest --test-dir "$build" -N 2>/dev/null | grep -Eq "Total Tests: [1-9]"; then
  run_part "ctest under Wine" "$artefacts/ctest.log" \
    ctest --test-dir "$build" --output-on-failure --timeout 300
else
  summaries+=("ctest under Wine: no tests in $build")
fi

run_part "end-to-end scenarios under Wine" "$artefacts/scenarios.log" \
  python3 "$source_dir/tests/e2e/run_scenarios.py" --machine wine --build "$build" -v

run_part "Wine-only tests" "$artefacts/wine-tests.log" \
  python3 "$source_dir/tests/wine/run_wine_tests.py" --build "$build" -v

if [ -n "$native" ]; then
  run_part "differential: native against Wine" "$artefacts/differential.log" \
    python3 "$source_dir/tests/e2e/differential.py" --native "$native/sorvalin" \
      --wine "$build/sorvalin.exe" --seed "$DIFFERENTIAL_SEED" --cases "$DIFFERENTIAL_CASES" \
      --out "$artefacts/differential"
else
  summaries+=("differential: not run (no native build given)")
fi

echo "==== summary ($(($(date +%s) - started)) s in the rig; artefacts in $artefacts)"
for line in "${summaries[@]}"; do
  echo "$line"
done
exit "$failed"
