#!/usr/bin/env bash
# Desktop notifications in the real window. The console runs on a private session bus where a stand-in notification
# service (qw-test-notifications) records what it is asked to show, against the request recorder serving an anomaly
# log that the test grows. A new anomaly shows nothing until the user ticks "Desktop notifications"; then exactly one
# notification says what arrived, its body escaped for a desktop that reads markup; a click on it (ActionInvoked
# "default", as a desktop sends) brings the minimised window back and opens that anomaly's details on the anomaly
# log, from another tab. With the service gone the console logs it and goes on. Screenshots go to
# <screenshot-dir>/window-notifications/.
#   window_notifications.sh <quellwatch-desktop> <qw-test-recorder> <qw-test-notifications> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 RECORDER=$2 NOTIFIER=$3
SHOTS=$4/window-notifications
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
# In the 800x600 window: the switch's label once the page is scrolled to its end; the "Events" pill at the top.
SWITCH_X=410 SWITCH_Y=502 EVENTS_X=417 EVENTS_Y=153
# The switch ticked (the box filled in blue), and the "Events" pill active (orange).
TICKED_LOOK="318,499=89,155,233 324,505=85,151,233"
EVENTS_LOOK="383,153=249,115,22 455,160=249,115,22"
# The details over the anomaly log: white where the table's header was, the "Anomalies" pill active under the
# dialog's shade.
DETAILS_LOOK="700,500=255,255,255 260,153=202,146,110"

LISTS="$QW_TMP/lists"
mkdir -p "$LISTS"
# anomalies N: the anomaly log holds N records, the newest (id N, on host "web-N<&>") first. A host's name is text
# that monitored machines choose: the desktop may read markup in a notification's body, so it must arrive escaped.
anomalies() {
  local id items=""
  for id in $(seq "$1" -1 1); do
    items+="${items:+,}{\"id\":$id,\"timestamp\":\"2026-03-0${id}T10:20:30Z\",\"hostname\":\"web-$id<&>\","
    items+="\"type\":\"FileDeleteBurst\",\"description\":\"anomaly $id\"}"
  done
  printf '{"items":[%s],"totalCount":%d}' "$items" "$1" >"$LISTS/anomalies.json.new"
  mv "$LISTS/anomalies.json.new" "$LISTS/anomalies.json"
}
NOTES="$QW_TMP/notifications.log"
notes() { grep -c '^notify ' "$NOTES" || true; }
# The dashboard's light poll of the anomaly log (one record), which is what announces new ones.
light_polls() { grep -cE '^GET /api/anomalies\?page=1&pageSize=1&' "$QW_REQUESTS" || true; }
# polled_twice_since N: two light polls since there were N, so one began after a change and was answered.
polled_twice_since() { [ "$(light_polls)" -ge $(($1 + 2)) ]; }
# new_anomaly N: the log grows to N records; returns once the page has read it.
new_anomaly() {
  local before
  before=$(light_polls)
  anomalies "$1"
  until_true 30 polled_twice_since "$before" || fail "the dashboard stopped polling the anomalies: $(cat "$QW_REQUESTS")"
}
scroll() {  # scroll 4|5: the page to its top (4) or its end (5), with the wheel
  xdotool mousemove --window "$wid" 400 300 click --repeat 10 --delay 50 "$1"
  sleep 0.5
}
viewable() { xwininfo -id "$wid" | grep -q 'Map State: IsViewable'; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }

start_display
start_window_manager
start_session_bus
: >"$NOTES"
"$NOTIFIER" "$NOTES" >"$QW_TMP/notifier.out" 2>&1 &
notifier=$!
QW_PIDS+=("$notifier")
until_true 10 grep -q ready "$QW_TMP/notifier.out" || fail "no stand-in notification service: $(cat "$QW_TMP/notifier.out")"

anomalies 1
start_recorder "$RECORDER" '{"Email":"ops@example.com","PhoneNumber":"+15551234567"}' "$LISTS"
start_console notify "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 30) || fail "no window: $(cat "$QW_TMP/notify.err")"
until_true "$QW_PAGE_WAIT" window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$SHOTS/1-dashboard.png" ||
  fail "no dashboard (see $SHOTS/1-dashboard.png)"
# The engine's session keeps its data in a private folder of this run's own, not in the console's home.
engine_data=$(find /tmp -maxdepth 1 -name "quellwatch-desktop-$pid-*")
if [ -z "$engine_data" ] || [ "$(stat -c %a "$engine_data")" != 700 ]; then
  fail "no private engine data folder for process $pid: '$engine_data'"
fi

new_anomaly 2
sleep 1
[ "$(notes)" = 0 ] || fail "a notification without the user's consent: $(cat "$NOTES")"
pass "a new anomaly before the switch is ticked: no notification"

# Ticked as a user does, with a click on the switch below the panel; it stays ticked only once the host granted it.
scroll 5
xdotool mousemove --window "$wid" "$SWITCH_X" "$SWITCH_Y" click 1
until_true 20 window_has_look "$wid" "$TICKED_LOOK" "$SHOTS/2-switch-on.png" ||
  fail "the switch is not on after a click (see $SHOTS/2-switch-on.png): $(cat "$QW_TMP/notify.err")"
pass "the switch ticked: the host granted the page's request ($SHOTS/2-switch-on.png)"

# Away from the anomaly log, so the click must also bring it back.
scroll 4
xdotool mousemove --window "$wid" "$EVENTS_X" "$EVENTS_Y" click 1
until_true 20 window_has_look "$wid" "$EVENTS_LOOK" "$SHOTS/3-events.png" || fail "no Events tab (see $SHOTS/3-events.png)"

new_anomaly 3
notified() { [ "$(notes)" -ge 1 ]; }
until_true 20 notified || fail "no notification for the new anomaly: $(cat "$NOTES"); $(cat "$QW_TMP/notify.err")"
new_anomaly 3  # two more polls of the same log: nothing more to say
[ "$(notes)" = 1 ] || fail "expected one notification: $(cat "$NOTES")"
note=$(grep '^notify ' "$NOTES")
for field in 'summary=New anomaly' 'body=FileDeleteBurst on web-3&lt;&amp;&gt;' 'actions=default,'; do
  grep -qF "	$field" <<<"$note" || fail "the notification lacks '$field': $note"
done
pass "one notification: ${note#*	}"

xdotool windowminimize --sync "$wid"
until_true 10 bash -c "! xwininfo -id $wid | grep -q IsViewable" || fail "the window could not be minimised"
kill -USR1 "$notifier"
until_true 20 viewable || fail "the window stayed minimised after the click: $(cat "$NOTES")"
until_true 10 active || fail "the window is back but not active (active: $(xdotool getactivewindow 2>&1))"
pass "a click on the notification brought the window back, active"

# The details of anomaly 3 ask for the events of its host before it.
until_true 20 request_seen '^GET /api/events\?.*search=web-3' ||
  fail "the details of web-3 did not open: $(tail -n 20 "$QW_REQUESTS")"
until_true 20 window_has_look "$wid" "$DETAILS_LOOK" "$SHOTS/4-clicked.png" ||
  fail "no details over the anomaly log (see $SHOTS/4-clicked.png)"
pass "the click opened the anomaly's details ($SHOTS/4-clicked.png)"

# No notification service at all (none runs, nothing starts one): the console says so in its log and goes on.
kill "$notifier"
wait "$notifier" || true
new_anomaly 4
until_true 20 grep -q 'desktop notification not shown' "$QW_TMP/notify.err" ||
  fail "no word of the missing notification service: $(cat "$QW_TMP/notify.err")"
new_anomaly 4
kill -0 "$pid" 2>/dev/null || fail "the console ended without a notification service: $(cat "$QW_TMP/notify.err")"
pass "without a notification service: logged, the console polls on"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing: $(cat "$QW_TMP/notify.err")"
[ ! -e "$engine_data" ] || fail "the engine data folder outlived the console: $(find "$engine_data" | head)"
home_untouched notify || fail "the console wrote into its home: $(find "$QW_TMP/notify/home" -mindepth 1 | head)"
pass "status 0; the engine data folder removed and the home untouched"
