#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted as .clang-format says:
#
#   tools/check-format.sh
#
# Names each file that clang-format would change (clang-format -i FILE
# formats it) and exits 1 when there is one; changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null ||
  { echo "check-format: clang-format is not installed (bash tools/install-deps.sh)" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t sources < <(find src tests resources -name '*.cpp' -o -name '*.h' | sort)
fi
differ=()
for source in "${sources[@]}"; do
  [ -f "$source" ] || continue
  clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || differ+=("$source")
done
if [ ${#differ[@]} -ne 0 ]; then
  echo "check-format: ${#differ[@]} of ${#sources[@]} C++ sources differ from .clang-format;" \
    "clang-format -i each of them:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check-format: ${#sources[@]} C++ sources formatted as .clang-format says"
