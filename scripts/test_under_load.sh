#!/usr/bin/env bash
# Runs the CTest suite of a build several times in a row while a CPU load
# of twice the cores in use runs beside it: no test may depend on being
# scheduled in time.
#   scripts/test_under_load.sh [--cores 0,1] [--runs N] [--dir BUILD_DIR] [ctest arguments ...]
# e.g. scripts/test_under_load.sh --cores 0,1 -R '[Ss]erial|[Aa]s511|Plcemu'
set -euo pipefail
cd "$(dirname "$0")/.."
cores="" runs=3 dir=build
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    *) break ;;
  esac
done
command -v stress-ng >/dev/null || { echo "stress-ng is missing: scripts/setup.sh installs it"; exit 2; }
pin=()
if [ -n "$cores" ]; then
  pin=(taskset -c "$cores")
  n=$(( $(tr ',' '\n' <<<"$cores" | wc -l) * 2 ))
else
  n=$(( $(nproc) * 2 ))
fi
"${pin[@]}" stress-ng --cpu "$n" --timeout 86400 >/dev/null 2>&1 &
load=$!
trap 'kill $load 2>/dev/null; wait $load 2>/dev/null || true' EXIT
status=0
for run in $(seq 1 "$runs"); do
  echo "run $run of $runs beside stress-ng --cpu $n${cores:+ on cores $cores}"
  "${pin[@]}" ctest --test-dir "$dir" --output-on-failure -j 4 --timeout 300 "$@" || status=1
done
exit $status
