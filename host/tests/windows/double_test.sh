#!/usr/bin/env bash
# The WebView2 backend's glue without the runtime: the console runs under Wine beside a stand-in WebView2Loader.dll
# that records its calls and raises the requests of requests.txt. Read back through the X server: the window
# "Quellwatch Desktop", 800 by 600, its 32 by 32 icon, focused; closed as a user would, the console ends with 0.
# Then qw-double-check compares what was answered with the asset provider.
#   double_test.sh PREFIX CONSOLE_EXE DOUBLE_DLL CHECK_EXE DIST_DIR ICON_PNG WORK_DIR
prefix=$1 exe=$2 double=$3 check=$4 dist=$5 icon_png=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../window/lib.sh
source "$here/../window/lib.sh"

rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/quellwatch-desktop.exe"
cp "$double" "$work/WebView2Loader.dll"
origin=http://quellwatch.localhost
first() { for f in "$@"; do echo "${f#"$dist"/}"; return; done; }
script=$(first "$dist"/assets/*.js)
style=$(first "$dist"/assets/*.css)
page_icon=$(first "$dist"/*.svg)
printf '%s\n' "$origin/" "$origin/$script" "$origin/$style" "$origin/$page_icon" "$origin/dashboard" \
  "$origin/%69ndex.html" "$origin/assets/%69ndex-missing.js" >"$work/requests.txt"

# Wine's desktop process holds this display until the prefix's server ends: wait for that before stopping Xvfb.
trap '"$here/wine_env.sh" "$prefix" wineserver --wait; cleanup' EXIT
start_display
start_window_manager
wine() { "$here/wine_env.sh" "$prefix" wine64 "$@"; }

wine "$work/quellwatch-desktop.exe" >"$QW_TMP/console.out" 2>"$QW_TMP/console.err" &
console=$!
QW_PIDS+=("$console")
until_true 60 grep -q '^page loaded$' "$work/record.txt" || fail "the stand-in loader saw no page load: $(cat "$work/record.txt" 2>/dev/null)"
wid=$(xdotool search --all --onlyvisible --name '^Quellwatch Desktop$' | head -n1)
[ -n "$wid" ] || fail "no window titled \"Quellwatch Desktop\""
pass "window titled \"Quellwatch Desktop\""
geometry=$(xwininfo -id "$wid")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
if [ "$width" != 800 ] || [ "$height" != 600 ]; then fail "inner size ${width}x${height}, expected 800x600"; fi
pass "inner size 800x600"
until_true 5 test "$(xdotool getactivewindow 2>/dev/null)" = "$wid" || fail "the window is not focused"
pass "focused"

# The 32 by 32 icon on the X window holds the context's RGBA bytes (icons/32x32.png).
convert "$icon_png" rgba:"$QW_TMP/icon.rgba"
xprop -notype -id "$wid" 32c _NET_WM_ICON >"$QW_TMP/icon.xprop"
/usr/bin/python3 - "$QW_TMP/icon.rgba" "$QW_TMP/icon.xprop" <<'PY' || fail "the window's 32x32 icon differs from icons/32x32.png"
import sys
rgba = open(sys.argv[1], "rb").read()
values = [int(v) for v in open(sys.argv[2]).read().split("=", 1)[1].replace(",", " ").split()]
icons, i = {}, 0
while i + 2 <= len(values):
    w, h = values[i], values[i + 1]
    icons[(w, h)] = values[i + 2:i + 2 + w * h]
    i += 2 + w * h
print("icon sizes on the window:", sorted(icons))
pixels = icons.get((32, 32))
assert pixels, "no 32x32 icon"
worst = 0
for p, argb in enumerate(pixels):
    r, g, b, a = rgba[4 * p:4 * p + 4]
    got = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255)
    if a == 0 and got[3] == 0:
        continue
    worst = max(worst, max(abs(x - y) for x, y in zip(got, (r, g, b, a))))
print("largest channel difference:", worst)
assert worst <= 1, worst
PY
pass "window icon 32x32 from the context's bytes"

close_window "$wid"
wait_exit "$console" 30
[ "$QW_STATUS" = 0 ] || fail "exit status $QW_STATUS after closing, expected 0: $(cat "$QW_TMP/console.err")"
pass "closed: exit status 0"

"$here/wine_env.sh" "$prefix" wine64 "$check" "$work" || fail "the recorded calls and answers differ"
pass "calls and answers as recorded"
