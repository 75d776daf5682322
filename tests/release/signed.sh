#!/usr/bin/env bash
# A signed release: tools/release.sh, run in a fresh clone of this tree's
# commit with SORVALIN_SIGN_PFX naming a throwaway certificate made here with
# openssl, packs a sorvalin.exe and a sorvalin-backup.exe whose signatures
# (SHA-256) verify with osslsigncode and which, their signatures taken off,
# are the unsigned builds byte for byte. A wrong password, and a certificate that is not for signing code,
# stop the release before anything is packed.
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

# release OUT PFX PASSWORD: tools/release.sh in the clone, signing with PFX.
release() {
  (cd "$clone" && SORVALIN_SIGN_PFX=$2 SORVALIN_SIGN_PASSWORD=$3 \
    bash tools/release.sh "$1" >"$1.log" 2>&1)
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

for refused in "wrong password:$keys/signer.pfx:not the $password" \
  "certificate not for code:$keys/server.pfx:$password"; do
  IFS=: read -r what pfx given <<<"$refused"
  out=$scratch/out-${what// /-}
  if release "$out" "$pfx" "$given"; then
    fail "a release signed with a $what was made"
  elif ls "$out"/*.zip >/dev/null 2>&1; then
    fail "a release signed with a $what packed a ZIP"
  fi
done

[ "$status" -eq 0 ] && echo "signed: a release signed with a throwaway certificate verifies"
exit "$status"
