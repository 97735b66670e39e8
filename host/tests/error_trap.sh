# shellcheck shell=bash
# Sourced first by the window and Wine test scripts: they stop at the first command that fails, and say which, so
# that no way out of a test is silent (a bare `set -e` ends a script without a word).
set -eEuo pipefail
QW_FAILED=${QW_FAILED:-0}
# qw_on_error STATUS LINE COMMAND: runs from the ERR trap, where the failing command ran. Only the script's own shell
# speaks: a failure inside $(...) is named by the line that used it, and a command started with & (whose status the
# script may expect to be an error) reports through `wait`. The status is passed on unchanged.
qw_on_error() {
  QW_FAILED=1
  if [ "$BASH_SUBSHELL" = 0 ]; then
    echo "FAIL: ${BASH_SOURCE[1]##*/}:$2: \`$3\` exited with status $1" >&2 || true
  fi
  return "$1"
}
trap 'qw_on_error $? "$LINENO" "$BASH_COMMAND"' ERR
