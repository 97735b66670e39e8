#!/usr/bin/env bash
# The real window under Xvfb: title and size, icon, focus, the page's first request to the service with the
# application origin, a screenshot that is not blank, nothing stored under HOME, status 0 after the window is
# closed, and the "Failed to setup app" path.
#   window_smoke.sh <quellwatch-desktop> <qw-test-recorder> <qw-test-failing-hook> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 RECORDER=$2 FAILING_HOOK=$3 SHOTS=$4
mkdir -p "$SHOTS"

start_display
start_window_manager
start_recorder "$RECORDER"

started=$(date +%s%N)
start_console smoke "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 20) || fail "no window titled 'Quellwatch Desktop' within 20 s ($(cat "$QW_TMP/smoke.err"))"
pass "window $wid titled 'Quellwatch Desktop' after $(( ($(date +%s%N) - started) / 1000000 )) ms"

geometry=$(xwininfo -id "$wid")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
{ [ "$width" = 800 ] && [ "$height" = 600 ]; } || fail "inner size ${width}x${height}, expected 800x600"
pass "inner size 800x600"

xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32x32 window icon"
pass "window icon 32x32"
xprop -id "$wid" WM_CLASS | grep -q '"com.quellwatch.desktop", "com.quellwatch.desktop"' ||
  fail "WM_CLASS is $(xprop -id "$wid" WM_CLASS)"
pass "WM_CLASS com.quellwatch.desktop"
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }
until_true 5 is_active || fail "the window is not focused"
pass "focused"

until_true "$QW_PAGE_WAIT" request_seen '^GET /api/configuration origin=quellwatch://localhost$' ||
  fail "no GET /api/configuration with Origin quellwatch://localhost: $(cat "$QW_REQUESTS")"
first=$(head -n1 "$QW_REQUESTS")
[[ "$first" == "GET /api/configuration origin=quellwatch://localhost" ]] || fail "first request was: $first"
pass "first request: $first"
if grep -v 'origin=quellwatch://localhost$' "$QW_REQUESTS" | grep -q .; then
  fail "requests without the application origin: $(grep -v 'origin=quellwatch://localhost$' "$QW_REQUESTS")"
fi

sleep 1  # the onboarding screen renders after the answer
import -window root "$SHOTS/window-smoke.png"
not_blank "$SHOTS/window-smoke.png" || fail "the screenshot is blank"
pass "screenshot $SHOTS/window-smoke.png ($(identify -format '%k' "$SHOTS/window-smoke.png") colours)"
[ "$(xdotool getwindowname "$wid")" = "Quellwatch Desktop" ] || fail "title changed to $(xdotool getwindowname "$wid")"
pass "title unchanged after the page loaded"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing the window: $(cat "$QW_TMP/smoke.err")"
pass "status 0 after WM_DELETE_WINDOW"
home_untouched smoke || fail "files under HOME: $(find "$QW_TMP/smoke/home" -mindepth 1)"
pass "nothing written under HOME (~/.cache, ~/.local/share untouched)"

start_console hook "$FAILING_HOOK"
wait_exit "$QW_CONSOLE_PID" 20
[ "$QW_STATUS" = 101 ] || fail "failing hook: status $QW_STATUS"
grep -q 'Failed to setup app: the test hook refuses' "$QW_TMP/hook.err" || fail "failing hook: $(cat "$QW_TMP/hook.err")"
pass "a failing set-up hook: status 101, $(head -n1 "$QW_TMP/hook.err")"
