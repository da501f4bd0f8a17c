#!/usr/bin/env python3
"""The built-in functions and aggregates that builtin_signatures.txt lists
must be in the catalog of a running server, with those argument and result
types: a missing or changed catalog row fails the test and is named.

    builtin_signatures.py STATE_DIR     (the state of run_sql_tests.py setup)
"""
import json
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqwire  # noqa: E402

STATE_DIR = None
USER = os.environ.get("ZQ_TEST_USER", "zequanto")
DATA_FILE = os.path.join(HERE, "builtin_signatures.txt")
LINE = re.compile(r"^(aggregate )?([A-Za-z_][A-Za-z0-9_]*)\((.*)\) -> (setof )?(.+)$")
INTERNAL_LANGUAGE = "12"

CATALOG_QUERY = """
SELECT proname, prosrc, prolang, zq_catalog.oidvectortypes(proargtypes),
       zq_catalog.format_type(prorettype, NULL), proretset, proisagg
  FROM zq_catalog.zq_proc"""


def expected_signatures(path):
    """(line number, text, aggregate?, name, arguments, result) per line."""
    entries = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = LINE.match(line)
            if m is None:
                raise ValueError("%s:%d: not a signature: %r" % (path, number, line))
            result = ("setof " if m.group(4) else "") + m.group(5)
            entries.append((number, line, bool(m.group(1)), m.group(2), m.group(3), result))
    return entries


def catalog_index(rows):
    """Signature keys (aggregate?, name, arguments, result) the catalog
    holds; a built-in C function is also known by its C name."""
    keys = set()
    for proname, prosrc, prolang, args, result, retset, isagg in rows:
        result = ("setof " if retset == "t" else "") + result
        agg = isagg == "t"
        keys.add((agg, proname, args, result))
        if prolang == INTERNAL_LANGUAGE and not agg:
            keys.add((False, prosrc, args, result))
    return keys


class BuiltinSignatures(unittest.TestCase):
    def test_data_file_is_sorted_within_its_sections(self):
        # Sorted sections keep additions from different changes apart.
        section = []
        with open(DATA_FILE) as f:
            for line in f.read().split("\n") + [""]:
                if line.strip() and not line.startswith("#"):
                    section.append(line)
                    continue
                self.assertEqual(section, sorted(section))
                self.assertEqual(len(section), len(set(section)), "duplicate lines")
                section = []

    def test_catalog_holds_every_signature(self):
        with open(os.path.join(STATE_DIR, "server.json")) as f:
            state = json.load(f)
        conn = zqwire.Connection.unix(state["top"], state["port"]).login(USER, "zequanto")
        try:
            _, rows = conn.query(CATALOG_QUERY)
        finally:
            conn.conn.close()
        have = catalog_index(rows)
        missing = ["%s:%d: %s" % (os.path.basename(DATA_FILE), number, text)
                   for number, text, agg, name, args, result in expected_signatures(DATA_FILE)
                   if (agg, name, args, result) not in have]
        if missing:
            self.fail("not in zq_proc:\n" + "\n".join(missing))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    STATE_DIR = sys.argv.pop(1)
    unittest.main()
