"""Shell scripts under pipefail must not pipe into a reader that may stop
before its writer is done (grep -q, grep -m, grep -l, head, ...): the
writer then dies of SIGPIPE and the pipeline fails by chance, status 141.
Such a list is taken whole first (a variable, a here-string, a file).
  pipe_readers.py SOURCE_DIR
lists every such pipe in the scripts under SOURCE_DIR and exits 1 if there
is one; the readers it knows are checked against a table first."""
import os
import re
import sys

# A reader that may end early, right after a pipe (not "||").
EARLY_READER = re.compile(
    r"(?<![|])\|(?![|])\s*(?:"
    r"grep\b(?:\s+-[A-Za-z]*[qlLm][A-Za-z0-9]*\b|[^|;&]*\s--(?:quiet|silent|max-count|files-with(?:out)?-match))"
    r"|head\b"
    r"|sed\s+(?:-n\s+)?'?[0-9$/]*[^|']*q'?(?:\s|$)"
    r"|awk\b[^|]*\bexit\b"
    r")"
)

CASES = [
    ("dpkg-deb -c x.deb | tar -t | grep -qx ./symbols", True),
    ("id -nG qx | grep -qw dialout || fail", True),
    ("find . -type d | head -n1", True),
    ("tmux capture-pane -p |\n  grep -q text", True),
    ("ls | grep -m1 x", True),
    ("ls | grep --quiet x", True),
    ("ls | sed 1q", True),
    ("ls | awk '{print; exit}'", True),
    ("grep -qx ./symbols <<<\"$list\"", False),
    ("nm lib.so | awk '{print $3}' | sort -u", False),
    ("readelf -d app | grep -E 'RPATH|RUNPATH'", False),
    ("sed -n 's/x/y/p' log | tail -n 1", False),
    ("a || grep -q x file", False),
    ("find tests -name x -print -quit", False),
]


def joined_lines(text):
    """Lines with their continuations (a trailing | or \\) joined; comments dropped."""
    out, pending, start = [], "", 0
    for n, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if line.startswith("#"):
            continue
        if not pending:
            start = n
        pending = (pending + " " + line) if pending else line
        if line.endswith("|") or line.endswith("\\"):
            pending = pending.rstrip("\\")
            continue
        out.append((start, pending))
        pending = ""
    if pending:
        out.append((start, pending))
    return out


def early_pipes(text):
    return [(n, line) for n, line in joined_lines(text) if EARLY_READER.search(line)]


def is_shell_script(path):
    if path.endswith((".sh", ".bash")):
        return True
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return False
    return first.startswith(b"#!") and (b"sh" in first.split(b"/")[-1] or b"bash" in first)


def scripts(root):
    for top, dirs, files in os.walk(root):
        # Build trees and version control are not ours to read; fuzz corpora are data.
        dirs[:] = [d for d in dirs if not (d == ".git" or d == "build" or d.startswith("build-") or d == "corpus")]
        for name in files:
            path = os.path.join(top, name)
            if is_shell_script(path):
                yield path


def main():
    wrong = [text for text, flagged in CASES if bool(early_pipes(text)) != flagged]
    if wrong:
        print("the check itself is wrong on:", *wrong, sep="\n  ")
        return 1
    found = 0
    for path in sorted(scripts(sys.argv[1])):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "pipefail" not in text:
            continue
        for n, line in early_pipes(text):
            print(f"{os.path.relpath(path, sys.argv[1])}:{n}: {line}")
            found += 1
    if found:
        print(f"{found} pipes into a reader that may stop early, under pipefail")
        return 1
    print("no pipe under pipefail ends in a reader that may stop early")
    return 0


if __name__ == "__main__":
    sys.exit(main())
