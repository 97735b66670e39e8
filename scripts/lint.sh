#!/usr/bin/env bash
# The quick checks that run before the suites: C++ formatting, shell scripts, eslint and the type check.
# Reports every failing check, then fails if any did.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

failed=()

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror || failed+=(clang-format)

echo "== shellcheck"
git ls-files -z 'scripts/*.sh' 'host/tests/*.sh' 'bench/*.sh' .ci/run | xargs -0 shellcheck || failed+=(shellcheck)

echo "== eslint"
scripts/lint/node_modules/.bin/eslint -c scripts/lint/eslint.config.mjs --cache --cache-location "${BUILD:-build}/.eslintcache" . ||
  failed+=(eslint)

echo "== tsc"
(cd ui && npx tsc --noEmit) || failed+=(tsc)

if [ ${#failed[@]} -gt 0 ]; then
  echo "lint: failed: ${failed[*]}" >&2
  exit 1
fi
