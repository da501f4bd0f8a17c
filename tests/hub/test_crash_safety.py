"""What a crash or a failed start-up must not break, on real servers of
setupbase clusters: sequence values stay unique across a crash, DROP and
CREATE DATABASE interrupted by a crash leave the cluster whole, a start-up
that fails stops the supervisor, and a short WAL read is reported as one."""
import os
import re
import signal
import struct
import time

from clustertest import QUIET, ClusterTest, value
from hubtest import main
import zqcontrol
import zqserver
import zqwire


class CrashTest(ClusterTest):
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


class FailedStartup(ClusterTest):
    def test_recovery_failure_stops_the_supervisor(self):
        """A FATAL in the startup process ends it with a failure and the
        supervisor with status 1, instead of a restart loop; the files that
        asked for the recovery stay, so that it can be tried again."""
        def damaged_control(srv):
            # An impossible state, with a correct CRC.
            control = zqcontrol.read_control(srv.datadir)
            struct.pack_into("<I", control, zqcontrol.STATE_OFFSET, 99)
            zqcontrol.write_control(srv.datadir, control, srv.uid, srv.gid)

        def write(srv, name, text):
            with open(srv.path(name), "w") as f:
                f.write(text)
            os.chown(srv.path(name), srv.uid, srv.gid)

        def missing_timeline(srv):
            write(srv, "recovery.conf",
                  "restore_command = 'false'\nrecovery_target_timeline = '7'\n")

        def damaged_backup_label(srv):
            write(srv, "recovery.conf", "restore_command = 'false'\n")
            write(srv, "backup_label", "START WAL LOCATION: nowhere\n")

        cases = [
            (damaged_control, "control file contains invalid data", []),
            (missing_timeline, "recovery_target_timeline 7 does not exist", ["recovery.conf"]),
            (damaged_backup_label, 'invalid data in file "backup_label"',
             ["recovery.conf", "backup_label"]),
        ]
        for damage, fatal, kept in cases:
            with self.subTest(fatal=fatal):
                srv = self.new_server(set_up=True)
                damage(srv)
                status, output = srv.run_to_exit(*QUIET)
                self.assertEqual(status, 1, output)
                self.assertIn("FATAL:  " + fatal, output)
                self.assertIn("LOG:  aborting startup due to startup process failure", output)
                self.assertNotIn("reinitializing", output)
                for name in kept:
                    self.assertTrue(os.path.exists(srv.path(name)), name)


class ShortWalRead(ClusterTest):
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
