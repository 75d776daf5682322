#!/usr/bin/env bash
# tools/differential.sh's options, against a stand-in cmake that records
# being called and fails: a wrong option exits with 2, its line and the usage
# on standard error, before anything is built; a right one gets to the build.
#
#   tests/tools/differential_options.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-differential-options.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/case"
printf '#!/bin/sh\necho "$*" >>"$CMAKE_LOG"\nexit 1\n' >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
: >"$scratch/case/Tembrisk.inf"
: >"$scratch/case/machine.json"

status=0
# check STATUS BUILT SAID ARGS...: tools/differential.sh ARGS exits with
# STATUS, has run cmake when BUILT is yes, and says SAID on standard error;
# a refusal (status 2) ends with the usage, and does so at once.
check() {
  local expected=$1 built=$2 said=$3
  shift 3
  local log=$scratch/cmake.log started=$SECONDS got
  rm -f "$log"
  PATH=$scratch/bin:$PATH CMAKE_LOG=$log bash tools/differential.sh "$@" \
    >"$scratch/out" 2>"$scratch/err" </dev/null
  got=$?
  local what="differential.sh $*"
  [ "$got" -eq "$expected" ] || { echo "$what: exit status $got, not $expected" >&2; status=1; }
  if [ "$built" = yes ] && [ ! -s "$log" ]; then
    echo "$what: nothing was built" >&2
    status=1
  elif [ "$built" = no ] && [ -e "$log" ]; then
    echo "$what: cmake was run before the options were checked" >&2
    status=1
  fi
  if [ -n "$said" ] && ! grep -q -e "$said" "$scratch/err"; then
    echo "$what: no '$said' in:" >&2
    cat "$scratch/err" >&2
    status=1
  fi
  if [ "$expected" -eq 2 ]; then
    tail -n 2 "$scratch/err" | grep -q "SORVALIN_JOBS" || { echo "$what: no usage at the end" >&2; status=1; }
    [ $((SECONDS - started)) -le 2 ] || { echo "$what: took $((SECONDS - started)) s" >&2; status=1; }
  fi
}

check 2 no "unknown option '--sed'" --sed 14
check 2 no "unknown option '-n'" -n 5
check 2 no "unknown option '500'" 500 --seed 3
check 2 no "--seed needs a value" --seed
check 2 no "--seed takes a whole number, not 'x'" --seed x
check 2 no "--cases takes a whole number, not '-3'" --cases -3
check 2 no "at least 1 case" 0
check 2 no "at least 1 case" --seed 3 --cases 00
check 2 no "--seed is given twice" --seed 3 --seed 4
check 2 no "--index needs the --seed" --index 3
check 2 no "--index runs one case" --seed 3 --index 1 --cases 9
check 2 no "--replay runs the saved case alone" --replay "$scratch/case" --seed 3
check 1 yes "" 500
check 1 yes "" --seed 14
check 1 yes "" --cases 7 --seed 14
check 1 yes "" --seed 14 --index 17
check 1 yes "" --replay "$scratch/case"

if ! bash tools/differential.sh --help 2>&1 | grep -q "default 2000"; then
  echo "differential.sh --help: no default number of cases in its usage" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "differential-options: each option is checked before anything is built"
exit "$status"
