#!/usr/bin/env bash
# The service units qx-server@.service, qx-status.service, qx-mqtt@.service.
#   test_service_unit.sh verify SOURCE_DIR [QX_STATUS QX_MQTT]
#     each unit (an instance of a template) through systemd-analyze verify,
#     with the manual pages it names findable and ExecStart's program taken
#     from the build, and systemd-analyze security on the unit file itself:
#     exposure 2.0 or better, an unprivileged user, readiness by READY=1
#     from the main process, the host's IPC namespace; exit 77, skipped,
#     without systemd-analyze
#   test_service_unit.sh refuse SOURCE_DIR QX_STATUS QX_MQTT
#     the ExecStart lines of qx-status.service and qx-mqtt@.service, with
#     /etc/qx moved to a scratch directory, on rc-files they cannot start
#     with (a bad line, a missing file, a busy port): the program ends,
#     never sends READY=1 and has an exit status the unit does not count as
#     success, so that the unit ends up "failed"
#   test_service_unit.sh command SOURCE_DIR QXX_SIM
#     the unit's own ExecStart line, with /etc/qx moved to a scratch
#     directory: the program named by QX_SERVER becomes the main process
#     itself (so that the stop signal reaches it), SIGINT ends it with its
#     clean-up and exit status 1; without QX_SERVER it refuses to start.
set -euo pipefail
mode=$1
src=$2
unit=$src/packaging/qx-server@.service
work=$(mktemp -d /tmp/qx_unit_test.XXXXXX)
server_pid="" listen_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
  [ -n "$listen_pid" ] && kill -TERM "$listen_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A unit's setting, the last one that counts.
setting() { sed -n "s/^$2=//p" "$1" | tail -n 1; }

if [ "$mode" = verify ]; then
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is missing, the units cannot be verified"
    exit 77
  fi
  for page in "$src"/man/*.[0-9]; do
    mkdir -p "$work/man/man${page##*.}"
    cp "$page" "$work/man/man${page##*.}/"
  done
  declare -A program=([qx_status]=${3:-} [qx_mqtt]=${4:-})
  rated=$(systemd-analyze security --help 2>&1) || true
  for name in qx-server@ qx-status qx-mqtt@; do
    file=$src/packaging/$name.service
    [ -f "$file" ] || fail "no unit $name.service"
    instance=$work/${name/%@/@plant}.service
    cp "$file" "$instance"
    # verify wants ExecStart's program where the unit names it.
    for p in "${!program[@]}"; do
      [ -n "${program[$p]}" ] && sed -i "s|^ExecStart=/usr/bin/$p |ExecStart=${program[$p]} |" "$instance"
    done
    if grep -q '^ExecStart=/usr/bin/' "$instance"; then
      echo "$name: ExecStart's program is not built here, not verified"
    else
      out=$(MANPATH=$work/man systemd-analyze verify "$instance" 2>&1) || fail "$name: systemd-analyze verify: $out"
      [ -z "$out" ] || fail "$name: systemd-analyze verify: $out"
    fi
    [ "$(setting "$file" Type)" = notify ] || fail "$name: the unit does not wait for READY=1"
    access=$(setting "$file" NotifyAccess)
    [ -z "$access" ] || [ "$access" = main ] || fail "$name: NotifyAccess=$access"
    user=$(setting "$file" User)
    case ${user:-root} in root | 0) fail "$name: runs as root" ;; esac
    [ "$(setting "$file" RemoveIPC)" = no ] || fail "$name: the segments do not outlive the unit"
    [ "$(setting "$file" PrivateIPC)" != yes ] || fail "$name: the unit has an IPC namespace of its own"
    # The exposure rating of the unit file itself (systemd need not run here).
    if [[ $rated == *--offline* ]]; then
      status=0
      out=$(systemd-analyze security --offline=true --threshold=20 "$instance" 2>&1) || status=$?
      score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$out")
      [ -n "$score" ] || fail "$name: no exposure level in: $out"
      [ "$status" = 0 ] || fail "$name: exposure level $score above 2.0"
      awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }' || fail "$name: exposure level $score above 2.0"
      echo "$name: exposure level $score"
    else
      echo "systemd-analyze has no --offline: the exposure level is not rated"
    fi
  done
  echo "units verified"
  exit 0
fi

# The unit's ExecStart line as systemd runs it, with /etc/qx in ETC.
exec_line() {  # unit file, etc directory, [program to run instead of /usr/bin/NAME]
  local line
  line=$(setting "$1" ExecStart)
  [ -n "$line" ] || fail "no ExecStart line in $1"
  [ -z "${3:-}" ] || line=$3${line#/usr/bin/"$(basename "$3")"}
  line=${line//\/etc\/qx/$2}
  line=${line//\%i/plant}
  printf '%s' "${line//\$\$/\$}"
}

if [ "$mode" = refuse ]; then
  status_program=$3
  mqtt_program=$4
  etc=$work/etc_qx
  mkdir -p "$etc"
  python3 "$src/tests/packaging/notify_listen.py" "$work/notify" "$work/notify.log" 240 &
  listen_pid=$!
  for _ in $(seq 500); do [ -S "$work/notify" ] && break; sleep 0.02; done
  [ -S "$work/notify" ] || fail "no notify socket"
  # One qx_status that holds a port, for the start that finds it busy.
  printf 'LISTEN 127.0.0.1 0\nSERVER none.rc\n' >"$work/holder.rc"
  "$status_program" "$work/holder.rc" >"$work/holder.out" 2>&1 &
  server_pid=$!
  port=""
  for _ in $(seq 1500); do
    port=$(sed -n 's/.*serving .* port \([0-9]*\).*/\1/p' "$work/holder.out")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.02
  done
  [ -n "$port" ] || fail "the qx_status holding a port did not start: $(cat "$work/holder.out")"
  status_unit=$src/packaging/qx-status.service
  mqtt_unit=$src/packaging/qx-mqtt@.service
  cases=(
    "status_bad_line|$status_unit|$status_program|status.rc|LISTEN 127.0.0.1 0\nSERVER none.rc\nNO_SUCH_KEYWORD 1"
    "status_busy_port|$status_unit|$status_program|status.rc|LISTEN 127.0.0.1 $port\nSERVER none.rc"
    "status_missing_rc|$status_unit|$status_program||"
    "mqtt_bad_line|$mqtt_unit|$mqtt_program|plant.mqtt.rc|BROKER 127.0.0.1 1\nNO_SUCH_KEYWORD 1"
    "mqtt_missing_rc|$mqtt_unit|$mqtt_program||"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r label unit program rc text <<<"$c"
    rm -f "$etc"/*
    [ -z "$rc" ] || printf '%b\n' "$text" >"$etc/$rc"
    : >"$work/notify.log"
    cmd=$(exec_line "$unit" "$etc" "$program")
    status=0
    # shellcheck disable=SC2086 # the line's words, as systemd splits them
    (cd "$etc" && NOTIFY_SOCKET=$work/notify timeout 60 $cmd) >"$work/$label.out" 2>&1 || status=$?
    [ "$status" != 124 ] || fail "$label: still running after 60 s: $(cat "$work/$label.out")"
    # A message sent just before the end is in the log once the listener
    # has answered a message sent after it.
    python3 -c 'import socket, sys; s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.sendto(b"MARK", sys.argv[1])' \
      "$work/notify"
    for _ in $(seq 500); do grep -qx MARK "$work/notify.log" && break; sleep 0.02; done
    grep -qx MARK "$work/notify.log" || fail "the notify listener is gone"
    if grep -qx 'READY=1' "$work/notify.log"; then fail "$label: READY=1 from a start that failed"; fi
    for ok in 0 $(setting "$unit" SuccessExitStatus); do
      [ "$status" != "$ok" ] || fail "$label: exit status $status counts as success: $(cat "$work/$label.out")"
    done
    echo "$label: ended with status $status before READY=1"
  done
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
  echo "failed starts end before READY=1"
  exit 0
fi

sim=$3
etc=$work/etc_qx
mkdir -p "$etc"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "no ExecStart line"
# What systemd makes of the line: %i the instance, $$ a plain $.
cmd=${exec_start//\/etc\/qx/$etc}
cmd=${cmd//\%i/plant}
cmd=${cmd//\$\$/\$}
grep -q "^EnvironmentFile=/etc/qx/%i.env$" "$unit" || fail "the unit does not read /etc/qx/%i.env"
grep -q "^KillSignal=SIGINT$" "$unit" || fail "the unit does not stop with SIGINT"

printf 'SHMNAME RC\n' >"$etc/plant.rc"
out=$(env -u QX_SERVER bash -c "$cmd" 2>&1) && fail "started without QX_SERVER"
case $out in *"QX_SERVER: not set in $etc/plant.env"*) ;; *) fail "without QX_SERVER: $out" ;; esac

printf 'QX_SERVER=%s\n' "$sim" >"$etc/plant.env"
(set -a; . "$etc/plant.env"; set +a; eval "exec $cmd") >"$work/server.out" 2>&1 &
server_pid=$!
lock=/tmp/qx_$(printf '%s' "$etc/plant.rc" | tr '/. ' '___')_A
for _ in $(seq 500); do
  [ -s "$lock" ] && grep -q "^$server_pid$" "$lock" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.02
done
grep -q "^$server_pid$" "$lock" 2>/dev/null || fail "the server is not the main process: $(cat "$work/server.out")"
for _ in $(seq 500); do
  grep -q " \[14\] is up and ok" "$work/server.out" && break
  sleep 0.02
done
kill -INT "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" = 1 ] || fail "exit status $status after SIGINT, expected 1: $(cat "$work/server.out")"
[ ! -e "$lock" ] || fail "lock file left after SIGINT"
grep -q "^SuccessExitStatus=1$" "$unit" || fail "exit status 1 of an orderly stop counts as failure"
echo "unit command runs the server and stops it cleanly"
