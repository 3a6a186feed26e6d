#!/usr/bin/env bash
# Installs the npm package node-snap7 (an independent S7 server and client,
# used as the PLC of the interoperability tests) into a folder of the build
# tree, only when it is missing. Its native addon is built against the
# machine's own node headers.
#   scripts/install_snap7.sh [DIR]    (default build/snap7)
# Afterwards: QX_SNAP7_DIR=DIR/node_modules node tests/plc/snap7/snap7_server.js ...
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build/snap7}")
addon="$dir/node_modules/node-snap7/build/Release/node_snap7.node"
# Tests run in parallel and each may call this: one installs, the others wait.
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
if [ -f "$addon" ] && node -e "require('$dir/node_modules/node-snap7')" 2>/dev/null; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
apt_install() {
  echo "installing: $*"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}
# Node, npm and the headers of the installed node, plus a compiler for the addon.
command -v node >/dev/null || apt_install nodejs
command -v npm >/dev/null || apt_install npm
[ -f /usr/include/node/node.h ] || apt_install libnode-dev
need=()
for tool in make g++ python3; do command -v "$tool" >/dev/null || need+=("$tool"); done
[ ${#need[@]} -eq 0 ] || apt_install "${need[@]}"

mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || echo '{ "name": "qx-snap7-peer", "private": true }' > package.json
# Build from source with the local headers: no prebuilt binaries, no header downloads.
export npm_config_nodedir=/usr
export npm_config_build_from_source=true
npm install --no-audit --no-fund --loglevel=error node-snap7
# npm 11 runs no install scripts of a package until they are approved.
if npm install-scripts ls >/dev/null 2>&1; then
  npm install-scripts approve node-snap7 >/dev/null
fi
npm rebuild node-snap7 --nodedir=/usr --loglevel=error
node -e "require('$dir/node_modules/node-snap7')"
echo "node-snap7 ready in $dir/node_modules"
