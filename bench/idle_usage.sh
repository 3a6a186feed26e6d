#!/usr/bin/env bash
# Shared by the idle benchmarks, sourced, not run: a qxx_sim on a fresh
# rc-file in a temporary directory, stopped and removed on exit, and the
# CPU share of a process over some seconds.
#   . bench/idle_usage.sh
#   idle_start_sim <build-dir>     sets idle_build, idle_dir, idle_rc, sim_pid
#   idle_start_server <build-dir> <program> <rc-lines>   the same for another server
#   idle_measure <pid> <seconds> <label>
# A caller that starts more processes defines idle_cleanup_extra.

# System V key of a key file as ftok(file, 'A') makes it, in ipcs's hex form.
idle_key() {
  local dev ino
  dev=$(stat -c %d "$1") ino=$(stat -c %i "$1")
  printf '0x%08x' $(( (0x41 << 24) | ((dev & 0xff) << 16) | (ino & 0xffff) ))
}

# Id of the segment under key $1, empty when there is none.
idle_segment() { ipcs -m | awk -v k="$1" '$1 == k { print $2 }'; }

idle_cleanup() {
  if declare -F idle_cleanup_extra >/dev/null; then idle_cleanup_extra; fi
  if [ -n "${sim_pid:-}" ]; then
    kill -INT "$sim_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null || true
    # A killed server leaves its segment: remove it, and only one it made.
    local id cpid
    id=$(idle_segment "$idle_key_hex")
    if [ -n "$id" ]; then
      cpid=$(ipcs -m -p | awk -v i="$id" '$1 == i { print $3 }')
      [ "$cpid" = "$sim_pid" ] && ipcrm -m "$id"
    fi
  fi
  [ -n "${idle_dir:-}" ] && rm -rf "$idle_dir"
  return 0
}

idle_start_sim() { idle_start_server "$1" qxx_sim ""; }

# idle_start_server <build-dir> <program> <rc-lines>: the same with another
# server of the build tree and more lines in its rc-file.
idle_start_server() {
  idle_build=$(cd "$1" && pwd)
  local sim="$idle_build/bin/$2" body=$3
  [ -x "$sim" ] || { echo "no $sim; build first"; exit 1; }
  idle_dir=$(mktemp -d /tmp/qxbench.XXXXXX)
  idle_rc="$idle_dir/idle.rc"
  printf 'SHMNAME RC\n%s' "$body" > "$idle_rc"
  trap idle_cleanup EXIT
  # ftok keys can collide and the server takes over a segment of its size:
  # a key that names a segment gets another key file (the old ones stay
  # until the end, so that their inodes are not handed out again).
  local n
  for n in $(seq 1 20); do
    idle_key_hex=$(idle_key "$idle_rc")
    [ -z "$(idle_segment "$idle_key_hex")" ] && break
    mv "$idle_rc" "$idle_dir/taken.$n.rc"
    printf 'SHMNAME RC\n%s' "$body" > "$idle_rc"
  done
  [ -z "$(idle_segment "$idle_key_hex")" ] || { echo "no free segment key"; exit 1; }
  (cd "$idle_dir" && exec "$sim" "$idle_rc" > "$idle_dir/sim.txt" 2>&1) &
  sim_pid=$!
  sleep 1
}

idle_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Context switches of every thread of the process: how often it woke.
idle_switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches:/ {n += $2} END {print n}'; }

idle_measure() {
  local pid=$1 secs=$2 what=$3 t0 t1 s0 s1 w0 w1
  t0=$(idle_ticks "$pid"); w0=$(idle_switches "$pid"); s0=$(date +%s.%N)
  sleep "$secs"
  t1=$(idle_ticks "$pid"); w1=$(idle_switches "$pid"); s1=$(date +%s.%N)
  awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v a="$s0" -v b="$s1" -v what="$what" \
    -v w="$((w1 - w0))" \
    'BEGIN { printf "%-28s %9.3f%%\n%-28s %9.1f/s\n", what, 100 * t / hz / (b - a), "wake-ups", w / (b - a) }'
}
