#!/usr/bin/env bash
# Every global name the client library's objects define for themselves
# (clocks_p_sec, sleep_ms, timer_set, hex_dump, ... C++ names mangled) is
# defined once more by a C program; linked with the archive and with the
# shared object it must still build and write and read a block through a
# real qxx_sim: the library's internals are its own.
#   test_own_names.sh ARCHIVE SHARED INCLUDE_DIR APP_C QXX_SIM OBJECT...
# QX_EXTRA_C_FLAGS: more compiler flags (the sanitizers of the build).
set -euo pipefail
archive=$1 shared=$2 include=$3 app=$4 sim=$5 extra=${QX_EXTRA_C_FLAGS:-}
shift 5
work=$(mktemp -d /tmp/qx_symbols_test.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -INT "$sim_pid"
    for _ in $(seq 150); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

public=$(nm -D --defined-only "$shared" | awk 'NF == 3 && $2 != "A" {sub(/@.*/, "", $3); print $3}' | sort -u)
[ -n "$public" ] || fail "no public names in $shared"
# Strong definitions only: weak and common ones never clash. Names with two
# leading underscores (the sanitizers' own) are no application's to define.
internal=$(nm --defined-only -g "$@" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ && $3 !~ /^__/ {print $3}' | sort -u |
           comm -23 - <(printf '%s\n' "$public"))
for name in clocks_p_sec _Z8sleep_msi _Z9timer_setP10tick_timerl _Z8hex_dumpPKvi; do
  grep -qx "$name" <<<"$internal" || fail "$name is not among the internal names: $internal"
done
n=0
{
  echo "/* The application's own objects under the library's internal names. */"
  while read -r name; do
    n=$((n + 1))
    echo "char own_$n[16] __asm__(\"$name\") = {1};"
  done <<<"$internal"
} >"$work/own_names.c"
echo "$(grep -c __asm__ "$work/own_names.c") internal names defined by the application"

cflags=(-std=c99 -Wall -Wextra -Werror -I"$include")
# shellcheck disable=SC2206
[ -n "$extra" ] && cflags+=($extra)
cc "${cflags[@]}" "$app" "$work/own_names.c" "$archive" -o "$work/app_static" 2>"$work/static.log" ||
  { cat "$work/static.log"; fail "link with the archive"; }
cc "${cflags[@]}" "$app" "$work/own_names.c" -L"$(dirname "$shared")" -lqx512_client \
  -o "$work/app_shared" 2>"$work/shared.log" || { cat "$work/shared.log"; fail "link with the shared object"; }

rc=$work/sim.rc
printf 'SHMNAME RC\n' >"$rc"
"$sim" "$rc" >"$work/sim.out" 2>&1 &
sim_pid=$!
expected="V 5.1.5 Fetch terminated without error"
for form in static shared; do
  out=$(LD_LIBRARY_PATH=$(dirname "$shared") ASAN_OPTIONS=detect_leaks=0 timeout 90 "$work/app_$form" "$rc" 2>&1) ||
    fail "$form program: $out"
  [ "$out" = "$expected" ] || fail "$form program said: $out"
done
echo "an application's own definitions of the internal names meet neither library form"
