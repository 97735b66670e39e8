#!/usr/bin/env bash
# The real window end to end against the real stand-in service: demo data with no contacts on record, so the console
# opens on the onboarding screen; a contact typed into it with xdotool reaches the stand-in's database and the
# dashboard follows; every request of the page carries the application origin; closing the window gives status 0.
# A screenshot of each step goes to <screenshot-dir>/window-e2e/.
#   window_end_to_end.sh <quellwatch-desktop> <quellwatch-service> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 SERVICE=$2
SHOTS=$3/window-e2e
mkdir -p "$SHOTS"
rm -f "$SHOTS"/*.png
EMAIL=ops.e2e@example.com
# Where the e-mail field sits in the 800x600 onboarding layout.
EMAIL_FIELD_X=400 EMAIL_FIELD_Y=209

contacts() { sqlite3 "$QW_DB" "SELECT email, phone_number, telegram_bot_token, telegram_chat_id FROM configuration"; }
contacts_are() { [ "$(contacts)" = "$1" ]; }
# logged PATTERN: the line number of the stand-in's first request line matching PATTERN (empty when none).
logged() { grep -nE "^[^ ]+ $1" "$QW_SERVICE_LOG" | head -n1 | cut -d: -f1; }

start_display
start_window_manager
start_service "$SERVICE" --seed-demo
[ "$(sqlite3 "$QW_DB" "SELECT (SELECT count(*) FROM events) > 0 AND (SELECT count(*) FROM anomalies) > 0")" = 1 ] ||
  fail "the stand-in seeded no events or anomalies: $(cat "$QW_SERVICE_LOG")"
[ "$(contacts)" = "|||" ] || fail "contacts on record before onboarding: $(contacts)"
pass "stand-in on 127.0.0.1:5213 with demo data and no contacts"

start_console e2e "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 20) || fail "no window titled 'Quellwatch Desktop' within 20 s ($(cat "$QW_TMP/e2e.err"))"
geometry=$(xwininfo -id "$wid")
size="$(awk '/Width:/ {print $2}' <<<"$geometry")x$(awk '/Height:/ {print $2}' <<<"$geometry")"
[ "$size" = 800x600 ] || fail "inner size $size, expected 800x600"
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32x32 window icon"
pass "window $wid: 'Quellwatch Desktop', 800x600, 32x32 icon"

until_true "$QW_PAGE_WAIT" window_has_look "$wid" "$QW_ONBOARDING_LOOK" "$SHOTS/1-onboarding.png" ||
  fail "no onboarding screen within 20 s (see $SHOTS/1-onboarding.png); stand-in log: $(cat "$QW_SERVICE_LOG")"
[ -n "$(logged 'GET /api/configuration 200 ')" ] || fail "the onboarding screen came without a configuration request"
pass "onboarding screen after GET /api/configuration ($SHOTS/1-onboarding.png)"

xdotool mousemove --window "$wid" "$EMAIL_FIELD_X" "$EMAIL_FIELD_Y" click 1
sleep 0.3  # the click's focus lands before the first key
xdotool type --delay 20 "$EMAIL"
import -window "$wid" "$SHOTS/2-typed.png"
xdotool key Return
until_true "$QW_PAGE_WAIT" contacts_are "$EMAIL|||" ||
  fail "the stand-in holds '$(contacts)' after Enter, expected '$EMAIL|||' (see $SHOTS/2-typed.png); log: $(cat "$QW_SERVICE_LOG")"
pass "contact saved through the onboarding form: $(contacts)"

until_true "$QW_PAGE_WAIT" window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$SHOTS/3-dashboard.png" ||
  fail "no dashboard after the save (see $SHOTS/3-dashboard.png)"
post=$(logged 'POST /api/configuration 200 ')
anomalies=$(logged 'GET /api/anomalies 200 ')
{ [ -n "$post" ] && [ -n "$anomalies" ] && [ "$anomalies" -gt "$post" ]; } ||
  fail "expected GET /api/anomalies after the POST: $(cat "$QW_SERVICE_LOG")"
# The anomaly log polls every 5 s: a second request shows the dashboard is live, not just drawn once.
polled_twice() { [ "$(grep -cE '^[^ ]+ GET /api/anomalies 200 ' "$QW_SERVICE_LOG")" -ge 2 ]; }
until_true 12 polled_twice ||
  fail "the dashboard did not poll the anomalies again: $(cat "$QW_SERVICE_LOG")"
import -window "$wid" "$SHOTS/4-dashboard-polled.png"
pass "dashboard after POST /api/configuration, polling GET /api/anomalies ($SHOTS/3-dashboard.png)"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing the window: $(cat "$QW_TMP/e2e.err")"
pass "status 0 after the window manager closed the window"

requests=$(grep -E '^[^ ]+ [A-Z]+ /' "$QW_SERVICE_LOG")
others=$(grep -v ' origin=quellwatch://localhost$' <<<"$requests" || true)
[ -z "$others" ] || fail "requests without the application origin: $others"
refused=$(grep -vE ' (GET|POST|OPTIONS) [^ ]+ 2[0-9][0-9] ' <<<"$requests" || true)
[ -z "$refused" ] || fail "requests not answered with 2xx: $refused"
pass "all $(wc -l <<<"$requests") requests of the page carried Origin quellwatch://localhost and got 2xx"
