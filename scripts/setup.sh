#!/usr/bin/env bash
# Installs what building and testing need, only where it is missing.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake g++ make pkg-config libncurses-dev libgtest-dev tmux \
         dpkg-dev groff-base python3 python3-pytest tshark nlohmann-json3-dev \
         libmosquitto-dev mosquitto mosquitto-clients openssl; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
