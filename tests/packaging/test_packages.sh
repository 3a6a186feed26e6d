#!/usr/bin/env bash
# The Debian packages as a user gets them: built with dpkg-buildpackage
# (scripts/build_packages.sh), checked by lintian where it is installed,
# installed on this machine and used through installed files only: the
# installed units pass systemd-analyze verify and rate 2.0 or better; the
# unit's ExecStart line runs qxx_sim as user qx on the packaged service
# rc-file (group qx) and must send READY=1; qx_status as its unit's user
# reads it; a C program built through pkg-config (no run path from either
# .pc file), a C++ program through find_package, the Python module in a
# fresh interpreter and qxcli write and read through it; a user outside
# the group is refused. Then the packages are purged and nothing of them
# may be left. Exit 77 (skipped) without debhelper or root.
#   test_packages.sh SOURCE_DIR
set -euo pipefail
src=$1
here=$src/tests/packaging
if [ -n "${QX_SANITIZED_BUILD:-}" ]; then
  echo "SKIP: the packages are built without sanitizers; the plain suite checks them"
  exit 77
fi
for tool in dpkg-buildpackage dh dh_python3 setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: installing the packages needs root"; exit 77; }

work=$(mktemp -d /tmp/qx_pkg_test.XXXXXX)
chmod 0755 "$work"
server_pid="" listen_pid="" status_pid="" installed=0
packages=(qx-gateway python3-qx512 libqx512-client-dev libqx512-client5 libqx-tags5)
purge() { dpkg -P "${packages[@]}" >"$work/purge.log" 2>&1; }
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -INT "$server_pid" 2>/dev/null || true
    for _ in $(seq 150); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  [ -n "$status_pid" ] && kill -KILL "$status_pid" 2>/dev/null
  [ -n "$listen_pid" ] && kill -TERM "$listen_pid" 2>/dev/null
  if [ "$installed" = 1 ]; then purge || cat "$work/purge.log"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# ---- build and lint (QX_PACKAGES: a folder of packages built before, for
# a quick second run)
if [ -n "${QX_PACKAGES:-}" ]; then
  cp -r "$QX_PACKAGES" "$work/out"
else
  JOBS=${JOBS:-4} "$src/scripts/build_packages.sh" "$work/out" >"$work/build.out" 2>&1 ||
    { cat "$work/build.out"; fail "building the packages"; }
  # The packages need neither the test suite nor the benchmarks built.
  built=$(grep -E 'Building CXX object (tests|bench)/' "$work/out/build.log" || true)
  [ -z "$built" ] || fail "the package build compiles the tests: ${built%%$'\n'*}"
fi
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/out/${1}_5.1.5_${2:-$arch}.deb"; }
for p in qx-gateway libqx512-client5 libqx512-client-dev libqx-tags5 qx-gateway-dbgsym libqx512-client5-dbgsym \
         libqx-tags5-dbgsym; do
  [ -f "$(deb "$p")" ] || fail "no package $p: $(ls "$work/out")"
done
[ -f "$(deb python3-qx512 all)" ] || fail "no package python3-qx512"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$work/out/qx-gateway_5.1.5_${arch}.changes" >"$work/lintian.out" 2>&1 ||
    { cat "$work/lintian.out"; fail "lintian"; }
  if grep -E '^[EW]: ' "$work/lintian.out"; then fail "lintian errors or warnings"; fi
  echo "lintian: no error, no warning"
else
  echo "lintian is not installed: not run"
fi

contents() { dpkg-deb -c "$1" | awk '{print $6}'; }
has() {  # package, paths...
  local list; list=$(contents "$(deb "$1" "${3:-}")")
  grep -qx "./$2" <<<"$list" || fail "$1 lacks /$2"
}
has libqx512-client5 "usr/lib/$multiarch/libqx512_client.so.5"
has libqx512-client-dev "usr/lib/$multiarch/libqx512_client.a"
has libqx512-client-dev "usr/lib/$multiarch/pkgconfig/qx512_client.pc"
has libqx512-client-dev "usr/share/man/man3/qx512_client.3.gz"
has qx-gateway "usr/share/man/man8/qxx_sim.8.gz"
has qx-gateway "usr/share/doc/qx-gateway/copyright"
has libqx-tags5 "usr/lib/$multiarch/libqx_tags.so.5"
has libqx512-client-dev "usr/lib/$multiarch/libqx_tags.so"
# Lists are taken whole before grep -q looks at them: a writer whose
# reader has stopped dies of SIGPIPE, which pipefail would count.
for p in libqx512-client5 libqx-tags5; do
  control=$(dpkg-deb --ctrl-tarfile "$(deb "$p")" | tar -t)
  grep -qx './symbols' <<<"$control" || fail "no symbols file in $p"
done
# In /usr/lib the client library is found without a run path.
dpkg-deb -x "$(deb libqx-tags5)" "$work/tags_deb"
if readelf -d "$work/tags_deb/usr/lib/$multiarch/libqx_tags.so.5" | grep -E 'RPATH|RUNPATH'; then
  fail "libqx_tags.so.5 has a run path"
fi
if dpkg-deb -c "$(deb qx-gateway)" | awk '{print $6}' | grep -E '\.debug$'; then fail "debug files in qx-gateway"; fi
has qx-gateway "lib/systemd/system/qx-server@.service"
has qx-gateway "lib/systemd/system/qx-status.service"
has qx-gateway "lib/systemd/system/qx-mqtt@.service"
# The link flags of the staged pkg-config files plant no run path.
dpkg-deb -x "$(deb libqx512-client-dev)" "$work/dev_deb"
for pc in qx512_client qx_tags; do
  flags=$(PKG_CONFIG_LIBDIR=$work/dev_deb/usr/lib/$multiarch/pkgconfig pkg-config --libs "$pc") ||
    fail "pkg-config --libs $pc on the staged package"
  case $flags in *rpath*) fail "$pc.pc plants a run path: $flags" ;; esac
done

# ---- install (one package installation on this machine at a time)
exec 9>/tmp/qx_system_packages.lock
flock -w 900 9 || fail "another package test holds /tmp/qx_system_packages.lock"
installed=1
dpkg -i "$(deb libqx512-client5)" "$(deb libqx-tags5)" "$(deb libqx512-client-dev)" "$(deb python3-qx512 all)" "$(deb qx-gateway)" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
getent passwd qx >/dev/null || fail "no user qx"
qx_groups=$(id -nG qx)
grep -qw dialout <<<"$qx_groups" || fail "user qx is not in dialout"
owned=$(dpkg -L "${packages[@]}" | sort -u)

# ---- the installed units: verified (their programs and pages are there
# now) and rated; systemd need not run here
for name in qx-server@ qx-status qx-mqtt@; do
  instance=$work/${name/%@/@sim}.service
  cp "/lib/systemd/system/$name.service" "$instance"
  out=$(systemd-analyze verify "$instance" 2>&1) || fail "$name: systemd-analyze verify: $out"
  [ -z "$out" ] || fail "$name: systemd-analyze verify: $out"
  out=$(systemd-analyze security --offline=true --threshold=20 "$instance" 2>&1) ||
    fail "$name: exposure above 2.0: $out"
  sed -n 's/.*\(Overall exposure level .*\)/\1/p' <<<"$out"
done

# ---- the unit's ExecStart line as the unit's user, on the packaged rc-file
unit=/lib/systemd/system/qx-server@.service
[ -f "$unit" ] || fail "no installed unit"
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
user=$(sed -n 's/^User=//p' "$unit")
[ "$user" = qx ] || fail "the unit's user is '$user'"
etc=$work/etc_qx
install -d -g qx -m 2775 "$etc"
install -m 0660 -g qx /usr/share/doc/qx-gateway/examples/service/sim.rc "$etc/sim.rc"
install -m 0644 /usr/share/doc/qx-gateway/examples/service/sim.env "$etc/sim.env"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
cmd=${exec_start//\/etc\/qx/$etc}
cmd=${cmd//\%i/sim}
cmd=${cmd//\$\$/\$}
python3 "$here/notify_listen.py" "$work/notify" "$work/notify.log" 240 &
listen_pid=$!
for _ in $(seq 500); do [ -S "$work/notify" ] && break; sleep 0.02; done
[ -S "$work/notify" ] || fail "no notify socket"
(set -a; . "$etc/sim.env"; set +a; cd "$etc"
 exec setpriv --reuid=qx --regid=qx --init-groups env NOTIFY_SOCKET="$work/notify" sh -c "exec $cmd") \
  >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1500); do
  grep -qx 'READY=1' "$work/notify.log" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.02
done
grep -qx 'READY=1' "$work/notify.log" || fail "no READY=1 from the server: $(cat "$work/server.out")"
[ "$(ps -o user= -p "$server_pid" | tr -d ' ')" = qx ] || fail "the server does not run as qx"
[ "$(ps -o comm= -p "$server_pid")" = qxx_sim ] || fail "the server is not the main process"

rc=$etc/sim.rc
# C through pkg-config: the system's own paths, no run path.
cc -std=c99 -Wall -Wextra -Werror -pedantic "$here/app.c" $(pkg-config --cflags --libs qx512_client) \
  -o "$work/app_c" || fail "C program through pkg-config"
if readelf -d "$work/app_c" | grep -E 'RPATH|RUNPATH'; then fail "the pkg-config flags plant a run path"; fi
out=$(timeout 60 "$work/app_c" "$rc") || fail "C program: $out"
[ "$out" = "V 5.1.5 Fetch terminated without error" ] || fail "C program said: $out"
# qx_tags through pkg-config: no run path either.
printf '#include <stdio.h>\n#include "qx_tags.h"\nint main(void) { puts(qx_tags_version()); return 0; }\n' \
  >"$work/app_tags.c"
cc -std=c99 -Wall -Wextra -Werror -pedantic "$work/app_tags.c" $(pkg-config --cflags --libs qx_tags) \
  -o "$work/app_tags" || fail "C program through pkg-config qx_tags"
if readelf -d "$work/app_tags" | grep -E 'RPATH|RUNPATH'; then fail "qx_tags.pc plants a run path"; fi
out=$("$work/app_tags") || fail "qx_tags program: $out"
[ "$out" = "V 5.1.5" ] || fail "qx_tags program said: $out"
# qx_status as its unit's user and group reads the server whose segment
# only group qx may reach.
status_unit=/lib/systemd/system/qx-status.service
status_user=$(sed -n 's/^User=//p' "$status_unit")
status_group=$(sed -n 's/^Group=//p' "$status_unit")
case ${status_user:-root} in root | 0) fail "qx-status runs as root" ;; esac
printf 'LISTEN 127.0.0.1 0\nSERVER %s sim\n' "$rc" >"$etc/status.rc"
status_cmd=$(sed -n 's/^ExecStart=//p' "$status_unit")
status_cmd=${status_cmd//\/etc\/qx/$etc}
# shellcheck disable=SC2086 # the line's words, as systemd splits them
(cd "$etc" && exec setpriv --reuid="$status_user" --regid="${status_group:-$status_user}" --init-groups $status_cmd) \
  >"$work/status.out" 2>&1 &
status_pid=$!
port=""
for _ in $(seq 1500); do
  port=$(sed -n 's/.*serving .* port \([0-9]*\).*/\1/p' "$work/status.out")
  [ -n "$port" ] && break
  kill -0 "$status_pid" 2>/dev/null || break
  sleep 0.02
done
[ -n "$port" ] || fail "qx_status did not start as $status_user: $(cat "$work/status.out")"
# The first sample is taken at once; a few more tries for a loaded machine.
up="" metrics=""
for _ in $(seq 100); do
  metrics=$(timeout 60 python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=30).read().decode())' "http://127.0.0.1:$port/metrics") ||
    fail "no metrics from qx_status"
  up=$(sed -n 's/^qx_server_up{server="sim"} //p' <<<"$metrics")
  [ "$up" = 1 ] && break
  sleep 0.1
done
[ "$up" = 1 ] || fail "qx_status as $status_user does not see the server: $metrics"
kill -TERM "$status_pid"
wait "$status_pid" || true
status_pid=""
# C++ through find_package.
cmake -S "$here/find_package" -B "$work/cxx" -DQX_APP_SOURCE="$here/app.cpp" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$work/cxx.log" 2>&1 &&
  cmake --build "$work/cxx" >>"$work/cxx.log" 2>&1 || { cat "$work/cxx.log"; fail "C++ program through find_package"; }
grep -q "qx512_client_DIR=/usr/lib/$multiarch/cmake/qx512_client" "$work/cxx.log" ||
  fail "find_package did not take the installed package"
out=$(timeout 60 "$work/cxx/app" "$rc") || fail "C++ program: $out"
[ "$out" = "C++: read back" ] || fail "C++ program said: $out"
# Python in a fresh interpreter (no environment, no user site): Debian's.
out=$(cd / && timeout 60 /usr/bin/python3 -I -c '
import sys, qx512
with qx512.Server(sys.argv[1]) as plc:
    plc.write(10, 16, b"\x01\x02\x03")
    print(qx512.version(), plc.fetch(10, 16, 3).hex())
' "$rc") || fail "python: $out"
[ "$out" = "V 5.1.5 010203" ] || fail "python module said: $out"
# qxcli, and a user outside the group qx.
timeout 60 qxcli "$rc" write DB 10 0 0x1234 >/dev/null || fail "qxcli write"
out=$(timeout 60 qxcli "$rc" fetch DB 10 0 2 --words) || fail "qxcli fetch: $out"
[ "$out" = "0x1234" ] || fail "qxcli fetch said: $out"
chmod o+r "$rc"
out=$(timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups qxcli "$rc" info 2>&1) &&
  fail "a user outside the group qx reached the server: $out"
grep -q -- "no right to its segment (group qx has)" <<<"$out" || fail "outside the group: $out"

# ---- an orderly stop
kill -INT "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
[ "$status" = 1 ] || fail "exit status $status after SIGINT: $(cat "$work/server.out")"
grep -qx 'STOPPING=1' "$work/notify.log" || fail "no STOPPING=1: $(cat "$work/notify.log")"

# ---- purge: nothing of the packages is left
[ -d /usr/lib/python3/dist-packages/qx512/__pycache__ ] || fail "the module was not byte-compiled"
purge || { cat "$work/purge.log"; fail "dpkg -P"; }
installed=0
left=""
while read -r f; do
  [ -n "$f" ] && [ "$f" != /. ] || continue
  # Directories shared with other packages stay.
  if [ -e "$f" ] && ! { [ -d "$f" ] && dpkg -S "$f" >/dev/null 2>&1; }; then left="$left $f"; fi
done <<<"$owned"
for d in /usr/lib/python3/dist-packages/qx512 /usr/share/doc/qx-gateway /etc/qx; do
  [ -e "$d" ] && left="$left $d"
done
[ -z "$left" ] || fail "left after purge:$left"
echo "packages built, linted, installed, used as user qx and by clients, purged without a trace"
