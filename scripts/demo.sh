#!/usr/bin/env bash
# Sets up, builds, and runs the main job on the simulator: starts qxx_sim on
# examples/sim.rc, writes words to a data block and reads them back through
# the client library, then stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --demo
# Only the two programs it runs; scripts/test.sh builds the rest from nothing.
cmake -S . -B build -DQX_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target qxx_sim example_write_read
bin=build/bin
log=build/demo-qxx_sim.log
"$bin/qxx_sim" -l "$log" examples/sim.rc &
sim=$!
trap 'kill -INT $sim 2>/dev/null || true' EXIT
"$bin/example_write_read" examples/sim.rc
kill -INT "$sim"
wait "$sim" || true
trap - EXIT
echo "qxx_sim stopped; its log is in $log"
