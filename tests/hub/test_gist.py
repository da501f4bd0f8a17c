"""GiST indexes on a real server: VACUUM and VACUUM FULL of a deleted
region; four sessions inserting clustered boxes (splitting leaves, inner
pages and the root) while two readers compare, in serializable
transactions, what the index and a sequential scan return; a backend
killed with kill -9 during that load, after which the index answers like
a sequential scan and VACUUM FULL leaves nothing to repair; and a crash
whose WAL ends inside insertions, which recovery leaves out whole."""
import os
import re
import threading
import time

from boxload import INSERT, BoxLoadTest, index_and_seq
from hubtest import block_next_wal_segment, crash_backend, main, reports, wchan
import zqserver
import zqwire

# Boxes beyond the plane of the others along a diagonal, each further out
# than the one before: their insertions widen keys above the leaves.
OUTWARD = ("INSERT INTO t SELECT g, box(point(g, g), point(g + 0.5, g + 0.5)) "
           "FROM generate_series(%d, %d) g")


def writer_ids(w):
    """The first ids of writer w's batches of ten, its own stretch of the
    diagonal."""
    return iter(range((w + 1) * 10000000, (w + 2) * 10000000, 10))


class GistTest(BoxLoadTest):
    METHOD = "gist"

    def test_vacuum_of_a_deleted_region(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        region_a = ("INSERT INTO v SELECT g, box(point(g %% 50 * 10, g / 50 * 5), "
                    "point(g %% 50 * 10 + 2, g / 50 * 5 + 2)) FROM generate_series(%d, %d) g")
        region_b = ("INSERT INTO v SELECT g, box(point(600 + g %% 40 * 10, 600 + g %% 500 / 40 * 10), "
                    "point(602 + g %% 40 * 10, 602 + g %% 500 / 40 * 10)) "
                    "FROM generate_series(%d, %d) g")
        session.query("CREATE TABLE v (id int, b box)")
        # Region A first, region B last, in the table and in the index.
        session.query(region_a % (0, 4499))
        session.query(region_b % (4500, 4999))
        session.query("CREATE INDEX vi ON v USING gist (b)")
        windows = ["box '(%d,%d),(%d,%d)'" % (x + 120, y + 120, x, y)
                   for x in range(0, 1000, 110) for y in range(0, 800, 110)]

        def check():
            for window in windows:
                sql = "SELECT id FROM v WHERE b && %s ORDER BY id" % window
                through_index, sequential = index_and_seq(session, sql)
                self.assertEqual(through_index, sequential, window)

        def size():
            _, rows = session.query("SELECT zq_relation_size('vi') / 8192")
            return int(rows[0][0])

        def reusable(sql):
            """The free index pages the last report of sql counts."""
            details = [n.get("D", "") for n in reports(session, sql)
                       if n.get("M", "").startswith('index "vi" now contains')]
            return int(re.search(r"(\d+) are currently reusable", details[-1]).group(1))

        # A plain VACUUM removes region B's entries; the index still
        # answers like a sequential scan.
        session.query("DELETE FROM v WHERE id >= 4500")
        session.query("VACUUM v")
        check()
        _, rows = session.query("SELECT relpages, reltuples FROM zq_class WHERE relname = 'vi'")
        self.assertEqual(rows, [[str(size()), "4500"]])
        # VACUUM FULL frees the emptied pages: at the end of the file, they go.
        before = size()
        session.query("VACUUM FULL v")
        check()
        self.assertLess(size(), before)
        _, rows = session.query("SELECT relpages FROM zq_class WHERE relname = 'vi'")
        self.assertEqual(rows, [[str(size())]])

        # Region A's pages, freed before region B's, are taken by new
        # entries: the file does not grow.
        session.query(region_b % (5000, 5499))
        session.query("DELETE FROM v WHERE id < 4500")
        free = reusable("VACUUM FULL VERBOSE v")
        self.assertGreater(free, 20)
        check()
        before = size()
        session.query(region_a % (0, 999))
        check()
        self.assertEqual(size(), before)
        self.assertLess(reusable("VACUUM VERBOSE v"), free)
        self.assertEqual(srv.stop("fast"), 0)

    def test_concurrent_inserts_and_readers(self):
        # The root splits, and inner pages under it split too.
        self.concurrent_inserts_and_readers()

    def test_backend_killed_during_inserts(self):
        srv, session = self.kill_backend_during_inserts()
        session.query("CREATE TABLE w (i int, small box, cell box)")
        session.query("INSERT INTO w SELECT i, box(point(i % 10 * 100 + 2, i / 10 * 100 + 2), "
                      "point(i % 10 * 100 + 2.05, i / 10 * 100 + 2.05)), "
                      "box(point(i % 10 * 100, i / 10 * 100), point(i % 10 * 100 + 100, "
                      "i / 10 * 100 + 100)) FROM generate_series(0, 99) i")
        for cond in ("t.b @> w.small", "t.b <@ w.cell"):
            with self.subTest(cond=cond):
                sql = "SELECT w.i, t.id FROM w JOIN t ON %s ORDER BY 1, 2" % cond
                through_index, sequential = index_and_seq(session, sql)
                self.assertEqual(through_index, sequential)
                self.assertGreater(len(sequential), 20)
        # Nothing left for VACUUM FULL to repair in the index (the table's
        # pages the crash left uninitialised may be reported).
        for sql in ("VACUUM FULL t", "VACUUM t"):
            notes = [n for n in reports(session, sql) if "t_b" in n.get("M", "")]
            self.assertEqual(notes, [], sql)
        self.assertEqual(srv.stop("fast"), 0)

    def test_insertions_cut_short_by_the_end_of_the_wal(self):
        """Four sessions insert boxes that widen every level's keys, while
        the next WAL segment is a FIFO that takes nothing: the WAL that
        reaches the files ends inside the insertions then under way (their
        first records written, not their last).  The backend blocked on the
        FIFO is killed.  Recovery leaves the insertions the end cut short
        out, and says so; afterwards the index answers like a sequential
        scan, every acknowledged batch is there, and neither more
        insertions through the same pages nor VACUUM ask for repair.  Where
        the end fell between insertions, the round is run again."""
        srv = self.new_server()
        srv.start()
        session = self.setup_table(srv)
        # Two levels under the root.
        session.query(INSERT % (1, 30000))
        session.query("CREATE TABLE fill (filler text)")
        acked = []
        ids = [writer_ids(w) for w in range(4)]
        for _ in range(10):
            mark = len(srv.log())
            fifo, held = block_next_wal_segment(srv, session, "fill")
            stop = threading.Event()

            def write(w):
                s = srv.unix().login("u", "template1")
                try:
                    while not stop.is_set():
                        first = next(ids[w])
                        s.query(OUTWARD % (first, first + 9))
                        acked.append(first)
                except (OSError, zqwire.WireError):
                    pass  # the crash ended the session

            writers = [threading.Thread(target=write, args=(w,), daemon=True) for w in range(4)]
            for t in writers:
                t.start()
            deadline = time.monotonic() + zqserver.wait_seconds()
            blocked = None
            while blocked is None and time.monotonic() < deadline:
                blocked = next((pid for pid in srv.children() if "pipe_write" in wchan(pid)),
                               None)
                time.sleep(0.02)
            self.assertIsNotNone(blocked, "nobody reached the FIFO segment")
            os.unlink(fifo)
            crash_backend(srv, blocked)
            os.close(held)
            stop.set()
            for t in writers:
                t.join(zqserver.wait_seconds())
            srv.wait_log(r"LOG:  database system is ready", mark)
            session = srv.unix().login("u", "template1")
            recovery = srv.log()[mark:]
            if "left out an insertion into index" in recovery or \
                    "to finish crash recovery" in recovery:
                break
        else:
            self.fail("the end of the WAL never fell inside an insertion")

        checked = len(srv.log())
        _, rows = session.query("SELECT count(*) FROM t WHERE id IN (%s)"
                                % ", ".join(str(first) for first in acked))
        self.assertEqual(rows, [[str(len(acked))]])
        for w in range(4):
            # More insertions along every writer's stretch, through the
            # pages the cut insertions would have changed.
            for _ in range(20):
                first = next(ids[w])
                session.query(OUTWARD % (first, first + 9))
            sql = ("SELECT id FROM t WHERE b && box(point(%d, %d), point(%d, %d)) ORDER BY id"
                   % ((w + 1) * 10000000, (w + 1) * 10000000, (w + 2) * 10000000,
                      (w + 2) * 10000000))
            through_index, sequential = index_and_seq(session, sql)
            self.assertEqual(through_index, sequential)
            self.assertGreater(len(sequential), 200)
        for window in ("box '(500,500),(0,0)'", "box '(1000,1000),(400,600)'"):
            through_index, sequential = index_and_seq(
                session, "SELECT id FROM t WHERE b && %s ORDER BY id" % window)
            self.assertEqual(through_index, sequential, window)
        notes = [n for n in reports(session, "VACUUM t") if "t_b" in n.get("M", "")]
        self.assertEqual(notes, [])
        self.assertNotIn("to finish crash recovery", srv.log()[mark:])
        self.assertIn("left out an insertion into index", srv.log()[mark:checked])
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
