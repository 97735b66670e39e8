#!/usr/bin/env bash
# Sizes of the Windows console as shipped: the .exe, WebView2Loader.dll beside it, their sum against the 3 MB
# target (3,000,000 bytes), and the MSI. The Windows build runs this after every link.
#   bench/windows_size.sh [build-windows] [--check]
set -euo pipefail
dir=${1:-build-windows}
exe=$dir/bin/quellwatch-desktop.exe
dll=$dir/bin/WebView2Loader.dll
msi=$dir/quellwatch-desktop-0.1.0-x64.msi
limit=3000000
e=$(stat -c %s "$exe")
d=$(stat -c %s "$dll")
total=$((e + d))
printf 'windows size: quellwatch-desktop.exe %d B + WebView2Loader.dll %d B = %d B (target under %d B)' \
  "$e" "$d" "$total" "$limit"
[ -f "$msi" ] && printf '; MSI %d B' "$(stat -c %s "$msi")"
echo
if [ "${2:-}" = --check ] && [ "$total" -ge "$limit" ]; then
  echo "windows size: over the target" >&2
  exit 1
fi
