#!/usr/bin/env bash
# CPU share of DATPAD while it waits for a key (40 ms key polls and the
# clock), on the main screen's dialog and in the editor, against qxx_sim.
#   bench/editor/idle_usage.sh [build-dir] [seconds]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
secs=${2:-30}
sim="$build/bin/qxx_sim"
datpad="$build/bin/DATPAD"
for p in "$sim" "$datpad"; do [ -x "$p" ] || { echo "no $p; build first"; exit 1; }; done
command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
dir=$(mktemp -d /tmp/qxbench.XXXXXX)
sock="qxbench_datpad_$$"
printf 'SHMNAME RC\n' > "$dir/idle.rc"
(cd "$dir" && exec "$sim" "$dir/idle.rc" > "$dir/sim.txt" 2>&1) &
sim_pid=$!
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  kill -INT "$sim_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
sleep 1
tmux -L "$sock" -f /dev/null new-session -d -s t -x 80 -y 24 -c "$dir" "$datpad $dir/idle.rc"
pid=$(tmux -L "$sock" display-message -p -t t '#{pane_pid}')
wait_screen() {
  for _ in $(seq 1 100); do
    tmux -L "$sock" capture-pane -p -t t | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "DATPAD did not show '$1'"; exit 1
}
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
measure() {
  local t0 t1 s0 s1
  t0=$(ticks); s0=$(date +%s.%N)
  sleep "$secs"
  t1=$(ticks); s1=$(date +%s.%N)
  awk -v t="$((t1 - t0))" -v hz="$hz" -v a="$s0" -v b="$s1" -v what="$1" \
    'BEGIN { printf "%-28s %9.3f%%\n", what, 100 * t / hz / (b - a) }'
}
printf "%-28s %10s\n" "DATPAD waiting for a key" "CPU share"
wait_screen "Block-Parameter"
measure "block-parameter dialog"
tmux -L "$sock" send-keys -t t Enter
wait_screen "Edit-mode"
measure "editor, KH field"
