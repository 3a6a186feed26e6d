#!/usr/bin/env bash
# Builds the Debian packages with cpack, unpacks them into a scratch root
# and uses them there: a C program built with pkg-config and one built
# with find_package write and read a data block through the unpacked
# qxx_sim; the Python module loads the unpacked library; the packages own
# disjoint files. Exit 77 (skipped) without dpkg-deb.
#   test_packages.sh BUILD_DIR SOURCE_DIR [EXTRA_C_FLAGS]
set -euo pipefail
build=$1
here=$2/tests/packaging
cflags="-std=c99 -Wall -Wextra -Werror -pedantic ${3:-}"
if ! command -v dpkg-deb >/dev/null; then
  echo "SKIP: dpkg-deb is missing, the Debian packages cannot be built"
  exit 77
fi

work=$(mktemp -d /tmp/qx_pkg_test.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -INT "$sim_pid"
    for _ in $(seq 100); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

timeout 240 cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
runtime=$(ls "$work"/out/qx-gateway_*.deb)
dev=$(ls "$work"/out/qx-gateway-dev_*.deb)
root=$work/root
for deb in "$runtime" "$dev"; do dpkg-deb -x "$deb" "$root"; done

# Every path belongs to one package only.
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
shared=$(comm -12 <(files "$runtime") <(files "$dev"))
[ -z "$shared" ] || fail "files in both packages: $shared"

expect_in() {
  local deb=$1; shift
  for f in "$@"; do files "$deb" | grep -qx "./usr/$f" || fail "$(basename "$deb") lacks /usr/$f"; done
}
expect_in "$runtime" bin/qxx_sim bin/qx512_sermon bin/qx512_kill bin/DATPAD bin/qxcli \
  lib/libqx512_client.so.5 lib/systemd/system/qx-server@.service \
  share/doc/qx-gateway/examples/sim.rc lib/python3/dist-packages/qx512/__init__.py \
  share/man/man3/qx512_client.3 share/man/man8/qxx_sim.8 share/man/man8/qx512_kill.8 \
  share/man/man1/qxcli.1 share/man/man1/DATPAD.1
expect_in "$dev" include/qx512_client.h include/qx7_client.h lib/libqx512_client.a \
  lib/libqx512_client.so lib/pkgconfig/qx512_client.pc \
  lib/cmake/qx512_client/qx512_clientConfig.cmake

# The unpacked simulator on its own rc-file; the programs wait for it.
rc=$work/sim.rc
printf 'SHMNAME RC\n' >"$rc"
"$root/usr/bin/qxx_sim" "$rc" >"$work/sim.out" 2>&1 &
sim_pid=$!
expected="V 5.1.5 Fetch terminated without error"

export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
cc $cflags "$here/app.c" $(pkg-config --cflags --libs qx512_client) -o "$work/app_pc" ||
  fail "build with pkg-config"
out=$(timeout 60 "$work/app_pc" "$rc") || fail "pkg-config program: $out"
[ "$out" = "$expected" ] || fail "pkg-config program said: $out"

use_cmake_package() {  # name, extra cmake arguments...
  local name=$1; shift
  cmake -S "$here/find_package" -B "$work/$name" -DQX_APP_SOURCE="$here/app.c" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "$name build"; }
  out=$(timeout 60 "$work/$name/app" "$rc") || fail "$name program: $out"
  [ "$out" = "$expected" ] || fail "$name program said: $out"
}
use_cmake_package installed -DCMAKE_PREFIX_PATH="$root/usr"
grep -q "qx512_client_DIR=$root/usr/lib/cmake/qx512_client" "$work/installed.log" ||
  fail "find_package did not take the unpacked package"
use_cmake_package build_tree -Dqx512_client_DIR="$build/qx512_client"

# The module finds the library beside its own installed place.
py_env=()
if [ -n "${QX_ASAN_RUNTIME:-}" ]; then py_env=(LD_PRELOAD="$QX_ASAN_RUNTIME" ASAN_OPTIONS=detect_leaks=0); fi
out=$(env "${py_env[@]}" PYTHONPATH="$root/usr/lib/python3/dist-packages" timeout 60 python3 -c \
  'import qx512; print(qx512.version(), qx512.library_path())') || fail "python: $out"
[ "$out" = "V 5.1.5 $root/usr/lib/libqx512_client.so.5" ] || fail "python module said: $out"

echo "packages: $(basename "$runtime") $(basename "$dev") built, unpacked and used"
