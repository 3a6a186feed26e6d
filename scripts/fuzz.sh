#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh            every target for 20 s
#   scripts/fuzz.sh 600 NAME   one target for 10 minutes
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
only=${2:-}
scripts/setup.sh
need=()
for p in clang libclang-rt-14-dev; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DQX_FUZZ=ON -DQX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qx_fuzzers >/dev/null
shopt -s nullglob
for bin in "$dir"/fuzz/*; do
  name=$(basename "$bin")
  [ -n "$only" ] && [ "$name" != "$only" ] && continue
  corpus=$(find tests/fuzz -type d -path "*/corpus/$name" -print -quit)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1 || { tail -n 40 "$work.log"; exit 1; }
  # The rate libFuzzer reports at the end: a target well under 1000 runs
  # a second finds little in a CI slot; say so, without failing.
  rate=$(sed -n 's/.*DONE .*exec\/s: \([0-9]*\).*/\1/p' "$work.log" | tail -n 1)
  echo "$(tail -n 1 "$work.log") (${rate:-?} exec/s)"
  if [ -n "$rate" ] && [ "$rate" -lt 1000 ]; then echo "note: $name runs under 1000 exec/s"; fi
  rm -rf "$work" "$work.log"
done
