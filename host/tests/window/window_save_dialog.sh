#!/usr/bin/env bash
# The page's "Export CSV" in the real window: the host's save dialog proposes the page's file name; cancelling it
# writes nothing; saving writes the file where the dialog says.
#   window_save_dialog.sh <quellwatch-desktop> <quellwatch-service> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 SERVICE=$2 SHOTS=$3
mkdir -p "$SHOTS"
# "Export CSV" under the anomaly log's filters in the 800x600 window.
EXPORT_X=116 EXPORT_Y=410

start_display
start_window_manager
start_service "$SERVICE" --seed-demo
curl -s --fail-with-body -o "$QW_TMP/post.out" -H 'Content-Type: application/json' -X POST http://127.0.0.1:5213/api/configuration \
  -d '{"email":"ops@example.com","phoneNumber":"+15551234567","telegramBotToken":"","telegramChatId":""}' ||
  fail "could not store contacts: $(cat "$QW_TMP/post.out")"
start_console save "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 30) || fail "no window: $(cat "$QW_TMP/save.err")"
until_true "$QW_PAGE_WAIT" window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$SHOTS/save-dashboard.png" ||
  fail "no dashboard (see $SHOTS/save-dashboard.png)"
sleep 2
import -window "$wid" "$SHOTS/save-dashboard.png"

# save_dialog: the id of the console's "Save File" dialog once it shows.
save_dialog() { xdotool search --all --onlyvisible --pid "$pid" --name '^Save File$' 2>/dev/null | head -n1; }
open_dialog() {
  local try
  # A click while the table is still settling can go astray: up to three clicks, each given 20 s to show the dialog.
  for try in 1 2 3; do
    xdotool mousemove --window "$wid" "$EXPORT_X" "$EXPORT_Y" click 1
    until_true 20 test -n "$(save_dialog)" && break
    [ "$try" -lt 3 ] || fail "no save dialog after three clicks (see $SHOTS/save-dashboard.png)"
  done
  dialog=$(save_dialog)
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 1
}

home="$QW_TMP/save/home"
open_dialog
import -window "$dialog" "$SHOTS/save-dialog.png"
xdotool key Escape
until_true 20 test -z "$(save_dialog)" || fail "the dialog stayed after Escape"
sleep 2
[ -z "$(find "$home" -name '*.csv' -print -quit)" ] || fail "cancelling wrote a file: $(find "$home" -name '*.csv')"
pass "cancelled: no file written"

open_dialog
target="$QW_TMP/saved.csv"
# The name field holds the page's suggested name: replace it with a full path.
xdotool key ctrl+a
xdotool type --delay 20 "$target"
xdotool key Return
until_true "$QW_PAGE_WAIT" test -s "$target" || fail "nothing saved at $target"
head -n1 "$target" | grep -qi 'timestamp' || fail "not the table's CSV: $(head -c 200 "$target")"
rows=$(($(wc -l <"$target") - 1))
[ "$rows" -gt 0 ] || fail "no rows in $target"
pass "saved through the dialog: $target, header and $rows rows"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing: $(cat "$QW_TMP/save.err")"
