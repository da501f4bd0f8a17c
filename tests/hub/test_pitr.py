"""Online backups and point-in-time recovery on real servers.

Server A archives its WAL (archive_command = 'cp %p <archive>/%f'), a
copy of its data directory is taken between zq_start_backup and
zq_stop_backup while a session inserts, and then three batches of rows
are committed.  Copies of the backup are then restored from the archive
(restore_command = 'cp <archive>/%f %p') up to a transaction, up to a
time, to the end of the archive, and once with the startup process killed
during replay; each restored copy B has its own data directory, port and
socket directory.  Also: the errors of the backup functions."""
import os
import re
import shutil
import signal
import threading
import time

from archivetest import (archived, copy_running, current_segment, digests, make_dir,
                         next_segment, read_file, wait_until, write_as)
from hubtest import HubTest, main, zqserver, zqwire

ROW = "repeat('x', 1500)"  # below the compression threshold: a row is ~1.5 kB of WAL


def answer(session, sql):
    """(error fields or None, [(severity, message)] of the notices) of one
    simple query."""
    session.send_query(sql)
    notices, error = [], None
    while True:
        msg = session.conn.read_message()
        if msg.type == "N":
            notices.append((msg.fields().get("S"), msg.fields().get("M")))
        elif msg.type == "E":
            error = msg.fields()
        elif msg.type == "Z":
            return error, notices


class PitrTest(HubTest):
    def server(self, **kwargs):
        srv = zqserver.TestServer(**kwargs)
        self.addCleanup(self._remove_server, srv)
        return srv

    def fill_until_archived(self, srv, session, archive, segment):
        """Adds rows to the table filler until the archive holds segment."""
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while not archived(srv, archive, segment):
            self.assertLess(time.monotonic(), deadline, "%s never archived\n%s"
                            % (segment, srv.log()))
            session.query("INSERT INTO filler SELECT %s FROM generate_series(1, 2000)" % ROW)
            time.sleep(0.05)


class PointInTimeRecovery(PitrTest):
    def test_recovery_targets(self):
        a = self.server(set_up=True)
        archive = os.path.join(a.topdir, "archive")
        make_dir(a, archive)
        with open(a.path("zequantodb.conf"), "a") as f:
            f.write("archive_command = 'cp %%p %s/%%f'\n" % archive)
        a.start()
        s = a.unix().login("u", "template1")
        s.query("CREATE TABLE t (k int, batch int, pad text)")
        s.query("CREATE INDEX t_k ON t (k)")
        s.query("CREATE TABLE filler (pad text)")
        s.query("INSERT INTO t SELECT g, 1, 'one' FROM generate_series(1, 1000) g")

        _, rows = s.query("SELECT zq_start_backup('b')")
        start = rows[0][0]
        label = read_file(a.path("backup_label"))
        self.assertRegex(label, r"^START WAL LOCATION: %s \(file ([0-9A-F]{24})\)\n"
                         r"CHECKPOINT LOCATION: [0-9A-F]+/[0-9A-F]+\n"
                         r"START TIME: .+\nLABEL: b\n$" % start)
        start_segment = re.match(r".*\(file (\w+)\)", label).group(1)

        # The copy is taken while another session inserts.
        inserter = a.unix().login("u", "template1")
        copying = threading.Event()
        copying.set()
        during = []

        def insert_during_copy():
            n = 100000
            while copying.is_set() or not during:
                n += 1
                inserter.query("INSERT INTO t VALUES (%d, 0, %s)" % (n, ROW))
                during.append(n)
        thread = threading.Thread(target=insert_during_copy)
        thread.start()
        backup = os.path.join(a.topdir, "backup")
        try:
            copy_running(a.datadir, backup)
        finally:
            copying.clear()
            thread.join(zqserver.WAIT_SECONDS)
        self.assertFalse(thread.is_alive())

        _, rows = s.query("SELECT zq_stop_backup()")
        stop = rows[0][0]
        history = "%s.%08X.backup" % (start_segment, int(start.split("/")[1], 16) % (16 << 20))
        wait_until(lambda: archived(a, archive, history), "the backup history file", a.log)
        self.assertRegex(read_file(os.path.join(archive, history)), r"^START WAL LOCATION: %s \(file %s\)\n"
                         r"STOP WAL LOCATION: %s \(file [0-9A-F]{24}\)\n"
                         r"CHECKPOINT LOCATION: .*\nSTART TIME: .*\nLABEL: b\n"
                         r"STOP TIME: .*\n$" % (start, start_segment, stop))
        self.assertFalse(os.path.exists(a.path("backup_label")))

        # Replay of the copy will cross a segment boundary before batch 2.
        while current_segment(a, 1) == start_segment:
            s.query("INSERT INTO filler SELECT %s FROM generate_series(1, 2000)" % ROW)

        # Batch 2 is transaction X; batch 3 commits in a later second.
        s.query("BEGIN")
        s.query("INSERT INTO t SELECT g, 2, 'two' FROM generate_series(2001, 2100) g")
        _, rows = s.query("SELECT xmin FROM t WHERE batch = 2 LIMIT 1")
        xid = rows[0][0]
        s.query("COMMIT")
        target_time = int(time.time())
        # The server stamps commits from the system's coarse clock, which may
        # lag this process's clock by a few milliseconds: wait well into the
        # next second, so batch 3 cannot be stamped with the target's second.
        wait_until(lambda: time.time() >= target_time + 1.1, "the next second")
        s.query("INSERT INTO t SELECT g, 3, 'three' FROM generate_series(3001, 3100) g")

        # Rows are added until the segment that holds batch 3 is archived.
        self.fill_until_archived(a, s, archive, current_segment(a, 1))
        self.assertEqual(a.stop("fast"), 0)
        originals = digests(archive)
        pristine = os.path.join(a.topdir, "archive.pristine")
        shutil.copytree(archive, pristine)

        expected = {"1": 1000, "0": len(during), "2": 100, "3": 100}
        cases = [
            # name, recovery.conf lines, batches served
            ("xid", ["recovery_target_xid = '%s'" % xid, "recovery_target_inclusive = 'false'"],
             ("0", "1")),
            ("time", ["recovery_target_time = '%s'"
                      % time.strftime("%Y-%m-%d %H:%M:%S+00", time.gmtime(target_time))],
             ("0", "1", "2")),
            ("end of archive", [], ("0", "1", "2", "3")),
            ("killed during replay", ["recovery_target_xid = '%s'" % xid,
                                      "recovery_target_inclusive = 'false'"], ("0", "1")),
        ]
        for name, targets, served in cases:
            with self.subTest(name):
                shared = name == "xid"
                # The first copy archives into A's archive; the others
                # restore from a copy of it each, so that they too end on
                # timeline 2.
                arch = archive if shared else os.path.join(a.topdir, "archive." + name[:3])
                if not shared:
                    shutil.copytree(pristine, arch)
                    zqserver.chown_tree(arch, a.uid, a.gid)
                b = self.restore(backup, arch, targets, killed=name.startswith("killed"),
                                 start_segment=start_segment)
                if shared:
                    # As a copy racing the archiver may have it: the
                    # segment A was writing, marked ready.
                    write_as(b, b.path("zq_xlog/archive_status/%s.ready" % start_segment), "")
                if name.startswith("killed"):
                    self.kill_during_replay(b, arch, start_segment)
                else:
                    b.start("-c", "archive_command=cp %%p %s/%%f" % arch)
                self.check_restored(b, arch, xid, name, expected, served)
                if shared:
                    self.check_archiving(b, archive, originals)
                self.assertEqual(b.stop("fast"), 0)

    def restore(self, backup, archive, targets, killed, start_segment):
        """A server on a copy of the backup, with its recovery.conf."""
        b = self.server()
        shutil.rmtree(b.datadir)
        shutil.copytree(backup, b.datadir, symlinks=True)
        zqserver.chown_tree(b.datadir, b.uid, b.gid)
        restore = "cp %s/%%f %%p" % archive
        if killed:
            # Holds the fetch of the segment after the start while the
            # file "hold" exists; "reached" says it got there.
            flags = os.path.join(b.topdir, "flags")
            make_dir(b, flags)
            write_as(b, os.path.join(flags, "hold"), "")
            restore += (" && if [ %%f = %s ]; then touch %s/reached; "
                        "while [ -e %s/hold ]; do sleep 0.05; done; fi"
                        % (next_segment(start_segment), flags, flags))
        write_as(b, b.path("recovery.conf"),
                 "# restore from A's archive\nrestore_command = '%s'\n%s" %
                 (restore, "".join(line + "\n" for line in targets)))
        return b

    def kill_during_replay(self, b, archive, start_segment):
        b.launch("-c", "archive_command=cp %%p %s/%%f" % archive)
        reached = os.path.join(b.topdir, "flags", "reached")
        wait_until(lambda: os.path.exists(reached), "the held fetch", b.log)
        self.assertIn("LOG:  redo starts at", b.log())
        startup = b.children()
        self.assertEqual(len(startup), 1, startup)
        os.kill(startup[0], signal.SIGKILL)
        os.unlink(os.path.join(b.topdir, "flags", "hold"))
        self.assertEqual(b.wait_exit(), 1)
        self.assertIn("LOG:  aborting startup due to startup process failure", b.log())
        self.assertTrue(os.path.exists(b.path("recovery.conf")))
        self.assertTrue(os.path.exists(b.path("backup_label")))
        b.start("-c", "archive_command=cp %%p %s/%%f" % archive)

    def check_restored(self, b, archive, xid, name, expected, served):
        log = b.log()
        self.assertIn("LOG:  starting archive recovery", log)
        self.assertIn("LOG:  selected new timeline ID: 2\n", log)
        self.assertIn("LOG:  archive recovery complete\n", log)
        history = read_file(b.path("zq_xlog/00000002.history"))
        if name == "end of archive":
            self.assertRegex(history, r"^1\t[0-9A-F]{24}\tno recovery target specified\n$")
        elif name == "time":
            self.assertRegex(log, r"LOG:  recovery stopping before commit of transaction \d+, "
                             r"time \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\n")
            self.assertRegex(history, r"^1\t[0-9A-F]{24}\tbefore transaction \d+ at ")
        else:
            self.assertRegex(log, r"LOG:  recovery stopping before commit of transaction %s, "
                             r"time \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\n" % xid)
            self.assertRegex(history, r"^1\t[0-9A-F]{24}\tbefore transaction %s at " % xid)
        self.assertFalse(os.path.exists(b.path("recovery.conf")))
        self.assertTrue(os.path.exists(b.path("recovery.done")))
        self.assertFalse(os.path.exists(b.path("backup_label")))

        s = b.unix().login("u", "template1")
        _, rows = s.query("SELECT batch, count(*) FROM t GROUP BY batch ORDER BY batch")
        self.assertEqual(rows, [[k, str(expected[k])] for k in sorted(served)])
        # The index finds exactly the rows the heap holds.
        _, heap = s.query("SELECT count(*), sum(k) FROM t")
        s.query("SET enable_seqscan = off")
        _, index = s.query("SELECT count(*), sum(k) FROM t WHERE k > 0")
        self.assertEqual(index, heap)

    def check_archiving(self, b, archive, originals):
        """B archives segments of timeline 2; A's files stay as they were."""
        s = b.unix().login("u", "template1")
        wait_until(lambda: archived(b, archive, "00000002.history"), "B's history file",
                   b.log)
        self.fill_until_archived(b, s, archive, current_segment(b, 2))
        now = digests(archive)
        self.assertEqual({n: now[n] for n in originals}, originals)


class BackupErrors(PitrTest):
    def test_errors(self):
        srv = self.server()
        srv.write_roles([("u", "", ""), ("plain", "", "")])
        srv.write_file("zq_hba.conf", "local all all trust\n")
        srv.start()
        su = srv.unix().login("u", "template1")
        plain = srv.unix().login("plain", "template1")

        def fails(session, sql, sqlstate, message, hint=None):
            fields, _ = answer(session, sql)
            self.assertIsNotNone(fields, sql)
            self.assertError(fields, sqlstate, message, "ERROR")
            self.assertEqual(fields.get("H"), hint)

        # Without archiving no checkpoint is made.
        control = read_file(srv.path("global/zq_control"), "rb")
        fails(su, "SELECT zq_start_backup('x')", "55000", "WAL archiving is not active",
              "archive_command must be defined before online backups can be made safely.")
        self.assertEqual(read_file(srv.path("global/zq_control"), "rb"), control)
        for sql in ("SELECT zq_start_backup('x')", "SELECT zq_stop_backup()"):
            fails(plain, sql, "42501", "must be superuser to run a backup")
        fails(su, "SELECT zq_stop_backup()", "55000", "a backup is not in progress")

        archive = os.path.join(srv.topdir, "archive")
        make_dir(srv, archive)
        srv.write_file("zequantodb.conf", "archive_command = 'cp %%p %s/%%f'\n"
                       "full_page_writes = off\n" % archive)
        srv.signal(signal.SIGHUP)
        wait_until(lambda: su.query("SHOW archive_command")[1][0][0].startswith("cp "),
                   "the reload")
        error, notices = answer(su, "SELECT zq_start_backup('x')")
        self.assertIsNone(error)
        self.assertEqual(notices, [("WARNING", "full_page_writes is off: pages copied during "
                                    "the backup may not be restorable")])
        fails(su, "SELECT zq_start_backup('y')", "55000", "a backup is already in progress",
              "If you're sure there is no backup in progress, remove file \"backup_label\" "
              "and try again.")

        # A label whose first line lost its ")" is refused, and stays.
        label = read_file(srv.path("backup_label"))
        broken = label.replace(")", "", 1)
        srv.write_file("backup_label", broken)
        fails(su, "SELECT zq_stop_backup()", "55000", "invalid data in file \"backup_label\"")
        self.assertEqual(read_file(srv.path("backup_label")), broken)
        srv.write_file("backup_label", label)
        su.query("SELECT zq_stop_backup()")
        self.assertFalse(os.path.exists(srv.path("backup_label")))
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
