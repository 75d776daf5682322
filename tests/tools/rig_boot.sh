#!/usr/bin/env bash
# tools/wine/rig.sh's boot of its prefix, against stand-ins for wine,
# wineserver, Xvfb, xdotool and import: a first boot that fails is tried once
# more on a fresh prefix, with a line saying so, and the command runs; a
# second failure ends the rig with status 2 before the command runs.
#
#   tests/tools/rig_boot.sh
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-rig-boot.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stubs=$scratch/bin
mkdir "$stubs"
# wine wineboot -i: fails while $FAILING_BOOTS boots are left to fail, and
# leaves a file in the prefix either way, so that a fresh prefix shows.
cat >"$stubs/wine" <<'STUB'
#!/bin/sh
boots=$(cat "$BOOTS" 2>/dev/null || echo 0)
echo $((boots + 1)) >"$BOOTS"
[ -e "$WINEPREFIX/booted" ] && echo "booted into a used prefix" >>"$BOOTS.log"
: >"$WINEPREFIX/booted"
if [ "$boots" -lt "$FAILING_BOOTS" ]; then
  echo "wine: could not load kernel32.dll, status c0000135"
  exit 1
fi
STUB
printf '#!/bin/sh\nexit 0\n' >"$stubs/wineserver"
printf '#!/bin/sh\necho 99 >&3\nexec sleep 60\n' >"$stubs/Xvfb"
printf '#!/bin/sh\nexit 0\n' >"$stubs/xdotool"
cp "$stubs/xdotool" "$stubs/import"
chmod +x "$stubs"/*

status=0
fail() {
  echo "rig-boot: $*" >&2
  status=1
}

# rig FAILING_BOOTS: the rig with that many boots failing, running a command
# that says it ran; its status in $ran, its standard error in $scratch/err.
rig() {
  rm -f "$scratch/boots" "$scratch/boots.log"
  PATH=$stubs:$PATH BOOTS=$scratch/boots FAILING_BOOTS=$1 TMPDIR=$scratch \
    tools/wine/rig.sh sh -c 'echo "the command ran"' >"$scratch/out" 2>"$scratch/err"
  ran=$?
}

rig 1
[ "$ran" -eq 0 ] || { cat "$scratch/err" >&2; fail "after one failed boot the rig exits with $ran"; }
grep -q "^rig: the first boot of .* failed; booting a fresh prefix once more" "$scratch/err" ||
  fail "no line says that the prefix is booted once more"
grep -q "kernel32.dll" "$scratch/err" || fail "the failed boot's log is not shown"
[ "$(cat "$scratch/boots")" = 2 ] || fail "booted $(cat "$scratch/boots") times, not twice"
[ ! -e "$scratch/boots.log" ] || fail "the second boot was not of a fresh prefix"
grep -q "^the command ran$" "$scratch/out" || fail "the command did not run after the second boot"

rig 2
[ "$ran" -eq 2 ] || fail "after two failed boots the rig exits with $ran, not 2"
grep -q "^rig: wineboot -i failed in .*, a second time" "$scratch/err" ||
  { cat "$scratch/err" >&2; fail "no line says that the second boot failed"; }
! grep -q "the command ran" "$scratch/out" || fail "the command ran on a prefix that did not boot"
[ "$(cat "$scratch/boots")" = 2 ] || fail "booted $(cat "$scratch/boots") times, not twice"

rig 0
[ "$ran" -eq 0 ] && [ "$(cat "$scratch/boots")" = 1 ] && ! grep -q "once more" "$scratch/err" ||
  fail "a prefix whose first boot works is not booted once"

! compgen -G "$scratch/sorvalin-wine.*" >/dev/null || fail "the rig left its directory"
[ "$status" -eq 0 ] && echo "rig-boot: a failed first boot is tried once more, and said so"
exit "$status"
