#!/usr/bin/env bash
# The console against a stand-in WebView2Loader.dll that behaves as the runtime does when things go wrong:
#   early-close    the window is closed a moment after start, before its view exists; the runtime completes the
#                  creation with E_ABORT inside DestroyWindow. The console ends with 0 and says nothing.
#   renderer-exit  the renderer ends, and again after the reload (on a runtime without ICoreWebView2Settings5 that
#                  refuses the network permission kinds): one reload, then status 101 and one line.
#   browser-exit   the browser process ends: status 101 and one line.
#   renderer-unresponsive  the renderer stops answering, reported every 2 s, reload or not: the console waits, reloads
#                  once, waits again, then ends with 101, saying so each time.
#   crash          a thread of the runtime's crashes the process.
#                  In these four a notification was shown first: its notification-area icon is gone at the end.
#   dpi-125        the display is at 120 DPI (125 %): the 800 by 600 client area is 1000 by 750 device pixels, as a
#                  program aware of its monitor's DPI draws it; closed, the console ends with 0.
#   double_scenario_test.sh SCENARIO PREFIX CONSOLE_EXE DOUBLE_DLL WORK_DIR
scenario=$1 prefix=$2 exe=$3 double=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../window/lib.sh
source "$here/../window/lib.sh"
# shellcheck source=icon_calls.sh
source "$here/icon_calls.sh"

rm -rf "$work"
mkdir -p "$work"
cp "$exe" "$work/quellwatch-desktop.exe"
cp "$double" "$work/WebView2Loader.dll"
echo "$scenario" >"$work/scenario.txt"
echo "http://quellwatch.localhost/" >"$work/requests.txt"

# Wine's heap checks: a freed block is filled with a pattern, so that reading freed memory fails loudly instead of
# finding what happened to be left there. The notification area's calls are traced (icon_calls).
export WINEDEBUG=-all,warn+heap,trace+systray

wine() { "$here/wine_env.sh" "$prefix" wine64 "$@"; }
dpi_key='HKCU\Control Panel\Desktop'
# A crash would otherwise wait for someone to dismiss Wine's crash dialog.
debugger_key='HKCU\Software\Wine\WineDbg'
console=""
finish() {
  [ -z "$console" ] || kill "$console" 2>/dev/null || true
  [ "$scenario" != dpi-125 ] || wine reg delete "$dpi_key" /v LogPixels /f >/dev/null 2>&1 || true
  [ "$scenario" != crash ] || wine reg delete "$debugger_key" /v ShowCrashDialog /f >/dev/null 2>&1 || true
  "$here/wine_env.sh" "$prefix" wineserver --wait || true
  cleanup
}
trap finish EXIT
start_display
start_window_manager

if [ "$scenario" = dpi-125 ]; then
  wine reg add "$dpi_key" /v LogPixels /t REG_DWORD /d 120 /f >/dev/null
  "$here/wine_env.sh" "$prefix" wineserver --wait
fi
if [ "$scenario" = crash ]; then
  wine reg add "$debugger_key" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  "$here/wine_env.sh" "$prefix" wineserver --wait
fi
"$here/wine_env.sh" "$prefix" wine64 "$work/quellwatch-desktop.exe" >"$QW_TMP/console.out" 2>"$QW_TMP/console.err" &
console=$!
QW_PIDS+=("$console")
if [ "$scenario" = dpi-125 ]; then
  until_true 60 grep -q '^page loaded$' "$work/record.txt" || fail "no page load: $(cat "$work/record.txt" 2>/dev/null)"
  wid=$(x_search --all --onlyvisible --name '^Quellwatch Desktop$' | head -n1 || true)
  [ -n "$wid" ] || fail "no window titled \"Quellwatch Desktop\"; shown: $(windows_shown)"
  geometry=$(xwininfo -id "$wid")
  size="$(awk '/Width:/ {print $2}' <<<"$geometry")x$(awk '/Height:/ {print $2}' <<<"$geometry")"
  close_window "$wid"
fi
wait_exit "$console" 90
console=""
record=$(cat "$work/record.txt" 2>/dev/null)
# Wine's own diagnostics are off but for the heap's and the traced calls: what is left on standard error is the
# console's, or a heap fault.
err=$(grep -v '^[0-9a-f]*:trace:' "$QW_TMP/console.err" || true)
icons=$(icon_calls "$QW_TMP/console.err")
echo "exit status $QW_STATUS; standard error: ${err:-(nothing)}"
sed 's/^/  | /' "$work/record.txt"
has() { grep -qxF "$1" <<<"$record"; }
lines_of_err=$(grep -c . <<<"$err" || true)

case $scenario in
  early-close)
    has "closing the window before the view exists" || fail "the stand-in did not close the window early"
    has "create-controller aborted" || fail "the creation was not aborted by the close"
    [ "$QW_STATUS" = 0 ] || fail "exit status $QW_STATUS after a close during start-up, expected 0"
    [ -z "$err" ] || fail "a close during start-up printed: $err"
    grep -q '^navigate ' <<<"$record" && fail "a view was configured for a window that is gone"
    pass "closed during start-up: the aborted creation ends quietly with 0"
    ;;
  renderer-exit)
    [ "$(grep -cx reload <<<"$record")" = 1 ] || fail "expected exactly one reload: $(grep -c reload <<<"$record")"
    [ "$QW_STATUS" = 101 ] || fail "exit status $QW_STATUS after a second renderer exit, expected 101"
    if [ "$lines_of_err" != 1 ] || ! grep -q 'the web process ended again within a minute of a reload' <<<"$err"; then
      fail "expected one line about the web process: $err"
    fi
    has "settings status-bar 0" || fail "the settings of an older runtime were not set"
    grep -q '^settings pinch-zoom' <<<"$record" && fail "pinch zoom set on a runtime without ICoreWebView2Settings5"
    has "set-permission-state kind 15 refused" || fail "the stand-in did not refuse the loopback kind"
    grep -q '^navigate ' <<<"$record" || fail "a runtime that knows no network permission kinds never loaded the page"
    [ "$icons" = "add delete" ] || fail "notification-area icon calls: ${icons:-none}"
    pass "renderer ended twice: one reload, then 101 and one line, the icon removed; an older runtime's settings skipped"
    ;;
  browser-exit)
    [ "$QW_STATUS" = 101 ] || fail "exit status $QW_STATUS after the browser process ended, expected 101"
    if [ "$lines_of_err" != 1 ] || ! grep -q 'browser process ended' <<<"$err"; then fail "expected one line: $err"; fi
    grep -qx reload <<<"$record" && fail "reloaded a view whose browser process is gone"
    [ "$icons" = "add delete" ] || fail "notification-area icon calls: ${icons:-none}"
    pass "browser process gone: 101 and one line, the icon removed"
    ;;
  renderer-unresponsive)
    [ "$QW_STATUS" = 101 ] || fail "exit status $QW_STATUS after a renderer that never answered, expected 101"
    [ "$(grep -cx reload <<<"$record")" = 1 ] || fail "expected exactly one reload: $(grep -cx reload <<<"$record")"
    # Reported every 2 s: the first reload waited for at least 15 s of reports (8 of them), not the first one.
    reports=$(sed '/^reload$/q' <<<"$record" | grep -cx 'process-failed kind 2' || true)
    [ "$reports" -ge 8 ] || fail "reloaded after $reports unresponsive reports, expected a wait of at least 8"
    [ "$(grep -c 'has not responded for 15 s' <<<"$err")" = 2 ] || fail "expected the wait logged twice: $err"
    grep -q 'stopped responding again within a minute of a reload' <<<"$err" || fail "no reason given: $err"
    [ "$icons" = "add delete" ] || fail "notification-area icon calls: ${icons:-none}"
    pass "renderer silent: waited, reloaded once, waited again, then 101, each step logged; the icon removed"
    ;;
  crash)
    has crashing || fail "the stand-in did not crash the console"
    # Wine reports the fault and ends the process through its debugger, whose status is not the fault's.
    grep -q 'Unhandled page fault' <<<"$err" || fail "the console did not crash: $err"
    [ "$icons" = "add delete" ] || fail "notification-area icon calls: ${icons:-none}"
    pass "crashed (status $QW_STATUS): the icon removed"
    ;;
  dpi-125)
    has 'create-controller window "Quellwatch Desktop" client 1000x750 visible 1' ||
      fail "the view's window at 120 DPI: $(grep '^create-controller' <<<"$record")"
    [ "$size" = 1000x750 ] || fail "the window's client area at 120 DPI is $size, expected 1000x750"
    has "bounds 0 0 1000 750" || fail "the view does not fill the client area: $(grep '^bounds' <<<"$record")"
    [ "$QW_STATUS" = 0 ] || fail "exit status $QW_STATUS after closing, expected 0"
    pass "at 125 %: the 800 by 600 client area is 1000 by 750 device pixels, the view fills it"
    ;;
  *) fail "unknown scenario $scenario" ;;
esac
