#!/usr/bin/env bash
# Runs sorvalin.exe under Wine on a prefix that holds the example's layouts,
# with its boxes on your display:
#
#   tools/wine/try.sh [SORVALIN_EXE]   (default: builds it with the windows preset)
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
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
example=$source_dir/resources/Tembrisk.sample.inf
layouts='HKLM\System\CurrentControlSet\Control\Keyboard Layouts'
left_out=d500040c  # the French layout: no key, so one failure line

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

for tool in wine wineboot; do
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
    "xvfb-run -a bash tools/wine/try.sh (its boxes are then drawn where nobody sees them)" >&2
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
(cd "$folder" && wine sorvalin.exe) || status=$?
echo
echo "exit status $status"
show "after the run"
