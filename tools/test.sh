#!/usr/bin/env bash
# Installs what is missing, then builds Sorvalin every way it is built and
# runs every test: native, with sanitizers, the Windows build under Wine, and
# the release built from clones of the last commit, twice unsigned and once
# signed with a throwaway certificate.
#
# Each step runs even when one before it failed; the run ends with one line
# a step, its status and time, and names the first step that failed on its
# last line (tools/steps.sh). Exits with 1 when a step failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${SORVALIN_JOBS:-$(nproc)}  # SORVALIN_JOBS caps the parallel jobs
source tools/steps.sh

native() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$jobs"
  ctest --test-dir build --output-on-failure -j"$jobs"
}

sanitized() {
  cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DSORVALIN_SANITIZE=ON >/dev/null
  cmake --build build-sanitize -j"$jobs"
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
}

windows() {
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-windows -j"$jobs"
  tools/wine/run-tests.sh "$root/build-windows" "$root/build"
}

# The native side of the differential cases and the release ZIP, made first,
# as a Linux job hands them to the Windows one.
windows_checks() {
  python3 tests/e2e/differential.py --native build/sorvalin --save-native build-windows/native-cases.json \
    --seed 14 --cases 100
  local zip
  zip=$(python3 tools/release.py --exe build-windows/sorvalin.exe --epoch 1700000000 \
    --out build-windows/windows-checks --name sorvalin-1.0-win64 --forbid "$root")
  tools/wine/rig.sh python3 tests/windows/run_windows_checks.py --machine wine --build build-windows \
    --native-cases build-windows/native-cases.json --zip "$zip"
}

step "packages from Debian's archive" bash tools/install-deps.sh
if steps_failed; then steps_end; fi  # without them no other step can run
step "the install script's choice of packages" bash tests/tools/install_deps.sh
step "differential.sh's options" bash tests/tools/differential_options.sh
step "test.sh's summary of its steps" bash tests/tools/steps.sh
step "the rig's second boot of a prefix" bash tests/tools/rig_boot.sh
step "the workflows, linted by actionlint" bash tests/tools/workflow_lint.sh
step "formatting of the C++ sources" bash tools/check-format.sh
step "native build and tests" native
step "clang with AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
step "end-to-end scenarios under valgrind's memcheck" \
  python3 tests/e2e/run_scenarios.py --machine native --program build/sorvalin --valgrind
step "fuzz targets, ${SORVALIN_FUZZ_SECONDS:-60} seconds each" \
  bash tools/fuzz.sh "${SORVALIN_FUZZ_SECONDS:-60}"
step "Windows build, tested under Wine" windows
step "the Windows runner's checks, rehearsed under Wine on a prefix of their own" windows_checks
step "release: two clones give the same ZIP" bash tests/release/reproducible.sh
step "release: signed with a throwaway certificate, it verifies" bash tests/release/signed.sh
steps_end
