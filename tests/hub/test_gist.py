"""GiST indexes on a real server: VACUUM and VACUUM FULL of a deleted
region; four sessions inserting clustered boxes (splitting leaves, inner
pages and the root) while two readers compare, in serializable
transactions, what the index and a sequential scan return; and a backend
killed with kill -9 during that load, after which the index answers like
a sequential scan and VACUUM FULL leaves nothing to repair."""
import os
import random
import re
import signal
import threading

from hubtest import HubTest, main, reports

# Boxes in 400 clusters over a 1000 x 1000 plane, cluster g % 400, a few
# units across, from generate_series values g.
INSERT = ("INSERT INTO t SELECT g, box(point(cx, cy), point(cx + (g %% 7) / 4.0 + 0.1, "
          "cy + (g %% 5) / 4.0 + 0.1)) FROM (SELECT g, (g %% 20) * 50 + (g * 7919 %% 400) / 100.0 "
          "AS cx, (g / 20 %% 20) * 50 + (g * 6271 %% 400) / 100.0 AS cy "
          "FROM generate_series(%d, %d) g) s")
WRITERS, BATCHES, BATCH = 4, 60, 200


def index_and_seq(session, sql):
    """The rows of sql through the GiST index, then by sequential scan."""
    session.query("SET enable_seqscan = off")
    session.query("SET enable_bitmapscan = off")
    _, through_index = session.query(sql)
    session.query("SET enable_seqscan = on")
    session.query("SET enable_indexscan = off")
    _, sequential = session.query(sql)
    session.query("RESET enable_indexscan")
    session.query("RESET enable_bitmapscan")
    return through_index, sequential


class GistTest(HubTest):
    def setup_table(self, srv):
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE t (id int, b box)")
        session.query("CREATE INDEX t_b ON t USING gist (b)")
        return session

    def writer(self, srv, w, started=None, errors=None):
        """Inserts this writer's batches (started is set after ten); with
        errors, a lost connection ends it quietly (the crash test kills a
        backend)."""
        try:
            session = srv.unix().login("u", "template1")
            self.sessions.append(session)
            for k in range(BATCHES):
                first = (w * BATCHES + k) * BATCH + 1
                session.query(INSERT % (first, first + BATCH - 1))
                if started is not None and k == 9:
                    started.set()
        except Exception as exc:  # noqa: BLE001 -- any end of the connection
            if errors is None:
                raise
            errors.append(exc)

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
        srv = self.new_server()
        srv.start()
        session = self.setup_table(srv)
        _, plan = session.query("SET enable_seqscan = off; SET enable_bitmapscan = off; "
                                "EXPLAIN SELECT id FROM t WHERE b && box '(10,10),(0,0)'")
        self.assertIn("Index Scan using t_b on t", plan[0][0])
        session.query("RESET enable_seqscan; RESET enable_bitmapscan")

        done = threading.Event()
        failures, compared = [], [0]

        def reader(seed):
            rnd = random.Random(seed)
            r = srv.unix().login("u", "template1")
            while not done.is_set():
                x, y = rnd.uniform(0, 950), rnd.uniform(0, 950)
                sql = ("SELECT id FROM t WHERE b && box '(%f,%f),(%f,%f)'"
                       % (x + 40, y + 40, x, y))
                r.query("BEGIN ISOLATION LEVEL SERIALIZABLE")
                through_index, sequential = index_and_seq(r, sql)
                r.query("COMMIT")
                ids = [row[0] for row in through_index]
                if len(set(ids)) != len(ids):
                    failures.append(("twice", sql, ids))
                if sorted(ids) != sorted(row[0] for row in sequential):
                    failures.append(("differ", sql, ids, sequential))
                compared[0] += 1

        readers = [threading.Thread(target=reader, args=(s,)) for s in (1, 2)]
        for t in readers:
            t.start()
        self.sessions = []
        errors = []
        writers = [threading.Thread(target=self.writer, args=(srv, w, None, errors))
                   for w in range(WRITERS)]
        for t in writers:
            t.start()
        for t in writers:
            t.join(300)
        self.assertEqual(errors, [])
        done.set()
        for t in readers:
            t.join(60)
        self.assertEqual(failures, [])
        self.assertGreater(compared[0], 10)

        _, rows = session.query("SELECT count(*), count(DISTINCT id) FROM t")
        total = WRITERS * BATCHES * BATCH
        self.assertEqual(rows, [[str(total), str(total)]])
        # More leaves than two inner pages can hold: inner pages under the
        # root split too.
        _, rows = session.query("SELECT zq_relation_size('t_b') / 8192 > 380")
        self.assertEqual(rows, [["t"]])
        through_index, sequential = index_and_seq(
            session, "SELECT count(*) FROM t WHERE b && box '(1000,1000),(0,0)'")
        self.assertEqual(through_index, [[str(total)]])
        self.assertEqual(srv.stop("fast"), 0)

    def test_backend_killed_during_inserts(self):
        srv = self.new_server()
        srv.start()
        self.setup_table(srv)
        self.sessions = []
        errors = []
        started = threading.Event()
        writers = [threading.Thread(target=self.writer,
                                    args=(srv, w, started if w == 0 else None, errors))
                   for w in range(WRITERS)]
        mark = len(srv.log())
        for t in writers:
            t.start()
        self.assertTrue(started.wait(120))
        os.kill(self.sessions[0].pid, signal.SIGKILL)
        for t in writers:
            t.join(120)
        srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        srv.wait_ready()

        session = srv.unix().login("u", "template1")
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


if __name__ == "__main__":
    main()
