# shellcheck shell=bash disable=SC2154  # BINARY, database and work come from the script that sources this
# Sourced by the service benchmarks: the service started over "$database" on a free port and stopped again, and
# requests timed from curl. Needs BINARY, database and work (a temporary directory) set; sets server_pid and port.
# START_LIMIT_S: how long a start may take (seeding happens before listening).

# Starts the service with the given options; its log goes to $work/log.
start_server() {
  : >"$work/out"
  "$BINARY" --db "$database" --port 0 "$@" >"$work/out" 2>"$work/log" &
  server_pid=$!
  for _ in $(seq 1 $((${START_LIMIT_S:-300} * 4))); do
    if grep -q '^listening on' "$work/out"; then
      port=$(sed -n 's/^listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/out")
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    sleep 0.25
  done
  echo "the service did not start within ${START_LIMIT_S:-300} s" >&2
  exit 1
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# Prints "median p95 max" in milliseconds of the times (seconds, one a line) on standard input.
time_summary() {
  sort -n | awk '
    { t[NR] = $1 * 1000 }
    END {
      p95 = int(NR * 0.95 + 0.999); if (p95 < 1) p95 = 1
      printf "%.2f %.2f %.2f", t[int((NR + 1) / 2)], t[p95], t[NR]
    }'
}

# Times `runs` requests of one path over one kept-alive connection after WARMUP more; prints "median p95 max".
measure() {
  local path=$1 runs=$2 config="$work/curl.cfg"
  : >"$config"
  for _ in $(seq 1 $((WARMUP + runs))); do
    printf 'url = "http://127.0.0.1:%s%s"\noutput = /dev/null\n' "$port" "$path" >>"$config"
  done
  curl -s --fail -K "$config" -w '%{time_total}\n' | tail -n "$runs" | time_summary
}
