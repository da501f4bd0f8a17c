"""Sub-select results against SQLite (Python's sqlite3) on the same
generated data with nulls: IN and NOT IN, EXISTS, scalar sub-selects,
correlation over two levels, HAVING, and UPDATE/DELETE driven by
sub-selects.  Only queries both systems accept and answer the same way
by the SQL rules are compared; boolean results are turned into 0/1/null
with CASE so that both print them alike."""
import os
import random
import sqlite3
import sys

# The supervisor tests' base class starts and removes the servers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hub"))

from hubtest import HubTest, main  # noqa: E402
import zqwire  # noqa: E402


def tv(expr):
    """A three-valued condition as 1, 0 or null."""
    return "CASE WHEN %s THEN 1 WHEN NOT (%s) THEN 0 END" % (expr, expr)


QUERIES = [
    "SELECT id FROM r WHERE x IN (SELECT y FROM s)",
    "SELECT id FROM r WHERE x NOT IN (SELECT y FROM s WHERE s.id < 8)",
    "SELECT id FROM r WHERE x NOT IN (SELECT y FROM s WHERE y IS NOT NULL AND s.id < 8)",
    "SELECT id, %s FROM r" % tv("x IN (SELECT y FROM s WHERE s.g = 1)"),
    "SELECT id, %s FROM r" % tv("x NOT IN (SELECT y FROM s WHERE s.g = r.g)"),
    "SELECT id FROM r WHERE x IN (SELECT y FROM s) OR g = 2",
    "SELECT id FROM r WHERE x IN (SELECT y FROM s WHERE s.g = r.g)",
    "SELECT id FROM r WHERE (x + 1) IN (SELECT y FROM s WHERE y > 3)",
    "SELECT r.id, s.id FROM r, s WHERE r.g = s.g AND r.x IN (SELECT y FROM s s2 WHERE s2.g = 0)",
    "SELECT id FROM r WHERE EXISTS (SELECT 1 FROM s WHERE s.y = r.x)",
    "SELECT id FROM r WHERE NOT EXISTS (SELECT 1 FROM s WHERE s.y = r.x AND s.g = r.g)",
    "SELECT id, (SELECT max(y) FROM s WHERE s.g = r.g) FROM r",
    "SELECT id, (SELECT count(*) FROM s WHERE s.y < r.x) FROM r",
    "SELECT id FROM r WHERE x = (SELECT min(y) FROM s)",
    "SELECT id FROM r WHERE x > (SELECT sum(y) FROM s WHERE s.g = r.g) - 20",
    "SELECT id FROM r WHERE EXISTS (SELECT 1 FROM s WHERE s.g = r.g AND"
    " s.y IN (SELECT x FROM r r2 WHERE r2.id < r.id))",
    "SELECT id, (SELECT count(*) FROM s WHERE s.y > (SELECT min(r2.x) FROM r r2 WHERE r2.g = r.g))"
    " FROM r",
    "SELECT g, count(*) FROM r GROUP BY g HAVING count(*) > (SELECT count(*) FROM s WHERE s.g = r.g)",
    "SELECT g, (SELECT count(*) FROM s WHERE s.y > max(r.x)) FROM r GROUP BY g",
    "SELECT id FROM r WHERE g IN (SELECT g FROM s WHERE y IS NULL)",
    "SELECT id, %s FROM r" % tv("(x, g) IN (SELECT y, g FROM s)"),
    "SELECT id, %s FROM r" % tv("(x, g) NOT IN (SELECT y, g FROM s WHERE s.id < 10)"),
    "SELECT id FROM r WHERE (x, g) IN (SELECT y, g FROM s WHERE s.id > r.id)",
]

# Statements run in both systems, each followed by a look at the table.
CHANGES = [
    "UPDATE t SET x = (SELECT max(y) FROM s WHERE s.g = t.g) WHERE id IN (SELECT id FROM s)",
    "DELETE FROM t WHERE x NOT IN (SELECT y FROM s WHERE y IS NOT NULL)",
    "UPDATE t SET g = g + 10 WHERE EXISTS (SELECT 1 FROM r WHERE r.x = t.x AND r.g = t.g)",
    "DELETE FROM t WHERE x < (SELECT count(*) FROM s)",
]


def generated_rows(rnd, count):
    def value(top):
        return None if rnd.random() < 0.15 else rnd.randint(0, top)
    return [(i, value(9), value(3)) for i in range(1, count + 1)]


def literal(v):
    return "NULL" if v is None else str(v)


def canonical(rows):
    """Rows as sorted tuples of text or None."""
    rows = [tuple(None if v is None else str(v) for v in row) for row in rows]
    return sorted(rows, key=lambda row: [(v is None, v or "") for v in row])


class AgainstSqlite(HubTest):
    def setUp(self):
        srv = self.new_server()
        srv.start()
        self.session = srv.unix().login("u", "template1")
        self.lite = sqlite3.connect(":memory:")
        self.addCleanup(self.lite.close)
        rnd = random.Random(20261216)
        r_rows = generated_rows(rnd, 40)
        tables = [("r", "x", r_rows), ("s", "y", generated_rows(rnd, 30)), ("t", "x", r_rows)]
        for name, column, rows in tables:
            create = "CREATE TABLE %s (id int, %s int, g int)" % (name, column)
            inserts = ["INSERT INTO %s VALUES (%s)" % (name, ", ".join(map(literal, row)))
                       for row in rows]
            self.session.query("; ".join([create] + inserts))
            self.lite.execute(create)
            self.lite.executemany("INSERT INTO %s VALUES (?, ?, ?)" % name, rows)

    def zq_rows(self, sql):
        return canonical(self.session.query(sql)[1])

    def lite_rows(self, sql):
        return canonical(self.lite.execute(sql).fetchall())

    def test_queries(self):
        for sql in QUERIES:
            with self.subTest(sql=sql):
                self.assertEqual(self.zq_rows(sql), self.lite_rows(sql))

    def test_changes(self):
        for sql in CHANGES:
            with self.subTest(sql=sql):
                self.session.query(sql)
                self.lite.execute(sql)
                self.assertEqual(self.zq_rows("SELECT id, x, g FROM t"),
                                 self.lite_rows("SELECT id, x, g FROM t"))

    def test_scalar_sub_select_of_several_rows_fails(self):
        for sql in ("SELECT id, (SELECT y FROM s WHERE s.g = r.g) FROM r",
                    "SELECT (SELECT y FROM s)",
                    "UPDATE t SET x = (SELECT y FROM s)"):
            with self.subTest(sql=sql):
                with self.assertRaises(zqwire.WireError) as failure:
                    self.session.query(sql)
                self.assertError(failure.exception.args[0], "21000",
                                 "more than one row returned by a subquery used as an expression",
                                 "ERROR")


if __name__ == "__main__":
    main()
