#!/usr/bin/env bash
# The WebView2 backend's glue without the runtime: the console runs under Wine beside a stand-in WebView2Loader.dll
# that records its calls and raises the requests of requests.txt. Read back through the X server: the window
# "Quellwatch Desktop", 800 by 600, its 32 by 32 icon, focused; moved, the view is told; a notification from the
# page is shown by the console with an icon in the notification area; minimised, the view is hidden, and the
# notification's click brings the window forward and shows it again. Explorer restarts (qw-taskbar-restart-probe):
# the console adds its icon again. Then the stand-in loader starts downloads: the save dialog, driven with xdotool,
# opens in the Downloads folder and proposes the export's name; cancelled, nothing is written; saved over an existing
# file, it asks first and the download lands where it says; a third, saved under a bare name, lands in the Downloads
# folder and fails; one more is cancelled after its page left the origin. Each dialog is seen gone before the test
# lets the stand-in raise the next download. The page then asks for the folder of the saved file, twice from where
# it may not.
# Closed as a user would, the console ends with 0 and its icon is gone, and qw-double-check compares what was
# answered with the asset provider, how each download went and what the page was told.
#   double_test.sh PREFIX CONSOLE_EXE DOUBLE_DLL CHECK_EXE PROBE_EXE DIST_DIR ICON_PNG WORK_DIR RESTART_PROBE_EXE
prefix=$1 exe=$2 double=$3 check=$4 probe=$5 dist=$6 icon_png=$7 work=$8 restart_probe=$9
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../window/lib.sh
source "$here/../window/lib.sh"
# shellcheck source=icon_calls.sh
source "$here/icon_calls.sh"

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
  "$origin/%69ndex.html" "$origin/assets/%69ndex-missing.js" "!uri-fails $origin/assets/unreadable.js" \
  "!response-fails $origin/dashboard" >"$work/requests.txt"

# Wine's desktop process holds this display until the prefix's server ends: wait for that before stopping Xvfb, and
# stop a console that a failed check left running first (the server would wait for it).
console=""
finish() {
  [ -z "$console" ] || kill "$console" 2>/dev/null || true
  "$here/wine_env.sh" "$prefix" wineserver --wait || true
  cleanup
}
trap finish EXIT
start_display
start_window_manager
wine() { "$here/wine_env.sh" "$prefix" wine64 "$@"; }

# Not through wine(): $! is then the console's own process (wine_env.sh execs it), which a failed check can stop.
# Wine traces the console's calls to the notification area (icon_calls, lib.sh).
WINEDEBUG=-all,trace+systray "$here/wine_env.sh" "$prefix" wine64 "$work/quellwatch-desktop.exe" \
  >"$QW_TMP/console.out" 2>"$QW_TMP/console.err" &
console=$!
QW_PIDS+=("$console")
until_true 60 grep -q '^page loaded$' "$work/record.txt" || fail "the stand-in loader saw no page load: $(cat "$work/record.txt" 2>/dev/null)"
wid=$(x_search --all --onlyvisible --name '^Quellwatch Desktop$' | head -n1 || true)
[ -n "$wid" ] || fail "no window titled \"Quellwatch Desktop\"; shown: $(windows_shown)"
pass "window titled \"Quellwatch Desktop\""
geometry=$(xwininfo -id "$wid")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
if [ "$width" != 800 ] || [ "$height" != 600 ]; then fail "inner size ${width}x${height}, expected 800x600"; fi
pass "inner size 800x600"
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
until_true 30 is_active "$wid" || fail "the window is not focused"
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

# ---- moved: the view hears of it (drop-downs and date pickers are placed from the parent's position)
moves() { grep -c '^parent-position-changed$' "$work/record.txt" || true; }
before=$(moves)
xdotool windowmove --sync "$wid" 60 50
moved() { [ "$(moves)" -gt "$before" ]; }
until_true 30 moved || fail "moving the window told the view nothing"
pass "moved: the view is told"

# ---- a notification from the page: shown by the console; its click brings the minimised window forward
until_true 30 grep -q '^notification handled ' "$work/record.txt" || fail "the stand-in raised no notification"
grep -q '^notification handled 1$' "$work/record.txt" || fail "the console left the notification to the runtime"
grep -q '^notification shown$' "$work/record.txt" || fail "the page was not told the notification was shown"
[ "$(icon_calls "$QW_TMP/console.err")" = add ] || fail "icon calls: $(icon_calls "$QW_TMP/console.err")"
xdotool windowminimize --sync "$wid"
until_true 30 grep -qx 'visible 0' "$work/record.txt" || fail "minimised, the view was not hidden"
pass "minimised: the view is hidden"
touch "$work/click-notification"
until_true 30 grep -q '^notification clicked$' "$work/record.txt" || fail "the page was not told of the click"
until_true 30 is_active "$wid" || fail "clicking the notification did not bring the window forward"
shown_again() { [ "$(grep -cx 'visible 1' "$work/record.txt")" -ge 2 ]; }
until_true 30 shown_again || fail "restored, the view was not shown again"
pass "notification: shown by the console, the page told of it; its click restores and focuses the window"

# ---- Explorer restarts: its new notification area is empty, and the console adds its icon again
wine "$restart_probe" >"$QW_TMP/restart.out" || fail "the Explorer restart failed: $(cat "$QW_TMP/restart.out")"
added_again() { [ "$(icon_calls "$QW_TMP/console.err")" = "add add" ]; }
until_true 30 added_again || fail "after TaskbarCreated, icon calls: $(icon_calls "$QW_TMP/console.err")"
pass "Explorer restarted: the icon is added again"

# ---- downloads: two refused on the spot, then two through the save dialog
touch "$work/start-downloads"
# dialogs_are N: N windows titled "Save" show (the dialog, and its overwrite question).
save_windows() { x_search --all --onlyvisible --name '^Save$' || true; }
dialogs_are() { [ "$(save_windows | grep -c .)" = "$1" ]; }
# await_dialog N: the console's save dialog for download N is up and proposes the export's name.
await_dialog() {
  until_true 30 grep -q "^download-starting $1 .* deferred 1\$" "$work/record.txt" ||
    fail "download $1 was not held for the dialog: $(tail -n 3 "$work/record.txt")"
  wine "$probe" 30 >"$QW_TMP/probe-$1.out" || fail "no save dialog owned by the window: $(cat "$QW_TMP/probe-$1.out")"
  sed "s/^/  dialog $1: /" "$QW_TMP/probe-$1.out"
  grep -q '^title: Save' "$QW_TMP/probe-$1.out" || fail "not a save dialog: $(cat "$QW_TMP/probe-$1.out")"
  grep -q '^control [0-9]* class "Edit" text "quellwatch-events-2026-12-14.csv"' "$QW_TMP/probe-$1.out" ||
    fail "the dialog does not propose the export's name: $(cat "$QW_TMP/probe-$1.out")"
  xdotool windowactivate --sync "$(save_windows | head -n1)" >/dev/null 2>&1 || true
}

await_dialog 3
pass "save dialog owned by the window, proposing quellwatch-events-2026-12-14.csv"
xdotool key Escape
until_true 20 grep -q '^download-complete 3 ' "$work/record.txt" || fail "cancelling the dialog did not end download 3"
until_true 20 dialogs_are 0 || fail "the dialog stayed after Escape; shown: $(windows_shown)"
pass "cancelled: the download ends (what was written is checked below)"
# The stand-in raises the next download only now: its dialog at once would have hidden whether this one went.
touch "$work/after-download-3"

await_dialog 4
target="$QW_TMP/saved.csv"
target_win="Z:${target//\//\\}"
echo "an older file" >"$target"
xdotool key ctrl+a
xdotool type --delay 20 "$target_win"
xdotool key Return
until_true 20 dialogs_are 2 || fail "saving over an existing file asked nothing; shown: $(windows_shown)"
[ "$(cat "$target")" = "an older file" ] || fail "the file was replaced before the question was answered"
xdotool key n
until_true 20 dialogs_are 1 || fail "answering No did not go back to the dialog; shown: $(windows_shown)"
sleep 1
grep -q '^download-complete 4 ' "$work/record.txt" && fail "answering No ended the download"
[ "$(cat "$target")" = "an older file" ] || fail "answering No replaced the file"
pass "an existing file: asked first; No keeps it and the dialog"
xdotool key Return
until_true 20 dialogs_are 2 || fail "the second Save asked nothing; shown: $(windows_shown)"
xdotool key y
until_true 20 grep -q '^download-complete 4 ' "$work/record.txt" || fail "download 4 did not end: $(tail -n 3 "$work/record.txt")"
until_true 20 dialogs_are 0 || fail "a dialog stayed after saving; shown: $(windows_shown)"
pass "saved over it after Yes: $target_win (contents checked below)"
touch "$work/after-download-4"

await_dialog 5
# A bare name: the file goes to the folder the dialog opened in, which must be the user's Downloads folder.
xdotool key ctrl+a
xdotool type --delay 20 full.csv
xdotool key Return
until_true 20 grep -q '^download 5 state ' "$work/record.txt" || fail "download 5 did not end: $(tail -n 3 "$work/record.txt")"
until_true 20 dialogs_are 0 || fail "a dialog stayed after saving; shown: $(windows_shown)"
pass "saved again under a bare name: the runtime reports the write failed (where it went is checked below)"
touch "$work/after-download-5"

# Download 6 is no CSV file (cancelled on the spot); while the dialog of 7 is open, its page leaves the origin.
await_dialog 7
xdotool key Escape
until_true 20 grep -q '^download-complete 7 ' "$work/record.txt" || fail "cancelling the dialog did not end download 7"
until_true 20 dialogs_are 0 || fail "the dialog stayed after Escape; shown: $(windows_shown)"
pass "cancelled after the page left the origin (what the page was told is checked below)"

# ---- the page asks for the folder of the file it saved: ignored from another origin or with another kind
# windows_now: the visible windows but the console's own (which may be between maps), sorted.
windows_now() {
  local ids
  ids=$(x_search --all --onlyvisible --name '.') || [ $? = 1 ] || return 2
  awk -v own="$wid" '$0 != "" && $0 != own' <<<"$ids" | sort
}
windows_before=$(windows_now)
touch "$work/after-download-7"
until_true 20 grep -q '^ignored messages sent$' "$work/record.txt" || fail "the stand-in sent no web messages"
# Nothing to wait for: a window opened by mistake would show within this time.
sleep 2
[ "$(windows_now)" = "$windows_before" ] || fail "a message the console must ignore opened a window"
touch "$work/open-folder"
until_true 20 grep -q '^messages done$' "$work/record.txt" || fail "the open-folder message was not sent"
opened() { [ -n "$(comm -13 <(echo "$windows_before") <(windows_now))" ]; }
# A new Wine process (the file manager) starts: as slow as the page's start on a loaded machine.
until_true "$QW_PAGE_WAIT" opened || fail "open-download-folder opened nothing; shown: $(windows_shown)"
folder_wid=$(comm -13 <(echo "$windows_before") <(windows_now) | head -n1)
folder_name=$(xdotool getwindowname "$folder_wid")
[ "$folder_name" = "$(basename "$QW_TMP")" ] || fail "opened \"$folder_name\", not the folder of $target_win"
# The file manager would keep the prefix's server, and so this test, alive.
close_window "$folder_wid"
pass "open-download-folder: the file manager opens $folder_name; the foreign and unknown messages did nothing"

close_window "$wid"
wait_exit "$console" 30
[ "$QW_STATUS" = 0 ] || fail "exit status $QW_STATUS after closing, expected 0: $(grep -v ':trace:' "$QW_TMP/console.err")"
[ "$(icon_calls "$QW_TMP/console.err")" = "add add delete" ] ||
  fail "icon calls after closing: $(icon_calls "$QW_TMP/console.err")"
pass "closed: exit status 0, the icon removed"

"$here/wine_env.sh" "$prefix" wine64 "$check" "$work" "$target_win" full.csv || fail "the recorded calls and answers differ"
pass "calls and answers as recorded"
