#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60), starting from
# its seed corpus in tests/fuzz/corpus/<target>/. A crash or a broken check
# stops the run with the failing input under build-fuzz/artifacts/.
#   bash tools/fuzz.sh          # 60 seconds a target, as CI runs it
#   bash tools/fuzz.sh 3600     # a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVALIN_FUZZ=ON -DSORVALIN_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
ctest --test-dir build-fuzz --output-on-failure

mkdir -p build-fuzz/artifacts
for seeds in tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s"
  if ! "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -max_len=8192 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/"$target"- \
      "$work" "$seeds" >"build-fuzz/$target.log" 2>&1; then
    tail -n 40 "build-fuzz/$target.log"
    echo "$target: failed; the input is in build-fuzz/artifacts/"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "build-fuzz/$target.log" | sed "s/^/$target: /"
done
