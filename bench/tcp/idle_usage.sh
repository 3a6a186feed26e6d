#!/usr/bin/env bash
# CPU share and wake-ups of a qxtcp_server whose PLCs cannot be reached:
# four TCP native PLCs on loopback ports where nothing listens, so every
# connect is refused and retried after the 5 s pause.
#   bench/tcp/idle_usage.sh [build-dir] [seconds]
set -euo pipefail
. "$(dirname "$0")/../idle_usage.sh"
port=9  # discard: nothing listens there on a usual machine
if command -v ss >/dev/null; then
  listening=$(ss -ltn)
  if awk '$4 ~ /:(9|10)$/ { found = 1 } END { exit !found }' <<<"$listening"; then
    echo "port 9 or 10 is listened on here: the PLCs would not be refused"; exit 1
  fi
fi
body=""
for cpu in 0 1 2 3; do
  body+="IPBLOCK $cpu BEGIN
PLC_NAME 127.0.0.$((cpu + 2))
SIMATIC_TYPE S5
LINK_TYPE TCP
MODE FETCH_WRITE
REMOTE_PORT $port
END
"
done
idle_start_server "${1:-build}" qxtcp_server "$body"
secs=${2:-10}
printf "%-28s %10s\n" "qxtcp_server, PLCs down" "value"
idle_measure "$sim_pid" "$secs" "CPU share"
