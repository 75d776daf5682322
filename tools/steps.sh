# shellcheck shell=bash
# The steps of a long run (tools/test.sh), each with its status and time,
# and a summary at the end that names the first step that failed. Sourced:
#
#   source tools/steps.sh
#   step NAME COMMAND [ARGS...]   runs COMMAND as step NAME
#   steps_end                     the summary; exits 0 when every step passed
#
# A step's output goes where the script's goes, untouched. COMMAND runs in a
# subshell with errexit on, so a function of several commands fails at the
# first one that fails. A step that fails does not stop the run: the next one
# starts, and steps_end exits with 1. steps_failed tells whether one has.

steps_lines=()
steps_first_failed=
steps_count=0
steps_failures=0
steps_started=$SECONDS

# steps_of N: "1 step", "N steps".
steps_of() {
  if [ "$1" -eq 1 ]; then echo "1 step"; else echo "$1 steps"; fi
}

# steps_time SECONDS: as minutes and seconds, "m:ss".
steps_time() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

step() {
  local name=$1 started=$SECONDS status errexit=
  shift
  printf '\n==== %s ====\n' "$name"
  case $- in *e*) errexit=1 ;; esac
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  if [ -n "$errexit" ]; then set -e; fi
  steps_count=$((steps_count + 1))
  local took
  took=$(steps_time $((SECONDS - started)))
  if [ "$status" -eq 0 ]; then
    steps_lines+=("$(printf 'passed %6s  %s' "$took" "$name")")
  else
    steps_failures=$((steps_failures + 1))
    [ -n "$steps_first_failed" ] || steps_first_failed=$name
    steps_lines+=("$(printf 'FAILED %6s  %s (exit status %d)' "$took" "$name" "$status")")
  fi
  return 0
}

# steps_failed: whether a step has failed so far.
steps_failed() {
  [ -n "$steps_first_failed" ]
}

steps_end() {
  local line took
  took=$(steps_time $((SECONDS - steps_started)))
  printf '\n==== summary: %s in %s ====\n' "$(steps_of "$steps_count")" "$took"
  for line in "${steps_lines[@]}"; do
    echo "$line"
  done
  if steps_failed; then
    echo "FAILED: $steps_failures of $(steps_of "$steps_count"); the first to fail: $steps_first_failed"
    exit 1
  fi
  echo "passed: $(steps_of "$steps_count"), none failed"
  exit 0
}
