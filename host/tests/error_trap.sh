# shellcheck shell=bash
# Sourced first by the window and Wine test scripts: they stop at the first command that fails, and say which, so
# that no way out of a test is silent (a bare `set -e` ends a script without a word).
set -eEuo pipefail
QW_FAILED=${QW_FAILED:-0}
qw_on_error() {  # qw_on_error STATUS LINE COMMAND: runs from the ERR trap, where the failing command ran
  QW_FAILED=1
  echo "FAIL: ${BASH_SOURCE[1]##*/}:$2: \`$3\` exited with status $1" >&2
}
trap 'qw_on_error $? "$LINENO" "$BASH_COMMAND"' ERR
