#!/bin/sh
# Builds qen and runs every test. With no arguments it uses the release preset; name other
# presets (debug = AddressSanitizer + UndefinedBehaviorSanitizer, clang, tidy) to run those too.
set -eu
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
[ $# -gt 0 ] || set -- release
for preset in "$@"; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" != tidy ]; then
    ctest --preset "$preset" --parallel "$(nproc)"
  fi
done
