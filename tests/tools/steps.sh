#!/usr/bin/env bash
# tools/steps.sh, the steps of tools/test.sh, on stand-in steps: each step's
# output comes through, a step made to fail does not stop the run, the
# summary has a line a step and names the first step that failed on its last
# line, and the run's status says whether one did.
#
#   tests/tools/steps.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-steps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

status=0
fail() {
  echo "steps: $*" >&2
  status=1
}

# run SCRIPT: SCRIPT after sourcing tools/steps.sh, under set -euo pipefail as
# in tools/test.sh; its output in $scratch/out, its status in $ran.
run() {
  bash -c "set -euo pipefail; source tools/steps.sh; $1" >"$scratch/out" 2>&1
  ran=$?
}

# A function of two commands whose first fails, as a step of several
# commands is in test.sh: the step fails there, and its second command does
# not run.
run 'two() { false; echo "second command ran"; }
  step "first" echo "first says hello"
  step "second, made to fail" two
  step "third" sh -c "exit 3"
  step "fourth" true
  steps_end'
[ "$ran" -eq 1 ] || fail "a run with failed steps exits with $ran, not 1"
grep -q "^first says hello$" "$scratch/out" || fail "a step's output does not come through"
! grep -q "second command ran" "$scratch/out" || fail "a step went on after its command failed"
grep -q "^==== fourth ====$" "$scratch/out" || fail "the steps after a failed one did not run"
summary=$(sed -n '/^==== summary: 4 steps in [0-9]*:[0-9][0-9] ====$/,$p' "$scratch/out")
expected='passed   0:00  first
FAILED   0:00  second, made to fail (exit status 1)
FAILED   0:00  third (exit status 3)
passed   0:00  fourth
FAILED: 2 of 4 steps; the first to fail: second, made to fail'
[ "$(tail -n +2 <<<"$summary")" = "$expected" ] ||
  { cat "$scratch/out" >&2; fail "the summary is not one line a step and the first failed step last"; }

run 'step "only" true; steps_end'
[ "$ran" -eq 0 ] || fail "a run whose steps passed exits with $ran"
[ "$(tail -n 1 "$scratch/out")" = "passed: 1 step, none failed" ] ||
  { cat "$scratch/out" >&2; fail "a run whose steps passed does not end saying so"; }

[ "$status" -eq 0 ] && echo "steps: the summary names each step and the first that failed"
exit "$status"
