#!/usr/bin/env bash
# CPU share and resident memory of an idle qxx_sim with the default blocks.
#   bench/sim/idle_usage.sh [build-dir] [seconds]
set -euo pipefail
build=${1:-build}
secs=${2:-10}
sim="$build/bin/qxx_sim"
[ -x "$sim" ] || { echo "no $sim; build first"; exit 1; }
dir=$(mktemp -d /tmp/qxbench.XXXXXX)
printf 'SHMNAME RC\n' > "$dir/idle.rc"
"$sim" "$dir/idle.rc" > "$dir/out.txt" 2>&1 &
pid=$!
cleanup() {
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); s1=$(date +%s.%N)
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
  printf "%-22s %10s\n", "idle qxx_sim", "value"
  printf "%-22s %9.2f%%\n", "CPU share", 100 * t / hz / (b - a)
  printf "%-22s %7.1f MiB\n", "resident memory", rss / 1024
  printf "%-22s %7.1f MiB\n", "peak resident memory", hwm / 1024
}'
