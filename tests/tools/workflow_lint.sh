#!/usr/bin/env bash
# The workflows of .github/workflows, checked by actionlint's WebAssembly
# build (tools/lint/actionlint.cjs): each as committed has no problem, and a
# copy of the Windows workflow broken in each way of the table below has the
# problem named there.
#
#   tests/tools/workflow_lint.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-workflow-lint.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
lint=(node tools/lint/actionlint.cjs)
workflow=.github/workflows/windows.yml

status=0
"${lint[@]}" .github/workflows/*.yml || status=1

# broken NAME SED PROBLEM: the workflow changed by SED has PROBLEM (a part of
# actionlint's message) and fails the check.
broken() {
  local name=$1 change=$2 problem=$3 copy=$scratch/windows.yml out ran
  sed "$change" "$workflow" >"$copy"
  if cmp -s "$copy" "$workflow"; then
    echo "workflow lint: $name: the change does not apply to $workflow" >&2
    status=1
    return
  fi
  out=$("${lint[@]}" "$copy" 2>&1)
  ran=$?
  if [ "$ran" -ne 1 ] || ! grep -qF -- "$problem" <<<"$out"; then
    echo "workflow lint: $name: expected status 1 and \"$problem\", got status $ran:" >&2
    echo "$out" >&2
    status=1
  fi
}

broken "a job that needs one not there" 's/needs: linux/needs: build/' \
  'job "windows" needs job "build" which does not exist'
broken "a runner no one has" 's/runs-on: windows-latest/runs-on: windows-lastest/' \
  'label "windows-lastest" is unknown'
broken "a function expressions do not have" 's/!cancelled()/!canceled()/' \
  'undefined function "canceled"'
broken "a time limit that is no number" 's/timeout-minutes: 60/timeout-minutes: an hour/' \
  'float number literal, but found plain text'
broken "an event that does not exist" 's/^  pull_request:/  pull-request:/' \
  'unknown Webhook event "pull-request"'
broken "an input the action does not take" 's/if-no-files-found: error/if-no-file-found: error/' \
  'input "if-no-file-found" is not defined'

[ "$status" -eq 0 ] && echo "workflow lint: the workflows pass, and each broken copy fails"
exit "$status"
