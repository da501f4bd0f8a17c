"""Whole-program tests of the data-definition commands on a real server:
tables with inheritance, TRUNCATE, ON COMMIT, views, schemas, LOCK TABLE,
indexes, REINDEX and tablespaces, checked by their notices and errors."""
import os
import shutil
import signal
import tempfile

from hubtest import HubTest, main


class Ddl(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.session = self.srv.unix().login("u", "template1")
        self.conn = self.session.conn

    def run_sql(self, sql):
        """The notices and the error (or None) of a simple query."""
        self.session.send_query(sql)
        notices, error = [], None
        while True:
            msg = self.conn.read_message()
            if msg.type == "N":
                notices.append(msg.fields()["M"])
            elif msg.type == "E":
                error = msg.fields()
            elif msg.type == "Z":
                return notices, error

    def ok(self, sql, notices=()):
        got, error = self.run_sql(sql)
        self.assertIsNone(error, sql)
        self.assertEqual(got, list(notices), sql)

    def fails(self, sql, sqlstate, message, notices=()):
        got, error = self.run_sql(sql)
        self.assertIsNotNone(error, sql)
        self.assertError(error, sqlstate, message)
        self.assertEqual(got, list(notices), sql)
        return error

    def test_inheritance_merge(self):
        self.ok("CREATE TABLE p1(a int, b text DEFAULT 'x')")
        self.ok("CREATE TABLE p2(a int, b text DEFAULT 'y')")
        merging = ['merging multiple inherited definitions of column "a"',
                   'merging multiple inherited definitions of column "b"']
        error = self.fails("CREATE TABLE c() INHERITS (p1, p2)", "42611",
                           'column "b" inherits conflicting default values', merging)
        self.assertEqual(error.get("H"), "To resolve the conflict, specify a default explicitly.")
        self.ok("CREATE TABLE c(b text DEFAULT 'z') INHERITS (p1, p2)",
                merging + ['merging column "b" with inherited definition'])
        self.ok("CREATE TABLE p3(a bigint)")
        error = self.fails("CREATE TABLE d() INHERITS (p1, p3)", "42804",
                           'inherited column "a" has a type conflict', merging[:1])
        self.assertEqual(error.get("D"), "integer versus bigint")
        self.ok("CREATE VIEW pv AS SELECT a FROM p1")
        cases = [
            ("CREATE TABLE e() INHERITS (p1, p1)", "42P07", 'inherited relation "p1" duplicated'),
            ("CREATE TABLE e(a int, a int)", "42701", 'column "a" duplicated'),
            ("CREATE TABLE e(a bigint) INHERITS (p1)", "42804", 'column "a" has a type conflict'),
            ("CREATE TABLE e() INHERITS (pv)", "42809", 'inherited relation "pv" is not a table'),
            ("CREATE TABLE e(a int, b int DEFAULT a)", "42P10",
             "cannot use column references in default expression"),
            ("CREATE TABLE e(a int DEFAULT 'x'::text)", "42804",
             'column "a" is of type integer but default expression is of type text'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                got, error = self.run_sql(sql)
                self.assertError(error, sqlstate, message)

    def test_column_limit(self):
        cols = lambda n, p: ", ".join("%s%d int" % (p, i) for i in range(n))
        self.ok("CREATE TABLE w1600(%s)" % cols(1600, "c"))
        self.fails("CREATE TABLE w1601(%s)" % cols(1601, "c"), "54011",
                   "tables can have at most 1600 columns")
        self.ok("CREATE TABLE half(%s)" % cols(800, "h"))
        self.fails("CREATE TABLE over(%s) INHERITS (half)" % cols(801, "o"), "54011",
                   "tables can have at most 1600 columns")

    def test_on_commit_and_truncate(self):
        self.fails("CREATE TABLE perm(a int) ON COMMIT DELETE ROWS", "42P16",
                   "ON COMMIT can only be used on temporary tables")
        self.ok("CREATE TEMP TABLE tmp(a int) ON COMMIT DELETE ROWS")
        self.ok("CREATE TABLE t(a int)")
        self.ok("TRUNCATE t")
        self.ok("BEGIN; TRUNCATE t; ROLLBACK")
        self.fails("TRUNCATE zq_class", "42501",
                   'permission denied: "zq_class" is a system catalog')
        self.ok("CREATE VIEW tv AS SELECT 1 AS x")
        self.fails("TRUNCATE tv", "42809", '"tv" is not a table')
        self.ok("DROP TABLE t")
        self.fails("DROP TABLE t", "42P01", 'table "t" does not exist')

    def test_views(self):
        self.ok("CREATE TABLE t(a int, b int)")
        self.ok("CREATE VIEW v AS SELECT a FROM t WHERE a > 0")
        cases = [
            ("CREATE OR REPLACE VIEW v AS SELECT a, b FROM t", "42P16",
             "cannot change number of columns in view"),
            ("CREATE OR REPLACE VIEW v AS SELECT b AS c FROM t", "42P16",
             'cannot change name of view column "a"'),
            ("CREATE OR REPLACE VIEW v AS SELECT a::bigint AS a FROM t", "42P16",
             'cannot change data type of view column "a"'),
            ("CREATE OR REPLACE VIEW t AS SELECT 1 AS a", "42809", '"t" is not a view'),
            ("CREATE VIEW v AS SELECT 1 AS a", "42P07", 'relation "v" already exists'),
            ("DROP VIEW t", "42809", '"t" is not a view'),
            ("DROP TABLE v", "42809", '"v" is not a table'),
            ("LOCK TABLE v", "42809", '"v" is not a table'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.fails(sql, sqlstate, message)
        self.ok("CREATE OR REPLACE VIEW v AS SELECT a FROM t WHERE a < 0")
        self.ok("LOCK TABLE t IN ACCESS EXCLUSIVE MODE")
        self.ok("DROP VIEW v")
        self.ok("CREATE VIEW v AS SELECT a FROM t")

    def test_schemas(self):
        cases = [
            ("DROP SCHEMA a.b", "42601", "schema name may not be qualified"),
            ("CREATE SCHEMA zq_x", "42939", 'unacceptable schema name "zq_x"'),
            ("DROP SCHEMA nosuch", "3F000", 'schema "nosuch" does not exist'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.fails(sql, sqlstate, message)
        self.ok("CREATE SCHEMA s CREATE TABLE st(a int) CREATE VIEW sv AS SELECT a FROM st")
        self.ok("CREATE TABLE s.more(b int)")
        self.fails("CREATE SCHEMA s", "42P06", 'schema "s" already exists')

    def test_indexes(self):
        self.ok("CREATE TABLE t(a int PRIMARY KEY)",
                ['CREATE TABLE / PRIMARY KEY will create implicit index "t_pkey" for table "t"'])
        self.ok("CREATE TABLE u_pkey(x int)")
        self.ok("CREATE TABLE u(a int PRIMARY KEY)",
                ['CREATE TABLE / PRIMARY KEY will create implicit index "u_pkey1" for table "u"'])
        long_table = "t" * 60
        self.ok("CREATE TABLE %s(c123456789 int UNIQUE)" % long_table,
                ['CREATE TABLE / UNIQUE will create implicit index "%s_c123456789_key" '
                 'for table "%s"' % ("t" * 48, long_table)])
        cols = ", ".join("c%d int" % i for i in range(33))
        self.ok("CREATE TABLE w(%s)" % cols)
        cases = [
            ("CREATE INDEX wi ON w(%s)" % ", ".join("c%d" % i for i in range(33)), "54011",
             "cannot use more than 32 columns in an index"),
            ("CREATE INDEX ti ON t((a + random()::int))", "42P17",
             "functions in index expression must be marked IMMUTABLE"),
            ("CREATE INDEX ti ON t(nosuch)", "42703", 'column "nosuch" does not exist'),
            ("CREATE INDEX ti ON t(a) WHERE a > random()", "42P17",
             "functions in index predicate must be marked IMMUTABLE"),
            ("CREATE INDEX ti ON t USING nosuch (a)", "42704",
             'access method "nosuch" does not exist'),
            ("DROP INDEX t", "42809", '"t" is not an index'),
            ("REINDEX INDEX t", "42809", '"t" is not an index'),
            ("BEGIN; REINDEX DATABASE template1", "25001",
             "REINDEX DATABASE cannot run inside a transaction block"),
            ("REINDEX DATABASE nosuch", "0A000", "can only reindex the currently open database"),
            ("REINDEX TABLE zq_database", "42501",
             'shared table "zq_database" can only be reindexed in stand-alone mode'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.fails(sql, sqlstate, message)
                self.run_sql("ROLLBACK")
        self.ok("CREATE INDEX ti ON t(a)")
        self.ok("CREATE UNIQUE INDEX w32 ON w(%s)" % ", ".join("c%d" % i for i in range(32)))
        self.ok("REINDEX INDEX ti")
        self.ok("REINDEX TABLE w")
        self.ok("CREATE TABLE noidx(a int)")
        self.ok("REINDEX TABLE noidx", ['table "noidx" has no indexes'])
        self.ok("DROP INDEX ti")
        notices, error = self.run_sql("REINDEX DATABASE template1")
        self.assertIsNone(error)
        for table in ("t", "u", "w", long_table):
            self.assertIn('table "%s" was reindexed' % table, notices)
        self.assertNotIn('table "noidx" was reindexed', notices)

    def test_index_build_blocks_writers_not_readers(self):
        """While one session builds an index in an open transaction, another
        session's SELECT of the table returns and its INSERT waits for the
        commit, then succeeds."""
        self.ok("CREATE TABLE busy (k int)")
        self.ok("INSERT INTO busy VALUES (1)")
        self.ok("BEGIN")
        self.ok("CREATE INDEX busy_k ON busy (k)")
        other = self.srv.unix().login("u", "template1")

        def rows_of(sql):
            other.send_query(sql)
            rows, error = [], None
            while True:
                msg = other.conn.read_message()
                if msg.type == "D":
                    rows.append(msg)
                elif msg.type == "E":
                    error = msg.fields()
                elif msg.type == "Z":
                    return rows, error

        rows, error = rows_of("SELECT k FROM busy")
        self.assertIsNone(error)
        self.assertEqual(len(rows), 1)
        other.send_query("INSERT INTO busy VALUES (2)")
        self.assertFalse(other.conn.has_data(1.0), "the INSERT did not wait for the index build")
        self.ok("COMMIT")
        self.assertTrue(other.conn.has_data(10.0))
        while True:
            msg = other.conn.read_message()
            self.assertNotEqual(msg.type, "E", msg)
            if msg.type == "Z":
                break
        rows, error = rows_of("SELECT k FROM busy WHERE k = 2")
        self.assertIsNone(error)
        self.assertEqual(len(rows), 1)

    def test_tablespaces(self):
        loc = self.location("one")
        cases = [
            ("CREATE TABLESPACE x LOCATION 'relative/path'", "42P17",
             "tablespace location must be an absolute path"),
            ("CREATE TABLESPACE x LOCATION '/tmp/it''s'", "42602",
             "tablespace location may not contain single quotes"),
            ("CREATE TABLESPACE x LOCATION '/%s'" % ("a" * 990), "42P17",
             'tablespace location "/%s" is too long' % ("a" * 990)),
            ("CREATE TABLESPACE zq_x LOCATION '%s'" % loc, "42939",
             'unacceptable tablespace name "zq_x"'),
            ("DROP TABLESPACE zq_default", "42501", "permission denied for tablespace zq_default"),
            ("DROP TABLESPACE nosuch", "42704", 'tablespace "nosuch" does not exist'),
            ("BEGIN; CREATE TABLESPACE x LOCATION '%s'" % loc, "25001",
             "CREATE TABLESPACE cannot run inside a transaction block"),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.fails(sql, sqlstate, message)
                self.run_sql("ROLLBACK")
        # A read-only zq_tblspc: the link fails, and what the command made
        # is removed, so the same location works once write access is back.
        tblspc = os.path.join(self.srv.datadir, "zq_tblspc")
        self.srv.run_as_user(["chmod", "500", tblspc])
        got, error = self.run_sql("CREATE TABLESPACE ts LOCATION '%s/'" % loc)
        self.assertTrue(error["M"].startswith('could not create symbolic link "zq_tblspc/'), error)
        self.srv.run_as_user(["chmod", "700", tblspc])
        self.assertEqual(os.listdir(loc), [])
        self.ok("CREATE TABLESPACE ts LOCATION '%s/'" % loc)
        with open(os.path.join(loc, "ZQ_VERSION")) as f:
            self.assertEqual(f.read(), "8.1\n")
        links = os.listdir(tblspc)
        self.assertEqual(len(links), 1)
        self.assertEqual(os.readlink(os.path.join(tblspc, links[0])), loc)
        self.fails("CREATE TABLESPACE ts2 LOCATION '%s'" % loc, "55000",
                   'directory "%s" is not empty' % loc)
        self.fails("CREATE TABLESPACE ts LOCATION '%s'" % loc, "42710",
                   'tablespace "ts" already exists')
        self.ok("CREATE TABLE inspace(a int) TABLESPACE ts")
        self.fails("DROP TABLESPACE ts", "55000", 'tablespace "ts" is not empty')
        self.ok("DROP TABLE inspace")
        self.ok("CHECKPOINT")

    def location(self, name):
        """A new empty directory owned by the server's account."""
        base = tempfile.mkdtemp(prefix="zqts")
        self.addCleanup(shutil.rmtree, base, True)
        os.chmod(base, 0o777)
        loc = os.path.join(base, name)
        self.srv.run_as_user(["mkdir", loc])
        return loc

    def test_tablespaces_after_crash(self):
        """kill -9 after CREATE TABLESPACE, a table in it and the DROP of a
        second tablespace: replay brings back the first one's link (removed
        here before the crash) and leaves the second one gone."""
        loc1, loc2 = self.location("one"), self.location("two")
        self.ok("CREATE TABLESPACE ts1 LOCATION '%s'" % loc1)
        self.ok("CREATE TABLE inspace(a int) TABLESPACE ts1")
        self.ok("CREATE TABLESPACE ts2 LOCATION '%s'" % loc2)
        self.ok("DROP TABLESPACE ts2")
        tblspc = os.path.join(self.srv.datadir, "zq_tblspc")
        [link] = os.listdir(tblspc)
        self.assertEqual(os.readlink(os.path.join(tblspc, link)), loc1)
        self.srv.run_as_user(["rm", os.path.join(tblspc, link)])
        mark = len(self.srv.log())
        os.kill(self.session.pid, signal.SIGKILL)
        self.srv.wait_log(r"LOG:  database system was not properly shut down; automatic "
                          r"recovery in progress\n(.*\n)*LOG:  database system is ready", mark)
        self.srv.wait_ready()
        self.session = self.srv.unix().login("u", "template1")
        self.conn = self.session.conn
        self.assertEqual(os.listdir(tblspc), [link])
        self.assertEqual(os.readlink(os.path.join(tblspc, link)), loc1)
        self.assertEqual(os.listdir(loc2), [])
        self.fails("CREATE TABLESPACE ts1 LOCATION '%s'" % loc2, "42710",
                   'tablespace "ts1" already exists')
        self.fails("DROP TABLESPACE ts2", "42704", 'tablespace "ts2" does not exist')
        self.fails("CREATE TABLE inspace(a int)", "42P07", 'relation "inspace" already exists')
        self.fails("DROP TABLESPACE ts1", "55000", 'tablespace "ts1" is not empty')


if __name__ == "__main__":
    main()
