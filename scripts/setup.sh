#!/usr/bin/env bash
# Installs what is missing, from one of two sets:
#   scripts/setup.sh          building and testing everything (the default)
#   scripts/setup.sh --demo   only configuring the tree without tests and
#                             building and running the programs
set -euo pipefail
# One package a line, so that additions merge cleanly.
build_packages=(
  cmake
  g++
  libmosquitto-dev
  libncurses-dev
  make
  nlohmann-json3-dev
  pkg-config
)
# The tests, the packaging and the peers the tests talk to.
test_packages=(
  debhelper
  dh-python
  dpkg-dev
  groff-base
  libgtest-dev
  lintian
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
  mosquitto
  mosquitto-clients
  openssl
)
case "${1:-}" in
  --demo) packages=("${build_packages[@]}") ;;
  "") packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [--demo]" >&2; exit 2 ;;
esac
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
