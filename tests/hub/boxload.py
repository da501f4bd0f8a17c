"""What the whole-program tests of the spatial index methods share: a
table t of boxes with an index t_b of the method, writers inserting
clustered boxes in batches, the concurrent load of four writers and two
readers that compare the index with sequential scans, and a backend
killed with kill -9 during that load."""
import random
import threading

from hubtest import HubTest, crash_backend

# Boxes in 400 clusters over a 1000 x 1000 plane, cluster g % 400, a few
# units across, from generate_series values g.
INSERT = ("INSERT INTO t SELECT g, box(point(cx, cy), point(cx + (g %% 7) / 4.0 + 0.1, "
          "cy + (g %% 5) / 4.0 + 0.1)) FROM (SELECT g, (g %% 20) * 50 + (g * 7919 %% 400) / 100.0 "
          "AS cx, (g / 20 %% 20) * 50 + (g * 6271 %% 400) / 100.0 AS cy "
          "FROM generate_series(%d, %d) g) s")
WRITERS, BATCHES, BATCH = 4, 60, 200


def index_and_seq(session, sql):
    """The rows of sql through the index, then by sequential scan."""
    session.query("SET enable_seqscan = off")
    session.query("SET enable_bitmapscan = off")
    _, through_index = session.query(sql)
    session.query("SET enable_seqscan = on")
    session.query("SET enable_indexscan = off")
    _, sequential = session.query(sql)
    session.query("RESET enable_indexscan")
    session.query("RESET enable_bitmapscan")
    return through_index, sequential


class BoxLoadTest(HubTest):
    """A subclass names its index method in METHOD."""
    METHOD = None

    def setup_table(self, srv):
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE t (id int, b box)")
        session.query("CREATE INDEX t_b ON t USING %s (b)" % self.METHOD)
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
                self.acknowledged.append(first)
                if started is not None and k == 9:
                    started.set()
        except Exception as exc:  # noqa: BLE001 -- any end of the connection
            if errors is None:
                raise
            errors.append(exc)

    def concurrent_inserts_and_readers(self, min_pages):
        """Four writers insert while two readers compare, in serializable
        transactions, what the index and a sequential scan return for
        random windows; at the end every row is found once and the index
        has more than min_pages pages."""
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
        self.sessions, self.acknowledged = [], []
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
        _, rows = session.query("SELECT zq_relation_size('t_b') / 8192 > %d" % min_pages)
        self.assertEqual(rows, [["t"]])
        through_index, sequential = index_and_seq(
            session, "SELECT count(*) FROM t WHERE b && box '(1000,1000),(0,0)'")
        self.assertEqual(through_index, [[str(total)]])
        self.assertEqual(srv.stop("fast"), 0)

    def kill_backend_during_inserts(self):
        """Four writers insert; one backend is killed with kill -9 after
        writer 0's tenth batch.  Every batch acknowledged before the crash
        is there afterwards.  Returns the server, recovered and ready, and
        a new session on it."""
        srv = self.new_server()
        srv.start()
        self.setup_table(srv)
        self.sessions = []
        self.acknowledged = []
        errors = []
        started = threading.Event()
        writers = [threading.Thread(target=self.writer,
                                    args=(srv, w, started if w == 0 else None, errors))
                   for w in range(WRITERS)]
        for t in writers:
            t.start()
        self.assertTrue(started.wait(120))
        crash_backend(srv, self.sessions[0].pid)
        for t in writers:
            t.join(120)
        session = srv.unix().login("u", "template1")
        batches = ", ".join(str((first - 1) // BATCH) for first in self.acknowledged)
        _, rows = session.query("SELECT count(*) FROM t WHERE (id - 1) / %d IN (%s)"
                                % (BATCH, batches))
        self.assertEqual(rows, [[str(len(self.acknowledged) * BATCH)]])
        return srv, session
