#!/usr/bin/env bash
# Installs what building and testing need, only where it is missing.
set -euo pipefail
# One package a line, so that additions merge cleanly.
packages=(
  cmake
  debhelper
  dh-python
  dpkg-dev
  g++
  groff-base
  libgtest-dev
  libncurses-dev
  lintian
  make
  nlohmann-json3-dev
  pkg-config
  python3
  python3-pytest
  stress-ng
  tmux
  tshark
  libmicrohttpd-dev
  python3-prometheus-client
  chromium
  chromium-driver
  python3-venv
  python3-mypy
  libmosquitto-dev
  mosquitto
  mosquitto-clients
  openssl
)
need=()
have_pkg() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = 'install ok installed' ]; }
for p in "${packages[@]}"; do
  have_pkg "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
