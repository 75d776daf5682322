#!/usr/bin/env bash
# A signed release: tools/release.sh, run in a fresh clone of this tree's
# commit with SORVALIN_SIGN_PFX naming a throwaway certificate made here with
# openssl, packs a sorvalin.exe and a sorvalin-backup.exe whose signatures
# (SHA-256) verify with osslsigncode and which, their signatures taken off,
# are the unsigned builds byte for byte; signed with a certificate without a
# password, SORVALIN_SIGN_PASSWORD unset, both verify too. With
# SORVALIN_SIGN_TIMESTAMP_URL naming a timestamp server on loopback (openssl
# ts behind a small HTTP server, run here), both packed executables hold its
# timestamp, verified. A wrong password (also one for a certificate without
# one), a certificate that is not for signing code, a timestamp server that
# cannot be reached (an address on loopback that refuses) and a timestamp
# whose signer is not trusted stop the release before anything is packed,
# each with its line; and a release that stops so takes the ZIP and checksum
# of an earlier run out of the output folder, leaving its other files alone.
# A password with a line break is refused before anything is built.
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
server_pid=
# The server ends by the signal it is sent, so its wait answers 143; under
# set -e that answer would become this script's status.
trap 'if [ -n "$server_pid" ]; then kill "$server_pid"; wait "$server_pid" || true; fi 2>/dev/null
  rm -rf "$scratch"' EXIT
keys=$scratch/keys
mkdir -m 700 "$keys"
password='throwaway pass phrase'
printf '%s' "$password" >"$keys/password"

# certificate NAME USAGE [EXTRA]: keys/NAME.pfx, self-signed, for the extended
# key usage, holding the certificate keys/EXTRA.pem as well.
certificate() {
  local extra=()
  if [ -n "${3:-}" ]; then extra=(-certfile "$keys/$3.pem"); fi
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sorvalin test $1" \
    -addext "extendedKeyUsage=$2" -keyout "$keys/$1.key" -out "$keys/$1.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$keys/$1.key" -in "$keys/$1.pem" "${extra[@]}" \
    -out "$keys/$1.pfx" -passout "file:$keys/password"
}
certificate timestamps critical,timeStamping
certificate signer codeSigning
certificate server serverAuth
# The signer's certificate with the timestamp server's beside it: what the
# release trusts of the file's own certificates then covers the timestamp too.
certificate signer-and-timestamps codeSigning timestamps
# Without a password, as openssl makes it when its question is answered with
# Enter.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Sorvalin test unprotected" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$keys/unprotected.key" \
  -out "$keys/unprotected.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/unprotected.key" -in "$keys/unprotected.pem" \
  -out "$keys/unprotected.pfx" -passout pass:

# A timestamp server on loopback: openssl ts answers each request that the
# HTTP server is posted. Its port is written to keys/port.
cat >"$keys/tsa.cnf" <<EOF
[tsa]
default_tsa = here
[here]
serial = $keys/serial
signer_cert = $keys/timestamps.pem
signer_key = $keys/timestamps.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
EOF
echo 01 >"$keys/serial"
python3 - "$keys" >"$keys/port" 2>"$keys/tsa.log" <<'EOF' &
import http.server, os, subprocess, sys, tempfile
keys = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory(dir=keys) as work:
            with open(os.path.join(work, "query"), "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", f"{keys}/tsa.cnf",
                                   "-queryfile", f"{work}/query", "-out", f"{work}/reply"],
                                  capture_output=True)
            reply = open(f"{work}/reply", "rb").read() if done.returncode == 0 else b""
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
server_pid=$!
for _ in $(seq 50); do [ -s "$keys/port" ] && break; sleep 0.1; done
[ -s "$keys/port" ] || { cat "$keys/tsa.log" >&2; echo "signed: the timestamp server did not start" >&2; exit 1; }
timestamps=http://127.0.0.1:$(cat "$keys/port")/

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

# Signed with the certificate without a password, SORVALIN_SIGN_PASSWORD
# unset: both packed executables verify.
if ! (cd "$clone" && env -u SORVALIN_SIGN_PASSWORD SORVALIN_SIGN_PFX="$keys/unprotected.pfx" \
  bash tools/release.sh "$scratch/out-unprotected" >"$scratch/out-unprotected.log" 2>&1); then
  cat "$scratch/out-unprotected.log" >&2
  fail "the release signed with a certificate without a password failed"
else
  unzip -q -d "$scratch/unprotected" "$scratch"/out-unprotected/sorvalin-*-win64.zip
  for name in sorvalin.exe sorvalin-backup.exe; do
    exe=$(echo "$scratch"/unprotected/sorvalin-*-win64/"$name")
    osslsigncode verify -CAfile "$keys/unprotected.pem" -in "$exe" >"$scratch/verify.log" 2>&1 ||
      { cat "$scratch/verify.log" >&2; fail "$name signed with a certificate without a password does not verify"; }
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
  "password for a certificate without one|$keys/unprotected.pfx|$password||signing failed" \
  "certificate not for code|$keys/server.pfx|$password||does not verify" \
  "timestamp server that refuses|$keys/signer.pfx|$password|$refusing|no timestamp from $refusing" \
  "timestamp of an untrusted server|$keys/signer.pfx|$password|$timestamps|the timestamp of .* does not verify"; do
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
  for left in "$out"/sorvalin-*-win64.zip*; do
    if [ -e "$left" ] && [ "$left" != "$out/sorvalin-0.9-win64.zip" ]; then
      fail "a release signed with a $what left $left"
    fi
  done
  if [ ! -f "$out/notes.txt" ] || [ ! -f "$out/sorvalin-0.9-win64.zip" ]; then
    fail "a release signed with a $what removed other files of $out"
  fi
done

# A password with a line break cannot go over as the one line it is read as:
# refused before anything is built.
if release "$scratch/out-broken" "$keys/signer.pfx" "$password"$'\n'"more"; then
  fail "a release with a password holding a line break was made"
elif ! grep -q "^release: SORVALIN_SIGN_PASSWORD holds a line break" "$scratch/out-broken.log"; then
  cat "$scratch/out-broken.log" >&2
  fail "a password holding a line break stopped the release without its line"
elif grep -q "^release: building" "$scratch/out-broken.log"; then
  fail "a password holding a line break was refused only after the build had started"
fi

# A release with the timestamp server: both packed executables carry its
# timestamp, and it verifies.
if ! release "$scratch/out-timestamped" "$keys/signer-and-timestamps.pfx" "$password" "$timestamps"; then
  cat "$scratch/out-timestamped.log" >&2
  fail "the release with timestamps failed"
else
  grep -q "^release: signed .* (timestamp from $timestamps)" "$scratch/out-timestamped.log" ||
    fail "the release with timestamps does not say it holds them"
  unzip -q -d "$scratch/timestamped" "$scratch"/out-timestamped/sorvalin-*-win64.zip
  for name in sorvalin.exe sorvalin-backup.exe; do
    exe=$(echo "$scratch"/timestamped/sorvalin-*-win64/"$name")
    osslsigncode verify -CAfile "$keys/signer-and-timestamps.pem" -TSA-CAfile "$keys/timestamps.pem" \
      -in "$exe" >"$scratch/verify.log" 2>&1 || fail "the timestamped $name does not verify"
    grep -q "^Timestamp Server Signature verification: ok" "$scratch/verify.log" ||
      { cat "$scratch/verify.log" >&2; fail "the packed $name holds no timestamp that verifies"; }
  done
fi

[ "$status" -eq 0 ] && echo "signed: a release signed with a throwaway certificate verifies"
exit "$status"
