#!/usr/bin/env bash
# The engine-settings study: each candidate setting alone on the bare window, side by side with the bare window on
# WebKitGTK's defaults (run.sh in study mode), both phases. One log per candidate under <build-dir>/study/, and the
# medians' ratios gathered at the end.
#
#   bench/startup/study.sh [build-dir] [runs-each] [candidate...]     (defaults: build, 4, all below)
#
# A candidate is "name:BARE_ENGINE settings:environment" (see bare_webview.c for the settings).
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
RUNS=${2:-4}
shift 2 2>/dev/null || shift $#
CANDIDATES=("$@")
if [ ${#CANDIDATES[@]} = 0 ]; then
  CANDIDATES=(
    "defaults:,:"                                   # the bare window against itself: the noise of the run
    "document-viewer:viewer:"
    "hw-never:hw-never:"
    "no-dmabuf::WEBKIT_DISABLE_DMABUF_RENDERER=1"
    "hw-never+no-dmabuf:hw-never:WEBKIT_DISABLE_DMABUF_RENDERER=1"
    "pressure-256:pressure=256:"
    "no-jit::JSC_useJIT=0"
    "no-media:no-media:"
    "ephemeral:ephemeral:"
  )
fi
OUT=$BUILD/study
mkdir -p "$OUT"

for candidate in "${CANDIDATES[@]}"; do
  IFS=: read -r name settings environment <<<"$candidate"
  echo "== $name (BARE_ENGINE=$settings $environment) $(date -u +%H:%M)"
  BENCH_CANDIDATE=$settings BENCH_CANDIDATE_ENV=$environment "$ROOT/bench/startup/run.sh" "$BUILD" "$RUNS" \
    >"$OUT/$name.log" 2>&1 || { echo "failed: see $OUT/$name.log"; continue; }
  grep -E '^\| (exec to (onboarding|first)|(host|web|network) process PSS|all three PSS)' "$OUT/$name.log" |
    awk -F'|' '{ printf "  %-42s %s\n", $2, $5 }'
done
