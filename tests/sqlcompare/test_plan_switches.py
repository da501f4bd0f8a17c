"""Query results against a reference: the same generated data (nulls and
duplicates included) is loaded into a real server and into SQLite, and
joins (inner, left, right, full; on equality and not), aggregates, DISTINCT
and sorts must give the same rows under every combination of the planner's
join-method switches, with hashed aggregation and index scans on and off in
turn, so that every join and aggregation node is checked against one answer
(the plans' node kinds, read from the server log, show that each ran).

Also: a hash join whose inner side is several times work_mem (64 kB: the
join spills to batch files) and a bitmap scan that turns lossy give the
same rows as a nested loop and a sequential scan."""
import itertools
import os
import random
import re
import sqlite3
import sys
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

import zqserver  # noqa: E402

# Each case: the server's query, and SQLite's when its text differs (our
# ascending order puts nulls last, SQLite's first).  ordered: compare the
# row order too.
CASES = [
    ("SELECT t1.a, t1.b, t2.d FROM t1 JOIN t2 ON t1.a = t2.a", None, False),
    ("SELECT t1.a, t1.c, t2.d, t2.e FROM t1 LEFT JOIN t2 ON t1.a = t2.a AND t2.d < 15",
     None, False),
    ("SELECT t2.a, t1.b FROM t1 RIGHT JOIN t2 ON t1.a = t2.a AND t1.b > 10", None, False),
    ("SELECT t1.a, t1.b, t2.a, t2.e FROM t1 FULL JOIN t2 ON t1.a = t2.a AND t1.c = t2.e",
     None, False),
    ("SELECT t1.a, t2.a FROM t1 JOIN t2 ON t1.a < t2.a AND t1.b = t2.d", None, False),
    ("SELECT t1.b, t2.d FROM t1 JOIN t2 ON t1.b <> t2.d WHERE t1.a = 3 AND t2.a < 10",
     None, False),
    ("SELECT count(*), sum(t3.a), min(t2.e), max(t1.c) FROM t1 JOIN t2 ON t1.a = t2.a "
     "JOIN t1 t3 ON t2.d = t3.b WHERE t1.b < 5", None, False),
    ("SELECT t1.c, count(*), count(t2.e), min(t2.d), max(t2.d), sum(t2.d) "
     "FROM t1 LEFT JOIN t2 ON t1.b = t2.d GROUP BY t1.c", None, False),
    ("SELECT t1.b, t2.d, count(*) FROM t1 JOIN t2 ON t1.b = t2.d AND t1.c = t2.e "
     "GROUP BY t1.b, t2.d HAVING count(*) > 2", None, False),
    ("SELECT a, count(*), count(b), sum(b), min(c), max(c) FROM t1 GROUP BY a", None, False),
    ("SELECT count(*), count(a), sum(a), min(b), max(b), min(c) FROM t1", None, False),
    ("SELECT count(*), sum(a) FROM t1 WHERE false", None, False),
    ("SELECT b, count(*) FROM t1 WHERE false GROUP BY b", None, False),
    ("SELECT DISTINCT b, c FROM t1", None, False),
    ("SELECT a, b, c FROM t1 ORDER BY a DESC, b, c",
     "SELECT a, b, c FROM t1 ORDER BY a DESC NULLS FIRST, b NULLS LAST, c NULLS LAST", True),
    ("SELECT t1.a, t2.d FROM t1 JOIN t2 ON t1.a = t2.a ORDER BY t2.d, t1.a DESC",
     "SELECT t1.a, t2.d FROM t1 JOIN t2 ON t1.a = t2.a "
     "ORDER BY t2.d NULLS LAST, t1.a DESC NULLS FIRST", True),
    ("SELECT a, b FROM t1 WHERE b IS NOT NULL ORDER BY b, a LIMIT 15 OFFSET 7",
     "SELECT a, b FROM t1 WHERE b IS NOT NULL ORDER BY b, a NULLS LAST LIMIT 15 OFFSET 7",
     True),
]

JOIN_SWITCHES = ("enable_nestloop", "enable_mergejoin", "enable_hashjoin")
OTHER_SWITCHES = ("enable_hashagg", "enable_indexscan")


def generate(seed):
    """Rows of t1 (a, b, c) and t2 (a, d, e): small domains, so keys repeat,
    and about one value in ten null."""
    rnd = random.Random(seed)

    def maybe(value):
        return None if rnd.random() < 0.1 else value

    words = ["apple", "pear", "plum", "fig", "kiwi", "lime"]
    t1 = [(maybe(rnd.randrange(50)), maybe(rnd.randrange(20)), maybe(rnd.choice(words)))
          for _ in range(400)]
    t2 = [(maybe(rnd.randrange(60)), maybe(rnd.randrange(20)), maybe(rnd.choice(words)))
          for _ in range(300)]
    return t1, t2


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("'", "''") + "'"


def as_text(row):
    return [None if v is None else str(v) for v in row]


def sort_key(row):
    return tuple((0, "") if v is None else (1, v) for v in row)


class SqliteReference(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = zqserver.TestServer()
        cls.srv.write_file("zq_hba.conf", "local all all trust\n")
        cls.srv.start()
        cls.session = cls.srv.unix().login("u", "template1")
        cls.ref = sqlite3.connect(":memory:")
        t1, t2 = generate(20261216)
        for name, cols, rows in (("t1", "a int4, b int4, c text", t1),
                                 ("t2", "a int4, d int4, e text", t2)):
            cls.session.query("CREATE TABLE %s (%s)" % (name, cols))
            cls.ref.execute("CREATE TABLE %s (%s)" % (name, cols.replace("int4", "integer")))
            inserts = ["INSERT INTO %s VALUES (%s)" % (name, ", ".join(map(literal, row)))
                       for row in rows]
            cls.session.query("; ".join(inserts))
            for statement in inserts:
                cls.ref.execute(statement)
        for statement in ("CREATE INDEX t1_a ON t1 (a)", "CREATE INDEX t2_a ON t2 (a)",
                          "CREATE INDEX t1_b ON t1 (b)", "ANALYZE"):
            cls.session.query(statement)

    @classmethod
    def tearDownClass(cls):
        log = cls.srv.log()
        cls.srv.stop("fast")
        leftovers = cls.srv.cleanup()
        if leftovers:
            print("---- server log\n%s" % log)
        assert leftovers == [], "System V objects left behind: %r" % leftovers

    def rows(self, sql):
        return self.session.query(sql)[1]

    def set(self, settings):
        self.session.query("; ".join("SET %s = %s" % kv for kv in settings.items()))

    def reset(self):
        self.session.query("RESET ALL")

    def plan_kinds(self, fn):
        """Runs fn with every plan printed to the server log; the node
        kinds of those plans (aggregates by strategy: AGG0 plain, AGG1
        sorted, AGG2 hashed)."""
        self.session.query("SET debug_print_plan = on; SET log_min_messages = debug1")
        mark = len(self.srv.log())
        fn()
        log = self.srv.log()[mark:]
        self.session.query("RESET debug_print_plan; RESET log_min_messages")
        kinds = set(re.findall(r"\{([A-Z]+)", log))
        kinds |= {"AGG" + n for n in re.findall(r":aggstrategy (\d)", log)}
        return kinds

    def same_rows(self, sql, kind, settings, reference_settings):
        """The rows of sql under settings, whose plan must hold a node of
        that kind; the same rows must come under reference_settings (set
        on top)."""
        self.set(settings)
        rows = []
        self.assertIn(kind, self.plan_kinds(lambda: rows.extend(self.rows(sql))))
        self.set(reference_settings)
        reference = self.rows(sql)
        self.reset()
        self.assertEqual(rows, reference)
        return rows

    def reference(self, sql):
        return [as_text(r) for r in self.ref.execute(sql).fetchall()]

    def test_joins_aggregates_and_sorts_match_sqlite(self):
        expected = {}
        for sql, ref_sql, ordered in CASES:
            want = self.reference(ref_sql or sql)
            expected[sql] = want if ordered else sorted(want, key=sort_key)

        # Every combination of the join switches; the other switches take
        # each of their combinations in turn (each twice, with different
        # join switches), which keeps the run short.
        join_combos = list(itertools.product(("on", "off"), repeat=len(JOIN_SWITCHES)))
        other_combos = list(itertools.product(("on", "off"), repeat=len(OTHER_SWITCHES)))

        def run_all():
            for i, join_values in enumerate(join_combos):
                other_values = other_combos[i % len(other_combos)]
                settings = dict(zip(JOIN_SWITCHES + OTHER_SWITCHES, join_values + other_values))
                self.set(settings)
                for sql, _, ordered in CASES:
                    with self.subTest(sql=sql, settings=settings):
                        got = self.rows(sql)
                        if not ordered:
                            got = sorted(got, key=sort_key)
                        self.assertEqual(got, expected[sql])
            self.reset()

        kinds = self.plan_kinds(run_all)
        # The switches did reach every join and aggregation node.
        for kind in ("NESTLOOP", "MERGEJOIN", "HASHJOIN", "HASH", "AGG0", "AGG1", "AGG2",
                     "SORT", "UNIQUE", "LIMIT", "INDEXSCAN", "SEQSCAN"):
            self.assertIn(kind, kinds)

    def test_spilling_hash_join_matches_nested_loop(self):
        """A hash join whose inner side is about three times work_mem (the
        table has batch files) and a nested loop give the same rows."""
        self.session.query(
            "CREATE TABLE h1 (k int4, pad text); CREATE TABLE h2 (k int4, pad text); "
            "INSERT INTO h1 SELECT g % 1000, repeat('x', 40 + g % 7) FROM generate_series(1, 3000) g; "
            "INSERT INTO h2 SELECT g % 1500, repeat('y', 30 + g % 5) FROM generate_series(1, 3000) g; "
            "ANALYZE h1; ANALYZE h2")
        sql = ("SELECT count(*), sum(h1.k), min(h1.pad), max(h2.pad), count(h2.k) "
               "FROM h1 LEFT JOIN h2 ON h1.k = h2.k")
        hashed = self.same_rows(sql, "HASHJOIN",
                                {"work_mem": 64, "enable_nestloop": "off",
                                 "enable_mergejoin": "off"},
                                {"enable_nestloop": "on", "enable_hashjoin": "off"})
        # 3000 rows of h1; keys 0..999 appear 3 times in h1 and twice in h2.
        self.assertEqual(hashed[0][0], "6000")

    def test_lossy_bitmap_scan_matches_sequential_scan(self):
        """With work_mem 64 kB the bitmap of a range over about 2000 pages
        becomes lossy; the rows are those a sequential scan finds."""
        self.session.query(
            "CREATE TABLE wide (k int4, pad text); "
            "INSERT INTO wide SELECT g, repeat('w', 400) FROM generate_series(1, 36000) g; "
            "CREATE INDEX wide_k ON wide (k); ANALYZE wide")
        sql = "SELECT count(*), sum(k), min(k), max(k) FROM wide WHERE k BETWEEN 50 AND 35000"
        bitmap = self.same_rows(sql, "BITMAPHEAPSCAN",
                                {"work_mem": 64, "enable_seqscan": "off",
                                 "enable_indexscan": "off"},
                                {"enable_seqscan": "on", "enable_bitmapscan": "off"})
        self.assertEqual(bitmap, [["34951", str(sum(range(50, 35001))), "50", "35000"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
