#!/usr/bin/env bash
# Builds the Debian packages from the source tree with dpkg-buildpackage,
# in a scratch copy (dpkg-buildpackage writes beside the tree and leaves
# debian/ build folders), and puts the .deb files (debug symbols in the
# -dbgsym ones) with the .changes and .buildinfo into OUT_DIR.
#   scripts/build_packages.sh [OUT_DIR]      default: build/debian-packages
# JOBS (default 6) builds in parallel. Needs debhelper and dh-python
# (scripts/setup.sh installs them).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$src/build/debian-packages}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/qx_debian_build.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Only what git tracks, as it is in the tree.
"$src/scripts/copy_sources.sh" "$src" "$work/qx-gateway"

(cd "$work/qx-gateway" &&
  DEB_BUILD_OPTIONS="parallel=${JOBS:-6} ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b) \
  >"$out/build.log" 2>&1 || { tail -40 "$out/build.log"; echo "dpkg-buildpackage failed, its log: $out/build.log"; exit 1; }
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
for f in "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo; do
  [ -e "$f" ] && mv "$f" "$out/"
done
ls "$out"
