#!/usr/bin/env bash
# Copies the source tree SRC into the folder DEST: in a git work tree only
# what git tracks, as it is in the tree (no build trees, nor a venv or
# anything else that happens to lie beside the sources); elsewhere all but
# the build trees and .git.
#   scripts/copy_sources.sh SRC DEST
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/copy_sources.sh SRC DEST" >&2; exit 2; }
src=$1
dest=$2
mkdir -p "$dest"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z |
    while IFS= read -r -d '' f; do if [ -e "$f" ]; then printf '%s\0' "$f"; fi; done |
    tar --null -T - -cf -) | tar -xf - -C "$dest"
else
  tar -C "$src" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -xf - -C "$dest"
fi
