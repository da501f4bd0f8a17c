"""What a crash or a failed start-up must not break, on real servers of
setupbase clusters: sequence values stay unique across a crash, DROP and
CREATE DATABASE interrupted by a crash leave the cluster whole, commits
acknowledged to many clients at once (flushed in groups, with and without
a commit delay) survive a backend killed at a random point or in the middle
of a WAL write, a start-up that fails stops the supervisor, and a short WAL
read is reported as one."""
import os
import random
import re
import signal
import struct
import threading
import time

from clustertest import QUIET, ClusterTest, value
from hubtest import block_next_wal_segment, main, wchan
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


class GroupCommit(CrashTest):
    """Clients commit at once with fsync on, so their commits share WAL
    flushes; a backend dies at a random point or while it writes the WAL
    for the others.  After the restart every commit a client was told of
    is there, and every transaction is there whole or not at all."""

    ROWS = 3  # rows of each transaction

    def start_committing(self, nclients, tag, rows=ROWS):
        """Clients committing transactions of rows rows each (client,
        number, part) in threads of their own until their connection
        breaks; returns the threads, the acknowledged numbers per client
        and the clients' backends."""
        acked = [[] for _ in range(nclients)]
        pids = [None] * nclients
        ready = threading.Barrier(nclients + 1)

        def commit(client):
            session = self.connect("zequanto")
            pids[client] = session.pid
            ready.wait()
            number = 0
            try:
                while True:
                    number += 1
                    session.query("BEGIN")
                    session.query("INSERT INTO acked SELECT %d, %d, %d, p, md5(p::text) "
                                  "FROM generate_series(1, %d) p" % (tag, client, number, rows))
                    session.query("COMMIT")
                    acked[client].append(number)
            except (OSError, zqwire.WireError):
                pass  # the crash ended the session

        threads = [threading.Thread(target=commit, args=(c,), daemon=True)
                   for c in range(nclients)]
        for t in threads:
            t.start()
        ready.wait(timeout=zqserver.WAIT_SECONDS)
        return threads, acked, pids

    def check_commits(self, tag, threads, acked, rows=ROWS):
        for t in threads:
            t.join(timeout=zqserver.WAIT_SECONDS)
            self.assertFalse(t.is_alive(), "a client still runs after the crash")
        _, found = self.su.query("SELECT client, number, count(*) FROM acked WHERE tag = %d "
                                 "GROUP BY client, number" % tag)
        present = {(int(c), int(n)): int(k) for c, n, k in found}
        half = {key: k for key, k in present.items() if k != rows}
        self.assertEqual(half, {}, "transactions present in part")
        lost = [(c, n) for c, numbers in enumerate(acked) for n in numbers
                if (c, n) not in present]
        self.assertEqual(lost, [], "acknowledged commits lost")
        self.assertGreater(sum(map(len, acked)), 0)

    def test_acknowledged_commits_survive_kills_at_random_points(self):
        seed = int(os.environ.get("ZQ_TEST_SEED", time.time()))
        rng = random.Random(seed)
        settings = [
            ("no commit delay", ()),
            ("commit delay", ("-c", "commit_delay=10000", "-c", "commit_siblings=1")),
        ]
        for name, extra in settings:
            with self.subTest(name, seed=seed):
                self.start("-c", "fsync=on", *extra)
                self.assertEqual(value(self.su, "SHOW fsync"), "on")
                self.su.query("CREATE TABLE acked (tag int, client int, number int, part int, "
                              "filler text)")
                for tag in range(3):
                    threads, acked, pids = self.start_committing(16, tag)
                    # The kill comes at a random point after the first
                    # commit (on a loaded machine none may come for a while).
                    deadline = time.monotonic() + zqserver.WAIT_SECONDS
                    while not any(acked) and time.monotonic() < deadline:
                        time.sleep(0.005)
                    time.sleep(rng.uniform(0.0, 1.0))
                    self.crash(rng.choice(pids))
                    self.check_commits(tag, threads, acked)
                self.assertEqual(self.srv.stop("fast"), 0)

    def test_writer_killed_while_others_wait_for_its_flush(self):
        """The next WAL segment is a FIFO whose buffer is already full: the
        first process to write into it (a committer flushing for the
        others, or one making room in the WAL buffers) blocks there with
        the write lock held, and the other committers wait behind it.  It
        is killed; the supervisor's crash restart must still come."""
        srv = self.start("-c", "fsync=on", "-c", "checkpoint_segments=30",
                         "-c", "wal_buffers=64")
        self.su.query("CREATE TABLE acked (tag int, client int, number int, part int, "
                      "filler text)")
        self.su.query("CREATE TABLE fill (filler text)")
        fifo, held = block_next_wal_segment(srv, self.su, "fill")

        threads, acked, pids = self.start_committing(8, 0, rows=200)
        try:
            deadline = time.monotonic() + zqserver.WAIT_SECONDS
            writer, waiting = None, []
            while time.monotonic() < deadline and not (writer and waiting):
                waits = {pid: wchan(pid) for pid in srv.children()}
                writer = next((pid for pid, w in waits.items() if "pipe_write" in w), None)
                waiting = [pid for pid, w in waits.items() if "semtimedop" in w and pid in pids]
                time.sleep(0.02)
            self.assertIsNotNone(writer, "nobody reached the FIFO segment:\n" + srv.log())
            self.assertNotEqual(waiting, [], "nobody waits behind the writer")
            os.unlink(fifo)
            self.crash(writer)
        finally:
            os.close(held)
        self.check_commits(0, threads, acked, rows=200)
        self.assertEqual(srv.stop("fast"), 0)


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
