#!/usr/bin/env bash
# CPU share and resident memory of an idle qxx_sim with the default blocks.
#   bench/sim/idle_usage.sh [build-dir] [seconds]
set -euo pipefail
. "$(dirname "$0")/../idle_usage.sh"
idle_start_sim "${1:-build}"
secs=${2:-10}
printf "%-28s %10s\n" "idle qxx_sim" "value"
idle_measure "$sim_pid" "$secs" "CPU share"
awk '/^VmRSS/ {rss = $2} /^VmHWM/ {hwm = $2} END {
  printf "%-28s %7.1f MiB\n", "resident memory", rss / 1024
  printf "%-28s %7.1f MiB\n", "peak resident memory", hwm / 1024
}' "/proc/$sim_pid/status"
