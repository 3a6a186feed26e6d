#!/usr/bin/env bash
# Sets up, builds from nothing and runs the whole test suite.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  ASan + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  dir=build
  flags=()
fi
# CI builds with warnings as errors.
[ "${CI:-}" = "true" ] && flags+=(-DQX_WERROR=ON)
rm -rf "$dir"
BUILD_DIR=$dir scripts/build.sh "${flags[@]}"
# Most tests wait on servers and lines rather than compute, so a small
# machine still runs four at a time.
jobs=$(nproc)
[ "$jobs" -lt 4 ] && jobs=4
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
