#!/usr/bin/env bash
# tools/install-deps.sh, and tools/try.sh's use of it, against stand-ins for
# dpkg-query, apt-get, sudo, id and npm: which packages it asks apt-get for, and
# whether through sudo, for the whole set and for the native build's.
#
#   tests/tools/install_deps.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-install-deps.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
stubs=$scratch/bin
mkdir "$stubs"
log=$scratch/log

# dpkg-query -W -f=... PACKAGE: installed when PACKAGE is in $INSTALLED;
# dpkg-query -W -f=... (every package): one installed that provides $PROVIDES.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
if [ $# -eq 2 ]; then
  [ -z "$PROVIDES" ] || printf 'install ok installed\t%s\n' "$PROVIDES"
  exit 0
fi
for package in $INSTALLED; do
  [ "$package" = "$3" ] && printf 'install ok installed' && exit 0
done
exit 1
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = install ] && echo "${AS:-root}: $*" >>"$LOG"
exit 0
STUB
cat >"$stubs/npm" <<'STUB'
#!/bin/sh
echo "npm: $*" >>"$LOG.npm"
exit 0
STUB
cat >"$stubs/sudo" <<'STUB'
#!/bin/sh
AS=sudo exec "$@"
STUB
cat >"$stubs/id" <<'STUB'
#!/bin/sh
echo "$UID_IS"
STUB
printf '#!/bin/sh\nexit 1\n' >"$stubs/cmake"  # try.sh stops at its build
chmod +x "$stubs"/*

native="cmake make g++ googletest python3"
status=0
# check NAME EXPECTED_LOG UID INSTALLED COMMAND...
check() {
  local name=$1 expected=$2 uid=$3 installed=$4
  shift 4
  : >"$log"
  PATH=$stubs:$PATH LOG=$log UID_IS=$uid INSTALLED=$installed "$@" >/dev/null 2>&1
  if [ "$(cat "$log")" != "$expected" ]; then
    echo "install-deps: $name: apt-get was asked for" >&2
    echo "  ${expected:-nothing}, but got" >&2
    echo "  $(cat "$log")" >&2
    status=1
  fi
}

check "native, nothing installed, not root" \
  "sudo: install -y -qq $native" 1000 "" bash tools/install-deps.sh native
check "native, installed" "" 1000 "$native" bash tools/install-deps.sh native
check "native, partly installed, as root" \
  "root: install -y -qq make googletest" 0 "cmake g++ python3" bash tools/install-deps.sh native
check "try.sh on a fresh machine" "sudo: install -y -qq $native" 1000 "" bash tools/try.sh
check "a selection it does not know" "" 0 "" bash tools/install-deps.sh nothing-like-it
# Every package of the whole set but npm, which Node.js of another origin
# provides (and Debian's npm conflicts with).
all_but_npm="$native $(sed -n '/^packages=(/,/^)/p' tools/install-deps.sh | grep -v '[()]' |
  tr -s ' \n' ' ' | sed 's/\bnpm\b//')"
PROVIDES="nodejs-doc, npm (= 10.1), nodejs-legacy" \
  check "everything, npm provided by another package" "" 0 "$all_but_npm" bash tools/install-deps.sh
check "everything, npm missing" "root: install -y -qq npm" 0 "$all_but_npm" bash tools/install-deps.sh

: >"$log"
PATH=$stubs:$PATH LOG=$log UID_IS=0 INSTALLED="" bash tools/install-deps.sh >/dev/null
for package in $native osslsigncode openssl mingw-w64 wine clang-format; do
  if ! grep -q -w -- "$package" "$log"; then
    echo "install-deps: everything: $package is not asked for" >&2
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "install-deps: the packages asked for are as expected"
exit "$status"
