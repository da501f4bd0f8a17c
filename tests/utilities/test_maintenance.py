"""reorderbase, ixrebuild and sweepbase against a real server: the commands
they send, one database or all of them, names that must not escape their
quotes, the table argument of sweepbase, and the combinations refused
before connecting."""
import unittest

from utilfixture import UtilCluster

HINT = 'Try "%s --help" for more information.\n'


class MaintenanceWrappers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster()
        cls.c.sql("template1", "CREATE DATABASE db")
        cls.c.sql("template1", "CREATE DATABASE closed")
        cls.c.sql("template1", "UPDATE zq_database SET datallowconn = false "
                               "WHERE datname = 'closed'")
        cls.c.sql("db", 'CREATE TABLE keep (a int); CREATE TABLE t (a int, "B" int); '
                        'CREATE INDEX ix ON t (a); CREATE TABLE "Mixed" (a int); '
                        'CREATE INDEX mixed_ix ON "Mixed" (a); CLUSTER mixed_ix ON "Mixed"')

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def assertKept(self):
        self.assertEqual(self.c.lines("db", "SELECT count(*) FROM keep"), ["0"])

    def test_refused_combinations(self):
        # ZQPORT points nowhere: a connection attempt would fail otherwise.
        cases = [
            ("reorderbase", ["-a", "db"],
             "cannot cluster all databases and a specific one at the same time"),
            ("reorderbase", ["-a", "-t", "t"], "cannot cluster a specific table in all databases"),
            ("sweepbase", ["-a", "-d", "db"],
             "cannot vacuum all databases and a specific one at the same time"),
            ("sweepbase", ["-a", "-t", "t"], "cannot vacuum a specific table in all databases"),
            ("ixrebuild", ["-a", "-s", "db"],
             "cannot reindex all databases and a specific one at the same time"),
            ("ixrebuild", ["-a", "-s", "-t", "t"],
             "cannot reindex all databases and system catalogs at the same time"),
            ("ixrebuild", ["-a", "-t", "t", "-i", "ix"],
             "cannot reindex a specific table in all databases"),
            ("ixrebuild", ["-a", "-i", "ix"], "cannot reindex a specific index in all databases"),
            ("ixrebuild", ["-s", "-t", "t", "-i", "ix"],
             "cannot reindex a specific table and system catalogs at the same time"),
            ("ixrebuild", ["-s", "-i", "ix"],
             "cannot reindex a specific index and system catalogs at the same time"),
        ]
        for program, args, message in cases:
            with self.subTest(program=program, args=args):
                status, out, err = self.c.run(program, *args, env={"ZQPORT": "1"})
                self.assertEqual((status, out, err), (1, "", "%s: %s\n" % (program, message)))
        for program in ("reorderbase", "ixrebuild", "sweepbase"):
            with self.subTest(program=program):
                status, out, err = self.c.run(program, "db", "other", env={"ZQPORT": "1"})
                self.assertEqual((status, err), (1, '%s: too many command-line arguments '
                                                    '(first is "other")\n' % program
                                                 + HINT % program))

    def test_sweepbase_table_argument(self):
        refused = ["t; DROP TABLE keep", "t -- x", "t(a", "t()", "t(a,)", "t(a) b", "1t", "$t",
                   "s.t.u", '"open', '""', "", "t(a;b)", "t/* */", "s.", ".t"]
        for arg in refused:
            with self.subTest(arg=arg):
                status, out, err = self.c.run("sweepbase", "-t", arg, "db",
                                              env={"ZQPORT": "1"})
                self.assertEqual((status, out, err),
                                 (1, "", 'sweepbase: invalid table specification "%s"\n' % arg))
        self.assertKept()
        # Accepted arguments are sent as written.
        accepted = [('t(a, "B")', "VACUUM ANALYZE t(a, \"B\");\n"),
                    (' public . "t" ( a ,"B" ) ', 'VACUUM ANALYZE  public . "t" ( a ,"B" ) ;\n'),
                    ("T", "VACUUM ANALYZE T;\n")]
        for arg, sent in accepted:
            with self.subTest(arg=arg):
                out = self.c.check("sweepbase", "-e", "-z", "-t", arg, "db")
                self.assertEqual(out, sent + "VACUUM\n")

    def test_sweepbase_commands(self):
        out = self.c.check("sweepbase", "-e", "-f", "-v", "-z", "db")
        self.assertEqual(out, "VACUUM FULL VERBOSE ANALYZE;\nVACUUM\n")
        self.assertEqual(self.c.check("sweepbase", "-q", "-e", "-d", "db"), "VACUUM;\n")
        status, out, err = self.c.run("sweepbase", "-t", "nosuch", "db")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r'^sweepbase: vacuuming of table "nosuch" in database "db" '
                              r'failed: ERROR: .*"nosuch" does not exist\n$')

    def test_reorderbase(self):
        status, out, err = self.c.run("reorderbase", "-t", 'x"; DROP TABLE keep; --', "db")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r'^reorderbase: clustering of table "x"; DROP TABLE keep; --" in '
                              r'database "db" failed: ERROR: .*does not exist\n$')
        self.assertKept()
        self.assertEqual(self.c.check("reorderbase", "-e", "-t", "Mixed", "db"),
                         'CLUSTER "Mixed";\nCLUSTER\n')
        self.assertEqual(self.c.check("reorderbase", "-e", "db"), "CLUSTER;\nCLUSTER\n")

    def test_all_databases(self):
        databases = self.c.lines("template1", "SELECT datname FROM zq_database "
                                              "WHERE datallowconn")
        self.assertNotIn("template0", databases)
        self.assertNotIn("closed", databases)
        for program, doing, tag in (("reorderbase", "clustering", "CLUSTER"),
                                    ("sweepbase", "vacuuming", "VACUUM"),
                                    ("ixrebuild", "reindexing", "REINDEX")):
            with self.subTest(program=program):
                # The server's notices (REINDEX names every table) go to
                # standard error as well.
                status, out, err = self.c.run(program, "-a")
                self.assertEqual(status, 0, err)
                mine = [line for line in err.splitlines() if not line.startswith("NOTICE:")]
                self.assertEqual(mine, ['%s: %s database "%s"' % (program, doing, d)
                                        for d in databases])
                self.assertEqual(out, (tag + "\n") * len(databases))
                # -q: nothing but errors, the server's notices neither.
                self.assertEqual(self.c.run(program, "-a", "-q"), (0, "", ""))

    def test_ixrebuild(self):
        out = self.c.check("ixrebuild", "-e", "-i", "ix", "-t", "t", "db")
        self.assertEqual(out, "REINDEX INDEX ix;\nREINDEX\nREINDEX TABLE t;\nREINDEX\n")
        self.assertEqual(self.c.check("ixrebuild", "-e", "-s", "db"),
                         "REINDEX SYSTEM db;\nREINDEX\n")
        self.assertEqual(self.c.check("ixrebuild", "-e", "-q", "db"), "REINDEX DATABASE db;\n")
        cases = [(["-i", "nosuch", "-t", "t"], r'^ixrebuild: reindexing of index "nosuch" in '
                                                 r'database "db" failed: ERROR: .*\n$', ""),
                 (["-i", "ix", "-t", "nosuch"], r'^ixrebuild: reindexing of table "nosuch" in '
                                                  r'database "db" failed: ERROR: .*\n$',
                  "REINDEX\n")]
        for args, pattern, out in cases:
            with self.subTest(args=args):
                status, got, err = self.c.run("ixrebuild", *args, "db")
                self.assertEqual((status, got), (1, out))
                self.assertRegex(err, pattern)

    def test_help(self):
        out = self.c.check("sweepbase", "--help")
        self.assertIn("  -t, --table='TABLE[(COLUMNS)]'  vacuum specific table only\n", out)
        self.assertIn("  -h, --host=HOSTNAME       database server host or socket directory\n",
                      out)
        self.assertTrue(out.startswith("sweepbase cleans and analyzes a ZequantoDB database."))
        out = self.c.check("ixrebuild", "-?")
        self.assertIn("  -i, --index=INDEX         recreate specific index only\n", out)
        self.assertIn("\nRead the description of the SQL command REINDEX for details.\n", out)
        self.assertEqual(self.c.check("reorderbase", "--version", name="rb"),
                         "reorderbase (ZequantoDB) 8.1.3\n")


if __name__ == "__main__":
    unittest.main()
