#!/usr/bin/env bash
# Journal ingest, end to end: ENTRIES sshd entries (failed passwords from public addresses, a few logins and sudo
# lines, and as many entries of other programs that the reader's matches skip) written as journal export text,
# turned into a journal file by systemd-journal-remote, then read by the real service from that directory into a
# fresh database: parsed, located with the DB-IP database of the build tree, and committed with the cursor.
# Timed from the service's "journal: reading" log line to its "caught up" line (both stamped by the service).
#
#   bench/journal_ingest.sh                 # needs `make build` (or BUILD=dir); ~1 min
#   ENTRIES=50000 bench/journal_ingest.sh   # a quicker look
#   EXPORT=file ENTRIES=n bench/journal_ingest.sh   # n entries of export text made elsewhere (bench/sshd_parsers.sh)
#
# Prints a Markdown line and keeps it in bench/out/journal_ingest.md. Stops on its own; files are deleted.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
BINARY=${BINARY:-$BUILD/bin/quellwatch-service}
ENTRIES=${ENTRIES:-200000}
JOURNAL_REMOTE=${JOURNAL_REMOTE:-/lib/systemd/systemd-journal-remote}
[ -x "$BINARY" ] || { echo "no $BINARY: run make build first (or set BUILD/BINARY)" >&2; exit 1; }
[ -x "$JOURNAL_REMOTE" ] || { echo "no $JOURNAL_REMOTE (package systemd-journal-remote)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/journal"
if [ -n "${EXPORT:-}" ]; then
  cp "$EXPORT" "$work/entries.export"
else
  python3 bench/journal_ingest/make_export.py "$ENTRIES" >"$work/entries.export"
fi
"$JOURNAL_REMOTE" --output="$work/journal/remote.journal" "$work/entries.export" 2>/dev/null
install -m 0600 /dev/null "$work/settings.json"
printf '{"journal": {"local": false, "directories": ["%s"], "historyDays": 30}, "files": {"enabled": false}}\n' "$work/journal" >"$work/settings.json"

"$BINARY" --settings "$work/settings.json" --db "$work/bench.db" --port 0 >"$work/out" 2>"$work/log" &
server_pid=$!
for _ in $(seq 1 1200); do
  grep -q 'caught up' "$work/log" && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the service ended:"; cat "$work/log"; exit 1; } >&2
  sleep 0.1
done
grep -q 'caught up' "$work/log" || { echo "not caught up after 120 s" >&2; exit 1; }
rss_kb=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
# CPU time of the service (user + system): on a shared machine the wall time also holds the waits for a core.
cpu_seconds=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$server_pid/stat")
# What it keeps once following: it gives back what the backlog took when it has caught up.
sleep 1
settled_kb=$(awk '/VmRSS/ {print $2}' "/proc/$server_pid/status")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""

stamp() { grep -m1 "$1" "$work/log" | cut -d' ' -f1; }
seconds=$(python3 - "$(stamp 'journal: reading')" "$(stamp 'caught up')" <<'PY'
import sys, datetime
a, b = (datetime.datetime.fromisoformat(s.replace("Z", "+00:00")) for s in sys.argv[1:3])
print(f"{(b - a).total_seconds():.3f}")
PY
)
events=$(sqlite3 "$work/bench.db" 'SELECT count(*) FROM events')
located=$(sqlite3 "$work/bench.db" "SELECT count(*) FROM events WHERE country <> ''")
rate=$(python3 -c "print(round($ENTRIES / $seconds))")
event_rate=$(python3 -c "print(round($events / $seconds))")
cpu_rate=$(python3 -c "print(round($ENTRIES / $cpu_seconds))")
mkdir -p bench/out
line="| $ENTRIES | $events | $located | $seconds s | $rate entries/s ($event_rate events/s) | $cpu_seconds s ($cpu_rate entries/s) | $((rss_kb / 1024)) MB | $((settled_kb / 1024)) MB |"
{
  echo "| journal entries | events stored | located | wall time | rate | CPU time (rate per CPU second) | peak resident | resident 1 s after |"
  echo "|---|---|---|---|---|---|---|---|"
  echo "$line"
} | tee bench/out/journal_ingest.md
