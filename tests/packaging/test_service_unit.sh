#!/usr/bin/env bash
# The service unit qx-server@.service.
#   test_service_unit.sh verify SOURCE_DIR
#     systemd-analyze verify on an instance, with the manual pages that the
#     unit names findable (exit 77, skipped, without systemd-analyze)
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
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ "$mode" = verify ]; then
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is missing, the unit cannot be verified"
    exit 77
  fi
  for page in "$src"/man/*.[0-9]; do
    mkdir -p "$work/man/man${page##*.}"
    cp "$page" "$work/man/man${page##*.}/"
  done
  cp "$unit" "$work/qx-server@plant.service"
  out=$(MANPATH=$work/man systemd-analyze verify "$work/qx-server@plant.service" 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  grep -qx 'Type=notify' "$unit" || fail "the unit does not wait for READY=1"
  # The exposure rating of the unit file itself (systemd need not run here).
  if systemd-analyze security --help 2>&1 | grep -q -- --offline; then
    out=$(systemd-analyze security --offline=true "$work/qx-server@plant.service" 2>&1) ||
      fail "systemd-analyze security: $out"
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$out")
    [ -n "$score" ] || fail "no exposure level in: $out"
    awk -v s="$score" 'BEGIN { exit !(s <= 4.0) }' || fail "exposure level $score above 4.0"
    echo "exposure level $score"
  else
    echo "systemd-analyze has no --offline: the exposure level is not rated"
  fi
  echo "unit verified"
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
