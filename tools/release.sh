#!/usr/bin/env bash
# Makes the Windows release of this tree:
#
#   tools/release.sh [OUT_DIR]        (OUT_DIR defaults to out/)
#
# Configures a fresh build-release/ with the "windows" preset (mingw-w64,
# Release), builds sorvalin.exe and sorvalin-backup.exe and packs
# OUT_DIR/sorvalin-VERSION-win64.zip (the folder sorvalin-VERSION-win64/ with
# sorvalin.exe, sorvalin-backup.exe, README.txt, CHANGELOG.txt, LICENSE.txt and
# Tembrisk.example.inf) and beside it
# sorvalin-VERSION-win64.zip.sha256 (tools/release.py, which also refuses an
# executable with debug sections, a link time or a build path in it).
#
# Signing: when SORVALIN_SIGN_PFX names a PKCS#12 file (its password in
# SORVALIN_SIGN_PASSWORD, unset or empty for a file without one), both
# executables are signed with osslsigncode (SHA-256) before they are packed,
# and each signature is verified against the system's certificate authorities
# and the file's own certificates; the release stops when either fails. The
# password is handed over through a pipe, as one line, never on a command
# line. With SORVALIN_SIGN_TIMESTAMP_URL naming an RFC 3161 timestamp server
# (http:// or https://), each signature gets that server's timestamp; a
# server that cannot be reached, or gives none, stops the release. An
# unsigned release is made as before.
#
# Once the version is known, and before anything is built, the ZIP and the
# checksum that this run is to write are removed from OUT_DIR, so that a run
# that fails leaves nothing that passes for its result.
#
# The same commit gives the same bytes wherever and whenever it is built: the
# ZIP's entries carry the time of the last commit, or SOURCE_DATE_EPOCH when
# that is set. A tree with uncommitted changes is refused, since its release
# would not be the commit's (SORVALIN_RELEASE_DIRTY=1 packs it anyway, for
# trying, never for shipping). A tree that is not a git checkout needs
# SOURCE_DATE_EPOCH.
set -euo pipefail
caller=$(pwd)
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

# The password stays in this shell: the build and the tools see none of it.
sign_pfx=${SORVALIN_SIGN_PFX:-}
case $sign_pfx in '' | /*) ;; *) sign_pfx=$caller/$sign_pfx ;; esac
sign_password=${SORVALIN_SIGN_PASSWORD:-}
unset SORVALIN_SIGN_PASSWORD
# osslsigncode and openssl each read the password as one line, so an empty
# one is an empty line, and one with a line break in it would be cut there.
case $sign_password in
  *$'\n'* | *$'\r'*)
    echo "release: SORVALIN_SIGN_PASSWORD holds a line break, but osslsigncode and openssl" \
      "read a password as one line" >&2
    exit 1
    ;;
esac
timestamp_url=${SORVALIN_SIGN_TIMESTAMP_URL:-}
if [ -n "$timestamp_url" ]; then
  [ -n "$sign_pfx" ] ||
    { echo "release: SORVALIN_SIGN_TIMESTAMP_URL is set, but nothing is signed without SORVALIN_SIGN_PFX" >&2; exit 1; }
  case $timestamp_url in
    http://?* | https://?*) ;;
    *) echo "release: SORVALIN_SIGN_TIMESTAMP_URL must be an http:// or https:// address, not '$timestamp_url'" >&2; exit 1 ;;
  esac
fi
if [ -n "$sign_pfx" ]; then
  [ -r "$sign_pfx" ] || { echo "release: SORVALIN_SIGN_PFX: no readable file $sign_pfx" >&2; exit 1; }
  for tool in osslsigncode openssl; do
    command -v "$tool" >/dev/null ||
      { echo "release: signing needs $tool (bash tools/install-deps.sh)" >&2; exit 1; }
  done
fi

# sign IN OUT: OUT is IN signed with the PKCS#12 file and verified.
sign() {
  local log=$build/signing.log timestamp=()
  if [ -n "$timestamp_url" ]; then timestamp=(-ts "$timestamp_url"); fi
  # A timestamp server that takes the connection and never answers must not
  # hold the release for ever.
  if ! printf '%s\n' "$sign_password" |
    timeout 120 osslsigncode sign -pkcs12 "$sign_pfx" -readpass /dev/stdin -h sha256 -n Sorvalin \
      "${timestamp[@]}" -in "$1" -out "$2" >"$log" 2>&1; then
    grep -v '^Connecting to\|^Failed$' "$log" >&2 || true
    if [ -n "$timestamp_url" ] && grep -q -i 'timestamp' "$log"; then
      echo "release: signing failed: no timestamp from $timestamp_url" \
        "(SORVALIN_SIGN_TIMESTAMP_URL); nothing is packed" >&2
    else
      echo "release: signing failed; nothing is packed" >&2
    fi
    return 1
  fi
  verify_signature "$2"
}

# verify_signature FILE: FILE's signature, and its timestamp when one was
# asked for, verify.
verify_signature() {
  local trusted=$build/signing-trust.pem log=$build/signing-verify.log
  # Trusted for the check: the system's authorities and the file's own
  # certificates, so that a certificate of one's own verifies too; the same
  # for the timestamp server's signature.
  cat /etc/ssl/certs/ca-certificates.crt >"$trusted" 2>/dev/null || : >"$trusted"
  printf '%s\n' "$sign_password" |
    openssl pkcs12 -in "$sign_pfx" -nokeys -passin stdin >>"$trusted" 2>/dev/null ||
    { echo "release: the certificates of $sign_pfx cannot be read" >&2; return 1; }
  if ! osslsigncode verify -CAfile "$trusted" -TSA-CAfile "$trusted" -in "$1" >"$log" 2>&1; then
    echo "release: the signature of $1 does not verify ($log):" >&2
    grep -i -E "error|fail" "$log" >&2 || true
    return 1
  fi
  # osslsigncode's verdict stands on the signature alone: a timestamp that
  # does not verify leaves it "Succeeded".
  if [ -n "$timestamp_url" ] && ! grep -q '^Timestamp Server Signature verification: ok' "$log"; then
    echo "release: the timestamp of $1 from $timestamp_url does not verify against the" \
      "system's authorities or the certificates of $sign_pfx ($log); nothing is packed" >&2
    return 1
  fi
}

echo "release: building sorvalin.exe and sorvalin-backup.exe from $made_from in $build/" >&2
rm -rf "$build"
cmake --preset windows -B "$build" -DSORVALIN_TESTS=OFF >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "release: no project version in $build/CMakeCache.txt" >&2; exit 1; }
release_name=sorvalin-$version-win64
rm -f "$out/$release_name.zip" "$out/$release_name.zip.sha256"
cmake --build "$build" -j4 --target sorvalin sorvalin-backup >/dev/null

exe=$build/sorvalin.exe
backup_exe=$build/sorvalin-backup.exe
if [ -n "$sign_pfx" ]; then
  mkdir -p "$build/signed"
  for name in sorvalin.exe sorvalin-backup.exe; do
    sign "$build/$name" "$build/signed/$name" || { rm -rf "$build/signed"; exit 1; }
    echo "release: signed $build/signed/$name with $sign_pfx" \
      "(${timestamp_url:+timestamp from }${timestamp_url:-no timestamp})" >&2
  done
  exe=$build/signed/sorvalin.exe
  backup_exe=$build/signed/sorvalin-backup.exe
fi
zip_path=$(python3 tools/release.py --exe "$exe" --backup-exe "$backup_exe" --epoch "$epoch" \
  --out "$out" --name "$release_name" --forbid "$root")
echo "release: $zip_path, entries dated $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')" >&2
cat "$zip_path.sha256"
