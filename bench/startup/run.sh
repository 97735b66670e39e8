#!/usr/bin/env bash
# Start-up and footprint of quellwatch-desktop beside the engine's floor: bare_webview, a bare GTK + WebKitGTK window
# showing the same built page. Both run under one Xvfb + jwm, alternating start by start, in two phases:
#   onboarding  the monitoring service absent, so both pages land on the onboarding screen;
#   data        the stand-in running with demo data and contacts on record, so both pages go to the dashboard and
#               the figure is exec to the first anomaly rows painted.
#
#   bench/startup/run.sh [build-dir] [runs-each]      (defaults: build, 10)
#
# Start-up: first_paint_probe starts the program and reads a few pixels of its window from the X server every 5 ms;
# the time is from just before the exec to the first reading that shows the screen's look, the same test for both
# programs. Memory (onboarding phase), 3 s after that paint: peak resident set (VmHWM) and proportional set size
# (Pss of /proc/PID/smaps_rollup) of the program's own process, of its WebKit web process and of its other WebKit
# helpers (the network process); then a screenshot goes to <build-dir>/screenshots/startup-bench/ and the window is
# closed through the window manager.
#
# Environment:
#   BENCH_PHASES="onboarding data"  the phases to run
#   BENCH_CANDIDATE=SETTINGS         study mode: in place of the console, bare_webview with BARE_ENGINE=SETTINGS
#   BENCH_CANDIDATE_ENV="K=V ..."    study mode: extra environment of the candidate (e.g. an engine variable)
#   BENCH_OURS_ENV="K=V ..."         extra environment of the console
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# Sets up the private network namespace (nothing listens on 5213 there unless started here), Xvfb, jwm and the
# clean environment.
source "$ROOT/host/tests/window/lib.sh"
BUILD=$(realpath "${1:-$ROOT/build}")
RUNS=${2:-10}
PHASES=${BENCH_PHASES:-onboarding data}
SETTLE_SECONDS=3
PAGE_PORT=8137
SHOTS=$BUILD/screenshots/startup-bench
# The dashboard with the first anomaly row painted: its look plus the red "burst" badge of a row (every anomaly of
# the demo data is a burst), found anywhere in the window: where the rows are drawn moves with the layout above
# them. 400 pixels is about a third of one badge, more than any red text of the page covers.
QW_ANOMALY_ROWS_LOOK="$QW_DASHBOARD_LOOK any:400=220,38,38"
# The onboarding screen with the service absent: the connection banner above it pushes the card down, so the look
# is the screen's blue on both sides plus the card's pale colour anywhere (a blank page is pale but not blue).
QW_ONBOARDING_BANNER_LOOK="20,300=42,107,238 780,300=42,107,238 any:20000=245,248,254"
mkdir -p "$SHOTS"

cmake --build "$BUILD" --target quellwatch-desktop quellwatch-service bare_webview first_paint_probe \
  >"$QW_TMP/build.log" 2>&1 || fail "build failed: $(tail -n 20 "$QW_TMP/build.log")"
DESKTOP=$BUILD/bin/quellwatch-desktop
SERVICE=$BUILD/bin/quellwatch-service
BARE=$BUILD/bench/bare_webview
PROBE=$BUILD/bench/first_paint_probe
OURS_LABEL=quellwatch-desktop
if [ -n "${BENCH_CANDIDATE:-}${BENCH_CANDIDATE_ENV:-}" ]; then
  OURS_LABEL="bare + ${BENCH_CANDIDATE:-} ${BENCH_CANDIDATE_ENV:-}"
fi

if (exec 3<>/dev/tcp/127.0.0.1/5213) 2>/dev/null; then
  fail "something listens on 127.0.0.1:5213; the two pages would not meet the same service"
fi

# The same built page for the bare window. From disk (onboarding phase): dist/ as the build embedded it, with the
# page's root-relative asset addresses made relative so that they resolve beside index.html under file://. Over
# HTTP (data phase; a file page's origin is "null", which the service refuses): dist/ as it is, from a static
# server on 127.0.0.1, whose origin the stand-in is told to allow. Script and style sheet are the very files of the
# bundle.
PAGE=$QW_TMP/page
cp -r "$ROOT/dist" "$PAGE"
sed -i 's#\(src\|href\)="/#\1="./#g' "$PAGE/index.html"

start_display
start_window_manager

# shellcheck disable=SC2001 # pulls one field out of a line; no parameter expansion does that
field_of() { sed "s/.*$1.*/\1/" <<<"$2"; }
# hwm PID, pss PID: peak resident set and proportional set size of PID in KiB.
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
# uss PID: pages of PID mapped by no other process (Private_Clean + Private_Dirty) in KiB. Unlike Pss it does not
# move with other programs on the machine that map the same libraries (other WebKit windows, other runs).
uss() { awk '/^Private_(Clean|Dirty):/ {n += $2} END {print n}' "/proc/$1/smaps_rollup"; }
# spawn_ms PARENT CHILD: how long after the parent's exec the child process was created, from their start times
# in /proc/PID/stat (clock ticks since boot, 10 ms each): where the host's own time goes before the engine starts.
spawn_ms() {
  local a b
  a=$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20) b=$(sed 's/.*) //' "/proc/$2/stat" | cut -d' ' -f20)
  echo $(((b - a) * 1000 / $(getconf CLK_TCK)))
}

# measure PHASE KIND INDEX: one start of KIND (ours or bare) until PHASE's look is painted; appends
# "KIND paint_ms window_ms host web net host_pss web_pss net_pss web_spawn_ms net_spawn_ms uss_all" to
# $QW_TMP/PHASE.results.
measure() {
  local phase=$1 kind=$2 name="$1-$2-$3" line pid window paint_ms window_ms look probe child
  local host web=0 net=0 host_pss web_pss=0 net_pss=0 web_spawn=0 net_spawn=0 uss_all
  local -a program=("$DESKTOP") extra=()
  read -r -a extra <<<"${BENCH_OURS_ENV:-}"
  if [ "$kind" = bare ]; then
    extra=()
    program=("$BARE" "file://$PAGE/index.html")
    [ "$phase" = data ] && program=("$BARE" "http://127.0.0.1:$PAGE_PORT/")
  elif [ -n "${BENCH_CANDIDATE:-}${BENCH_CANDIDATE_ENV:-}" ]; then
    read -r -a extra <<<"BARE_ENGINE=${BENCH_CANDIDATE:-} ${BENCH_CANDIDATE_ENV:-}"
    program=("$BARE" "file://$PAGE/index.html")
    [ "$phase" = data ] && program=("$BARE" "http://127.0.0.1:$PAGE_PORT/")
  fi
  look=$QW_ONBOARDING_BANNER_LOOK
  [ "$phase" = data ] && look=$QW_ANOMALY_ROWS_LOOK
  # shellcheck disable=SC2046
  env -i $(console_env "$name") "${extra[@]}" "$PROBE" 30 "$look" -- "${program[@]}" \
    >"$QW_TMP/$name.out" 2>"$QW_TMP/$name.err" &
  probe=$!
  QW_PIDS+=("$probe")
  until_true 40 grep -q paint_ms "$QW_TMP/$name.out" || fail "$name: look not painted: $(cat "$QW_TMP/$name.err")"
  line=$(grep paint_ms "$QW_TMP/$name.out")
  pid=$(field_of 'pid=\([0-9]*\)' "$line")
  window=$(field_of 'window=\(0x[0-9a-f]*\)' "$line")
  window_ms=$(field_of 'window_ms=\([0-9.]*\)' "$line")
  paint_ms=$(field_of 'paint_ms=\([0-9.]*\)' "$line")
  sleep "$SETTLE_SECONDS"
  host=$(hwm "$pid") host_pss=$(pss "$pid") uss_all=$(uss "$pid")
  # Every process below the program: the web process runs under bubblewrap when sandboxed, and the sandbox's own
  # processes (bwrap, xdg-dbus-proxy) count with the network process.
  for child in $(descendants_of "$pid"); do
    case "$(ps -o comm= -p "$child")" in
      WebKitWebProces*)
        web=$((web + $(hwm "$child"))) web_pss=$((web_pss + $(pss "$child"))) uss_all=$((uss_all + $(uss "$child")))
        web_spawn=$(spawn_ms "$pid" "$child") ;;
      WebKitNetwork*)
        net=$((net + $(hwm "$child"))) net_pss=$((net_pss + $(pss "$child"))) uss_all=$((uss_all + $(uss "$child")))
        net_spawn=$(spawn_ms "$pid" "$child") ;;
      WebKit* | bwrap | xdg-dbus-proxy)
        net=$((net + $(hwm "$child"))) net_pss=$((net_pss + $(pss "$child"))) uss_all=$((uss_all + $(uss "$child"))) ;;
    esac
  done
  [ "$web" -gt 0 ] || fail "$name: no WebKit web process under $pid"
  import -window "$window" "$SHOTS/$name.png"
  close_window "$window"
  wait_exit "$probe" 15
  [ "$QW_STATUS" = 0 ] || fail "$name: status $QW_STATUS after closing: $(cat "$QW_TMP/$name.err")"
  echo "$kind $paint_ms $window_ms $host $web $net $host_pss $web_pss $net_pss $web_spawn $net_spawn $uss_all" >>"$QW_TMP/$phase.results"
  printf '%-4s %-10s #%-2s paint %7.1f ms  window %7.1f ms  HWM %7d %7d %7d KiB  PSS %7d %7d %7d KiB\n' \
    "$kind" "$phase" "$3" "$paint_ms" "$window_ms" "$host" "$web" "$net" "$host_pss" "$web_pss" "$net_pss"
}

# run_phase PHASE: one uncounted warm-up start of each, then RUNS each, alternating which goes first.
run_phase() {
  echo "== $1: warm-up (not counted), then $RUNS starts each, alternating"
  measure "$1" ours 0 >/dev/null
  measure "$1" bare 0 >/dev/null
  : >"$QW_TMP/$1.results"
  for i in $(seq 1 "$RUNS"); do
    if [ $((i % 2)) = 1 ]; then measure "$1" ours "$i"; measure "$1" bare "$i"; else measure "$1" bare "$i"; measure "$1" ours "$i"; fi
  done
}

# The data phase's service: the stand-in with demo data and a contact on record (so the page goes to the dashboard),
# and the static server of the bare window's page.
start_data_service() {
  start_service "$SERVICE" --seed-demo --allow-origin "http://127.0.0.1:$PAGE_PORT"
  curl -sf -o /dev/null -H 'Content-Type: application/json' -H 'Origin: quellwatch://localhost' \
    -d '{"email":"bench@example.org","phoneNumber":"+15550100","telegramBotToken":"","telegramChatId":""}' \
    http://127.0.0.1:5213/api/configuration || fail "the stand-in refused the contact"
  /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$ROOT/dist" "$PAGE_PORT" >"$QW_TMP/page-server.log" 2>&1 &
  QW_PIDS+=($!)
  until_true 30 curl -sf -o /dev/null "http://127.0.0.1:$PAGE_PORT/" || fail "the page server did not start"
}

echo "== machine"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs"
echo "RAM: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "Kernel: $(uname -r); $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1) ($(dpkg-query -W -f='${Version}' libwebkit2gtk-4.1-0 2>/dev/null)), GTK $(pkg-config --modversion gtk+-3.0)"
echo "Compared: $OURS_LABEL ${BENCH_OURS_ENV:-} against bare_webview"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

for phase in $PHASES; do
  case "$phase" in
    onboarding) run_phase onboarding ;;
    data) start_data_service && run_phase data ;;
    *) fail "unknown phase $phase" ;;
  esac
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# median PHASE KIND COLUMN, lowest ..., highest ... over the results (columns: 2 paint, 3 window, 4-6 VmHWM of
# host, web, network; 7-9 Pss of host, web, network; 10-11 exec to web and network process created; 12 private
# pages of all three; hwm and pss:
# all three processes).
column_of() {
  awk -v k="$2" -v c="$3" '$1 == k { print (c == "hwm" ? $4 + $5 + $6 : c == "pss" ? $7 + $8 + $9 : $c) }' \
    "$QW_TMP/$1.results" | sort -g
}
median() { column_of "$@" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
lowest() { column_of "$@" | head -n1; }
highest() { column_of "$@" | tail -n1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# table PHASE ROW...: each row "COLUMN LABEL... TARGET" ("-" for none).
table() {
  local phase=$1 row column label target ours bare
  shift
  echo "| $phase | $OURS_LABEL | bare_webview | ratio | target |"
  echo "|---|---:|---:|---:|---:|"
  for row in "$@"; do
    read -r column label <<<"${row% *}"
    target=${row##* }
    ours=$(median "$phase" ours "$column") bare=$(median "$phase" bare "$column")
    echo "| $label | $ours ($(lowest "$phase" ours "$column")-$(highest "$phase" ours "$column")) | $bare ($(lowest "$phase" bare "$column")-$(highest "$phase" bare "$column")) | $(ratio "$ours" "$bare") | ${target/-/} |"
  done
}

echo "== medians of $RUNS starts each (min-max)"
if [[ " $PHASES " == *" onboarding "* ]]; then
  table onboarding "2 exec to onboarding painted (ms) 0.85" "3 exec to window mapped (ms) -" \
    "7 host process PSS (KiB) -" "8 web process PSS (KiB) -" "9 network process and sandbox helpers PSS (KiB) -" \
    "pss all three PSS (KiB) 0.75" "12 all three private (USS, KiB) -" "4 host process VmHWM (KiB) -" "5 web process VmHWM (KiB) -" \
    "6 network process and sandbox helpers VmHWM (KiB) -" "hwm all three VmHWM (KiB) -" \
    "10 exec to web process created (ms) -" "11 exec to network process created (ms) -"
fi
if [[ " $PHASES " == *" data "* ]]; then
  table data "2 exec to first anomaly rows painted (ms) -" "3 exec to window mapped (ms) -" \
    "pss all three PSS, 3 s after (KiB) -" "12 all three private (USS), 3 s after (KiB) -"
fi
