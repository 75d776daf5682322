#!/bin/bash
# Runs one command inside a throwaway Wine machine and cleans up after it.
#
#   tools/wine/rig.sh COMMAND [ARGS...]
#
# The machine: a WINEPREFIX of its own under a fresh temporary directory
# (never ~/.wine), set up once with "wineboot -i" (a boot that fails is tried
# once more on a fresh prefix, with a line saying so), a persistent wineserver,
# and an Xvfb display on a free display number. COMMAND runs with WINEPREFIX,
# DISPLAY and WINEDEBUG=-all exported, and with SORVALIN_WINE_RIG naming the
# rig's directory (scratch space lives there too). The rig's exit status is
# COMMAND's. On every way out (normal end, error, Ctrl-C, TERM) the
# wineserver of this prefix is stopped, Xvfb is ended and the directory is
# removed.
#
# Installs nothing: wine, xvfb, xdotool and imagemagick must be there.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
for tool in wine wineserver Xvfb xdotool import; do
  if ! command -v "$tool" >/dev/null; then
    echo "rig: $tool is not installed" >&2
    exit 2
  fi
done

rig_dir=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-wine.XXXXXX") || exit 2
xvfb_pid=
child_pid=

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$child_pid" ]; then
    kill -TERM -- "-$child_pid" 2>/dev/null || kill -TERM "$child_pid" 2>/dev/null
    wait "$child_pid" 2>/dev/null
  fi
  if [ -d "$rig_dir/prefix" ]; then
    # -k ends every process of this prefix and its server; -w waits until the
    # server has gone, so that nothing writes into the prefix while it is removed.
    WINEPREFIX=$rig_dir/prefix timeout 30 wineserver -k 2>/dev/null
    WINEPREFIX=$rig_dir/prefix timeout 30 wineserver -w 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$rig_dir" 2>/dev/null || { sleep 1; rm -rf "$rig_dir"; }
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Xvfb picks a free display itself and writes its number once it accepts
# connections; no probing, so rigs running side by side never collide.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$rig_dir/display" \
  >"$rig_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$rig_dir/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "rig: Xvfb did not start:" >&2
    cat "$rig_dir/xvfb.log" >&2
    exit 2
  fi
  sleep 0.1
done
if [ ! -s "$rig_dir/display" ]; then
  echo "rig: Xvfb gave no display number within 10 s" >&2
  exit 2
fi

export DISPLAY=:$(tr -d '[:space:]' <"$rig_dir/display")
export WINEPREFIX=$rig_dir/prefix
export WINEDEBUG=-all
export WINEARCH=win64
export SORVALIN_WINE_RIG=$rig_dir
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A persistent server keeps the prefix's services running between the many
# short runs of the tests; cleanup stops it.
boot() {
  mkdir "$WINEPREFIX" || return
  wineserver -p
  timeout 120 wine wineboot -i >"$rig_dir/wineboot.log" 2>&1
}
# A first boot of a prefix can fail once (kernel32.dll not loaded, status
# c0000135) and then not again: it is booted afresh once more.
if ! boot; then
  echo "rig: the first boot of $WINEPREFIX failed; booting a fresh prefix once more. Its log:" >&2
  sed 's/^/  /' "$rig_dir/wineboot.log" >&2
  timeout 30 wineserver -k 2>/dev/null
  timeout 30 wineserver -w 2>/dev/null
  rm -rf "$WINEPREFIX"
  if ! boot; then
    echo "rig: wineboot -i failed in $WINEPREFIX, a second time:" >&2
    cat "$rig_dir/wineboot.log" >&2
    exit 2
  fi
fi
unset WINEDLLOVERRIDES
echo "rig: Wine prefix $WINEPREFIX ready, display $DISPLAY" >&2

# The command runs in a process group of its own, so that cleanup can end
# whatever it left running.
set -m
"$@" &
child_pid=$!
set +m
wait "$child_pid"
status=$?
child_pid=
exit "$status"
