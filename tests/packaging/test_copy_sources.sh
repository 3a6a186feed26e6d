#!/usr/bin/env bash
# scripts/copy_sources.sh on a small git tree of its own: tracked files go
# over as they are in the tree (an edit not yet committed too), a tracked
# file deleted in the tree does not, and nothing untracked does, ignored
# or not (a venv beside the sources, a build tree).
#   test_copy_sources.sh SOURCE_DIR
set -euo pipefail
src=$1
command -v git >/dev/null || { echo "SKIP: git is missing"; exit 77; }
work=$(mktemp -d /tmp/qx_copy_sources.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

tree=$work/tree
mkdir -p "$tree/sub dir" "$tree/gone"
(cd "$tree" && git init -q . &&
  printf 'build/\n' >.gitignore &&
  printf 'one\n' >kept.txt && printf 'two\n' >"sub dir/spaced name.txt" && printf 'x\n' >gone/old.txt &&
  git add . && git -c user.name=t -c user.email=t@localhost commit -qm tracked)
printf 'edited\n' >"$tree/kept.txt"
rm -r "$tree/gone"
mkdir -p "$tree/venv/lib" "$tree/build"
printf 'stray\n' >"$tree/venv/lib/big.py"
printf 'stray\n' >"$tree/notes.txt"
printf 'object\n' >"$tree/build/a.o"

"$src/scripts/copy_sources.sh" "$tree" "$work/copy"
got=$(cd "$work/copy" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
want="./.gitignore ./kept.txt ./sub dir/spaced name.txt "
[ "$got" = "$want" ] || fail "copied [$got], want [$want]"
[ "$(cat "$work/copy/kept.txt")" = edited ] || fail "kept.txt not as it is in the tree"
echo "copy_sources: tracked files only"
