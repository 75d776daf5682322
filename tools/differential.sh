#!/usr/bin/env bash
# Holds the native build against sorvalin.exe under Wine on random cases
# (tests/e2e/differential.py), inside one Wine rig (tools/wine/rig.sh).
#
#   bash tools/differential.sh [CASES]
#   bash tools/differential.sh [--seed N] [--cases M]
#   bash tools/differential.sh --seed N --index I
#   bash tools/differential.sh --replay DIR
#
# Every option is checked before anything is built: a wrong one gives the
# usage and exit status 2. Then builds build/ (native) and build-windows/
# (mingw-w64). A case that differs is saved under
# build-windows/differential/case-SEED-INDEX/, and the line that reports it
# names the command that replays it. CI runs a fixed seed
# (tools/wine/run-tests.sh); a difference found here becomes a scenario row
# once its cause is fixed. --replay on a folder that holds no saved case says
# so and exits with 2 before anything is built. SORVALIN_JOBS (default 4) is
# the builds' jobs.
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${SORVALIN_JOBS:-4}
default_cases=2000

usage() {
  cat <<EOF
usage: $0 [CASES]                 CASES cases (default $default_cases) of a fresh seed, printed first
       $0 [--seed N] [--cases M]  M cases (default $default_cases) of seed N (default a fresh one)
       $0 --seed N --index I      case I of seed N alone
       $0 --replay DIR            a case folder that a run saved, run again on both
CASES, N, M and I are whole numbers, CASES and M at least 1.
SORVALIN_JOBS (default 4) is the jobs of the two builds made first.
EOF
}

# refuse TEXT: TEXT and the usage on standard error, exit status 2.
refuse() {
  echo "differential: $1" >&2
  usage >&2
  exit 2
}

seed='' cases='' index='' replay=''
if [ $# -eq 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  set -- --cases "$1"
fi
while [ $# -gt 0 ]; do
  case $1 in
    -h | --help)
      usage
      exit 0
      ;;
    --seed | --cases | --index | --replay)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      name=${1#--}
      [ -z "${!name}" ] || refuse "$1 is given twice"
      if [ "$name" != replay ] && ! [[ $2 =~ ^[0-9]+$ ]]; then
        refuse "$1 takes a whole number, not '$2'"
      fi
      printf -v "$name" '%s' "$2"
      shift 2
      ;;
    *) refuse "unknown option '$1'" ;;
  esac
done
if [ -n "$cases" ] && [ $((10#$cases)) -eq 0 ]; then refuse "there must be at least 1 case"; fi
[ -z "$index" ] || [ -n "$seed" ] || refuse "--index needs the --seed of its case"
[ -z "$index" ] || [ -z "$cases" ] || refuse "--index runs one case; it takes no --cases"
if [ -n "$replay" ] && [ -n "$seed$cases$index" ]; then
  refuse "--replay runs the saved case alone; it takes no other option"
fi

if [ -n "$replay" ]; then
  case_dir=$replay
  case $case_dir in /*) ;; *) case_dir=$caller/$case_dir ;; esac
  if [ ! -d "$case_dir" ]; then
    echo "differential: there is no folder $replay to replay (a run saves a case there only when it differs)" >&2
    exit 2
  fi
  for part in Tembrisk.inf machine.json; do
    if [ ! -f "$case_dir/$part" ]; then
      echo "differential: $replay holds no saved case (no $part in it)" >&2
      exit 2
    fi
  done
  args=(--replay "$case_dir")
elif [ -n "$index" ]; then
  args=(--seed "$seed" --index "$index")
else
  args=(--cases "${cases:-$default_cases}")
  if [ -n "$seed" ]; then args+=(--seed "$seed"); fi
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target sorvalin >/dev/null
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j"$jobs" --target sorvalin wine_case_runner >/dev/null

exec tools/wine/rig.sh python3 tests/e2e/differential.py --native "$root/build/sorvalin" \
  --wine "$root/build-windows/sorvalin.exe" "${args[@]}"
