#!/usr/bin/env bash
# Runs sorvalin.exe under Wine on a prefix that holds the example's layouts,
# with its boxes on your display:
#
#   tools/wine/try.sh [SORVALIN_EXE]   (default: builds it with the windows preset)
#   tools/wine/try.sh --press [SORVALIN_EXE]
#                                      the same, pressing each box's default button itself
#                                      and printing what the box said (for a display
#                                      nobody looks at, such as xvfb-run's)
#   tools/wine/try.sh --clean          takes the example's layouts and folder out again
#                                      (nothing, when the prefix does not exist)
#
# The prefix is $WINEPREFIX, or ~/.wine-sorvalin when that is unset (made
# with wineboot when it does not exist yet, once there is an X display). Into it go the three layout files
# that resources/Tembrisk.sample.inf lists (C:\windows\system32) and the keys
# of two of them: the French layout's key is left out, so that the run shows
# what a failure line looks like. sorvalin.exe and the example, as
# Tembrisk.inf, go into C:\sorvalin-try. What the prefix holds of the example
# is listed before the run and after it. Each run starts afresh.
#
# With --press, each box that sorvalin.exe shows is named by its caption (the
# window's title, read with xdotool) and its text (Wine's msgbox trace of the
# box being set up, from this run's WINEDEBUG only), then sent Enter, which
# presses its default button. No setting of the prefix is changed for that. A
# box that does not close, or a run still going after PRESS_LIMIT seconds,
# ends the run, and try.sh exits with 1.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
example=$source_dir/resources/Tembrisk.sample.inf
layouts='HKLM\System\CurrentControlSet\Control\Keyboard Layouts'
left_out=d500040c  # the French layout: no key, so one failure line
PRESS_LIMIT=120    # seconds a pressed run may take

export WINEPREFIX=${WINEPREFIX:-$HOME/.wine-sorvalin}
export WINEDEBUG=${WINEDEBUG:--all}
system32=$WINEPREFIX/drive_c/windows/system32
folder=$WINEPREFIX/drive_c/sorvalin-try

reg() { wine 'C:\windows\system32\reg.exe' "$@" </dev/null; }

# The example's [files] entries, as "file identifier description" lines.
entries() {
  tr -d '\r' <"$example" | sed -n '/^\[files\]/,/^\[/{/=/p}' |
    sed 's/^\([^=]*\)=\([^, ]*\)[, ]*\(.*\)$/\1 \2 \3/'
}

show() {
  local files=() keys=() file identifier description
  while read -r file identifier description; do
    if [ -e "$system32/$file" ]; then files+=("$file"); fi
    if reg query "$layouts\\$identifier" >/dev/null 2>&1; then keys+=("$identifier"); fi
  done < <(entries)
  echo "The Wine prefix $1 (of the example's layouts):"
  printf '  %-28s %s\n' 'C:\windows\system32' "${files[*]:-(none)}" \
    '...\Keyboard Layouts (keys)' "${keys[*]:-(none)}"
}

clean() {
  local file identifier description
  while read -r file identifier description; do
    rm -f "$system32/$file"
    reg delete "$layouts\\$identifier" /f >/dev/null 2>&1 || true
  done < <(entries)
  rm -rf "$folder"
}

# box_text N TRACE: the text of the Nth box that Wine's msgbox trace shows set
# up, a line of output for each of its lines, indented; empty while the trace
# does not hold it yet.
box_text() {
  sed -n 's/^[0-9a-f]*:trace:msgbox:MSGBOX_OnInit L"\(.*\)"$/\1/p' "$2" | sed -n "${1}p" |
    sed 's/\\\\/\x01/g; s/\\r//g; s/\\n/\n/g; s/\\t/\t/g; s/\\"/"/g; s/\x01/\\/g' |
    sed 's/^/  /'
}

# run_pressing: runs sorvalin.exe in $folder, pressing its boxes (--press);
# sets status to its exit status. Fails when a box would not close or the run
# did not end within PRESS_LIMIT seconds (it is ended then).
run_pressing() {
  local pid window text boxes=0 pressed=' ' deadline=$((SECONDS + PRESS_LIMIT)) stuck=0
  trace=$(mktemp "${TMPDIR:-/tmp}/sorvalin-try.XXXXXX")
  trap 'rm -f "$trace"' EXIT
  (cd "$folder" && WINEDEBUG=-all,+msgbox exec wine sorvalin.exe 2>"$trace") &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "try: sorvalin.exe still runs after $PRESS_LIMIT s; ending it" >&2
      stuck=1
      break
    fi
    window=
    for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      case $pressed in *" $window "*) window= ;; *) break ;; esac
    done
    if [ -z "$window" ]; then
      sleep 0.1
      continue
    fi
    boxes=$((boxes + 1))
    pressed="$pressed$window "
    text=$(box_text "$boxes" "$trace")
    if [ -z "$text" ]; then sleep 0.5; text=$(box_text "$boxes" "$trace"); fi
    # The program's output reaches ours before its box (its dots end no
    # line): the box's lines start on a line of their own.
    echo
    echo "try: box $boxes, \"$(xdotool getwindowname "$window" 2>/dev/null)\":"
    [ -n "$text" ] || text="  (its text is not in Wine's trace)"
    echo "$text"
    echo "try: pressing Enter, its default button"
    if ! press_default "$pid" "$window"; then
      echo "try: box $boxes did not close when Enter was pressed; ending sorvalin.exe" >&2
      stuck=1
      break
    fi
  done
  if [ "$stuck" = 1 ]; then kill "$pid" 2>/dev/null || true; fi
  wait "$pid" || status=$?
  grep -v '^[0-9a-f]*:trace:msgbox:' "$trace" >&2 || true
  rm -f "$trace"
  return "$stuck"
}

# press_default PID WINDOW: sends Enter to WINDOW until it is gone (3 tries).
press_default() {
  local _try _wait
  for _try in 1 2 3; do
    xdotool windowfocus --sync "$2" key Return >/dev/null 2>&1 || true
    for _wait in $(seq 30); do
      kill -0 "$1" 2>/dev/null || return 0
      xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -qxF "$2" || return 0
      sleep 0.1
    done
  done
  return 1
}

press=0
if [ "${1:-}" = --press ]; then
  press=1
  shift
fi
tools=(wine wineboot)
if [ "$press" = 1 ]; then tools+=(xdotool); fi
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "try: $tool is not installed" >&2; exit 2; }
done
if [ "${1:-}" = --clean ]; then
  if [ ! -d "$WINEPREFIX" ]; then
    echo "try: there is no Wine prefix $WINEPREFIX: nothing to take out" >&2
    exit 0
  fi
  clean
  show "now"
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "try: no DISPLAY: Wine shows sorvalin.exe's boxes as windows on an X display." \
    "Run this in a desktop session (or over ssh -X), or give it a virtual display:" \
    "xvfb-run -a bash tools/wine/try.sh --press (which presses each box's default button" \
    "itself and prints what the box said)" >&2
  exit 2
fi
if [ ! -d "$WINEPREFIX" ]; then
  echo "try: making the Wine prefix $WINEPREFIX" >&2
  # No Mono or Gecko: sorvalin.exe needs neither, and their installers would ask.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
fi

exe=${1:-}
if [ -z "$exe" ]; then
  (cd "$source_dir" && cmake --preset windows >/dev/null &&
    cmake --build --preset windows -j4 --target sorvalin >/dev/null)
  exe=$source_dir/build-windows/sorvalin.exe
fi

clean
mkdir -p "$folder"
cp "$exe" "$folder/sorvalin.exe"
cp "$example" "$folder/Tembrisk.inf"
while read -r file identifier description; do
  printf 'MZ example keyboard layout %s\r\n' "$description" >"$system32/$file"
  if [ "$identifier" = "$left_out" ]; then continue; fi
  reg add "$layouts\\$identifier" /v "Layout File" /d "$file" /f >/dev/null
  reg add "$layouts\\$identifier" /v "Layout Text" /d "$description" /f >/dev/null
done < <(entries)
echo "C:\\sorvalin-try holds sorvalin.exe and the example as Tembrisk.inf, which lists:"
entries | sed 's/^\([^ ]*\) \([^ ]*\) \(.*\)$/  \1  key \2  (\3)/'
show "before the run"
echo

status=0
stuck=0
if [ "$press" = 1 ]; then
  run_pressing || stuck=1
else
  (cd "$folder" && wine sorvalin.exe) || status=$?
fi
echo
echo "exit status $status"
show "after the run"
exit "$stuck"
