#!/bin/sh
# Runs every Google Benchmark program of a build once, briefly, so that none of them rots:
#   run-benchmarks-once.sh [BUILD_DIR]   (default build/release)
# It checks that each program builds and runs to the end; the figures are not judged.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
found=0
for program in "$build"/internal/*/*_bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")" >&2
  "$program" --benchmark_min_time=0.01 >/dev/null
done
if [ "$found" -eq 0 ]; then
  echo "run-benchmarks-once: no benchmark programs under $build" >&2
  exit 1
fi
