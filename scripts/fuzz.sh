#!/bin/sh
# Builds the libFuzzer harnesses (the fuzz preset) and runs each for SECONDS (default 30) over
# its seed corpus and its saved regression inputs; fails when any of them finds something. The corpus is
# copied to a temporary directory, so new inputs and crash files stay out of the repository.
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
seconds="${1:-30}"
harnesses="fuzz_document fuzz_manifest fuzz_json_records fuzz_textdiff"

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake --preset fuzz $launcher >/dev/null
cmake --build --preset fuzz

failed=""
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT INT TERM
for h in $harnesses; do
  corpus="$work/$h/corpus"
  mkdir -p "$corpus" "$work/$h/findings"
  cp fuzz/corpus/"$h"/* "$corpus"/
  if [ -d fuzz/regressions/"$h" ]; then
    cp fuzz/regressions/"$h"/* "$corpus"/
  fi
  echo "fuzz: $h for ${seconds}s" >&2
  if ! ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "build/fuzz/fuzz/$h" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$h/findings/" "$corpus" >"$work/$h/log" 2>&1; then
    tail -n 60 "$work/$h/log" >&2
    for f in "$work/$h/findings"/*; do
      [ -e "$f" ] || continue
      echo "fuzz: $h found $(basename "$f"), base64: $(base64 -w0 "$f")" >&2
    done
    echo "fuzz: $h failed" >&2
    failed="$failed $h"
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$work/$h/log" | sed "s/^/fuzz: $h /" >&2 || true
done
if [ -n "$failed" ]; then
  echo "fuzz: findings in$failed" >&2
  exit 1
fi
echo "fuzz: no findings" >&2
