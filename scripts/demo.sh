#!/usr/bin/env bash
# Sets up, builds, and runs the main job on the simulator: starts qxx_sim on
# examples/sim.rc, writes words to a data block and reads them back through
# the client library, then stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
bin=build/bin
if [ ! -x "$bin/qxx_sim" ] || [ ! -x "$bin/example_write_read" ]; then
  echo "Built so far:"; ls "$bin"
  exit 0
fi
log=build/demo-qxx_sim.log
"$bin/qxx_sim" -l "$log" examples/sim.rc &
sim=$!
trap 'kill -INT $sim 2>/dev/null || true' EXIT
"$bin/example_write_read" examples/sim.rc
kill -INT "$sim"
wait "$sim" || true
trap - EXIT
echo "qxx_sim stopped; its log is in $log"
