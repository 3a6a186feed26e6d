#!/usr/bin/env bash
# Lints every manual page with groff's warnings on, in a man tree laid out
# as installed (so that the .so of qx512_kill resolves), and checks that
# qx512_client(3) carries every result text of the library exactly.
#   test_man_pages.sh SOURCE_DIR
set -euo pipefail
src=$1
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is missing, the manual pages cannot be linted"
  exit 77
fi
tree=$(mktemp -d /tmp/qx_man_test.XXXXXX)
trap 'rm -rf "$tree"' EXIT
fail=0
for page in "$src"/man/*.[0-9]; do
  section=${page##*.}
  mkdir -p "$tree/man$section"
  cp "$page" "$tree/man$section/"
done
for page in "$tree"/man*/*; do
  rel=${page#"$tree"/}
  warnings=$(cd "$tree" && groff -ww -z -man "$rel" 2>&1) || true
  if [ -n "$warnings" ]; then
    echo "FAIL: $rel: $warnings"
    fail=1
  fi
done

# Every German and English text of the result-code tables, as one line of
# the rendered page (hyphens kept as typed, -P-cbou: plain text).
python3 - "$src/client/src/error_texts.cpp" "$tree/man3/qx512_client.3" <<'PY' || fail=1
import re, subprocess, sys
source = open(sys.argv[1], encoding="utf-8").read()
texts = []
for table in ("code_texts", "plc_texts"):
    body = source.split("const code_text %s[] = {" % table)[1].split("};")[0]
    for _, de, en in re.findall(r'\{(-?\d+|[A-Z_][A-Z0-9_]*),\s*"([^"]*)",\s*"([^"]*)"\}', body):
        texts += [de, en]
shown = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=2000n", "-P-cbou", sys.argv[2]],
                       capture_output=True, check=True).stdout.decode("utf-8")
# The first text of an entry stands on the line of its code.
lines = {re.sub(r"^-?\d+\s+", "", l.strip()) for l in shown.splitlines()}
lines |= {l.strip() for l in shown.splitlines()}
missing = [t for t in texts if t.strip() not in lines]
for t in missing:
    print("FAIL: qx512_client(3) lacks the text %r" % t)
print("%d result texts checked" % len(texts))
sys.exit(1 if missing or len(texts) < 150 else 0)
PY
[ "$fail" = 0 ] && echo "manual pages lint clean"
exit "$fail"
