#!/usr/bin/env bash
# Builds the benchmarks (build-bench/, SORVALIN_BENCH=ON) and prints:
#   - the time of a whole run of the native program with 50 entries, with a
#     small Tembrisk.inf and with one of 4 MB whose section "files" comes last,
#     next to the floor: a program, built here, that makes the same deletions
#     (50 files; per key, its one value and its directory) and nothing else;
#     and the time of a run whose section "files" is 50 MB of comments with
#     its 50 keys last, next to the same section with its last key only.
#     Each round runs all five once, in a shuffled order, so that the two
#     runs of a ratio meet the same load; each ratio is printed as the median
#     of its rounds' ratios, with their spread (the middle half of them), and
#     as the ratio of the two runs' minima. Trust the median: it is what holds
#     still from one bench to the next, within its spread;
#   - the system calls of each of those runs, counted with strace when it is
#     there;
#   - the heap allocations of a full run of 50 entries, by owner (the
#     program's own code, the platform layer, the C library), next to those of
#     a baseline program that writes one line and reads one.
#   bash tools/bench.sh            # about half a minute, its first build included
#   bash tools/bench.sh 600        # rounds (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}
case $rounds in
  '' | *[!0-9]* | 0*)
    echo "usage: $0 [ROUNDS] (a whole number of rounds, at least 1; default 200)" >&2
    exit 2
    ;;
esac

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVALIN_BENCH=ON \
  -DSORVALIN_TESTS=OFF >/dev/null
cmake --build build-bench -j4 >/dev/null
# Through a file: grep -q that stops reading early would end ctest with
# SIGPIPE, which pipefail takes for a failure.
ctest --test-dir build-bench/tests/bench --output-on-failure -R sorvalin_core_allocates_nothing \
  >build-bench/allocation_check.log 2>&1 || true
grep -q "100% tests passed" build-bench/allocation_check.log \
  || { cat build-bench/allocation_check.log; echo "the program's own code allocates"; exit 1; }

echo "== cost of a run, next to the floor and to a 4 MB Tembrisk.inf ($rounds rounds)"
build-bench/tests/bench/run_cost_bench "$rounds" >build-bench/run_cost.txt
python3 - build-bench/run_cost.txt <<'PY'
import statistics, sys
bytes_of, times = {}, {}
for line in open(sys.argv[1]):
    name, size, *milliseconds = line.split()
    bytes_of[name], times[name] = int(size), [float(t) for t in milliseconds]

def quartiles(values):
    low, median, high = statistics.quantiles(values, n=4) if len(values) > 1 else values * 3
    return low, median, high

def table(names, headings, note=""):
    print(f"{'':22}" + "".join(f"{h:>10}" for h in headings) + note)
    print(f"{'median of a run (ms)':22}" + "".join(
        f"{statistics.median(times[n]):10.2f}" for n in names))
    print(f"{'least of a run (ms)':22}" + "".join(f"{min(times[n]):10.2f}" for n in names))

def ratio(label, over, under, aim):
    paired = [a / b for a, b in zip(times[over], times[under])]
    low, median, high = quartiles(paired)
    print(f"ratio {label:16}{median:6.2f} (half the rounds {low:.2f} to {high:.2f}; "
          f"of the minima {min(times[over]) / min(times[under]):.2f}) aim: at most {aim}")

table(("small", "floor", "large"), ("run", "floor", "4 MB run"))
print(f"{'Tembrisk.inf bytes':22}{bytes_of['small']:10}{'(unread)':>10}{bytes_of['large']:10}")
ratio("run/floor", "small", "floor", 1.75)
ratio("4 MB/small", "large", "small", 1.5)
table(("fifty", "last"), ("50 keys", "last key"), '   (section "files" of 50 MB, its keys last)')
ratio("50 keys/last key", "fifty", "last", 2)
PY

echo "== system calls of one run"
python3 tests/bench/syscall_count.py --build build-bench
echo "== heap allocations"
python3 tests/bench/alloc_count.py --build build-bench
