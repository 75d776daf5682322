#!/usr/bin/env bash
# A signed release: tools/release.sh, run in a fresh clone of this tree's
# commit with SORVALIN_SIGN_PFX naming a throwaway certificate made here with
# openssl, packs a sorvalin.exe and a sorvalin-backup.exe whose signatures
# (SHA-256) verify with osslsigncode and which, their signatures taken off,
# are the unsigned builds byte for byte. A wrong password, a certificate that
# is not for signing code, and a timestamp server that cannot be reached
# (SORVALIN_SIGN_TIMESTAMP_URL, an address on loopback that refuses) stop the
# release before anything is packed, each with its line; and a release that
# stops so takes the ZIP and checksum of an earlier run out of the output
# folder, leaving its other files alone.
#
#   tests/release/signed.sh
#
# Only committed work is in the clone: uncommitted changes are not tested.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain)" ] ||
  echo "signed: uncommitted changes are not in the clone; testing $commit" >&2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvalin-signed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
keys=$scratch/keys
mkdir -m 700 "$keys"
password='throwaway pass phrase'
printf '%s' "$password" >"$keys/password"

# certificate NAME USAGE: keys/NAME.pfx, self-signed, for the extended key usage.
certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sorvalin test $1" \
    -addext "extendedKeyUsage=$2" -keyout "$keys/$1.key" -out "$keys/$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$keys/$1.key" -in "$keys/$1.pem" -out "$keys/$1.pfx" \
    -passout "file:$keys/password"
}
certificate signer codeSigning
certificate server serverAuth

clone=$scratch/sorvalin
git clone --quiet --no-checkout "$root" "$clone"
git -C "$clone" checkout --quiet --detach "$commit"

# release OUT PFX PASSWORD [TIMESTAMP_URL]: tools/release.sh in the clone,
# signing with PFX; its output in OUT.log.
release() {
  (cd "$clone" && SORVALIN_SIGN_PFX=$2 SORVALIN_SIGN_PASSWORD=$3 \
    SORVALIN_SIGN_TIMESTAMP_URL=${4:-} bash tools/release.sh "$1" >"$1.log" 2>&1)
}

status=0
fail() {
  echo "signed: $*" >&2
  status=1
}

if ! release "$scratch/out" "$keys/signer.pfx" "$password"; then
  cat "$scratch/out.log" >&2
  fail "the signed release failed"
else
  unzip -q -d "$scratch/unpacked" "$scratch"/out/sorvalin-*-win64.zip
  for name in sorvalin.exe sorvalin-backup.exe; do
    exe=$(echo "$scratch"/unpacked/sorvalin-*-win64/"$name")
    if ! osslsigncode verify -CAfile "$keys/signer.pem" -in "$exe" >"$scratch/verify.log" 2>&1; then
      cat "$scratch/verify.log" >&2
      fail "the packed $name does not verify"
    fi
    grep -q "Message digest algorithm *: SHA256" "$scratch/verify.log" ||
      fail "the signature's digest of $name is not SHA-256"
    grep -q "Timestamp is not available" "$scratch/verify.log" ||
      fail "the signature of $name holds a timestamp"
    osslsigncode remove-signature -in "$exe" -out "$scratch/unsigned-$name" >/dev/null
    cmp -s "$scratch/unsigned-$name" "$clone/build-release/$name" ||
      fail "the signed $name, its signature taken off, is not the unsigned build"
    ! cmp -s "$exe" "$clone/build-release/$name" || fail "$name was packed unsigned"
  done
fi

# A port of loopback that nothing listens on: connecting to it is refused.
refusing=http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/

# Each refused release writes into an output folder that holds an earlier
# run's ZIP and checksum (taken out) and other files (left alone).
out=$scratch/out-refused
mkdir -p "$out"
echo "not a release" >"$out/notes.txt"
echo "an older release" >"$out/sorvalin-0.9-win64.zip"
for refused in "wrong password|$keys/signer.pfx|not the $password||signing failed" \
  "certificate not for code|$keys/server.pfx|$password||does not verify" \
  "timestamp server that refuses|$keys/signer.pfx|$password|$refusing|no timestamp from $refusing"; do
  IFS='|' read -r what pfx given timestamp line <<<"$refused"
  for earlier in "$scratch"/out/sorvalin-*-win64.zip "$scratch"/out/sorvalin-*-win64.zip.sha256; do
    if [ -f "$earlier" ]; then cp "$earlier" "$out/"; fi
  done
  if release "$out" "$pfx" "$given" "$timestamp"; then
    fail "a release signed with a $what was made"
    continue
  fi
  grep -q "^release: .*$line" "$out.log" ||
    { cat "$out.log" >&2; fail "a release signed with a $what stopped without its line ($line)"; }
  if ls "$out"/sorvalin-*-win64.zip* 2>/dev/null | grep -v -x -F "$out/sorvalin-0.9-win64.zip" >&2; then
    fail "a release signed with a $what left a ZIP or checksum in $out"
  fi
  [ -f "$out/notes.txt" ] && [ -f "$out/sorvalin-0.9-win64.zip" ] ||
    fail "a release signed with a $what removed other files of $out"
done

[ "$status" -eq 0 ] && echo "signed: a release signed with a throwaway certificate verifies"
exit "$status"
