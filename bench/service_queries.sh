#!/usr/bin/env bash
# Stand-in service at scale: seeds 1,000,000 events into a temporary database, then measures each shape of
# list request from a second process (curl, one kept-alive connection per shape) on loopback, first with the
# full-text index and then, for the searches, through a plain scan (--no-fts) as the baseline.
# Search totals are kept between requests, so repeated searches are warm; the searches are also measured
# with every total counted in full (--no-count-cache: the cold cost, that of the first request of a search)
# and warm while live traffic adds rows between requests.
#
#   bench/service_queries.sh            # needs `make build` (or BUILD=dir); ~2-4 min
#   EVENTS=200000 RUNS=50 bench/service_queries.sh   # a quicker look
#
# Prints a Markdown report and keeps it in bench/out/service_queries.md. Stops on its own; the database is
# deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
BINARY=${BINARY:-$BUILD/bin/quellwatch-service}
EVENTS=${EVENTS:-1000000}
RUNS=${RUNS:-200}             # timed requests per shape
BASELINE_RUNS=${BASELINE_RUNS:-10}
WARMUP=5

[ -x "$BINARY" ] || { echo "no $BINARY: run make build first (or set BUILD/BINARY)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

database="$work/bench.db"
# shellcheck source=bench/service_process.sh
source bench/service_process.sh

first_day=$(date -u -d '4 days ago' +%F)
last_day=$(date -u -d '3 days ago' +%F)
base="page=1&pageSize=10&sortDir=desc"
declare -a shapes=(
  "first page (newest 10)|/api/events?$base&sortBy=timestamp"
  "deep page: 50,000 of 100,000|/api/events?page=50000&pageSize=10&sortBy=timestamp&sortDir=desc"
  "last page, oldest first|/api/events?page=100000&pageSize=10&sortBy=timestamp&sortDir=asc"
)
for key in hostname type source message severity username ipaddress operatingsystem; do
  shapes+=("sorted by $key|/api/events?$base&sortBy=$key")
done
shapes+=(
  "sorted by hostname, deep page 1,000|/api/events?page=1000&pageSize=10&sortBy=hostname&sortDir=desc"
  "date range ($first_day to $last_day)|/api/events?$base&sortBy=timestamp&startDate=$first_day&endDate=$last_day"
  "date range, sorted by username|/api/events?$base&sortBy=username&startDate=$first_day&endDate=$last_day"
)
declare -a searches=(
  "search \"mallory\" (a user, ~5% of rows)|/api/events?$base&sortBy=timestamp&search=mallory"
  "search \"203.0.113.7\" (an address, <0.1%)|/api/events?$base&sortBy=timestamp&search=203.0.113.7"
  "search \"alice\" (a common user, ~18%)|/api/events?$base&sortBy=timestamp&search=alice"
  "search \"mallory\" + date range|/api/events?$base&sortBy=timestamp&search=mallory&startDate=$first_day&endDate=$last_day"
)

# Contacts first, so the anomalies found while seeding leave alerts (one per channel) behind.
start_server
curl -s --fail -o /dev/null -H 'Content-Type: application/json' -X POST "http://127.0.0.1:$port/api/configuration" \
  -d '{"phoneNumber": "+15551234567", "email": "bench@example.com", "telegramBotToken": "1:BENCH", "telegramChatId": "1"}'
stop_server
echo "seeding $EVENTS events..." >&2
start_server --seed-events "$EVENTS"
seed_line=$(grep 'seeded' "$work/log" | sed 's/^[^ ]* //')
db_size=$(du -m "$work/bench.db" | cut -f1)

report="$work/report.md"
{
  echo "Run $(date -u +%FT%TZ) on $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)," \
       "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM, load average at start" \
       "$(cut -d' ' -f1-3 /proc/loadavg); SQLite $(sqlite3 --version 2>/dev/null | cut -d' ' -f1)."
  echo
  echo "Seeding: $seed_line (database ${db_size} MB)."
  echo
  echo "Cache on (the stand-in's default): search rows are warm, their totals kept from the warm-up requests."
  echo "\"first ms\" is one request on a new connection before the warm-up: for a search, the cold request."
  echo
  echo "| request (events, page size 10) | first ms | median ms | p95 ms | max ms | total rows |"
  echo "|---|---|---|---|---|---|"
} >"$report"

row() {
  local label=${1%%|*} path=${1#*|} runs=$2 figures total first
  echo "  $label" >&2
  first=$(curl -s --fail -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port$path" | awk '{ printf "%.2f", $1 * 1000 }')
  figures=$(measure "$path" "$runs")
  total=$(curl -s "http://127.0.0.1:$port$path" | sed -n 's/.*"totalCount":\([0-9]*\).*/\1/p')
  read -r median p95 max <<<"$figures"
  echo "| $label | $first | $median | $p95 | $max | $total |" >>"$report"
}

table_head() {
  { echo; echo "$1"; echo
    echo "| request (events, page size 10) | first ms | median ms | p95 ms | max ms | total rows |"
    echo "|---|---|---|---|---|---|"; } >>"$report"
}

for shape in "${shapes[@]}" "${searches[@]}"; do row "$shape" "$RUNS"; done
row "alerts, first page|/api/alerts?$base&sortBy=timestamp" "$RUNS"
row "anomalies, first page|/api/anomalies?page=1&pageSize=5&sortBy=timestamp&sortDir=desc" "$RUNS"
stop_server

table_head "Cold: the searches with every total counted in full (\`--no-count-cache\`), as for the first request of each search:"
start_server --no-count-cache
for shape in "${searches[@]}"; do row "$shape" "$RUNS"; done
stop_server

table_head "Warm while live traffic adds 50 events a second (\`--live 50\`): each total is topped up with the rows added since the previous request:"
start_server --live 50
for shape in "${searches[@]}"; do row "$shape" "$RUNS"; done
stop_server

table_head "Baseline, the same searches through a plain scan (\`--no-fts\`: LIKE over every text column), $BASELINE_RUNS runs each:"
start_server --no-fts
for shape in "${searches[@]}"; do row "$shape" "$BASELINE_RUNS"; done
stop_server

mkdir -p bench/out
cp "$report" bench/out/service_queries.md
cat "$report"
