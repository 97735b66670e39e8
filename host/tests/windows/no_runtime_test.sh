#!/usr/bin/env bash
# A machine without the WebView2 Runtime (the Wine prefix has none): the console shows the task dialog, the probe
# reads it back and presses OK, and the console ends with status 101 and "Failed to setup app: " on standard error;
# again with standard error closed.
#   no_runtime_test.sh PREFIX CONSOLE_EXE PROBE_EXE
# shellcheck source=../error_trap.sh
source "$(dirname "$0")/../error_trap.sh"
prefix=$1 exe=$2 probe=$3
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
# Wine's desktop process holds this display until the prefix's server ends: wait for that before stopping Xvfb.
trap '"$here/wine_env.sh" "$prefix" wineserver --wait; kill $xvfb_pid 2>/dev/null || true; rm -rf "$out"' EXIT

exec 9>"$out/display"
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
DISPLAY=:$(cat "$out/display")
export DISPLAY

wine() { "$here/wine_env.sh" "$prefix" wine64 "$@"; }
# The console runs in the background as a plain command, not through wine(): a function there would run in a subshell
# with the ERR trap, whose report of the expected 101 (to a closed standard error, below) would change the status.
"$here/wine_env.sh" "$prefix" wine64 "$exe" --ignored argument 2>"$out/stderr" &
console=$!
status=0
wine "$probe" 90 || status=$?
code=0
wait $console || code=$?
echo "console exit status: $code"
echo "console standard error:"; cat "$out/stderr"
[ $status -eq 0 ] || { echo "FAIL: the dialog did not read back as expected"; exit 1; }
[ $code -eq 101 ] || { echo "FAIL: exit status $code, expected 101"; exit 1; }
grep -q "Failed to setup app: " "$out/stderr" || { echo "FAIL: no 'Failed to setup app: ' line"; exit 1; }

# A GUI program is usually started with no standard error at all: the same path, with it closed.
"$here/wine_env.sh" "$prefix" wine64 "$exe" 2>&- &
console=$!
wine "$probe" 90 >/dev/null || { echo "FAIL: without standard error, the dialog did not read back"; exit 1; }
code=0
wait $console || code=$?
[ $code -eq 101 ] || { echo "FAIL: without standard error, exit status $code, expected 101"; exit 1; }
echo "without standard error: exit status 101"
echo "PASS"
