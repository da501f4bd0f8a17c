#!/usr/bin/env python3
"""Set operations and inheritance sets checked against a reference.

The same generated tables (small integers with NULLs, duplicates on
purpose) are loaded into the server started for the SQL script tests and
into an in-memory SQLite database; every query both accept must give the
same multiset of rows.  INTERSECT ALL and EXCEPT ALL, which SQLite lacks,
are checked against multiset arithmetic on the inputs SQLite returns.  An
inheritance parent is compared with SQLite's UNION ALL of the member
tables.

    setops_vs_sqlite.py STATE_DIR     (the state of run_sql_tests.py setup)
"""
import collections
import json
import os
import random
import sqlite3
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR", os.path.join(HERE, "..", "support")))

import zqwire  # noqa: E402

STATE_DIR = None
DATABASE = "sql_setops_vs_sqlite"
USER = os.environ.get("ZQ_TEST_USER", "zequanto")


def generated_rows(seed, count):
    """Pairs of small integers, about one value in five NULL."""
    rng = random.Random(seed)

    def value():
        return None if rng.random() < 0.2 else rng.randint(0, 4)
    return [(value(), value()) for _ in range(count)]


TABLES = {"t1": generated_rows(1, 40), "t2": generated_rows(2, 30), "t3": generated_rows(3, 20),
          "empty": []}

# Queries both systems accept; results compared as multisets.
SHARED_QUERIES = [
    "SELECT a FROM t1 UNION SELECT a FROM t2",
    "SELECT a FROM t1 UNION ALL SELECT a FROM t2",
    "SELECT a FROM t1 INTERSECT SELECT a FROM t2",
    "SELECT a FROM t1 EXCEPT SELECT a FROM t2",
    "SELECT a, b FROM t1 UNION SELECT a, b FROM t2",
    "SELECT a, b FROM t1 INTERSECT SELECT b, a FROM t2",
    "SELECT a, b FROM t1 EXCEPT SELECT a, b FROM t2",
    "SELECT b, a FROM t2 EXCEPT SELECT a, b FROM t1",
    # Left to right at equal precedence in both.
    "SELECT a FROM t1 UNION SELECT a FROM t2 EXCEPT SELECT a FROM t3",
    "SELECT a, b FROM t1 EXCEPT SELECT a, b FROM t2 UNION SELECT a, b FROM t3",
    "SELECT a FROM t1 UNION ALL SELECT b FROM t2 UNION ALL SELECT a FROM t3",
    "SELECT a FROM t1 UNION ALL SELECT b FROM t2 UNION SELECT a FROM t3",
    "SELECT a FROM t1 WHERE b > 2 UNION SELECT b FROM t2 WHERE a IS NULL",
    "SELECT a FROM t1 INTERSECT SELECT a FROM empty",
    "SELECT a FROM t1 EXCEPT SELECT a FROM empty",
    "SELECT a FROM empty UNION SELECT a FROM empty",
    "SELECT a + 1, b FROM t1 INTERSECT SELECT b, a - 1 FROM t2",
    # Set operations inside FROM, grouped and counted over.
    "SELECT count(*) FROM (SELECT a, b FROM t1 UNION SELECT a, b FROM t2) AS u",
    "SELECT u.a, count(*) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM t2) AS u GROUP BY u.a",
    "SELECT x.a, y.b FROM (SELECT a FROM t1 INTERSECT SELECT a FROM t2) AS x, "
    "(SELECT b FROM t2 EXCEPT SELECT b FROM t3) AS y WHERE x.a = y.b",
]

# Queries of the inheritance set (pt with children pc1, pc2) and the
# SQLite form reading the same rows.
INHERIT_QUERIES = [
    ("SELECT a, b FROM pt",
     "SELECT a, b FROM pt UNION ALL SELECT a, b FROM pc1 UNION ALL SELECT a, b FROM pc2"),
    ("SELECT a, b FROM ONLY pt", "SELECT a, b FROM pt"),
    ("SELECT a, count(*) FROM pt WHERE b IS NOT NULL GROUP BY a",
     "SELECT a, count(*) FROM (SELECT a, b FROM pt UNION ALL SELECT a, b FROM pc1 "
     "UNION ALL SELECT a, b FROM pc2) WHERE b IS NOT NULL GROUP BY a"),
    ("SELECT a FROM pt INTERSECT SELECT a FROM t3",
     "SELECT a FROM pt UNION ALL SELECT a FROM pc1 UNION ALL SELECT a FROM pc2 "
     "INTERSECT SELECT a FROM t3"),
]


def text_of(value):
    return None if value is None else str(value)


def multiset(rows):
    return collections.Counter(tuple(text_of(v) for v in row) for row in rows)


def sql_value(v):
    return "NULL" if v is None else str(v)


class SetopsVsSqlite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(STATE_DIR, "server.json")) as f:
            state = json.load(f)
        admin = zqwire.Connection.unix(state["top"], state["port"]).login(USER, USER)
        _, found = admin.query("SELECT 1 FROM zq_database WHERE datname = '%s'" % DATABASE)
        if found:
            admin.query('DROP DATABASE "%s"' % DATABASE)
        admin.query('CREATE DATABASE "%s"' % DATABASE)
        admin.conn.close()
        cls.zq = zqwire.Connection.unix(state["top"], state["port"]).login(USER, DATABASE)
        cls.lite = sqlite3.connect(":memory:")
        members = {"pt": generated_rows(4, 15), "pc1": generated_rows(5, 15),
                   "pc2": generated_rows(6, 15)}
        for name, rows in list(TABLES.items()) + list(members.items()):
            if name == "pt":
                cls.zq.query("CREATE TABLE pt (a int, b int)")
            elif name in ("pc1", "pc2"):
                # The children put their own column first, so the parent's
                # columns sit at other numbers.
                cls.zq.query("CREATE TABLE %s (c int, a int, b int) INHERITS (pt)" % name)
            else:
                cls.zq.query("CREATE TABLE %s (a int, b int)" % name)
            cls.lite.execute("CREATE TABLE %s (a int, b int)" % name)
            for a, b in rows:
                cls.zq.query("INSERT INTO %s (a, b) VALUES (%s, %s)" % (name, sql_value(a),
                                                                         sql_value(b)))
                cls.lite.execute("INSERT INTO %s VALUES (?, ?)" % name, (a, b))

    @classmethod
    def tearDownClass(cls):
        cls.zq.conn.close()
        cls.lite.close()

    def server_rows(self, sql):
        _, rows = self.zq.query(sql)
        return multiset(rows)

    def lite_rows(self, sql):
        return multiset(self.lite.execute(sql).fetchall())

    def test_shared_queries(self):
        for sql in SHARED_QUERIES:
            with self.subTest(sql=sql):
                self.assertEqual(self.server_rows(sql), self.lite_rows(sql))

    def test_all_variants_follow_multiset_arithmetic(self):
        for cols in ("a", "a, b"):
            left = self.lite_rows("SELECT %s FROM t1" % cols)
            right = self.lite_rows("SELECT %s FROM t2" % cols)
            cases = [("INTERSECT ALL", left & right), ("EXCEPT ALL", left - right),
                     ("UNION ALL", left + right)]
            for op, expected in cases:
                sql = "SELECT %s FROM t1 %s SELECT %s FROM t2" % (cols, op, cols)
                with self.subTest(sql=sql):
                    self.assertEqual(self.server_rows(sql), expected)

    def test_inheritance_set(self):
        for server_sql, lite_sql in INHERIT_QUERIES:
            with self.subTest(sql=server_sql):
                self.assertEqual(self.server_rows(server_sql), self.lite_rows(lite_sql))

    def test_ordered_and_limited(self):
        # A total order over distinct rows makes ORDER BY ... LIMIT exact.
        sql = "SELECT a, b FROM t1 UNION SELECT a, b FROM t2 WHERE a IS NOT NULL AND b IS NOT NULL"
        lite = sorted((r for r in self.lite.execute(sql).fetchall() if None not in r),
                      reverse=True)[2:7]
        _, rows = self.zq.query("SELECT * FROM (%s) AS u WHERE a IS NOT NULL AND b IS NOT NULL "
                                "ORDER BY a DESC, b DESC LIMIT 5 OFFSET 2" % sql)
        self.assertEqual(rows, [[str(a), str(b)] for a, b in lite])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    STATE_DIR = sys.argv.pop(1)
    unittest.main()
