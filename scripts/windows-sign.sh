#!/usr/bin/env bash
# Signs a Windows file of the build (the console's .exe, the MSI) in place: Authenticode with SHA-256 digests, by
# osslsigncode, from a certificate and key kept outside the source tree. Read from the environment:
#   QW_SIGN_CERT           the code-signing certificate, with its chain (PEM or DER)
#   QW_SIGN_KEY            its private key (PEM or DER)
#   QW_SIGN_PASS_FILE      optional: a file holding the key's password (read by osslsigncode, never shown)
#   QW_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service, so that the signature outlives the
#                          certificate
# Without a certificate and key the file stays unsigned, and the script says so and succeeds.
#   scripts/windows-sign.sh FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
file=$1
name=$(basename "$file")

if [ -z "${QW_SIGN_CERT:-}" ] && [ -z "${QW_SIGN_KEY:-}" ]; then
  echo "windows-sign: $name is unsigned (set QW_SIGN_CERT and QW_SIGN_KEY to sign it)"
  exit 0
fi
refuse() { echo "windows-sign: $*; $name is not signed" >&2; exit 1; }
if [ -z "${QW_SIGN_CERT:-}" ] || [ -z "${QW_SIGN_KEY:-}" ]; then refuse "QW_SIGN_CERT and QW_SIGN_KEY go together"; fi
# A key in the tree is one commit away from being published: only files outside it are used.
outside_tree() {  # outside_tree VARIABLE: the file it names, resolved, when it exists outside the tree
  local path
  path=$(realpath -e -- "${!1}" 2>/dev/null) || refuse "$1 names no file"
  [ -f "$path" ] || refuse "$1 is not a file"
  case $path/ in "$root"/*) refuse "$1 lies inside the source tree ($root); keep keys outside it" ;; esac
  echo "$path"
}
cert=$(outside_tree QW_SIGN_CERT)
key=$(outside_tree QW_SIGN_KEY)
args=(sign -h sha256 -certs "$cert" -key "$key" -n "Quellwatch Desktop")
if [ -n "${QW_SIGN_PASS_FILE:-}" ]; then args+=(-readpass "$(outside_tree QW_SIGN_PASS_FILE)"); fi
if [ -n "${QW_SIGN_TIMESTAMP_URL:-}" ]; then
  case $QW_SIGN_TIMESTAMP_URL in http://* | https://*) ;; *) refuse "QW_SIGN_TIMESTAMP_URL is not an http(s) address" ;; esac
  args+=(-ts "$QW_SIGN_TIMESTAMP_URL")
fi

# Beside the file (osslsigncode writes a new file, never over one), then moved over it in one step.
scratch=$(mktemp -d "$(dirname "$file")/.signing.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if ! out=$(osslsigncode "${args[@]}" -in "$file" -out "$scratch/$name" 2>&1); then
  echo "$out" >&2
  refuse "osslsigncode failed"
fi
mv -f "$scratch/$name" "$file"
echo "windows-sign: $name signed (SHA-256${QW_SIGN_TIMESTAMP_URL:+, time-stamped})"
