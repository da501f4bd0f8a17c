"""ALTER TABLE and CLUSTER on a real server: the SQLSTATEs of their
errors, and table rewrites that survive a crash (after kill -9 of the
backend right after an ALTER TABLE rewrite, a CLUSTER and a SET TABLESPACE
have committed, every table holds exactly its rows and its index finds
them)."""
import os
import shutil
import tempfile

from hubtest import HubTest, crash_backend, error_of, main


class AlterErrors(HubTest):
    def test_sqlstates(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        for sql in ("CREATE TABLE t (a int NOT NULL, b int)", "CREATE TABLE u (x int)",
                    "CREATE INDEX u_x ON u (x)", "CREATE VIEW v AS SELECT b FROM t",
                    "INSERT INTO t VALUES (1, -1)"):
            session.query(sql)
        cases = [
            ("ALTER TABLE t ALTER a TYPE bigint, ALTER a TYPE text", "0A000",
             'cannot alter type of column "a" twice'),
            ("ALTER TABLE t ALTER b TYPE bigint", "0A000",
             "cannot alter type of a column used by a view or rule"),
            ("ALTER TABLE t ADD CHECK (b > 0)", "23514",
             'check constraint "t_b_check" is violated by some row'),
            ("ALTER TABLE t ALTER a SET STATISTICS -2", "22023", "statistics target -2 is too low"),
            ("ALTER TABLE t ALTER a SET STORAGE EXTERNAL", "0A000",
             "column data type integer can only have storage PLAIN"),
            ("ALTER TABLE v ADD COLUMN c int", "42809", '"v" is not a table'),
            ("ALTER TABLE t ADD COLUMN a int", "42701", 'column "a" of relation "t" already exists'),
            ("ALTER TABLE t ALTER nosuch DROP NOT NULL", "42703",
             'column "nosuch" of relation "t" does not exist'),
            ("CLUSTER u_x ON t", "42809", '"u_x" is not an index for table "t"'),
            ("CLUSTER t", "42704", 'there is no previously clustered index for table "t"'),
            ("BEGIN; CLUSTER", "25001", "CLUSTER cannot run inside a transaction block"),
            ("ALTER TABLE t RENAME b TO a", "42701", 'column "a" of relation "t" already exists'),
            ("ALTER TABLE t RENAME TO u", "42P07", 'relation "u" already exists'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.assertError(error_of(session, sql) or {}, sqlstate, message)
                session.query("ROLLBACK")
        self.assertEqual(srv.stop("fast"), 0)


class RewritesSurviveCrash(HubTest):
    def location(self, srv):
        """A new empty directory owned by the server's account."""
        base = tempfile.mkdtemp(prefix="zqts")
        self.addCleanup(shutil.rmtree, base, True)
        os.chmod(base, 0o777)
        loc = os.path.join(base, "space")
        srv.run_as_user(["mkdir", loc])
        return loc

    def test_rewrites_after_crash(self):
        # Without archiving the moved table's new file is synced; with it,
        # its pages are logged, and replay writes them again even into a
        # file emptied before the crash.
        for archiving in (False, True):
            with self.subTest(archiving=archiving):
                self.crash_after_rewrites(archiving)

    def crash_after_rewrites(self, archiving):
        srv = self.new_server()
        srv.start(*(["-c", "archive_command=/bin/true"] if archiving else []))
        session = srv.unix().login("u", "template1")
        loc = self.location(srv)
        session.query("CREATE TABLESPACE ts LOCATION '%s'" % loc)
        tables = ("rewritten", "clustered", "moved")
        for name in tables:
            session.query("CREATE TABLE %s (k int NOT NULL)" % name)
            session.query("INSERT INTO %s SELECT 201 - generate_series(1, 200)" % name)
            session.query("CREATE INDEX %s_k ON %s (k)" % (name, name))
        # The retyped column's index is re-created where it was.
        session.query("ALTER INDEX rewritten_k SET TABLESPACE ts")
        # The moved table's pages reach the log only through the move.
        session.query("CHECKPOINT")
        session.query("ALTER TABLE rewritten ADD COLUMN v int DEFAULT 7, ALTER k TYPE bigint")
        session.query("CLUSTER clustered_k ON clustered")
        session.query("ALTER TABLE moved SET TABLESPACE ts")
        session.query("ALTER TABLESPACE ts RENAME TO ts_renamed")
        if archiving:
            _, [[db, node]] = session.query(
                "SELECT d.oid, c.relfilenode FROM zq_database d, zq_class c "
                "WHERE d.datname = 'template1' AND c.relname = 'moved'")
            srv.run_as_user(["truncate", "-s", "0", os.path.join(loc, db, node)])

        crash_backend(srv, session.pid)

        session = srv.unix().login("u", "template1")
        for name in tables:
            _, got = session.query("SELECT count(*), sum(k) FROM %s" % name)
            self.assertEqual(got, [["200", "20100"]], name)
            session.query("SET enable_seqscan = off")
            _, got = session.query("SELECT k FROM %s WHERE k = 150" % name)
            self.assertEqual(got, [["150"]], name)
            session.query("RESET enable_seqscan")
        _, got = session.query("SELECT count(*) FROM rewritten WHERE v = 7")
        self.assertEqual(got, [["200"]])
        _, got = session.query(
            "SELECT c.relname, t.spcname FROM zq_class c "
            "JOIN zq_tablespace t ON t.oid = c.reltablespace "
            "WHERE c.relname IN ('moved', 'rewritten_k') ORDER BY 1")
        self.assertEqual(got, [["moved", "ts_renamed"], ["rewritten_k", "ts_renamed"]])
        self.assertEqual(srv.stop("fast"), 0)

if __name__ == "__main__":
    main()
