#!/usr/bin/env bash
# Our sshd parsing beside the two best-known log-based blockers, over the same LINES sshd lines (our own mix of the
# forms OpenSSH writes at its default level, bench/sshd_parsers/make_lines.py): our parser alone in-process
# (sshd_parser_bench), the whole ingest into the store (bench/journal_ingest.sh over the same lines as a journal),
# fail2ban-regex with fail2ban's sshd filter (default mode) and sshguard's sshg-parser. Each is measured in CPU
# seconds (user + system), so that other work on a shared machine does not count against it.
#
#   bench/sshd_parsers.sh     # needs the build (BUILD=dir), the bench target sshd_parser_bench; ~2 min
#
# The peers come from Debian: apt-get install fail2ban sshguard. A peer whose tool is missing is skipped; PEERS=dir
# looks for them under dir as well (a tree unpacked with dpkg -x). Prints a Markdown table and keeps it in
# bench/out/sshd_parsers.md. Stops on its own; its files are deleted.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
LINES=${LINES:-200000}
PEERS=${PEERS:-}
PARSER_BENCH=${PARSER_BENCH:-$BUILD/bench/sshd_parser_bench}
[ -x "$PARSER_BENCH" ] || { echo "no $PARSER_BENCH: cmake --build $BUILD --target sshd_parser_bench" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/sshd_parsers/make_lines.py "$LINES" "$work"

# CPU seconds (user + system) of one command, its output kept in $work/out.
cpu_of() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/out" 2>&1
  awk '{printf "%.3f", $1 + $2}' "$work/time"
}
rate() { python3 -c "print(round($1 / $2))"; }
find_tool() {
  for path in "$@"; do
    for root in "" "$PEERS"; do
      if [ -x "$root$path" ]; then
        echo "$root$path"
        return
      fi
    done
  done
}

rows=()
ours=$("$PARSER_BENCH" "$work/messages.txt")
ours_rate=$(sed -E 's/.*: ([0-9]+) lines per CPU second.*/\1/' <<<"$ours")
rows+=("| our parser alone (in-process) | $ours_rate lines/s | ${ours#*; } |")

ingest=$(EXPORT="$work/entries.export" ENTRIES="$LINES" BUILD="$BUILD" bench/journal_ingest.sh | tail -1)
ingest_cpu=$(awk -F'|' '{print $7}' <<<"$ingest" | sed -E 's/^ *([0-9.]+) s.*/\1/')
ingest_events=$(awk -F'|' '{print $3}' <<<"$ingest" | tr -d ' ')
ingest_rate=$(rate "$LINES" "$ingest_cpu")
rows+=("| whole ingest (journal to store) | $ingest_rate entries/s | $ingest_events events stored in $ingest_cpu CPU s |")

f2b_rate="" sshg_rate=""
fail2ban=$(find_tool /usr/bin/fail2ban-regex)
if [ -n "$fail2ban" ]; then
  filter=/etc/fail2ban/filter.d/sshd.conf
  [ -f "$filter" ] || filter="$PEERS$filter"
  python_path=""
  [ -n "$PEERS" ] && python_path="$PEERS/usr/lib/python3/dist-packages"
  cpu=$(PYTHONPATH="$python_path" cpu_of python3 "$fail2ban" "$work/sshd.log" "$filter")
  matched=$(grep -m1 -E '^Lines: ' "$work/out" | sed -E 's/^Lines: //')
  f2b_rate=$(rate "$LINES" "$cpu")
  rows+=("| fail2ban-regex, sshd filter | $f2b_rate lines/s | $matched; $cpu CPU s |")
else
  rows+=("| fail2ban-regex | skipped: not installed (apt-get install fail2ban) | |")
fi
sshg_parser=$(find_tool /usr/libexec/sshguard/sshg-parser /usr/lib/x86_64-linux-gnu/sshg-parser)
if [ -n "$sshg_parser" ]; then
  cpu=$(cpu_of "$sshg_parser" <"$work/sshd.log")
  attacks=$(wc -l <"$work/out")
  sshg_rate=$(rate "$LINES" "$cpu")
  rows+=("| sshguard's sshg-parser | $sshg_rate lines/s | $attacks attacks reported; $cpu CPU s |")
else
  rows+=("| sshguard's sshg-parser | skipped: not installed (apt-get install sshguard) | |")
fi

ratios=""
[ -n "$sshg_rate" ] && ratios+="our parser / sshg-parser: $(python3 -c "print(round($ours_rate / $sshg_rate, 2))"); "
[ -n "$f2b_rate" ] && ratios+="whole ingest / fail2ban-regex: $(python3 -c "print(round($ingest_rate / $f2b_rate, 2))")"
mkdir -p bench/out
{
  echo "| $LINES sshd lines | rate per CPU second | what it found |"
  echo "|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "$ratios"
} | tee bench/out/sshd_parsers.md
