#!/usr/bin/env python3
"""Reads the Prometheus text from the file named first with prometheus_client's
parser and prints each sample as "name{label="value",...}<tab>value<tab>type",
labels in sorted order. Exit status 77 when the parser is not installed, 1 when the
text does not parse."""
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    print("SKIP: python3-prometheus-client is missing (scripts/setup.sh installs it)")
    sys.exit(77)

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
try:
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            labels = ",".join('%s="%s"' % (k, s.labels[k]) for k in sorted(s.labels))
            print("%s{%s}\t%r\t%s" % (s.name, labels, float(s.value), family.type))
except Exception as e:  # the parser's own errors are ValueError and friends
    print("PARSE ERROR: %s" % e)
    sys.exit(1)
