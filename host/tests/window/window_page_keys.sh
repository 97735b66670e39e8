#!/usr/bin/env bash
# The keys of any web view, pressed with xdotool in the real window: Alt+Left and Alt+Right move through the page's
# history, F5 and Ctrl+R reload it. Each move shows in the requests the screens make on mounting: the configuration
# screen asks for the stored contacts, the dashboard for its anomalies.
#   window_page_keys.sh <quellwatch-desktop> <qw-test-recorder> <screenshot-dir>
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
DESKTOP=$1 RECORDER=$2 SHOTS=$3
mkdir -p "$SHOTS"
CONFIG='^GET /api/configuration origin=quellwatch://localhost$'
ANOMALIES='^GET /api/anomalies'

start_display
# A window manager without key bindings: the system's binds Alt+Left and Alt+Right to switching desktops.
printf '<?xml version="1.0"?>\n<JWM><Desktops width="1" height="1"/></JWM>\n' >"$QW_TMP/.jwmrc"
start_window_manager
# Stored contacts: the start-up check sends the page to the dashboard.
start_recorder "$RECORDER" '{"Email":"ops@example.com","PhoneNumber":"+15551234567"}'
start_console keys "$DESKTOP"
pid=$QW_CONSOLE_PID
wid=$(find_window "$pid" 30) || fail "no window: $(cat "$QW_TMP/keys.err")"
until_true "$QW_PAGE_WAIT" request_seen "$ANOMALIES" || fail "no dashboard: $(cat "$QW_REQUESTS")"

count() { grep -cE "$1" "$QW_REQUESTS" || true; }
# press KEYS...: real key events (XTEST) to the focused console window, as a user's would be.
press() {
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid"
  xdotool key "$@"
}
# expect_config_request WHAT: one more configuration request than before appears.
expect_config_request() {
  until_true "$QW_PAGE_WAIT" request_seen "$CONFIG" $((configs + 1)) || fail "$1: no configuration request: $(cat "$QW_REQUESTS")"
  configs=$(count "$CONFIG")
}

# The dashboard's "Configuration" link (header, top right of the 800x600 window): a new history entry.
configs=$(count "$CONFIG")
xdotool mousemove --window "$wid" 713 41 click 1
expect_config_request "the Configuration link"
pass "configuration screen through its link"

anomalies=$(count "$ANOMALIES")
press alt+Left
until_true "$QW_PAGE_WAIT" request_seen "$ANOMALIES" $((anomalies + 1)) || fail "Alt+Left: no dashboard again: $(cat "$QW_REQUESTS")"
configs=$(count "$CONFIG")
pass "Alt+Left: back on the dashboard"

press alt+Right
expect_config_request "Alt+Right"
pass "Alt+Right: forward to the configuration screen"

press F5
expect_config_request "F5"
pass "F5: the configuration screen loaded again"

press ctrl+r
expect_config_request "Ctrl+R"
import -window "$wid" "$SHOTS/page-keys.png"
pass "Ctrl+R: the configuration screen loaded again"

close_window "$wid"
wait_exit "$pid" 10
[ "$QW_STATUS" = 0 ] || fail "status $QW_STATUS after closing: $(cat "$QW_TMP/keys.err")"
pass "closed with 0"
