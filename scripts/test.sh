#!/usr/bin/env bash
# The quick checks (formatting, shellcheck, eslint, tsc), then every test suite: native (CTest: units, exit
# statuses, the real window under Xvfb, packaging), Windows (CTest, under Wine), interface units (Vitest), then end
# to end in Chromium. Stops at the first red step.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

scripts/lint.sh

echo "== native (CTest)"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

echo "== windows (CTest: the cross-built console under Wine, its resources and installer)"
ctest --test-dir "${WIN_BUILD:-build-windows}" --output-on-failure -j "$(nproc)"

echo "== interface (Vitest)"
(cd ui && npx vitest run)

echo "== end to end (Chromium)"
# The suites' mock service must own the console's service port.
if curl -s -o /dev/null --max-time 1 http://127.0.0.1:5213/; then
  echo "test: something already listens on 127.0.0.1:5213 (a 'make run' still going?); stop it and rerun" >&2
  exit 1
fi
(cd ui && npx vitest run --config vitest.e2e.config.ts)
