#!/usr/bin/env bash
# Builds the debug preset (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test,
# then builds the release preset (optimised, tests included) and runs every test again there,
# then builds the fuzz preset (clang, libFuzzer) and runs every fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")"
# The job count of the builds and tests: every core by default, fewer on a shared or small
# machine (for example JOBS=4 ./test.sh).
jobs="${JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number of at least 1, not '$jobs'" >&2
  exit 2
fi
./scripts/deps.sh
cmake --preset debug
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
fuzz/run.sh
