#!/usr/bin/env bash
# Start-up and footprint of quellwatch-desktop beside the engine's floor: bare_webview, a bare GTK + WebKitGTK window
# showing the same built page from disk. Both run under one Xvfb + jwm, alternating, with the monitoring service
# absent, so both pages land on the onboarding screen.
#
#   bench/startup/run.sh [build-dir] [runs-each]      (defaults: build, 10)
#
# Start-up: first_paint_probe starts the program and reads a few pixels of its window from the X server every 5 ms;
# the time is from just before the exec to the first reading that shows the onboarding screen's look (page
# gradient, card, "Save & Continue" button), the same test for both programs. Memory: peak resident set
# (VmHWM) of the program's own process, of its WebKit web process and of its other WebKit helpers (the network
# process), read 3 s after that paint; then a screenshot goes to <build-dir>/screenshots/startup-bench/ and the
# window is closed through the window manager.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# Sets up the private network namespace (nothing listens on 5213 there), Xvfb, jwm and the clean environment.
source "$ROOT/host/tests/window/lib.sh"
BUILD=$(realpath "${1:-$ROOT/build}")
RUNS=${2:-10}
SETTLE_SECONDS=3
SHOTS=$BUILD/screenshots/startup-bench
mkdir -p "$SHOTS"

cmake --build "$BUILD" --target quellwatch-desktop bare_webview first_paint_probe >"$QW_TMP/build.log" 2>&1 ||
  fail "build failed: $(tail -n 20 "$QW_TMP/build.log")"
DESKTOP=$BUILD/bin/quellwatch-desktop
BARE=$BUILD/bench/bare_webview
PROBE=$BUILD/bench/first_paint_probe

if (exec 3<>/dev/tcp/127.0.0.1/5213) 2>/dev/null; then
  fail "something listens on 127.0.0.1:5213; the two pages would not meet the same service"
fi

# The same built page for the bare window: dist/ as the build embedded it, with the page's root-relative asset
# addresses made relative so that they resolve beside index.html under file://. Script and style sheet are the
# very files of the bundle.
PAGE=$QW_TMP/page
cp -r "$ROOT/dist" "$PAGE"
sed -i 's#\(src\|href\)="/#\1="./#g' "$PAGE/index.html"

start_display
start_window_manager

# hwm PID: peak resident set of PID in KiB.
# shellcheck disable=SC2001 # pulls one field out of a line; no parameter expansion does that
field_of() { sed "s/.*$1.*/\1/" <<<"$2"; }
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }

# measure KIND INDEX: one start of KIND (ours or bare); appends "KIND paint_ms window_ms host web helpers" to
# $QW_TMP/results.
measure() {
  local kind=$1 name="$1-$2" line pid window paint_ms window_ms host web=0 helpers=0 child probe
  local -a program=("$DESKTOP")
  [ "$kind" = bare ] && program=("$BARE" "file://$PAGE/index.html")
  # shellcheck disable=SC2046
  env -i $(console_env "$name") "$PROBE" 30 "$QW_ONBOARDING_LOOK" -- "${program[@]}" \
    >"$QW_TMP/$name.out" 2>"$QW_TMP/$name.err" &
  probe=$!
  QW_PIDS+=("$probe")
  until_true 40 grep -q paint_ms "$QW_TMP/$name.out" || fail "$name: no onboarding screen: $(cat "$QW_TMP/$name.err")"
  line=$(grep paint_ms "$QW_TMP/$name.out")
  pid=$(field_of 'pid=\([0-9]*\)' "$line")
  window=$(field_of 'window=\(0x[0-9a-f]*\)' "$line")
  window_ms=$(field_of 'window_ms=\([0-9.]*\)' "$line")
  paint_ms=$(field_of 'paint_ms=\([0-9.]*\)' "$line")
  sleep "$SETTLE_SECONDS"
  host=$(hwm "$pid")
  # Every process below the program: the web process runs under bubblewrap when sandboxed, and the sandbox's own
  # processes (bwrap, xdg-dbus-proxy) count with the helpers.
  for child in $(descendants_of "$pid"); do
    case "$(ps -o comm= -p "$child")" in
      WebKitWebProces*) web=$((web + $(hwm "$child"))) ;;
      WebKit* | bwrap | xdg-dbus-proxy) helpers=$((helpers + $(hwm "$child"))) ;;
    esac
  done
  [ "$web" -gt 0 ] || fail "$name: no WebKit web process under $pid"
  import -window "$window" "$SHOTS/$name.png"
  close_window "$window"
  wait_exit "$probe" 15
  [ "$QW_STATUS" = 0 ] || fail "$name: status $QW_STATUS after closing: $(cat "$QW_TMP/$name.err")"
  echo "$kind $paint_ms $window_ms $host $web $helpers" >>"$QW_TMP/results"
  printf '%-5s #%-2s  paint %7.1f ms  window %7.1f ms  host %7d KiB  web %7d KiB  helpers %7d KiB\n' \
    "$kind" "$2" "$paint_ms" "$window_ms" "$host" "$web" "$helpers"
}

echo "== machine"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs"
echo "RAM: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "Kernel: $(uname -r); $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1) ($(dpkg-query -W -f='${Version}' libwebkit2gtk-4.1-0 2>/dev/null)), GTK $(pkg-config --modversion gtk+-3.0)"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== warm-up (not counted)"
measure ours 0 >/dev/null
measure bare 0 >/dev/null
: >"$QW_TMP/results"

echo "== $RUNS starts each, alternating"
for i in $(seq 1 "$RUNS"); do
  if [ $((i % 2)) = 1 ]; then measure ours "$i"; measure bare "$i"; else measure bare "$i"; measure ours "$i"; fi
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# median KIND COLUMN, min KIND COLUMN, max KIND COLUMN over the results (columns: 2 paint, 3 window, 4 host,
# 5 web, 6 helpers, 7 web + helpers + host).
column_of() {
  awk -v k="$1" -v c="$2" '$1 == k { print (c == 7 ? $4 + $5 + $6 : $c) }' "$QW_TMP/results" | sort -g
}
median() { column_of "$1" "$2" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
lowest() { column_of "$1" "$2" | head -n1; }
highest() { column_of "$1" "$2" | tail -n1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "== medians of $RUNS starts each (min-max)"
echo "| | quellwatch-desktop | bare_webview | ratio | target |"
echo "|---|---:|---:|---:|---:|"
for row in "2 exec to onboarding painted (ms) 1.15" "3 exec to window mapped (ms) -" "4 host process VmHWM (KiB) 1.10" \
  "5 web process VmHWM (KiB) 1.10" "6 network process and sandbox helpers VmHWM (KiB) -" "7 all three VmHWM (KiB) 1.10"; do
  read -r column label <<<"${row% *}"
  target=${row##* }
  ours=$(median ours "$column") bare=$(median bare "$column")
  echo "| $label | $ours ($(lowest ours "$column")-$(highest ours "$column")) | $bare ($(lowest bare "$column")-$(highest bare "$column")) | $(ratio "$ours" "$bare") | ${target/-/} |"
done
