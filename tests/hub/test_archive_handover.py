"""A WAL segment is handed to the archiver only once it is final, and
archive recovery never ends quietly where the archive's segments come from
two histories.

The server archives with an archive_command that keeps the first copy of a
name and puts a differing later copy beside it.  One session, inside an
open transaction, inserts rows of about 700 bytes until a segment S is
written to its end while the record that goes on behind S's end is not on
disk yet (the first page of S+1 unwritten); then every process is killed.
Crash recovery ends the WAL at that record's start and writes behind it, in
S.  Marker rows are committed, and rows are added until S+1 is archived.
A copy of an online backup taken before all this is restored from the
archive, and a warm standby fed from it waits until its trigger file
appears.  Archives whose segments do not continue one another (S as it
was at the kill, or a first page whose continuation was changed) make
archive recovery stop with FATAL instead of opening the server.

Copies of an online backup that end archive recovery while sharing the
archive (one restored beside the running original with its newest
segments copied in by hand, as README.md restores; a warm standby
promoted) hand over none of the original's files: no name twice with
other bytes, and a later restore of the backup from the archive has every
row the original committed.  Segments the original crashed before
archiving, copied into the restored copy by hand, reach the archive from
the copy, all but the one recovery ended in, which stays the original's."""
import os
import re
import shutil
import time

from archivetest import (KEEP_FIRST, PAGE_SIZE, SEGMENT, SEGMENT_SIZE, WAIT_FOR_WAL, archived,
                         copy_running, current_segment, damage_first_page, kill_every_process,
                         last_page_address, make_dir, marked, next_segment, page_written,
                         read_file, read_page, record_goes_past, segment_start, segments,
                         wait_until, write_as, write_script)
from clustertest import QUIET, value
from hubtest import HubTest, main
import zqcontrol
import zqserver
import zqwire

# Nothing but the test's own session writes WAL, and nothing flushes it
# behind the test's back.
SETTINGS = QUIET + ("-c", "bgwriter_lru_maxpages=0", "-c", "bgwriter_all_maxpages=0",
                    "-c", "autovacuum=off", "-c", "checkpoint_segments=30")
# Copies restored from the archive do not archive into it.
RESTORED = SETTINGS + ("-c", "archive_command=")
MARKERS = 30
ROW = "repeat('r', 700)"


class ArchiveTest(HubTest):
    """Archiving servers, online backups of them, copies of a backup
    restored from an archive, and warm standbys."""

    def archiving_server(self, held=False):
        """A started server that archives with KEEP_FIRST into the directory
        "archive" beside its data (held, when asked, while its file
        srv.hold exists); the server, a session of the superuser and the
        archive."""
        srv = self.new_server(set_up=True)
        archive = os.path.join(srv.topdir, "archive")
        make_dir(srv, archive)
        command = "%s %%p %%f %s" % (write_script(srv, "keep_first", KEEP_FIRST), archive)
        srv.hold = os.path.join(srv.topdir, "hold")
        if held:
            command = "test ! -e %s && %s" % (srv.hold, command)
        srv.write_file("zequantodb.conf", "archive_command = '%s'\n" % command)
        srv.start(*SETTINGS)
        return srv, srv.unix().login("u", "zequanto"), archive

    def online_backup(self, srv, su, label):
        """A copy of the running server's data directory, taken between
        zq_start_backup and zq_stop_backup; its path."""
        su.query("SELECT zq_start_backup('%s')" % label)
        backup = os.path.join(srv.topdir, "backup")
        copy_running(srv.datadir, backup)
        su.query("SELECT zq_stop_backup()")
        return backup

    def restored_server(self, backup, restore_command):
        """A server on a copy of the backup, recovering with restore_command."""
        b = zqserver.TestServer()
        self.addCleanup(self._remove_server, b)
        shutil.rmtree(b.datadir)
        shutil.copytree(backup, b.datadir, symlinks=True)
        zqserver.chown_tree(b.datadir, b.uid, b.gid)
        write_as(b, b.path("recovery.conf"), "restore_command = '%s'\n" % restore_command)
        return b

    def standby(self, backup, archive, settings=RESTORED):
        """A warm standby on a copy of the backup, fed from archive by the
        waiting restore script; started, not waited for."""
        probe = zqserver.TestServer()
        self.addCleanup(self._remove_server, probe)
        wait_for_wal = write_script(probe, "wait_for_wal", WAIT_FOR_WAL)
        trigger = os.path.join(probe.topdir, "trigger")
        requests = os.path.join(probe.topdir, "requests")
        shutil.rmtree(probe.datadir)
        shutil.copytree(backup, probe.datadir, symlinks=True)
        zqserver.chown_tree(probe.datadir, probe.uid, probe.gid)
        write_as(probe, probe.path("recovery.conf"), "restore_command = '%s %s %s %s %%f %%p'\n"
                 % (wait_for_wal, archive, trigger, requests))
        write_as(probe, requests, "")
        probe.trigger, probe.requests = trigger, requests
        probe.launch(*settings)
        return probe

    def outcome(self, standby):
        """Waits until the standby ends, opens (takes a connection) or waits
        for a segment the archive lacks; which one."""
        deadline = zqserver.wait_deadline()
        while time.monotonic() < deadline:
            if not standby.running():
                return "ended"
            if "\nwaiting 0" in "\n" + read_file(standby.requests):
                return "waiting"
            if standby.takes_connections():
                return "open"
            time.sleep(0.05)
        self.fail("the standby neither ended, opened nor waited\n" + standby.log())

    def markers(self, srv):
        return int(value(srv.unix().login("u", "zequanto"), "SELECT count(*) FROM markers"))


class ArchiveHandover(ArchiveTest):
    def test_segment_handed_over_only_when_final(self):
        srv, su, archive = self.archiving_server()
        su.query("CREATE TABLE t (pad text)")
        su.query("CREATE TABLE markers (n int)")
        su.query("CHECKPOINT")
        backup = self.online_backup(srv, su, "before the crash")

        s, at_kill = self.kill_when_segment_waits_for_its_last_record(srv, su, archive)
        srv.start(*SETTINGS)
        su = srv.unix().login("u", "zequanto")
        for n in range(MARKERS):
            su.query("INSERT INTO markers VALUES (%d)" % n)
        after = next_segment(s)
        deadline = zqserver.wait_deadline()
        while not archived(srv, archive, after):
            self.assertLess(time.monotonic(), deadline,
                            "%s never archived\n%s" % (after, srv.log()))
            su.query("INSERT INTO t SELECT %s FROM generate_series(1, 500)" % ROW)
        self.assertEqual(srv.stop("fast"), 0)

        # Every name reached the archive once, or again with the same bytes;
        # S as it is final.
        self.assertEqual([n for n in os.listdir(archive) if ".differs." in n], [])
        self.assertEqual(read_file(os.path.join(archive, s), "rb"),
                         read_file(srv.path("zq_xlog/" + s), "rb"))

        restored = self.restored_server(backup, "cp %s/%%f %%p" % archive)
        restored.start(*RESTORED)
        self.assertEqual(self.markers(restored), MARKERS)
        self.assertEqual(restored.stop("fast"), 0)

        standby = self.standby(backup, archive)
        self.assertEqual(self.outcome(standby), "waiting", standby.log())
        # Still in recovery: no connections yet, no new timeline.
        conn = standby.unix()
        conn.send(zqwire.startup_packet({"user": "u", "database": "zequanto"}))
        msg = conn.read_message()
        self.assertEqual((msg.type, msg.fields().get("C")), ("E", "57P03"), standby.log())
        self.assertNotIn("selected new timeline", standby.log())
        open(standby.trigger, "w").close()
        standby.wait_ready()
        self.assertEqual(self.markers(standby), MARKERS)
        self.assertEqual(standby.stop("fast"), 0)

        # Archives whose segments do not continue one another, at S and at
        # the first segment end after the backup's start that a record
        # goes past.
        first = re.search(r"\(file (\w+)\)", read_file(os.path.join(backup, "backup_label")))[1]
        crossing = next(n for n in segments(archive)[:-1] if n >= first and record_goes_past(
            read_page(os.path.join(archive, n), SEGMENT_SIZE - PAGE_SIZE)))
        damages = [
            ("S as it was at the kill", s, lambda path: shutil.copyfile(at_kill, path)),
            ("no continuation flag", next_segment(crossing),
             lambda path: damage_first_page(path, "flag")),
            ("another remaining length", next_segment(crossing),
             lambda path: damage_first_page(path, "length")),
        ]
        for name, segment, damage in damages:
            with self.subTest(name):
                mixed = os.path.join(srv.topdir, "archive." + name.split()[0])
                shutil.copytree(archive, mixed)
                damage(os.path.join(mixed, segment))
                zqserver.chown_tree(mixed, srv.uid, srv.gid)
                standby = self.standby(backup, mixed)
                self.assertEqual(self.outcome(standby), "ended", standby.log())
                self.assertEqual(standby.wait_exit(), 1, standby.log())
                log = standby.log()
                self.assertRegex(log, r"FATAL:  WAL does not continue the record at "
                                 r"[0-9A-F]+/[0-9A-F]+\n")
                self.assertIn("LOG:  aborting startup due to startup process failure", log)
                self.assertNotIn("selected new timeline", log)
                self.assertTrue(os.path.exists(standby.path("recovery.conf")))
                self.assertTrue(os.path.exists(standby.path("backup_label")))

    def kill_when_segment_waits_for_its_last_record(self, srv, su, archive):
        """Inserts rows in an open transaction until a segment S is written
        to its end whose last record goes on into S+1, while the first page
        of S+1 is not written yet: the moment at which a segment handed over
        at once would be archived before its last record is on disk (if S
        is handed over, the kill waits until the archiver has copied it).
        Then kills every process; returns S and a copy of S as the kill
        left it."""
        writer = srv.unix().login("u", "zequanto")
        writer.query("BEGIN")
        deadline = zqserver.wait_deadline()
        while time.monotonic() < deadline:
            # Rows in bulk up to a little before the end of a segment, then
            # one at a time until its last page is written.
            su.query("CHECKPOINT")
            log, offset = zqcontrol.checkpoint_location(srv.datadir)
            left = SEGMENT_SIZE - offset % SEGMENT_SIZE
            if left > 256 * 1024:
                writer.query("INSERT INTO t SELECT %s FROM generate_series(1, %d)"
                             % (ROW, (left - 128 * 1024) // 800))
                continue
            s = "%08X%08X%08X" % (1, log, offset // SEGMENT_SIZE)
            path = srv.path("zq_xlog/" + s)
            following = next_segment(s)
            while not page_written(read_page(path, SEGMENT_SIZE - PAGE_SIZE),
                                   last_page_address(s)):
                self.assertLess(time.monotonic(), deadline, srv.log())
                writer.query("INSERT INTO t VALUES (%s)" % ROW)
            if (page_written(read_page(srv.path("zq_xlog/" + following), 0),
                             segment_start(following))
                    or not record_goes_past(read_page(path, SEGMENT_SIZE - PAGE_SIZE))):
                continue  # S is final already: the next segment then
            if marked(srv, s):
                wait_until(lambda: archived(srv, archive, s), "the archiver to copy " + s,
                           srv.log)
            kill_every_process(srv)
            at_kill = os.path.join(srv.topdir, s + ".at-kill")
            shutil.copyfile(path, at_kill)
            return s, at_kill
        self.fail("no segment was ever written to its end before its last record\n" + srv.log())


class SharedArchive(ArchiveTest):
    def test_copies_sharing_the_archive_hand_over_none_of_the_originals_files(self):
        """Each way a copy of the backup ends archive recovery beside the
        original: the backup's zq_xlog holds the segment the original was
        writing, unfinished, and files made ahead of time."""
        for case in ("restored beside the original", "standby promoted"):
            with self.subTest(case):
                a, su, archive, backup = self.original()
                first = self.backup_segment(backup)
                # The original finishes and archives the segment, and it
                # leaves its zq_xlog.
                self.commit_until(su, 1, lambda: archived(a, archive, first)
                                  and not os.path.exists(a.path("zq_xlog/" + first)), a)
                self.assertNotEqual(read_file(os.path.join(archive, first), "rb"),
                                    read_file(os.path.join(backup, "zq_xlog", first), "rb"))
                self.commit_until_archived(su, a, archive)
                if case == "standby promoted":
                    b = self.standby(backup, archive, SETTINGS)
                    self.assertEqual(self.outcome(b), "waiting", b.log())
                    committed = self.count(su)
                    self.assertEqual(a.stop("fast"), 0)
                    open(b.trigger, "w").close()
                    b.wait_ready()
                else:
                    b = self.restored_server(backup, "cp %s/%%f %%p" % archive)
                    self.copy_newest_segments(a, b)
                    b.start(*SETTINGS)
                self.work_on_copy(b, archive, lambda: True)
                if a.running():
                    self.commit_until(su, 2, lambda: True, a)
                    committed = self.count(su)
                    self.commit_until_archived(su, a, archive)
                    self.assertEqual(a.stop("fast"), 0)
                self.assertEqual([n for n in os.listdir(archive) if ".differs." in n], [])
                self.assertEqual(self.restored_rows(backup, archive), committed)

    def test_segments_the_original_never_archived(self):
        """The original crashes while its archiving is held; its newest
        segments are copied into the restored copy by hand.  The copy
        archives those that recovery read to their end; the one recovery
        ended in stays the original's, which archives it once it comes
        back, with the others again with the same bytes."""
        a, su, archive, backup = self.original(held=True)
        self.commit_until_archived(su, a, archive)
        open(a.hold, "w").close()
        unarchived = current_segment(a, 1)
        self.commit_until(su, 2, lambda: current_segment(a, 1) > next_segment(unarchived), a)
        committed = self.count(su)
        kill_every_process(a)
        os.unlink(a.hold)
        # The segments the original had finished but not archived.
        held = sorted(n[:-6] for n in os.listdir(a.path("zq_xlog/archive_status"))
                      if n.endswith(".ready") and SEGMENT.match(n[:-6]))

        b = self.restored_server(backup, "cp %s/%%f %%p" % archive)
        self.copy_newest_segments(a, b)
        b.start(*SETTINGS)
        # The first segment of the new timeline: where recovery ended.
        end = "00000001" + re.match(r"1\t00000001(\w{16})\t",
                                    read_file(b.path("zq_xlog/00000002.history")))[1]
        self.assertGreaterEqual(len([n for n in held if n < end]), 2, (held, end))
        # Far enough for the copy's checkpoints to pass the end segment.
        committed += self.work_on_copy(
            b, archive, lambda: current_segment(b, 2)[8:] > next_segment(end)[8:])
        for n in held:
            if n < end:
                self.assertEqual(read_file(os.path.join(archive, n), "rb"),
                                 read_file(a.path("zq_xlog/" + n), "rb"), n)
        self.assertFalse(os.path.exists(os.path.join(archive, end)))
        self.assertEqual(self.restored_rows(backup, archive, "latest"), committed)

        a.start(*SETTINGS)
        su = a.unix().login("u", "zequanto")
        self.commit_until(su, 3, lambda: archived(a, archive, end), a)
        self.assertEqual(a.stop("fast"), 0)
        self.assertEqual([n for n in os.listdir(archive) if ".differs." in n], [])

    def original(self, held=False):
        """An archiving server (held, when asked, while its file a.hold
        exists) with the table t, and an online backup of it."""
        a, su, archive = self.archiving_server(held)
        su.query("CREATE TABLE t (batch int, pad text)")
        su.query("CHECKPOINT")
        return a, su, archive, self.online_backup(a, su, "shared")

    def backup_segment(self, backup):
        """The segment the backup starts in."""
        return re.search(r"\(file (\w+)\)", read_file(os.path.join(backup, "backup_label")))[1]

    def commit_until(self, session, batch, done, srv):
        """Commits rows of batch, with a checkpoint after each 2,000 rows,
        until done() (at least once)."""
        deadline = zqserver.wait_deadline()
        while True:
            session.query("INSERT INTO t SELECT %d, %s FROM generate_series(1, 2000)"
                          % (batch, ROW))
            session.query("CHECKPOINT")
            if done():
                return
            self.assertLess(time.monotonic(), deadline, srv.log())

    def commit_until_archived(self, session, srv, archive, tli=1):
        """Commits filler rows (batch 0) until the segment written now is
        archived: every row committed before is in the archive."""
        segment = current_segment(srv, tli)
        self.commit_until(session, 0, lambda: archived(srv, archive, segment), srv)

    def copy_newest_segments(self, a, b):
        """As README.md restores: the original's zq_xlog/0* into the copy."""
        for name in os.listdir(a.path("zq_xlog")):
            if name.startswith("0"):
                try:
                    shutil.copy(a.path("zq_xlog/" + name), b.path("zq_xlog/" + name))
                except FileNotFoundError:
                    continue
                os.chown(b.path("zq_xlog/" + name), b.uid, b.gid)

    def work_on_copy(self, b, archive, far_enough):
        """Rows of batch 9 on the copy, with checkpoints that pass the files
        it came with, until far_enough(); then filler until they are
        archived, and until its archiver is idle.  Returns the number of
        rows of batch 9."""
        sb = b.unix().login("u", "zequanto")
        self.commit_until(sb, 9, far_enough, b)
        rows = self.count(sb, (9,))
        self.commit_until_archived(sb, b, archive, 2)
        wait_until(lambda: not [n for n in os.listdir(b.path("zq_xlog/archive_status"))
                                if n.endswith(".ready")], "the copy's archiver", b.log)
        return rows

    def count(self, session, batches=(1, 2)):
        """The rows of t in batches (the original's, by default)."""
        return int(value(session, "SELECT count(*) FROM t WHERE batch IN (%s)"
                         % ", ".join(map(str, batches))))

    def restored_rows(self, backup, archive, timeline=None):
        """The rows of batches 1, 2 and 9 of t in a copy of the backup
        restored from the archive alone (along timeline, when given)."""
        c = self.restored_server(backup, "cp %s/%%f %%p" % archive)
        for name in segments(c.path("zq_xlog")):
            os.unlink(c.path("zq_xlog/" + name))
        if timeline is not None:
            with open(c.path("recovery.conf"), "a") as f:
                f.write("recovery_target_timeline = '%s'\n" % timeline)
        c.start(*RESTORED)
        rows = self.count(c.unix().login("u", "zequanto"), (1, 2, 9))
        self.assertEqual(c.stop("fast"), 0)
        return rows


if __name__ == "__main__":
    main()
