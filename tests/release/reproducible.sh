#!/usr/bin/env bash
# The release is reproducible: tools/release.sh, run in two fresh clones of
# this tree's commit at different paths, at different times, in different time
# zones and under different umasks, gives the same sorvalin.exe and
# sorvalin-backup.exe, the same ZIP and the same checksum, and the ZIP's
# entries carry the commit's time.
#
#   tests/release/reproducible.sh
#
# Only committed work is in a clone: uncommitted changes are not tested.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
commit=$(git rev-parse HEAD)
commit_time=$(git log -1 --format=%ct "$commit")
[ -z "$(git status --porcelain)" ] ||
  echo "reproducible: uncommitted changes are not in the clones; testing $commit" >&2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# release DIR TZ UMASK: a clone of the commit in DIR, released there.
release() {
  git clone --quiet --no-checkout "$root" "$1"
  git -C "$1" checkout --quiet --detach "$commit"
  (umask "$3" && cd "$1" && env -u SOURCE_DATE_EPOCH TZ="$2" bash tools/release.sh >/dev/null)
}

first=$scratch/a/sorvalin
second=$scratch/second-clone/at/a/longer/path/sorvalin-$commit
release "$first" UTC 022
sleep 2  # the ZIP's times have two seconds' resolution
release "$second" Pacific/Kiritimati 077

status=0
files=(build-release/sorvalin.exe build-release/sorvalin-backup.exe)
for made in "$first"/out/*; do
  files+=("out/${made##*/}")
done
if [ ${#files[@]} -ne 4 ]; then
  echo "reproducible: out/ holds ${files[*]:1}, not one ZIP and its checksum" >&2
  status=1
fi
for file in "${files[@]}"; do
  if ! cmp "$first/$file" "$second/$file"; then
    echo "reproducible: $file differs between the two releases" >&2
    status=1
  fi
done

python3 - "$first"/out/sorvalin-*-win64.zip "$commit_time" <<'EOF' || status=1
import sys, time, zipfile
path, epoch = sys.argv[1], int(sys.argv[2])
expected = time.gmtime(epoch)[:5] + (time.gmtime(epoch)[5] // 2 * 2,)
with zipfile.ZipFile(path) as z:
    names = [i.filename for i in z.infolist()]
    times = {i.filename: i.date_time for i in z.infolist()}
folder = path.rsplit("/", 1)[1][:-len(".zip")]
if names != [f"{folder}/{n}" for n in (
        "sorvalin.exe", "sorvalin-backup.exe", "README.txt", "CHANGELOG.txt",
        "LICENSE.txt", "Tembrisk.example.inf")]:
    sys.exit(f"reproducible: the ZIP holds {names}")
wrong = {n: t for n, t in times.items() if t != expected}
if wrong:
    sys.exit(f"reproducible: entries not dated {expected}, the commit's time: {wrong}")
EOF

if [ "$status" -eq 0 ]; then
  echo "reproducible: two releases of $commit are the same:"
  cat "$first"/out/sorvalin-*-win64.zip.sha256
fi
exit "$status"
