#!/usr/bin/env bash
# The handle, simulator, serial and TCP benchmarks of two builds side by side in
# one run: OLD_BUILD (for example main built in a directory of its own) and
# NEW_BUILD (default: build). bench_handles is compiled against the old
# build's client library here, as that tree may not have it.
#
#     bench/before_after.sh [--quick] OLD_BUILD [NEW_BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
quick=""
if [[ "${1:-}" == "--quick" ]]; then quick="--quick"; shift; fi
old="$(cd "${1:?usage: before_after.sh [--quick] OLD_BUILD [NEW_BUILD]}" && pwd)"
new="$(cd "${2:-$here/build}" && pwd)"
tmp="$(mktemp -d /tmp/qxbefore.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

g++ -std=c++20 -O2 -I "$here/client/include" "$here/bench/client/bench_handles.cpp" \
    "$old/client/libqx512_client.a" -o "$tmp/bench_handles_old"

echo "== job handles (qxx_sim, client library and qxcli of each build)"
"$tmp/bench_handles_old" $quick "$old/bin/qxx_sim" "$old/bin/qxcli" > "$tmp/h_old"
"$new/bin/bench_handles" $quick "$new/bin/qxx_sim" "$new/bin/qxcli" > "$tmp/h_new"
printf '%-44s %12s %12s\n' measurement before after
paste -d '\t' "$tmp/h_old" "$tmp/h_new" | awk -F'\t' '{
    label = substr($1, 1, 44); sub(/ +$/, "", label)
    n = split($1, a, " "); m = split($2, b, " ")
    printf "%-44s %12s %12s\n", label, a[n], b[m] }'

echo
echo "== qxx_sim jobs of 2 bytes (bench_client, server and client with wake-ups)"
"$old/bin/bench_client" --quick "$old/bin/qxx_sim" > "$tmp/c_old"
"$new/bin/bench_client" --quick "$new/bin/qxx_sim" > "$tmp/c_new"
printf '%-44s %12s %12s\n' measurement before after
for row in "fetch     2 B median us" "write     2 B median us" " 1 clients jobs/s" " 8 clients jobs/s" \
           "32 clients jobs/s" " 8 clients server CPU us/job" " 8 clients failures"; do
    b=$(grep -F -- "$row" "$tmp/c_old" | awk '{print $NF}')
    a=$(grep -F -- "$row" "$tmp/c_new" | awk '{print $NF}')
    printf '%-44s %12s %12s\n' "$row" "$b" "$a"
done

echo
echo "== qx512_server on a pseudo-terminal (bench_serial of each build)"
echo "-- before"
"$old/bin/bench_serial" "$old/bin" | sed -n '1,12p'
echo "-- after"
"$new/bin/bench_serial" "$new/bin" | sed -n '1,12p'

echo
echo "== qxtcp_server against the fetch/write emulator (bench_tcp_link of the new build, both servers in one run)"
link_args=(2000 3); [[ -n "$quick" ]] && link_args=(500 2)
"$new/bin/bench_tcp_link" "${link_args[@]}" "$old/bin/qxtcp_server" 2>&1 | tail -n 40

echo
echo "== qxtcp_server against node-snap7's S7 server (bench_tcp_snap7 of the new build)"
# The old server is put in place of the new one through the bench's wrapper hook.
printf '#!/bin/sh\nshift\nexec "%s" "$@"\n' "$old/bin/qxtcp_server" > "$tmp/old_server"
chmod +x "$tmp/old_server"
rounds=1000; [[ -n "$quick" ]] && rounds=200
echo "-- before"
QX_SERVER_WRAP="$tmp/old_server" "$new/bin/bench_tcp_snap7" "$rounds" 2>&1 | tail -n 12
echo "-- after"
"$new/bin/bench_tcp_snap7" "$rounds" 2>&1 | tail -n 12
