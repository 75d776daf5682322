#!/usr/bin/env bash
# Builds the benchmarks (build-bench/, SORVALIN_BENCH=ON) and prints:
#   - the time of a whole run of the native program with 50 entries, with a
#     small Tembrisk.inf and with one of 4 MB whose section "files" comes last,
#     next to the floor: a program, built here, that makes the same deletions
#     (50 files; per key, its one value and its directory) and nothing else;
#     with the ratios run/floor and 4 MB/small (medians of repetitions run
#     in random order, so that a change in the machine's load weighs on all
#     three alike); and the time of a run whose section "files" is 50 MB
#     of comments with its 50 keys last, next to the same section with its
#     last key only, with the ratio of the two;
#   - the system calls of each of those runs, counted with strace when it is
#     there;
#   - the heap allocations of a full run of 50 entries, by owner (the
#     program's own code, the platform layer, the C library), next to those of
#     a baseline program that writes one line and reads one.
#   bash tools/bench.sh            # about a minute
#   bash tools/bench.sh 5          # seconds per benchmark and repetition (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-2}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVALIN_BENCH=ON \
  -DSORVALIN_TESTS=OFF >/dev/null
cmake --build build-bench -j4 >/dev/null
# Through a file: grep -q that stops reading early would end ctest with
# SIGPIPE, which pipefail takes for a failure.
ctest --test-dir build-bench/tests/bench --output-on-failure -R sorvalin_core_allocates_nothing \
  >build-bench/allocation_check.log 2>&1 || true
grep -q "100% tests passed" build-bench/allocation_check.log \
  || { cat build-bench/allocation_check.log; echo "the program's own code allocates"; exit 1; }

echo "== cost of a run, next to the floor and to a 4 MB Tembrisk.inf"
build-bench/tests/bench/run_cost_bench --benchmark_min_time="$seconds" \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out=build-bench/run_cost.json --benchmark_out_format=json \
  >build-bench/run_cost.log 2>&1 || { cat build-bench/run_cost.log; exit 1; }
python3 - build-bench/run_cost.json <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}
small, floor, large = (runs[n] for n in
                       ("BM_RunSmallSetupFile", "BM_DeletionFloor", "BM_RunLargeSetupFile"))
unit = small["time_unit"]
print(f"{'':22}{'run':>10}{'floor':>10}{'4 MB run':>10}")
print(f"{'median of a run (' + unit + ')':22}" + "".join(
    f"{b['real_time']:10.2f}" for b in (small, floor, large)))
print(f"{'repetitions':22}" + "".join(f"{b['repetitions']:10}" for b in (small, floor, large)))
print(f"{'Tembrisk.inf bytes':22}{int(small['setup_file_bytes']):10}{'(unread)':>10}"
      f"{int(large['setup_file_bytes']):10}")
print(f"ratio run/floor       {small['real_time'] / floor['real_time']:8.2f} (aim: at most 1.5)")
print(f"ratio 4 MB/small      {large['real_time'] / small['real_time']:8.2f} (aim: at most 1.5)")
fifty, last = runs["BM_RunHugeSectionFiftyKeys"], runs["BM_RunHugeSectionLastKey"]
print(f"{'':22}{'50 keys':>10}{'last key':>10}   (section \"files\" of 50 MB, its keys last)")
print(f"{'median of a run (' + unit + ')':22}{fifty['real_time']:10.2f}{last['real_time']:10.2f}")
print(f"ratio 50 keys/last key{fifty['real_time'] / last['real_time']:8.2f} (aim: at most 2)")
PY

echo "== system calls of one run"
python3 tests/bench/syscall_count.py --build build-bench
echo "== heap allocations"
python3 tests/bench/alloc_count.py --build build-bench
