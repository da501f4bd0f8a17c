"""What a crash, a hostile query or name, or a failed start-up must not
break, on real servers of setupbase clusters: sequence values stay unique
across a crash, DROP and CREATE DATABASE interrupted by a crash leave the
cluster whole, names with quotes, blanks and backslashes lock nobody out,
a start-up that fails stops the supervisor, nested BETWEEN and IN stay
within a small memory budget and a statement timeout stops long analysis
and planning, column statistics are private, and a short WAL read is
reported as one."""
import os
import re
import signal
import struct
import time

from hubtest import HubTest, main
import zqcontrol
import zqserver
import zqwire

# No checkpoint and no write of the background writer may flush the WAL
# behind the tests' backs.
QUIET = ("-c", "checkpoint_timeout=3600", "-c", "bgwriter_lru_percent=0",
         "-c", "bgwriter_all_percent=0")


def value(session, sql):
    return session.query(sql)[1][0][0]


class CrashTest(HubTest):
    def start(self, *args, hba="local all all trust\n"):
        self.srv = self.new_server(hba=hba, set_up=True)
        self.srv.start(*QUIET, *args)
        self.su = self.connect("zequanto")
        return self.srv

    def connect(self, database, user="u", password=None):
        return self.srv.unix().login(user, database, password)

    def crash(self, pid):
        """kill -9 of a backend: the supervisor ends every process and
        replays the WAL since the last checkpoint."""
        mark = len(self.srv.log())
        os.kill(pid, signal.SIGKILL)
        self.srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        self.srv.wait_ready()
        self.srv.wait_log(r"LOG:  database system is ready", mark)
        self.su = self.connect("zequanto")

    def block_at_commit(self, session, sql):
        """Sends sql and waits until its backend, committing, blocks on
        opening the new flat database file (a FIFO put in place of its
        temporary file): the statement has done all its work, and nothing
        of its commit is in the WAL yet."""
        fifo = self.srv.path("global/zq_database.%d" % session.pid)
        os.mkfifo(fifo, 0o600)
        os.chown(fifo, self.srv.uid, self.srv.gid)
        session.send_query(sql)
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while time.monotonic() < deadline:
            with open("/proc/%d/wchan" % session.pid) as f:
                if f.read() in ("wait_for_partner", "fifo_open"):
                    return
            time.sleep(0.02)
        self.fail("the backend never reached its commit:\n" + self.srv.log())

    def database_dirs(self):
        return {int(name) for name in os.listdir(self.srv.path("base")) if name.isdigit()}

    def database_oids(self):
        return {int(row[0]) for row in self.su.query("SELECT oid FROM zq_database")[1]}


class Sequences(CrashTest):
    def test_value_of_a_writeless_commit_survives(self):
        """A takes a value inside an open transaction (its record, covering
        values ahead, stays unflushed); B takes the next in autocommit and
        writes no WAL of its own.  B's commit must still make the record
        durable, or B's value is handed out again after the crash."""
        self.start()
        self.su.query("CREATE SEQUENCE s")
        self.su.query("CHECKPOINT")
        a = self.connect("zequanto")
        a.query("BEGIN")
        self.assertEqual(value(a, "SELECT nextval('s')"), "1")
        b = self.connect("zequanto")
        self.assertEqual(value(b, "SELECT nextval('s')"), "2")
        self.crash(a.pid)
        self.assertGreater(int(value(self.su, "SELECT nextval('s')")), 2)
        self.assertEqual(self.srv.stop("fast"), 0)


class Databases(CrashTest):
    def test_drop_interrupted_before_commit_keeps_the_database(self):
        self.start()
        self.su.query("CREATE DATABASE kept")
        kept = self.connect("kept")
        kept.query("CREATE TABLE t AS SELECT 42 AS x")
        kept.conn.send(zqwire.terminate_message())
        kept.conn.expect_eof()
        self.srv.wait_children(lambda pids: kept.pid not in pids)
        self.su.query("CHECKPOINT")
        dirs = self.database_dirs()
        self.block_at_commit(self.su, "DROP DATABASE kept")
        self.crash(self.su.pid)
        self.assertEqual(self.database_dirs(), dirs)
        self.assertEqual(value(self.connect("kept"), "SELECT x FROM t"), "42")

    def test_drop_replayed_from_the_commit_record(self):
        """The directory goes with the commit: a crash after it replays the
        commit record, which removes what is still there."""
        self.start()
        self.su.query("CREATE DATABASE gone")
        oid = int(value(self.su, "SELECT oid FROM zq_database WHERE datname = 'gone'"))
        self.su.query("CHECKPOINT")
        self.su.query("DROP DATABASE gone")
        self.assertNotIn(oid, self.database_dirs())
        # As if the removal had not happened before the crash.
        leftover = self.srv.path("base/%d" % oid)
        os.mkdir(leftover, 0o700)
        os.chown(leftover, self.srv.uid, self.srv.gid)
        self.crash(self.su.pid)
        self.assertNotIn(oid, self.database_dirs())
        with self.assertRaises(zqwire.WireError) as caught:
            self.connect("gone")
        self.assertEqual(caught.exception.args[0].get("C"), "3D000")

    def test_create_interrupted_leaves_no_directory(self):
        self.start()
        self.block_at_commit(self.su, "CREATE DATABASE half")
        self.crash(self.su.pid)
        self.assertEqual(self.database_dirs(), self.database_oids())
        self.su.query("CREATE DATABASE half")
        self.connect("half")

    def test_new_database_skips_a_taken_directory(self):
        """A database directory left where the next OID points (a crash
        after the copy, before recovery could tidy it) is not reused."""
        srv = self.start()
        self.assertEqual(srv.stop("fast"), 0)
        srv.run_as_user([os.path.join(zqserver.INSTALL_DIR, "bin", "zq_walclear"), "-o", "50000",
                         srv.datadir], capture_output=True)
        srv.start(*QUIET)
        self.su = self.connect("zequanto")
        taken = {50000 + i for i in range(10)}
        for oid in taken:
            path = srv.path("base/%d" % oid)
            os.mkdir(path, 0o700)
            with open(os.path.join(path, "stray"), "w") as f:
                f.write("not ours\n")
            os.chown(path, srv.uid, srv.gid)
        self.su.query("CREATE DATABASE fresh")
        oid = int(value(self.su, "SELECT oid FROM zq_database WHERE datname = 'fresh'"))
        self.assertNotIn(oid, taken)
        self.assertEqual(value(self.connect("fresh"), "SELECT 1"), "1")
        self.assertEqual(os.listdir(srv.path("base/50000")), ["stray"])


class Names(CrashTest):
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


class Expressions(CrashTest):
    def test_shared_operands_stay_within_a_memory_budget(self):
        """BETWEEN and IN repeat their left operand per comparison; nested,
        a few hundred bytes would need gigabytes.  Under a 512 MB address
        space the server refuses them at once and stays up; moderate
        nesting and long IN lists still work."""
        self.srv = self.new_server(set_up=True)
        self.srv.address_space = 512 * 1024 * 1024
        self.srv.start(*QUIET)
        session = self.connect("zequanto")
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


class FailedStartup(CrashTest):
    def test_recovery_failure_stops_the_supervisor(self):
        """A FATAL in recovery (here: a control file holding an impossible
        state, with a correct CRC) ends the startup process with a failure
        and the supervisor with status 1, instead of a restart loop."""
        srv = self.new_server(set_up=True)
        control = zqcontrol.read_control(srv.datadir)
        struct.pack_into("<I", control, zqcontrol.STATE_OFFSET, 99)
        zqcontrol.write_control(srv.datadir, control, srv.uid, srv.gid)
        status, output = srv.run_to_exit(*QUIET)
        self.assertEqual(status, 1, output)
        self.assertIn("FATAL:  control file contains invalid data", output)
        self.assertIn("LOG:  aborting startup due to startup process failure", output)
        self.assertNotIn("reinitializing", output)


class Statistics(CrashTest):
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


class ShortWalRead(CrashTest):
    def test_short_read_reports_the_byte_counts(self):
        srv = self.start()
        self.su.query("CHECKPOINT")
        self.su.query("CREATE TABLE filler AS SELECT repeat('x', 500) AS v "
                      "FROM generate_series(1, 200)")
        srv.stop("immediate")
        logid, offset = zqcontrol.checkpoint_location(srv.datadir)
        segsize = 16 * 1024 * 1024
        name = "%08X%08X%08X" % (1, logid, offset // segsize)
        # Cut the segment in the middle of the second page after the
        # checkpoint's page: replay reads half a page there.
        cut = (offset % segsize) // 8192 * 8192 + 2 * 8192 + 4096
        os.truncate(srv.path("zq_xlog/" + name), cut)
        mark = len(srv.log())
        srv.start(*QUIET)
        self.assertRegex(srv.log()[mark:], re.compile(
            r"could not read from log file %d, segment %d(?: at|,) offset %d: "
            r"read 4096 of 8192 bytes$" % (logid, offset // segsize, cut - 4096), re.M))
        self.assertNotIn(": Success", srv.log()[mark:])
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
