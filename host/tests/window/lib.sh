# shellcheck shell=bash
# Shared plumbing of the window tests (sourced): a private X server (Xvfb) with a small window manager (jwm), the
# request recorder on 127.0.0.1:5213, and the console started in a clean environment with a HOME of its own.
# Every process started here is stopped by its own id on exit.
# shellcheck source=../error_trap.sh
source "$(dirname "${BASH_SOURCE[0]}")/../error_trap.sh"

# A private network namespace when the system allows one (unprivileged user namespaces, Debian's default): the
# recorder's 127.0.0.1:5213 is then our own, whatever else listens on that port (a stand-in started by `make run`,
# another test run). Otherwise the tests share the machine's loopback and rely on CTest's RESOURCE_LOCK port5213.
# A private mount namespace too, with a /tmp/.X11-unix of its own: the sandboxed web process has no network
# namespace in common with Xvfb and reaches it only through the socket file, which must be this test's X server and
# not another test's display of the same number.
if [ -z "${QW_PRIVATE_NET:-}" ] && [ -x /usr/sbin/ip ] && unshare -rnm true 2>/dev/null; then
  # shellcheck disable=SC2016 # $0 and $@ are the inner shell's own
  exec env QW_PRIVATE_NET=1 unshare -rnm bash -c \
    '/usr/sbin/ip link set lo up && mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec bash "$0" "$@"' "$0" "$@"
fi

# Seconds to wait for the page to paint or to act: the sandboxed web process takes seconds to come up, and tens of
# seconds when the machine's cores are shared with other builds.
# shellcheck disable=SC2034 # read by the scripts that source this file
QW_PAGE_WAIT=60

QW_PIDS=()
QW_TMP=$(mktemp -d /tmp/qw-window.XXXXXX)

cleanup() {
  local pid
  for pid in "${QW_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${QW_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$QW_FAILED" = 0 ]; then rm -rf "$QW_TMP"; else echo "window test: kept $QW_TMP" >&2; fi
}
trap cleanup EXIT

fail() { QW_FAILED=1; echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# until_true SECONDS COMMAND...: retries COMMAND every 0.1 s.
until_true() {
  local deadline=$(( $(date +%s%N) / 1000000 + $1 * 1000 )); shift
  until "$@" >/dev/null 2>&1; do
    [ $(( $(date +%s%N) / 1000000 )) -lt $deadline ] || return 1
    sleep 0.1
  done
}

start_display() {  # sets DISPLAY
  local fifo="$QW_TMP/displayfd"
  : > "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>"$QW_TMP/xvfb.log" &
  QW_XVFB_PID=$!
  QW_PIDS+=("$QW_XVFB_PID")
  until_true 30 grep -q '[0-9]' "$fifo" || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$fifo")"
  export DISPLAY
  until_true 30 xdpyinfo || fail "Xvfb does not answer on $DISPLAY"
}

start_window_manager() {
  HOME="$QW_TMP" jwm >"$QW_TMP/jwm.log" 2>&1 &
  QW_PIDS+=($!)
  until_true 30 wmctrl -m || fail "jwm did not start"
}

start_recorder() {  # start_recorder RECORDER_EXE [configuration-json [lists-folder]]
  QW_REQUESTS="$QW_TMP/requests.log"
  : > "$QW_REQUESTS"
  "$1" 5213 "$QW_REQUESTS" "${2:-{\}}" ${3:+"$3"} >"$QW_TMP/recorder.out" 2>&1 &
  QW_PIDS+=($!)
  until_true 30 grep -q listening "$QW_TMP/recorder.out" || fail "the recorder cannot listen on 127.0.0.1:5213"
}

# start_session_bus: a private D-Bus session bus that starts no services of its own, so nothing answers on it but
# what the test puts there. Sets and exports DBUS_SESSION_BUS_ADDRESS for the test's own tools, and QW_SESSION_BUS
# for the console (which is never given a bus from outside the test).
start_session_bus() {
  local address="$QW_TMP/bus-address"
  mkdir -p "$QW_TMP/bus"
  cat >"$QW_TMP/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$QW_TMP/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  : >"$address"
  dbus-daemon --config-file="$QW_TMP/bus.conf" --nofork --nopidfile --print-address=3 3>"$address" \
    2>"$QW_TMP/bus.log" &
  QW_PIDS+=($!)
  until_true 30 grep -q '^unix:' "$address" || fail "the session bus did not start: $(cat "$QW_TMP/bus.log")"
  QW_SESSION_BUS=$(head -n1 "$address")
  DBUS_SESSION_BUS_ADDRESS=$QW_SESSION_BUS
  export DBUS_SESSION_BUS_ADDRESS
}

# console_env NAME: the environment the console runs in, with HOME and the runtime directory of its own, and the
# private session bus when there is one.
console_env() {
  local root="$QW_TMP/$1"
  mkdir -p "$root/home" "$root/run"
  chmod 700 "$root/run"
  echo "HOME=$root/home XDG_RUNTIME_DIR=$root/run DISPLAY=$DISPLAY PATH=/usr/bin:/bin LANG=C.UTF-8 NO_AT_BRIDGE=1" \
    "${QW_SESSION_BUS:+DBUS_SESSION_BUS_ADDRESS=$QW_SESSION_BUS}"
}

# start_console NAME EXE [ARGS...]: starts the console in the background; sets QW_CONSOLE_PID. Its output goes to
# $QW_TMP/NAME.{out,err}; its HOME is $QW_TMP/NAME/home unless QW_HOME_OF names another console's.
start_console() {
  local name=$1 exe=$2; shift 2
  # shellcheck disable=SC2046
  env -i $(console_env "${QW_HOME_OF:-$name}") "$exe" "$@" >"$QW_TMP/$name.out" 2>"$QW_TMP/$name.err" &
  QW_CONSOLE_PID=$!
  QW_PIDS+=("$QW_CONSOLE_PID")
}

# wait_exit PID SECONDS: sets QW_STATUS to the exit status of PID (a child of this shell); kills it and fails
# after SECONDS.
# shellcheck disable=SC2034 # QW_STATUS is read by the scripts that source this file
wait_exit() {
  local pid=$1 seconds=$2 watchdog
  # Sleeps in short steps and holds no output pipe, so nothing outlives the test once it is stopped.
  ( for _ in $(seq $(( seconds * 10 ))); do sleep 0.1; done; kill -9 "$pid" ) >/dev/null 2>&1 &
  watchdog=$!
  QW_STATUS=0
  wait "$pid" || QW_STATUS=$?
  if ! kill "$watchdog" 2>/dev/null; then fail "process $pid still ran after ${seconds}s"; fi
  wait "$watchdog" 2>/dev/null || true
}

# x_search ARGS...: the window ids `xdotool search ARGS` finds, from a search that finished; status 1 when none
# matched. xdotool gives up on the X error (BadWindow) of a window destroyed while it looks at it, with the status of
# "none matched"; Wine creates and destroys windows of its own at any moment, so such a search is made again (what
# went wrong is kept in $QW_TMP/x_search.log).
x_search() {
  local out status attempt
  for attempt in $(seq 50); do
    status=0
    out=$(xdotool search "$@" 2>&1) || status=$?
    if [ "$status" = 0 ]; then
      grep -E '^[0-9]+$' <<<"$out"
      return 0
    fi
    # Status 1 and not a word: nothing matched. Anything else is a search that did not finish.
    [ "$status" != 1 ] || [ -n "$out" ] || return 1
    echo "xdotool search $* (try $attempt): status $status: $(grep -v -E '^[0-9]+$' <<<"$out" | head -n1)" \
      >>"$QW_TMP/x_search.log"
  done
  echo "xdotool search $*: did not finish in $attempt tries: $(tail -n1 "$QW_TMP/x_search.log")" >&2
  return 2
}

# windows_shown: "ID NAME" of every visible window, for failure messages.
windows_shown() {
  local id
  for id in $(x_search --all --onlyvisible --name '.' || true); do
    echo "$id $(xdotool getwindowname "$id" 2>/dev/null || echo '(gone)')"
  done
}

# find_window PID SECONDS: the id of the console's window titled "Quellwatch Desktop".
find_window() {
  local pid=$1 seconds=$2 id=""
  local deadline=$(( $(date +%s) + seconds ))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    id=$(x_search --all --onlyvisible --pid "$pid" --name '^Quellwatch Desktop$' | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# request_seen PATTERN [COUNT]: the recorder has logged at least COUNT (default 1) lines matching PATTERN.
request_seen() { [ "$(grep -cE "$1" "$QW_REQUESTS")" -ge "${2:-1}" ]; }

# descendants_of PID: every process below PID (the sandboxed web process runs under bubblewrap, not directly).
descendants_of() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants_of "$child"
  done
}

# web_process_of PID: the console's WebKit web process.
web_process_of() {
  local p
  for p in $(descendants_of "$1"); do
    [ "$(ps -o comm= -p "$p")" = WebKitWebProces ] && { echo "$p"; return 0; }
  done
  return 0
}

# close_window ID: asks the window manager to close it (WM_DELETE_WINDOW), as a user would.
close_window() { wmctrl -i -c "$1"; }

# not_blank FILE: the image holds more than a handful of colours.
not_blank() {
  local colours
  colours=$(identify -format '%k' "$1")
  [ "$colours" -gt 16 ]
}

home_untouched() {  # home_untouched NAME
  local home="$QW_TMP/$1/home"
  [ -z "$(find "$home" -mindepth 1 -print -quit)" ]
}

# start_service SERVICE_EXE [OPTIONS...]: the stand-in service on 127.0.0.1:5213 over a fresh database ($QW_DB); its
# log, one line per request with the request's Origin, goes to $QW_SERVICE_LOG.
start_service() {
  local exe=$1; shift
  QW_DB="$QW_TMP/service.db"
  QW_SERVICE_LOG="$QW_TMP/service.log"
  "$exe" --db "$QW_DB" --port 5213 "$@" >"$QW_TMP/service.out" 2>"$QW_SERVICE_LOG" &
  QW_PIDS+=($!)
  until_true 30 grep -q '^listening on' "$QW_TMP/service.out" ||
    fail "the stand-in did not start: $(cat "$QW_SERVICE_LOG")"
}

# How a screen looks in the 800x600 window: "X,Y=R,G,B" spots that only that screen paints in that colour.
# Onboarding: the page gradient, the card above the badge, the badge's circle under the shield (the form's length
# varies: a service that cannot send e-mail or SMS adds a warning under the field, which pushes the button down).
# Dashboard: the active "Anomalies" pill and the dark background beside the panel.
# shellcheck disable=SC2034 # read by the scripts that source this file
QW_ONBOARDING_LOOK="20,300=42,107,238 400,40=245,248,254 400,90=219,234,254"
# shellcheck disable=SC2034 # read by the scripts that source this file
QW_DASHBOARD_LOOK="245,160=249,115,22 10,300=47,69,111"

# image_has_look FILE LOOK: every spot of LOOK is within 24 of its colour in each channel of FILE.
image_has_look() {
  local file=$1 spot xy rgb want got i
  for spot in $2; do
    xy=${spot%=*} rgb=${spot#*=}
    got=$(convert "$file" -format "%[fx:int(255*p{$xy}.r+0.5)],%[fx:int(255*p{$xy}.g+0.5)],%[fx:int(255*p{$xy}.b+0.5)]" info:)
    IFS=, read -r -a want <<<"$rgb"
    IFS=, read -r -a got <<<"$got"
    for i in 0 1 2; do
      [ $(( want[i] > got[i] ? want[i] - got[i] : got[i] - want[i] )) -le 24 ] || return 1
    done
  done
}

# window_has_look WID LOOK FILE: takes a screenshot of the window into FILE and compares it with LOOK.
window_has_look() { import -window "$1" "$3" && image_has_look "$3" "$2"; }
