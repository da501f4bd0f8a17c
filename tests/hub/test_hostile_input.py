"""What a hostile query or name must not break, on real servers of
setupbase clusters: database and role names with quotes, blanks and
backslashes lock nobody out, nested BETWEEN and IN stay within a small
memory budget, a statement timeout stops long analysis and planning,
running out of memory is an error, and column statistics are not readable
by everyone."""
import unittest

from clustertest import ClusterTest, value
from hubtest import error_of, main
from zqserver import SANITIZED


class Names(ClusterTest):
    NAMES = ['a"b', '"', 'x y', 'back\\slash', '\\"', ' lead']

    def test_databases_with_quotes_blanks_and_backslashes(self):
        self.start()
        for name in self.NAMES + ["after"]:
            self.su.query('CREATE DATABASE "%s"' % name.replace('"', '""'))
        # An update moves a row to the end of the file.
        self.su.query("ALTER DATABASE zequanto SET work_mem = 2000")
        self.su.query("ALTER DATABASE template1 RENAME TO template9")
        self.su.query("ALTER DATABASE template9 RENAME TO template1")
        for name in self.NAMES + ["after", "zequanto", "template1"]:
            with self.subTest(database=name):
                self.assertEqual(value(self.connect(name), "SELECT current_database()"), name)

    def test_roles_with_quotes_blanks_and_backslashes(self):
        self.start(hba="local all u trust\nlocal all all md5\n")
        for name in self.NAMES:
            self.su.query("CREATE ROLE \"%s\" LOGIN PASSWORD 'pw'" % name.replace('"', '""'))
        self.su.query("CREATE ROLE later LOGIN PASSWORD 'pw'")
        for name in self.NAMES + ["later"]:
            with self.subTest(role=name):
                session = self.connect("zequanto", user=name, password="pw")
                self.assertEqual(value(session, "SELECT current_user"), name)


def nested(depth, form, inner):
    for _ in range(depth):
        inner = form % inner
    return inner


class Expressions(ClusterTest):
    def test_shared_operands_stay_within_a_memory_budget(self):
        """BETWEEN and IN repeat their left operand per comparison; nested,
        a few hundred bytes would need gigabytes.  Under a 512 MB address
        space the server refuses them at once and stays up; moderate
        nesting and long IN lists still work."""
        self.start(address_space=512 * 1024 * 1024)
        session = self.su
        too_complex = ("54001", "expression is too complex")
        cases = [
            (nested(40, "(%s) BETWEEN false AND true", "1 BETWEEN 0 AND 2"), too_complex),
            (nested(40, "(%s) NOT BETWEEN false AND false", "1 NOT BETWEEN 3 AND 4"), too_complex),
            (nested(20, "(%s) BETWEEN SYMMETRIC true AND false", "1 BETWEEN SYMMETRIC 2 AND 0"),
             too_complex),
            (nested(10, "(%s) IN (false, false, false, false, false, false, false, true)",
                    "1 IN (0, 1)"), too_complex),
            (nested(30, "ROW(%s, 1) IN (ROW(true, 1), ROW(false, 1))", "true"), too_complex),
            (nested(6, "(%s) BETWEEN false AND true", "1 BETWEEN 0 AND 2"), "t"),
            (nested(3, "(%s) BETWEEN SYMMETRIC true AND false", "1 BETWEEN SYMMETRIC 2 AND 0"),
             "t"),
            (nested(3, "(%s) IN (false, true)", "2 IN (1, 2, 3)"), "t"),
            ("999 IN (%s)" % ", ".join(str(i) for i in range(1000)), "t"),
        ]
        for expr, expected in cases:
            with self.subTest(expr=expr[:60]):
                if isinstance(expected, tuple):
                    self.assertError(session.query_error("SELECT " + expr), *expected)
                else:
                    self.assertEqual(value(session, "SELECT " + expr), expected)
        self.assertNotIn("terminated by signal", self.srv.log())
        self.assertEqual(self.srv.stop("fast"), 0)

    def test_statement_timeout_stops_analysis_and_planning(self):
        """Long parse analysis (a long IN list with a sizeable left
        operand) and long planning (SQL functions that inline into a huge
        expression) are cancelled while they run: the statistics of the
        stage after them never reach the log."""
        self.start("-c", "log_parser_stats=on", "-c", "log_planner_stats=on")
        session = self.su
        session.query("CREATE TABLE one (x int)")
        session.query("INSERT INTO one VALUES (1)")
        session.query("CREATE FUNCTION f0(int) RETURNS int AS 'SELECT $1 + 1' LANGUAGE sql")
        for level in range(1, 19):
            session.query("CREATE FUNCTION f%d(int) RETURNS int AS 'SELECT f%d($1) + f%d($1)' "
                          "LANGUAGE sql" % (level, level - 1, level - 1))
        operand = "(%s)" % " + ".join(["x"] * 50)
        analysis = "SELECT %s IN (%s) FROM one" % (operand, ", ".join(map(str, range(4000))))
        planning = "SELECT f18(x) FROM one"
        session.query("SET statement_timeout = 100")
        for sql, stage, unreached in ((analysis, "PARSER", "PARSE ANALYSIS"),
                                      (planning, "REWRITER", "PLANNER")):
            with self.subTest(unreached=unreached):
                mark = len(self.srv.log())
                self.assertError(session.query_error(sql), "57014",
                                 "canceling statement due to statement timeout")
                log = self.srv.log()[mark:]
                self.assertIn("LOG:  %s STATISTICS" % stage, log)
                self.assertNotIn("LOG:  %s STATISTICS" % unreached, log)


# How long a statement that runs out of memory may take to get there.
OUT_OF_MEMORY_WAIT = 180.0


class Memory(ClusterTest):
    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    def test_running_out_of_memory_is_an_error(self):
        """Under a 256 MB address space, a query that needs more (one huge
        value at once, or a hash table growing by many small groups) ends
        with ERROR "out of memory"; the session and the server go on."""
        srv = self.start(address_space=256 * 1024 * 1024)
        # The series is produced row by row (a set-returning call in the
        # select list), so the hash table fills from the first row, and its
        # wide keys fill the limit within a million groups; still, filling
        # 256 MB takes tens of seconds on a loaded machine, so these
        # statements get a longer wait than the connection's 30 s.
        cases = [
            "SELECT octet_length(repeat('x', 300000000))",
            "SELECT count(*) FROM (SELECT repeat('x', 200) || i, count(*) FROM "
            "(SELECT generate_series(1, 4000000) AS i) AS s GROUP BY 1) AS groups",
        ]
        for sql in cases:
            with self.subTest(sql=sql[:60]):
                self.su.conn.sock.settimeout(OUT_OF_MEMORY_WAIT)
                try:
                    self.assertError(error_of(self.su, sql), "53200", "out of memory")
                finally:
                    self.su.conn.sock.settimeout(30.0)
                self.assertEqual(value(self.su, "SELECT 1"), "1")
        self.assertEqual(value(self.connect("zequanto"), "SELECT 2"), "2")
        self.assertNotIn("terminated by signal", srv.log())
        self.assertEqual(srv.stop("fast"), 0)


class Statistics(ClusterTest):
    def test_column_statistics_are_not_public(self):
        self.start()
        self.su.query("CREATE TABLE secret AS SELECT 'hidden' || (i % 3) AS v "
                      "FROM generate_series(1, 100) AS i")
        self.su.query("ANALYZE secret")
        self.su.query("CREATE ROLE nobody LOGIN")
        self.assertEqual(value(self.su, "SELECT count(*) FROM zq_statistic s JOIN zq_class c "
                                        "ON c.oid = s.starelid WHERE c.relname = 'secret'"), "1")
        nobody = self.connect("zequanto", user="nobody")
        for sql in ("SELECT stavalues1 FROM zq_statistic",
                    "SELECT count(*) FROM zq_catalog.zq_statistic"):
            with self.subTest(sql=sql):
                self.assertError(nobody.query_error(sql), "42501",
                                 "permission denied for relation zq_statistic")


if __name__ == "__main__":
    main()
