#!/usr/bin/env bash
# Soak of the real window: the console on the dashboard (anomaly log, polling every 5 s) against the stand-in with
# demo data, a contact on record and live traffic (--live 5), under Xvfb + jwm in a private network namespace.
# The proportional set size (Pss of /proc/PID/smaps_rollup) of the web process is sampled every minute (and every
# 5 s between, for the minute's median and range), with the host and network processes beside it; at the end the
# growth of the web process from minute 10 to the last minute is printed (target: under 5 % over 10 to 60).
#
#   bench/soak/run.sh [build-dir] [minutes]     (defaults: build, 60; e.g. 3 for a quick try)
#
# The samples go to stdout and to <build-dir>/soak/samples.tsv; screenshots of the window at the start and the end
# to <build-dir>/soak/. Not part of the tests: it takes the whole hour.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/host/tests/window/lib.sh"
BUILD=$(realpath "${1:-$ROOT/build}")
MINUTES=${2:-60}
FROM_MINUTE=$((MINUTES >= 60 ? 10 : MINUTES / 6))
OUT=$BUILD/soak
mkdir -p "$OUT"
SAMPLES=$OUT/samples.tsv

cmake --build "$BUILD" --target quellwatch-desktop quellwatch-service >"$QW_TMP/build.log" 2>&1 ||
  fail "build failed: $(tail -n 20 "$QW_TMP/build.log")"
# The hour runs on copies, so the build directory can be rebuilt meanwhile.
mkdir -p "$OUT/bin"
cp "$BUILD/bin/quellwatch-desktop" "$BUILD/bin/quellwatch-service" "$OUT/bin/"

# pss_of PID [FIELD]: a field of /proc/PID/smaps_rollup in KiB (default Pss).
pss_of() { awk -v f="${2:-Pss}:" '$1 == f {print $2}' "/proc/$1/smaps_rollup"; }
# Pss (and even the private pages) of a process also move when other programs on the machine map or unmap the same
# libraries (other WebKit windows, other test runs): only its anonymous memory (Pss_Anon) is its own alone.
network_process_of() { ps -o pid=,comm= --ppid "$1" | awk '$2 ~ /^WebKitNetwork/ {print $1}' | head -n1; }

echo "== soak: $MINUTES minutes, growth from minute $FROM_MINUTE"
echo "Commit: $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- host || echo ' (host changed since)')"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs; $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "WebKitGTK $(pkg-config --modversion webkit2gtk-4.1); started $(date -u '+%Y-%m-%d %H:%M UTC'); load $(cut -d' ' -f1-3 /proc/loadavg)"

start_display
start_window_manager
start_service "$OUT/bin/quellwatch-service" --seed-demo --live 5
curl -sf -o /dev/null -H 'Content-Type: application/json' -H 'Origin: quellwatch://localhost' \
  -d '{"email":"soak@example.org","phoneNumber":"+15550100","telegramBotToken":"","telegramChatId":""}' \
  http://127.0.0.1:5213/api/configuration || fail "the stand-in refused the contact"

start_console soak "$OUT/bin/quellwatch-desktop"
wid=$(find_window "$QW_CONSOLE_PID" 30) || fail "no window"
until_true 30 window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$OUT/start.png" || fail "no dashboard (see $OUT/start.png)"
web=$(web_process_of "$QW_CONSOLE_PID")
net=$(network_process_of "$QW_CONSOLE_PID")
{ [ -n "$web" ] && [ -n "$net" ]; } || fail "web or network process missing"

# The web process's Pss swings by tens of MiB within a minute as other programs' processes come and go, so besides
# the sample at each minute mark every 5 s are read and the minute's median is kept as well.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)) }'; }
printf 'minute\tweb_pss\tweb_pss_median\tweb_pss_min\tweb_pss_max\tweb_anon_median\thost_pss\tnet_pss\tanomaly_requests\n' |
  tee "$SAMPLES"
begin=$(date +%s)
pss_window=() anon_window=()
for tick in $(seq 0 $((MINUTES * 12))); do
  # Sleep to the tick's mark from the start, so a slow sample does not shift the next.
  wait_s=$((begin + tick * 5 - $(date +%s)))
  [ "$wait_s" -gt 0 ] && sleep "$wait_s"
  kill -0 "$web" 2>/dev/null || fail "the web process $web ended after $((tick * 5)) s"
  pss_window+=("$(pss_of "$web")") anon_window+=("$(pss_of "$web" Pss_Anon)")
  [ $((tick % 12)) = 0 ] || continue
  sorted=$(printf '%s\n' "${pss_window[@]}" | sort -n)
  printf '%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n' $((tick / 12)) "${pss_window[-1]}" "$(median "${pss_window[@]}")" \
    "$(head -n1 <<<"$sorted")" "$(tail -n1 <<<"$sorted")" "$(median "${anon_window[@]}")" \
    "$(pss_of "$QW_CONSOLE_PID")" "$(pss_of "$net")" "$(grep -c 'GET /api/anomalies' "$QW_SERVICE_LOG" || true)" |
    tee -a "$SAMPLES"
  # The next minute's window starts with this mark's sample.
  pss_window=("${pss_window[-1]}") anon_window=("${anon_window[-1]}")
done
window_has_look "$wid" "$QW_DASHBOARD_LOOK" "$OUT/end.png" || fail "the dashboard is gone at the end (see $OUT/end.png)"
close_window "$wid"
wait_exit "$QW_CONSOLE_PID" 15

awk -F'\t' -v from="$FROM_MINUTE" -v to="$MINUTES" '
  NR > 1 && $1 == from { a = $2; am = $3; au = $6 }
  NR > 1 && $1 == to { b = $2; bm = $3; bu = $6 }
  NR > 1 && $1 >= from { if (!max || $5 > max) max = $5 }
  END {
    printf "web process PSS at the minute marks: minute %d %d KiB, minute %d %d KiB, growth %.2f %%\n", from, a, to, b, 100 * (b - a) / a
    printf "web process PSS, median of the minute: minute %d %d KiB, minute %d %d KiB, growth %.2f %%\n", from, am, to, bm, 100 * (bm - am) / am
    printf "web process anonymous memory (Pss_Anon), median of the minute: %d to %d KiB, growth %.2f %%; highest PSS from minute %d on: %d KiB\n", au, bu, 100 * (bu - au) / au, from, max
  }' "$SAMPLES"
echo "finished $(date -u '+%H:%M UTC'); load $(cut -d' ' -f1-3 /proc/loadavg)"
