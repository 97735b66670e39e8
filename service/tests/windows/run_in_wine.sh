#!/usr/bin/env bash
# Runs one Windows program under Wine in the service's own prefix and passes on its exit status:
#   run_in_wine.sh PREFIX PROGRAM [ARGUMENTS...]
# Bounded in time; the prefix's Wine processes are ended afterwards, whatever happened.
# shellcheck source=../../../host/tests/error_trap.sh
source "$(dirname "$0")/../../../host/tests/error_trap.sh"
prefix=$1
shift
wine_env="$(dirname "$0")/../../../host/tests/windows/wine_env.sh"
trap '"$wine_env" "$prefix" wineserver -k 2>/dev/null || true' EXIT
status=0
timeout --kill-after=10 240 "$wine_env" "$prefix" wine64 "$@" || status=$?
if [ "$status" = 124 ]; then
  echo "FAIL: ${1##*/} did not finish within 240 s under Wine" >&2
fi
exit "$status"
