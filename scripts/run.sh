#!/usr/bin/env bash
# `make run`: the monitoring service and the console on top. Where this user can read the system journal, the
# service records this machine's real logins, sudo and su (RUN_MODE=real); elsewhere it plays demo data (a week of
# it on first run, then live traffic; RUN_MODE=demo). RUN_MODE chooses either. The service stops when the console
# exits. Without a display, a virtual one is started, a screenshot of the
# rendered window is saved, and everything keeps running until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
SERVICE=$BUILD/bin/quellwatch-service
CONSOLE=$BUILD/bin/quellwatch-desktop
PORT=5213
LIVE_RATE=${LIVE_RATE:-0.5}
LOG_DIR=$BUILD/run
SCREENSHOT=$BUILD/screenshots/run.png

[ -x "$SERVICE" ] || { echo "run: $SERVICE is missing; run 'make build' first" >&2; exit 1; }
mkdir -p "$LOG_DIR"

pids=()
# shellcheck disable=SC2317 # run by the trap below
cleanup() {
  trap - EXIT INT TERM
  # Newest first: the console before the display it draws on, the service last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_console_then_stop() {
  local status=0
  wait "$console_pid" || status=$?
  echo "run: the console exited ($status); stopping the service"
  exit "$status"
}

if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$PORT/api/configuration"; then
  echo "run: something already answers on 127.0.0.1:$PORT; stop it first (the console always talks to that port)" >&2
  exit 1
fi

RUN_MODE=${RUN_MODE:-}
if [ -z "$RUN_MODE" ]; then
  RUN_MODE=demo
  if [ -n "$(journalctl --system -q -n 1 --no-pager 2>/dev/null)" ]; then RUN_MODE=real; fi
fi
# Each mode has its own database in the user's data directory ($XDG_DATA_HOME or ~/.local/share), so demo and
# real events never mix. --seed-demo fills the demo one only while it is empty: the first run gets a week of demo
# data and later runs keep what is there.
case "$RUN_MODE" in
  real)
    echo "run: real data: the service records this machine's logins, sudo and su from its journal and changes to its system files (see its log)"
    REAL_DB="${XDG_DATA_HOME:-$HOME/.local/share}/quellwatch-service/service.db"
    "$SERVICE" --port "$PORT" --db "$REAL_DB" >"$LOG_DIR/service.out" 2>"$LOG_DIR/service.log" &
    ;;
  demo)
    echo "run: demo data: no readable system journal here (or RUN_MODE=demo); the service plays made-up events"
    "$SERVICE" --port "$PORT" --seed-demo --live "$LIVE_RATE" >"$LOG_DIR/service.out" 2>"$LOG_DIR/service.log" &
    ;;
  *) echo "run: RUN_MODE is real or demo, not '$RUN_MODE'" >&2; exit 2 ;;
esac
pids+=($!)
service_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$PORT/api/configuration" && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the service did not start:" >&2; cat "$LOG_DIR/service.log" >&2; exit 1; }
  sleep 0.1
done
curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$PORT/api/configuration" ||
  { echo "run: the service does not answer on 127.0.0.1:$PORT" >&2; exit 1; }
echo "run: monitoring service on http://127.0.0.1:$PORT ($(grep -m1 ' database ' "$LOG_DIR/service.log" | sed 's/.* database //')), log in $LOG_DIR/service.log"

if [ ! -x "$CONSOLE" ]; then
  echo "run: $CONSOLE is missing; the service keeps running until Ctrl-C" >&2
  wait "$service_pid"
  exit $?
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$CONSOLE" &
  console_pid=$!
  pids+=("$console_pid")
  wait_for_console_then_stop
fi

# No display: a virtual one, a window manager, the console, and a screenshot once it has drawn.
for cmd in Xvfb jwm import xdotool; do
  command -v "$cmd" >/dev/null || { echo "run: no display and no $cmd; run 'make deps' or start from a desktop session" >&2; exit 1; }
done
exec 3>"$LOG_DIR/xvfb.display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$LOG_DIR/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do [ -s "$LOG_DIR/xvfb.display" ] && break; sleep 0.1; done
[ -s "$LOG_DIR/xvfb.display" ] || { echo "run: Xvfb did not start; see $LOG_DIR/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -1 "$LOG_DIR/xvfb.display")"
export DISPLAY
unset WAYLAND_DISPLAY
jwm >"$LOG_DIR/jwm.log" 2>&1 &
pids+=($!)

"$CONSOLE" >"$LOG_DIR/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")
echo "run: no display found; the console runs on the virtual display $DISPLAY"

for _ in $(seq 1 300); do
  xdotool search --name "Quellwatch Desktop" >/dev/null 2>&1 && break
  kill -0 "$console_pid" 2>/dev/null || { echo "run: the console exited early; see $LOG_DIR/console.log" >&2; exit 1; }
  sleep 0.1
done
sleep 4  # the page loads and asks the stand-in for its first data
mkdir -p "$(dirname "$SCREENSHOT")"
import -window root "$SCREENSHOT"
cat <<EOF
run: screenshot of the window: $SCREENSHOT
run: to use the console itself, run 'make run' from a desktop session (X11 or Wayland).
run: the console and the service keep running; Ctrl-C stops both.
EOF
wait_for_console_then_stop
