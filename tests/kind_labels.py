#!/usr/bin/env python3
"""Every test of the build tree carries exactly one kind label, so that
`ctest -L unit` and the other groups together cover the whole suite."""
import json
import subprocess
import sys

KINDS = {"unit", "integration", "peer", "packaging"}

build = sys.argv[1]
listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
tests = json.loads(listing)["tests"]
bad = []
for test in tests:
    labels = next((p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"), [])
    kinds = KINDS.intersection(labels)
    # The packaging folder's area has the name of its kind.
    areas = set(labels) - KINDS - {"slow"} or kinds & {"packaging"}
    if len(kinds) != 1 or not areas:
        bad.append(f"{test['name']}: {labels}")
for line in bad:
    print("no single kind and area:", line)
print(f"{len(tests)} tests, {len(bad)} without a kind and an area")
sys.exit(1 if bad or not tests else 0)
