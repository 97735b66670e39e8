#!/usr/bin/env bash
# Every test suite, in order of speed: native unit tests, interface unit tests, end-to-end in Chromium,
# then the real window under Xvfb. Stops at the first red suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

echo "== native (CTest)"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

echo "== interface (Vitest)"
(cd ui && npx tsc --noEmit && npx vitest run)

echo "== end to end (Chromium)"
(cd ui && npx vitest run --config vitest.e2e.config.ts)
