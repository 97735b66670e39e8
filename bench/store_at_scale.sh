#!/usr/bin/env bash
# The store at 10,000,000 events: seeds them with --seed-events, then measures from a second process (curl on
# loopback) the console's first page, a search by address, a day filter and a search total (the count path),
# each warm (the same request repeated on one kept-alive connection, search totals kept between requests) and
# cold (the first request of each shape in a freshly started service; the operating system's page cache is not
# dropped, which needs root), plus every total counted in full (--no-count-cache); then journal ingest into the
# same store (entries/s) and the bytes on disk per million events.
#
#   bench/store_at_scale.sh                          # needs the service built (BUILD=build); ~30-60 min
#   EVENTS=1000000 RUNS=50 bench/store_at_scale.sh   # a quicker look
#   KEEP=1 bench/store_at_scale.sh                   # keep the seeded database for the next run (reused if there)
#
# Prints a Markdown report and keeps it in bench/out/store_at_scale.md. The database lives in $BUILD (not /tmp,
# often a small memory file system) and is deleted at the end unless KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
BINARY=${BINARY:-$BUILD/bin/quellwatch-service}
EVENTS=${EVENTS:-10000000}
RUNS=${RUNS:-100}                 # timed requests per shape, warm and counted in full
COLD_STARTS=${COLD_STARTS:-10}    # fresh starts, one cold request of each shape in each
INGEST_ENTRIES=${INGEST_ENTRIES:-200000}
JOURNAL_REMOTE=${JOURNAL_REMOTE:-/lib/systemd/systemd-journal-remote}
KEEP=${KEEP:-}
WARMUP=5

[ -x "$BINARY" ] || { echo "no $BINARY: build the service first (or set BUILD/BINARY)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
[ -x "$JOURNAL_REMOTE" ] || { echo "no $JOURNAL_REMOTE (package systemd-journal-remote)" >&2; exit 1; }

store_dir="$BUILD/store-at-scale"
database="$store_dir/store-$EVENTS.db"
mkdir -p "$store_dir"
# About 1.2 KB per event once built, and the bulk load's write-ahead log as much again before its checkpoint.
if [ ! -f "$database" ]; then
  need_kb=$((EVENTS * 3))
  free_kb=$(df -Pk "$store_dir" | awk 'NR == 2 { print $4 }')
  [ "$free_kb" -gt "$need_kb" ] || { echo "$store_dir: $((free_kb / 1048576)) GiB free, $((need_kb / 1048576)) GiB needed" >&2; exit 1; }
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -z "$KEEP" ]; then rm -f "$database" "$database-wal" "$database-shm"; fi
}
trap cleanup EXIT

START_LIMIT_S=3600  # seeding 10,000,000 events comes before listening
# shellcheck source=bench/service_process.sh
source bench/service_process.sh

# The console's own query (ui/service/pagedQuery.ts): the four paging keys, then search and the days if given.
base="page=1&pageSize=10&sortBy=timestamp&sortDir=desc"
first_day=$(date +%F -d '4 days ago')
last_day=$(date +%F -d '3 days ago')
labels=("first page (the console's poll)" "search by address \"203.0.113.7\"" "day filter ($first_day to $last_day)"
        "search total of \"alice\" (~18% of rows)")
paths=("/api/events?$base" "/api/events?$base&search=203.0.113.7" "/api/events?$base&startDate=$first_day&endDate=$last_day"
       "/api/events?$base&search=alice")

if [ -f "$database" ]; then
  seed_line="reused $database"
else
  echo "seeding $EVENTS events into $database..." >&2
  start_server --seed-events "$EVENTS"
  seed_line=$(grep 'seeded' "$work/log" | sed 's/^[^ ]* //')
  # The first retention pass gives back the pages the bulk load freed; not to be measured as a cold start.
  for _ in $(seq 1 3600); do
    curl -s "http://127.0.0.1:$port/api/status" | grep -q '"lastRun":"' && break
    sleep 1
  done
  stop_server
fi
db_bytes=$(stat -c %s "$database")
per_million=$(python3 -c "print(round($db_bytes / ($EVENTS / 1e6) / 1e6))")

report="$work/report.md"
{
  echo "Run $(date -u +%FT%TZ) on $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
       "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM, load average at start" \
       "$(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "Seeding: $seed_line. Database $((db_bytes / 1000000)) MB: $per_million MB per million events."
  echo
  echo "| request (events, page size 10) | warm median ms | warm p95 ms | cold (fresh process) median ms | cold p95 ms | counted in full p95 ms | total rows |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
} >"$report"

declare -A warm cold full total
echo "cold: $COLD_STARTS fresh starts..." >&2
for _ in $(seq 1 "$COLD_STARTS"); do
  start_server
  for i in "${!paths[@]}"; do
    curl -s --fail -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port${paths[$i]}" >>"$work/cold-$i"
  done
  stop_server
done
echo "warm..." >&2
start_server
load_during=$(cut -d' ' -f1-3 /proc/loadavg)
for i in "${!paths[@]}"; do
  warm[$i]=$(measure "${paths[$i]}" "$RUNS")
  total[$i]=$(curl -s "http://127.0.0.1:$port${paths[$i]}" | sed -n 's/.*"totalCount":\([0-9]*\).*/\1/p')
done
stop_server
echo "every total counted in full..." >&2
start_server --no-count-cache
for i in "${!paths[@]}"; do full[$i]=$(measure "${paths[$i]}" "$RUNS"); done
stop_server
for i in "${!paths[@]}"; do
  cold[$i]=$(time_summary <"$work/cold-$i")
  read -r warm_median warm_p95 _ <<<"${warm[$i]}"
  read -r cold_median cold_p95 _ <<<"${cold[$i]}"
  read -r _ full_p95 _ <<<"${full[$i]}"
  echo "| ${labels[$i]} | $warm_median | $warm_p95 | $cold_median | $cold_p95 | $full_p95 | ${total[$i]} |" >>"$report"
done

echo "ingest of $INGEST_ENTRIES journal entries into the store..." >&2
mkdir -p "$work/journal"
python3 bench/journal_ingest/make_export.py "$INGEST_ENTRIES" >"$work/entries.export"
"$JOURNAL_REMOTE" --output="$work/journal/remote.journal" "$work/entries.export" 2>/dev/null
install -m 0600 /dev/null "$work/settings.json"
printf '{"journal": {"local": false, "directories": ["%s"], "historyDays": 30}, "files": {"enabled": false}}\n' \
  "$work/journal" >"$work/settings.json"
start_server --settings "$work/settings.json"
for _ in $(seq 1 6000); do
  grep -q 'caught up' "$work/log" && break
  sleep 0.1
done
grep -q 'caught up' "$work/log" || { echo "not caught up after 600 s" >&2; exit 1; }
cpu_seconds=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$server_pid/stat")
stop_server
stamp() { grep -m1 "$1" "$work/log" | cut -d' ' -f1; }
ingest_seconds=$(python3 - "$(stamp 'journal: reading')" "$(stamp 'caught up')" <<'PY'
import sys, datetime
a, b = (datetime.datetime.fromisoformat(s.replace("Z", "+00:00")) for s in sys.argv[1:3])
print(f"{(b - a).total_seconds():.3f}")
PY
)
rate=$(python3 -c "print(round($INGEST_ENTRIES / $ingest_seconds))")
cpu_rate=$(python3 -c "print(round($INGEST_ENTRIES / $cpu_seconds))")
{
  echo
  echo "Load average during the warm run: $load_during."
  echo
  echo "Ingest into the store of $EVENTS: $INGEST_ENTRIES journal entries in $ingest_seconds s, $rate entries/s" \
       "($cpu_seconds CPU seconds: $cpu_rate entries per CPU second); load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
} >>"$report"

mkdir -p bench/out
cp "$report" bench/out/store_at_scale.md
cat "$report"
