#!/usr/bin/env bash
# Builds the benchmarks (build-bench/, SORVALIN_BENCH=ON) and prints:
#   - the time of a whole run of the native program with 50 entries, with a
#     small Tembrisk.inf and with one of 4 MB whose section "files" comes last,
#     and their ratio;
#   - the heap allocations of a full run of 50 entries, by owner (the
#     program's own code, the platform layer, the C library), next to those of
#     a baseline program that writes one line and reads one.
#   bash tools/bench.sh            # about a minute
#   bash tools/bench.sh 5          # seconds per benchmark (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-2}

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVALIN_BENCH=ON \
  -DSORVALIN_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
ctest --test-dir build-bench --output-on-failure -R sorvalin_core_allocates_nothing >/dev/null

echo "== cost of a run as Tembrisk.inf grows"
build-bench/tests/bench/run_cost_bench --benchmark_min_time="$seconds" \
  --benchmark_out=build-bench/run_cost.json --benchmark_out_format=json \
  >build-bench/run_cost.log 2>&1 || { cat build-bench/run_cost.log; exit 1; }
python3 - build-bench/run_cost.json <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
small, large = runs["BM_RunSmallSetupFile"], runs["BM_RunLargeSetupFile"]
for title, b in (("small Tembrisk.inf", small), ("4 MB Tembrisk.inf", large)):
    print(f"{title:20} {b['real_time']:8.2f} {b['time_unit']} a run "
          f"({b['iterations']} runs, {int(b['setup_file_bytes'])} bytes)")
ratio = large["real_time"] / small["real_time"]
print(f"ratio large/small    {ratio:8.2f} (aim: at most 3)")
PY

echo "== heap allocations"
python3 tests/bench/alloc_count.py --build build-bench
