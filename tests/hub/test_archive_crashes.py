"""Archiving under crashes: every process of an archiving server is killed
with kill -9 at random moments while 8 writers commit, round after round,
and the archive stays one history.

The archive_command keeps the first copy of a name and puts a differing
later copy beside it, so that a segment handed over twice with other
content shows.  The kills come at a random moment of a round, or when the
segment being written has its last page on disk (the moment a segment
handed over too early would be archived before the record going on past
its end), or a little after that.  After each restart every commit a writer
was told of must be there.  The rounds run in epochs: each begins with an
online backup, and ends with the archive caught up and the backup restored
from it, which must hold every acknowledged row; the rows and the archived
segments older than the next epoch's backup are then removed.

The rounds fill ZQ_ARCHIVE_CRASH_SECONDS seconds (60 by default; the run
labelled "long", outside `make test`, gives it 900)."""
import multiprocessing
import os
import random
import shutil
import time

from archivetest import (KEEP_FIRST, PAGE_SIZE, SEGMENT_SIZE, archived, copy_running,
                         current_segment, kill_every_process, last_page_address, make_dir,
                         page_written, read_file, read_page, segments, wait_until, write_as,
                         write_script)
from clustertest import QUIET
from hubtest import HubTest, main
import zqserver
import zqwire

SECONDS = float(os.environ.get("ZQ_ARCHIVE_CRASH_SECONDS", "60"))
EPOCH_ROUNDS = 8
WRITERS = 8
ROW = "repeat('a', 500)"


class ArchiveCrashes(HubTest):
    def test_archive_keeps_one_history_through_kills(self):
        seed = int(os.environ.get("ZQ_TEST_SEED", time.time()))
        rng = random.Random(seed)
        srv = self.new_server(set_up=True)
        self.archive = os.path.join(srv.topdir, "archive")
        make_dir(srv, self.archive)
        keep_first = write_script(srv, "keep_first", KEEP_FIRST)
        srv.write_file("zequantodb.conf", "archive_command = '%s %%p %%f %s'\n"
                       % (keep_first, self.archive))
        srv.start(*QUIET)
        su = srv.unix().login("u", "zequanto")
        su.query("CREATE TABLE acked (round int, writer int, n int, part int, pad text)")
        su.query("CREATE TABLE filler (pad text)")
        self.acked = {}  # (round, writer, n) -> rows
        end = time.monotonic() + SECONDS
        round_number, epoch = 0, 0
        while True:
            zqserver.start_test_clock()  # every epoch has the deadline of a test
            with self.subTest(epoch=epoch, seed=seed):
                backup = self.take_backup(srv, epoch)
                for _ in range(EPOCH_ROUNDS):
                    round_number += 1
                    self.crash_round(srv, rng, round_number)
                    if time.monotonic() >= end:
                        break
                self.check_epoch(srv, backup)
            epoch += 1
            if time.monotonic() >= end:
                break
        self.assertEqual(srv.stop("fast"), 0)

    def take_backup(self, srv, epoch):
        """An online backup of srv, taken while nothing else runs; archived
        segments from before its start are removed."""
        su = srv.unix().login("u", "zequanto")
        _, rows = su.query("SELECT zq_start_backup('epoch %d')" % epoch)
        backup = os.path.join(srv.topdir, "backup.%d" % epoch)
        copy_running(srv.datadir, backup)
        su.query("SELECT zq_stop_backup()")
        log, offset = (int(x, 16) for x in rows[0][0].split("/"))
        first = "%08X%08X%08X" % (1, log, offset // SEGMENT_SIZE)
        for name in segments(self.archive):
            if name[8:] < first[8:]:
                os.unlink(os.path.join(self.archive, name))
        return backup

    def crash_round(self, srv, rng, round_number):
        """Writers commit until every process is killed; after the restart
        every acknowledged commit is there, whole."""
        writers, files = self.start_writers(srv, round_number)
        pids = srv.children() + [srv.proc.pid]
        mode = rng.choice(["anywhere", "at a segment's end", "after a segment's end"])
        if mode == "anywhere":
            time.sleep(rng.uniform(0.0, 2.0))
        else:
            s = current_segment(srv, 1)
            path, address = srv.path("zq_xlog/" + s), last_page_address(s)
            deadline = zqserver.wait_deadline()
            while not page_written(read_page(path, SEGMENT_SIZE - PAGE_SIZE), address):
                self.assertLess(time.monotonic(), deadline, "%s never ended\n%s" % (s, srv.log()))
            if mode == "after a segment's end":
                time.sleep(rng.uniform(0.0, 0.05))
        kill_every_process(srv, pids)
        for w in writers:
            w.join(timeout=zqserver.wait_seconds())
            self.assertEqual(w.exitcode, 0, "a writer failed or still runs after the kill")
        srv.start(*QUIET)
        for writer, path in enumerate(files):
            for line in read_file(path).splitlines():
                n, rows = map(int, line.split())
                self.acked[(round_number, writer, n)] = rows
        _, found = srv.unix().login("u", "zequanto").query(
            "SELECT writer, n, count(*) FROM acked WHERE round = %d GROUP BY writer, n"
            % round_number)
        present = {(round_number, int(w), int(n)): int(k) for w, n, k in found}
        self.assertEqual({key: rows for key, rows in self.acked.items()
                          if key[0] == round_number and present.get(key) != rows}, {},
                         "acknowledged commits lost after the kill (%s)\n%s" % (mode, srv.log()))

    def start_writers(self, srv, round_number):
        """WRITERS processes (so that this one watches the WAL undisturbed)
        committing transactions of up to 30 statements of up to 200 rows
        each, until their connection breaks.  Each notes the number and
        rows of every commit acknowledged in a file of its own; the
        processes and the files."""
        writers, files = [], []
        for writer in range(WRITERS):
            path = os.path.join(srv.topdir, "acked.%d.%d" % (round_number, writer))
            files.append(path)
            writers.append(multiprocessing.get_context("fork").Process(
                target=commit_until_killed, args=(srv, round_number, writer, path), daemon=True))
        for w in writers:
            w.start()
        wait_until(lambda: all(os.path.exists(f) for f in files), "the writers to connect",
                   srv.log)
        return writers, files

    def check_epoch(self, srv, backup):
        """The archive catches up with everything acknowledged; no name was
        handed over twice with other content; the backup restored from the
        archive holds every acknowledged commit.  Then the rows go, so that
        the next epoch's backup is small again."""
        su = srv.unix().login("u", "zequanto")
        last = current_segment(srv, 1)
        deadline = zqserver.wait_deadline()
        while not archived(srv, self.archive, last):
            self.assertLess(time.monotonic(), deadline, "%s never archived\n%s"
                            % (last, srv.log()))
            su.query("INSERT INTO filler SELECT %s FROM generate_series(1, 2000)" % ROW)
        differing = [n for n in os.listdir(self.archive) if ".differs." in n]
        for name in differing:
            os.unlink(os.path.join(self.archive, name))  # each epoch reports its own
        with self.subTest("handed over twice with other content"):
            self.assertEqual(differing, [])

        restored = zqserver.TestServer()
        try:
            shutil.rmtree(restored.datadir)
            shutil.move(backup, restored.datadir)
            zqserver.chown_tree(restored.datadir, restored.uid, restored.gid)
            write_as(restored, restored.path("recovery.conf"),
                     "restore_command = 'cp %s/%%f %%p'\n" % self.archive)
            restored.start("-c", "archive_command=")
            _, found = restored.unix().login("u", "zequanto").query(
                "SELECT round, writer, n, count(*) FROM acked GROUP BY round, writer, n")
            present = {(int(r), int(w), int(n)): int(k) for r, w, n, k in found}
            missing = {key: rows for key, rows in self.acked.items() if present.get(key) != rows}
            self.assertEqual(missing, {}, "acknowledged commits the restored backup lacks\n"
                             + restored.log())
            self.assertEqual(restored.stop("fast"), 0)
        finally:
            log = restored.log()
            leftovers = restored.cleanup()
            if log:
                print("---- log of the restored backup\n" + log)
            self.assertEqual(leftovers, [], "System V objects left behind")
        su.query("TRUNCATE acked")
        su.query("TRUNCATE filler")
        self.acked = {}


def commit_until_killed(srv, round_number, writer, path):
    """A writer process of start_writers."""
    rng = random.Random(round_number * WRITERS + writer)
    session = srv.unix().login("u", "zequanto")
    with open(path, "a") as acked:
        n = 0
        try:
            while True:
                n += 1
                rows = 0
                session.query("BEGIN")
                for _ in range(rng.randint(1, 30)):
                    more = rng.randint(1, 200)
                    session.query("INSERT INTO acked SELECT %d, %d, %d, p, %s "
                                  "FROM generate_series(%d, %d) p"
                                  % (round_number, writer, n, ROW, rows + 1, rows + more))
                    rows += more
                session.query("COMMIT")
                acked.write("%d %d\n" % (n, rows))
                acked.flush()
        except (OSError, zqwire.WireError):
            pass  # the kill ended the session


if __name__ == "__main__":
    main()
