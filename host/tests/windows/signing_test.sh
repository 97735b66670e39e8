#!/usr/bin/env bash
# Signing the console and its installer (scripts/windows-sign.sh) with a throw-away CA and code-signing certificate
# made here, in a temporary folder, for this run only; copies of the built files are signed, never the build's own.
# Without a certificate the file stays as it is and the build says it is unsigned; a key inside the source tree is
# refused; signed, osslsigncode verifies both files against the throw-away CA, with SHA-256 digests, and the key's
# password is never shown.
#   signing_test.sh SIGN_SCRIPT CONSOLE_EXE MSI
# shellcheck source=../error_trap.sh
source "$(dirname "$0")/../error_trap.sh"
sign=$1 exe=$2 msi=$3
root=$(cd "$(dirname "$sign")/.." && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }
unset QW_SIGN_CERT QW_SIGN_KEY QW_SIGN_PASS_FILE QW_SIGN_TIMESTAMP_URL

cp "$exe" "$work/console.exe"
cp "$msi" "$work/installer.msi"

# ---- no certificate: unsigned, and said so
out=$("$sign" "$work/console.exe")
grep -q 'console.exe is unsigned' <<<"$out" || fail "no word of an unsigned file: $out"
cmp -s "$exe" "$work/console.exe" || fail "the file changed without a certificate"
pass "without a certificate: \"$out\", the file untouched"

# ---- the throw-away CA, and a code-signing certificate it issued, whose key has a password
password="throw-away-$RANDOM$RANDOM"
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 \
  -subj "/CN=Quellwatch test CA" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  2>/dev/null
openssl req -newkey rsa:2048 -keyout "$work/signing.key" -passout "file:$work/password" -out "$work/signing.csr" \
  -subj "/CN=Quellwatch test signing" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=codeSigning" \
  >"$work/signing.ext"
openssl x509 -req -in "$work/signing.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/signing.ext" -out "$work/signing.pem" 2>/dev/null

# ---- a key inside the source tree is refused before anything is signed
if out=$(QW_SIGN_CERT=$work/signing.pem QW_SIGN_KEY=$root/README.md "$sign" "$work/console.exe" 2>&1); then
  fail "a key inside the tree was used: $out"
fi
grep -q 'inside the source tree' <<<"$out" || fail "refused without saying why: $out"
cmp -s "$exe" "$work/console.exe" || fail "the file changed although the key was refused"
pass "a key inside the tree: refused ($out)"

# ---- signed: both files verify against the throw-away CA, with SHA-256
for file in console.exe installer.msi; do
  out=$(QW_SIGN_CERT=$work/signing.pem QW_SIGN_KEY=$work/signing.key QW_SIGN_PASS_FILE=$work/password \
    "$sign" "$work/$file" 2>&1)
  grep -q "$file signed (SHA-256)" <<<"$out" || fail "$file: $out"
  grep -qF "$password" <<<"$out" && fail "the key's password was shown"
  verified=$(osslsigncode verify -in "$work/$file" -CAfile "$work/ca.pem" 2>&1) ||
    fail "$file does not verify: $verified"
  grep -q 'Signature verification: ok' <<<"$verified" || fail "$file: $verified"
  grep -qi 'digest algorithm *: *SHA256' <<<"$verified" || fail "$file is not signed with SHA-256: $verified"
  grep -q 'Quellwatch test signing' <<<"$verified" || fail "$file: not the given certificate: $verified"
  pass "$file signed and verified ($(grep -i -m1 'digest algorithm' <<<"$verified" | tr -s ' '))"
done
# Another CA does not vouch for it: the verification means something.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out "$work/other.pem" -days 2 \
  -subj "/CN=Some other CA" 2>/dev/null
if osslsigncode verify -in "$work/console.exe" -CAfile "$work/other.pem" >/dev/null 2>&1; then
  fail "the signature verifies against a CA that did not issue it"
fi
pass "another CA does not verify it"
