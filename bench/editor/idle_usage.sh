#!/usr/bin/env bash
# CPU share of DATPAD while it waits for a key (40 ms key polls and the
# clock), on the main screen's dialog and in the editor, against qxx_sim.
#   bench/editor/idle_usage.sh [build-dir] [seconds]
set -euo pipefail
. "$(dirname "$0")/../idle_usage.sh"
command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
sock="qxbench_datpad_$$"
idle_cleanup_extra() { tmux -L "$sock" kill-server 2>/dev/null || true; }
idle_start_sim "${1:-build}"
secs=${2:-30}
datpad="$idle_build/bin/DATPAD"
[ -x "$datpad" ] || { echo "no $datpad; build first"; exit 1; }
tmux -L "$sock" -f /dev/null new-session -d -s t -x 80 -y 24 -c "$idle_dir" "$datpad $idle_rc"
pid=$(tmux -L "$sock" display-message -p -t t '#{pane_pid}')
wait_screen() {
  for _ in $(seq 1 100); do
    screen=$(tmux -L "$sock" capture-pane -p -t t) || screen=""
    grep -q "$1" <<<"$screen" && return 0
    sleep 0.1
  done
  echo "DATPAD did not show '$1'"; exit 1
}
printf "%-28s %10s\n" "DATPAD waiting for a key" "CPU share"
wait_screen "Block-Parameter"
idle_measure "$pid" "$secs" "block-parameter dialog"
tmux -L "$sock" send-keys -t t Enter
wait_screen "Edit-mode"
idle_measure "$pid" "$secs" "editor, KH field"
