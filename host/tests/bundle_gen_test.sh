#!/usr/bin/env bash
# bundle_gen accepts exactly the four files of a built interface and refuses anything else.
#   bundle_gen_test.sh <bundle_gen>
set -euo pipefail
GEN=$1
work=$(mktemp -d /tmp/qw-bundle-gen.XXXXXX)
trap 'rm -rf "$work"' EXIT

make_dist() {  # make_dist DIR: a well-formed dist/
  mkdir -p "$1/assets"
  printf '<!doctype html><html lang="en"><head><link rel="icon" type="image/svg+xml" href="/app-icon.svg" />
<script type="module" crossorigin src="/assets/index-A1.js"></script>
<link rel="stylesheet" crossorigin href="/assets/index-B2.css"></head><body><div id="root"></div></body></html>\n' >"$1/index.html"
  echo 'console.log("module");' >"$1/assets/index-A1.js"
  echo 'body{margin:0}' >"$1/assets/index-B2.css"
  echo '<svg xmlns="http://www.w3.org/2000/svg"/>' >"$1/app-icon.svg"
}

expect_ok() {
  local out
  out=$("$GEN" "$1" "$work/out.cpp") || { echo "FAIL: refused a well-formed dist/"; exit 1; }
  grep -q 'ui bundle: /assets/index-A1.js' <<<"$out" || { echo "FAIL: sizes not printed: $out"; exit 1; }
  local keys
  keys=$(grep -o '^    {"/[^"]*"' "$work/out.cpp" | tr -d ' {"' | tr '\n' ' ')
  [ "$keys" = "/assets/index-A1.js /index.html /assets/index-B2.css /app-icon.svg " ] ||
    { echo "FAIL: storage order: $keys"; exit 1; }
  local hash
  hash="'sha256-$(openssl dgst -sha256 -binary "$1/assets/index-A1.js" | base64)'"
  grep -qF "{CspHash::Kind::Script, \"$hash\"}" "$work/out.cpp" || { echo "FAIL: script hash $hash missing"; exit 1; }
  echo "ok: accepted, order and hash right"
}

expect_refused() {  # expect_refused DESCRIPTION DIR
  if "$GEN" "$2" "$work/out.cpp" 2>"$work/err"; then echo "FAIL: accepted $1"; exit 1; fi
  echo "ok: refused $1: $(cat "$work/err")"
}

make_dist "$work/good"; expect_ok "$work/good"

make_dist "$work/extra"; echo x >"$work/extra/robots.txt"; expect_refused "a fifth file" "$work/extra"
make_dist "$work/js2"; echo 1 >"$work/js2/assets/other.js"; expect_refused "two scripts" "$work/js2"
make_dist "$work/css0"; rm "$work/css0/assets/index-B2.css"; expect_refused "no style sheet" "$work/css0"
make_dist "$work/svg-deep"; mv "$work/svg-deep/app-icon.svg" "$work/svg-deep/assets/"; expect_refused "no root .svg" "$work/svg-deep"
make_dist "$work/nopage"; rm "$work/nopage/index.html"; expect_refused "no index.html" "$work/nopage"
make_dist "$work/stale"; mv "$work/stale/assets/index-A1.js" "$work/stale/assets/index-Z9.js"
expect_refused "a page naming another script" "$work/stale"
expect_refused "a missing folder" "$work/none"
