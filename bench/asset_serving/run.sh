#!/usr/bin/env bash
# Rerunnable: builds and runs the asset-serving benchmark (AssetProvider::answer over the embedded bundle) and
# prints the machine it ran on. Usage: bench/asset_serving/run.sh [build-dir] [extra benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}; shift || true
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target asset_serving_bench -j "$(nproc)" >/dev/null
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) CPUs," \
  "$(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $(. /etc/os-release; echo "$PRETTY_NAME"), $(uname -r)"
build_type=$(grep -m1 '^CMAKE_BUILD_TYPE:' "$BUILD/CMakeCache.txt" | cut -d= -f2)
echo "build: ${build_type:-RelWithDebInfo (the top-level default)}, $(c++ --version | head -n1)"
"$BUILD/bench/asset_serving_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
