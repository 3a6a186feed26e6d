#!/usr/bin/env bash
# The service unit qx-mqtt@.service.
#   test_mqtt_unit.sh SOURCE_DIR QX_MQTT
#   systemd-analyze verify on an instance (with the manual page it names
#   findable; skipped without systemd-analyze), and the unit's own ExecStart
#   line with /etc/qx moved to a scratch directory and the program taken
#   from the build: it reads /etc/qx/NAME.mqtt.rc and ends on SIGTERM with
#   exit status 0.
set -euo pipefail
src=$1
program=$2
unit=$src/packaging/qx-mqtt@.service
work=$(mktemp -d /tmp/qx_mqtt_unit.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
case $exec_start in "/usr/bin/qx_mqtt /etc/qx/%i.mqtt.rc") ;; *) fail "ExecStart: $exec_start" ;; esac

etc=$work/etc_qx
mkdir -p "$etc"
printf 'name,cpu,address\na,0,DB1.DBW0\n' >"$etc/plant.tags"
printf 'BROKER 127.0.0.1 1\nSERVER 0 %s/none.rc\nTAGS 0 %s/plant.tags\n' "$etc" "$etc" >"$etc/plant.mqtt.rc"
cmd=${exec_start//\/usr\/bin\/qx_mqtt/$program}
cmd=${cmd//\/etc\/qx/$etc}
cmd=${cmd//\%i/plant}
# Nothing listens on port 1 and no server runs: the bridge keeps trying.
$cmd >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  grep -q "tags in" "$work/out" && break
  sleep 0.05
done
grep -q "1 tags in 1 groups" "$work/out" || fail "did not start: $(cat "$work/out")"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM gave exit status $status"

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is missing, the unit cannot be verified"
  exit 77
fi
mkdir -p "$work/man/man8"
cp "$src/man/qx_mqtt.8" "$work/man/man8/"
# The program as built, since it is not installed where the unit names it.
sed "s|/usr/bin/qx_mqtt|$program|" "$unit" >"$work/qx-mqtt@plant.service"
out=$(MANPATH=$work/man systemd-analyze verify "$work/qx-mqtt@plant.service" 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"
echo "unit verified"
