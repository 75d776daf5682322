#!/usr/bin/env bash
# Makes the Windows release of this tree:
#
#   tools/release.sh [OUT_DIR]        (OUT_DIR defaults to out/)
#
# Configures a fresh build-release/ with the "windows" preset (mingw-w64,
# Release), builds sorvalin.exe and packs OUT_DIR/sorvalin-VERSION-win64.zip
# (sorvalin.exe, README.txt, Tembrisk.example.inf) and beside it
# sorvalin-VERSION-win64.zip.sha256 (tools/release.py, which also refuses an
# executable with debug sections, a link time or a build path in it).
#
# The same commit gives the same bytes wherever and whenever it is built: the
# ZIP's entries carry the time of the last commit, or SOURCE_DATE_EPOCH when
# that is set. A tree with uncommitted changes is refused, since its release
# would not be the commit's (SORVALIN_RELEASE_DIRTY=1 packs it anyway, for
# trying, never for shipping). A tree that is not a git checkout needs
# SOURCE_DATE_EPOCH.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-out}
build="build-release"

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
  if [ -n "$(git status --porcelain)" ] && [ "${SORVALIN_RELEASE_DIRTY:-}" != 1 ]; then
    echo "release: $root has uncommitted changes; commit them first" \
      "(SORVALIN_RELEASE_DIRTY=1 packs them anyway, not for shipping):" >&2
    git status --short >&2
    exit 1
  fi
  epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
  made_from="commit $(git rev-parse --short HEAD)"
else
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "release: $root is not a git checkout, so there is no commit time for the" \
      "ZIP's entries: set SOURCE_DATE_EPOCH (seconds since 1970)" >&2
    exit 1
  fi
  epoch=$SOURCE_DATE_EPOCH
  made_from="a tree without git"
fi
case $epoch in
  '' | *[!0-9]*)
    echo "release: SOURCE_DATE_EPOCH must be seconds since 1970, not '$epoch'" >&2
    exit 1
    ;;
esac
export SOURCE_DATE_EPOCH=$epoch

echo "release: building sorvalin.exe from $made_from in $build/" >&2
rm -rf "$build"
cmake --preset windows -B "$build" -DSORVALIN_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target sorvalin >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

zip_path=$(python3 tools/release.py --exe "$build/sorvalin.exe" --epoch "$epoch" \
  --out "$out" --name "sorvalin-$version-win64" --forbid "$root")
echo "release: $zip_path, entries dated $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')" >&2
cat "$zip_path.sha256"
