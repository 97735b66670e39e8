#!/usr/bin/env bash
# Sets up the private Wine prefix once per build tree (the other Wine tests require this one).
# shellcheck source=../error_trap.sh
source "$(dirname "$0")/../error_trap.sh"
prefix=$1
here=$(dirname "$0")
if [ -f "$prefix/.ready" ]; then
  echo "wine prefix: $prefix (already set up)"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix/home"
DISPLAY='' "$here/wine_env.sh" "$prefix" wine64 wineboot --init
"$here/wine_env.sh" "$prefix" wineserver --wait
touch "$prefix/.ready"
echo "wine prefix: $prefix set up"
