#!/usr/bin/env bash
# The real window under Xvfb when things go wrong or look odd.
#   window_robustness.sh <case> <quellwatch-desktop> <qw-test-recorder> <screenshot-dir>
# Cases:
#   web-process    the web process killed: the page is reloaded once; killed again within a minute: status 101
#   display-loss   the X server goes away: status 101 and a message (GTK's own reaction would be status 1)
#   arguments      arguments of any kind are ignored: the same window, the same page
#   two-instances  two consoles at once, same HOME: both work, each closes with 0
#   engine-missing the web process binary exits at once or cannot be run: status 101 and one line of ours
#   sandbox        the web process runs in namespaces of its own and cannot see the user's files
#   signals        SIGTERM, SIGINT and SIGHUP end the console as a closed window does: its engine folder is
#                  removed, and the status is 128 + the signal's number
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
CASE=$1 DESKTOP=$2 RECORDER=$3 SHOTS=$4
mkdir -p "$SHOTS"
CONFIG='^GET /api/configuration origin=quellwatch://localhost$'

start_display
start_window_manager
start_recorder "$RECORDER"

# open_console NAME [ARGS...]: starts a console and waits for its window and its first request; sets pid, wid.
open_console() {
  local name=$1; shift
  local seen_before
  seen_before=$(grep -cE "$CONFIG" "$QW_REQUESTS" || true)
  start_console "$name" "$DESKTOP" "$@"
  pid=$QW_CONSOLE_PID
  wid=$(find_window "$pid" 20) || fail "$name: no window ($(cat "$QW_TMP/$name.err"))"
  until_true "$QW_PAGE_WAIT" request_seen "$CONFIG" $((seen_before + 1)) || fail "$name: no configuration request: $(cat "$QW_REQUESTS")"
}

close_and_expect_zero() {  # close_and_expect_zero NAME PID WID
  close_window "$3"
  wait_exit "$2" 10
  [ "$QW_STATUS" = 0 ] || fail "$1: status $QW_STATUS after closing: $(cat "$QW_TMP/$1.err")"
}

case "$CASE" in
  web-process)
    open_console crash
    # The start-up redirect lands on its screen; on a loaded machine the first paint can take seconds.
    until_true "$QW_PAGE_WAIT" bash -c "import -window $wid '$SHOTS/web-process-before.png' && [ \$(identify -format '%k' '$SHOTS/web-process-before.png') -gt 16 ]" ||
      fail "blank before the kill"
    first=$(web_process_of "$pid")
    [ -n "$first" ] || fail "no web process under $pid"
    kill -KILL "$first"
    # WebKit starts no web process by itself after a crash: a new one means the page is being loaded again.
    new_web_process() { local p; p=$(web_process_of "$pid"); [ -n "$p" ] && [ "$p" != "$first" ]; }
    until_true "$QW_PAGE_WAIT" new_web_process ||
      fail "no new web process after $first was killed"
    second=$(web_process_of "$pid")
    sleep 1
    kill -0 "$pid" || fail "the console ended after the first kill"
    [ "$(xdotool getwindowname "$wid")" = "Quellwatch Desktop" ] || fail "the window changed"
    until_true "$QW_PAGE_WAIT" bash -c "import -window $wid '$SHOTS/web-process-reloaded.png' && [ \$(identify -format '%k' '$SHOTS/web-process-reloaded.png') -gt 16 ]" ||
      fail "the window is blank after the reload"
    pass "web process $first killed: page reloaded in web process $second, window kept and drawn"
    kill -KILL "$second"
    wait_exit "$pid" 20
    [ "$QW_STATUS" = 101 ] || fail "status $QW_STATUS after the second kill"
    grep -q 'the web process .* again within a minute' "$QW_TMP/crash.err" || fail "message: $(cat "$QW_TMP/crash.err")"
    pass "killed again within a minute: status 101, $(cat "$QW_TMP/crash.err")"
    ;;
  display-loss)
    open_console display
    kill -KILL "$QW_XVFB_PID"
    wait_exit "$pid" 20
    [ "$QW_STATUS" = 101 ] || fail "status $QW_STATUS after the display went away: $(cat "$QW_TMP/display.err")"
    grep -q 'the connection to the display was lost' "$QW_TMP/display.err" || fail "message: $(cat "$QW_TMP/display.err")"
    pass "display gone: status 101, $(grep 'display was lost' "$QW_TMP/display.err")"
    ;;
  arguments)
    open_console args --help --version -v --display=:12345 --gtk-debug=all --class=Other --name=other \
      -e 'alert(1)' 'quellwatch://localhost/evil' 'http://example.com/' /etc/passwd -- '' $'\xff\xfe' "$(printf 'x%.0s' {1..4000})"
    geometry=$(xwininfo -id "$wid")
    [ "$(awk '/Width:/ {print $2}' <<<"$geometry")x$(awk '/Height:/ {print $2}' <<<"$geometry")" = 800x600 ] ||
      fail "size changed with arguments"
    xprop -id "$wid" WM_CLASS | grep -q '"com.quellwatch.desktop", "com.quellwatch.desktop"' || fail "class changed"
    [ ! -s "$QW_TMP/args.out" ] || fail "wrote to standard output: $(cat "$QW_TMP/args.out")"
    close_and_expect_zero args "$pid" "$wid"
    pass "arguments ignored: same window 800x600, same class, same first request, status 0"
    ;;
  two-instances)
    open_console first
    pid1=$pid wid1=$wid
    QW_HOME_OF=first open_console second
    pid2=$pid wid2=$wid
    [ "$wid1" != "$wid2" ] || fail "one window for two consoles"
    import -window root "$SHOTS/two-instances.png"
    close_and_expect_zero first "$pid1" "$wid1"
    kill -0 "$pid2" || fail "closing the first console ended the second"
    xdotool getwindowname "$wid2" >/dev/null || fail "the second window went away with the first"
    close_and_expect_zero second "$pid2" "$wid2"
    pass "two consoles at once with one HOME: two windows, two first requests, each closed with 0"
    ;;
  engine-missing)
    # The engine's web process replaced in a mount namespace of the console's own (the system stays untouched).
    web_process=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess
    [ -x "$web_process" ] || fail "no web process binary at $web_process"
    unshare -m true || fail "no private mount namespace here: this case cannot replace the web process"
    for stand_in in /bin/true /dev/null; do
      name=engine-$(basename "$stand_in")
      # shellcheck disable=SC2016 # the inner shell's own arguments
      start_console "$name" /usr/bin/unshare -m /bin/sh -c 'mount --bind "$1" "$2" && exec "$3"' sh \
        "$stand_in" "$web_process" "$DESKTOP"
      wait_exit "$QW_CONSOLE_PID" 30
      err=$(cat "$QW_TMP/$name.err")
      [ "$QW_STATUS" = 101 ] || fail "$name: status $QW_STATUS: $err"
      # One line of ours, the last; bubblewrap may say first why it could not run the binary.
      ours=$(grep -c '^quellwatch-desktop: ' "$QW_TMP/$name.err" || true)
      if [ "$ours" != 1 ] || ! tail -n1 "$QW_TMP/$name.err" | grep -q '^quellwatch-desktop: '; then
        fail "$name: not one line of ours at the end: $err"
      fi
      ! grep -q 'ERROR \*\*' "$QW_TMP/$name.err" || fail "$name: the engine's own fatal message: $err"
      pass "web process replaced by $stand_in: status 101, $(tail -n1 "$QW_TMP/$name.err")"
    done
    ;;
  sandbox)
    home="$QW_TMP/sandboxed/home"
    mkdir -p "$home" && echo secret >"$home/private.txt"
    open_console sandboxed
    web=$(web_process_of "$pid")
    [ -n "$web" ] || fail "no web process under $pid"
    for ns in mnt pid uts net; do
      [ "$(readlink "/proc/$pid/ns/$ns")" != "$(readlink "/proc/$web/ns/$ns")" ] ||
        fail "the web process $web shares the console's $ns namespace"
    done
    [ ! -e "/proc/$web/root$home/private.txt" ] || fail "the web process sees the console's HOME"
    close_and_expect_zero sandboxed "$pid" "$wid"
    pass "web process $web: own mnt, pid, uts and net namespaces; HOME out of its sight; closed with 0"
    ;;
  signals)
    for signal in TERM INT HUP; do
      open_console "signal-$signal"
      folders=(/tmp/quellwatch-desktop-"$pid"-*)
      [ -d "${folders[0]}" ] || fail "SIG$signal: no engine folder for $pid in /tmp"
      web=$(web_process_of "$pid")
      kill -"$signal" "$pid"
      wait_exit "$pid" 20
      status=$((128 + $(kill -l "$signal")))
      [ "$QW_STATUS" = "$status" ] || fail "SIG$signal: status $QW_STATUS, not $status: $(cat "$QW_TMP/signal-$signal.err")"
      [ ! -e "${folders[0]}" ] || fail "SIG$signal: ${folders[0]} is still there: $(ls -A "${folders[0]}")"
      [ -z "$web" ] || ! kill -0 "$web" 2>/dev/null || fail "SIG$signal: web process $web outlived the console"
      pass "SIG$signal: status $QW_STATUS, engine folder ${folders[0]} removed, no web process left"
    done
    ;;
  *) fail "unknown case $CASE" ;;
esac
