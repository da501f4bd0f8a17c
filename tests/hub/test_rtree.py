"""R-tree indexes on a real server: a writer holds the index to itself for
the length of its statement (a scan of another session waits for it, and
no longer than the statement); four sessions inserting boxes (splitting
leaves, inner pages and the root) while two readers compare, in
serializable transactions, what the index and a sequential scan return;
and a backend killed with kill -9 during that load, after which the
replayed index answers like a sequential scan on a grid of windows."""
import os
import random
import signal
import threading
import time

from hubtest import HubTest, main

# Boxes in 400 clusters over a 1000 x 1000 plane, cluster g % 400, a few
# units across, from generate_series values g.
INSERT = ("INSERT INTO t SELECT g, box(point(cx, cy), point(cx + (g %% 7) / 4.0 + 0.1, "
          "cy + (g %% 5) / 4.0 + 0.1)) FROM (SELECT g, (g %% 20) * 50 + (g * 7919 %% 400) / 100.0 "
          "AS cx, (g / 20 %% 20) * 50 + (g * 6271 %% 400) / 100.0 AS cy "
          "FROM generate_series(%d, %d) g) s")
WRITERS, BATCHES, BATCH = 4, 60, 200
WAIT_SECONDS = 60
# The lock table (the clusters of these tests have no system views).
LOCKS = ("SELECT count(*) FROM zq_lock_status() AS l (locktype text, database oid, relation oid, "
         "page int4, tuple int2, transactionid xid, classid oid, objid oid, objsubid int2, "
         "transaction xid, pid int4, mode text, granted boolean)")


def index_and_seq(session, sql):
    """The rows of sql through the R-tree index, then by sequential scan."""
    session.query("SET enable_seqscan = off")
    session.query("SET enable_bitmapscan = off")
    _, through_index = session.query(sql)
    session.query("SET enable_seqscan = on")
    session.query("SET enable_indexscan = off")
    _, sequential = session.query(sql)
    session.query("RESET enable_indexscan")
    session.query("RESET enable_bitmapscan")
    return through_index, sequential


def in_thread(fn):
    """Runs fn in a thread; returns the thread and the list that gets its
    result (or the exception it raised)."""
    out = []

    def run():
        try:
            out.append(fn())
        except Exception as exc:  # noqa: BLE001 -- handed to the test
            out.append(exc)

    t = threading.Thread(target=run)
    t.start()
    return t, out


class RtreeTest(HubTest):
    def setup_table(self, srv):
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE t (id int, b box)")
        session.query("CREATE INDEX t_b ON t USING rtree (b)")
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

    def wait_for_lock(self, observer, pid, what):
        """Waits until the backend pid waits for a lock of the kind what
        ('transactionid', or a relation's name)."""
        if what == "transactionid":
            cond = "locktype = 'transactionid'"
        else:
            cond = "relation = '%s'::regclass" % what
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            _, rows = observer.query(LOCKS + " WHERE pid = %d AND NOT granted AND %s" % (pid, cond))
            if rows == [["1"]]:
                return
            time.sleep(0.05)
        self.fail("backend %d never waited for %s" % (pid, what))

    def test_writer_holds_the_index_for_its_statement(self):
        srv = self.new_server()
        srv.start()
        session = self.setup_table(srv)
        session.query(INSERT % (1, 500))
        holder = srv.unix().login("u", "template1")
        writer = srv.unix().login("u", "template1")
        reader = srv.unix().login("u", "template1")
        # The holder locks row 1; the writer's UPDATE of it opens the
        # table's index (exclusively) and then waits for that row.
        holder.query("BEGIN")
        holder.query("SELECT id FROM t WHERE id = 1 FOR UPDATE")
        writer.query("BEGIN")
        w_thread, w_out = in_thread(lambda: writer.query("UPDATE t SET b = b WHERE id = 1"))
        self.wait_for_lock(session, writer.pid, "transactionid")
        # A scan through the index waits for the writer's statement.
        reader.query("SET enable_seqscan = off")
        reader.query("SET enable_bitmapscan = off")
        sql = "SELECT count(*) FROM t WHERE b && box '(1000,1000),(0,0)'"
        r_thread, r_out = in_thread(lambda: reader.query(sql))
        self.wait_for_lock(session, reader.pid, "t_b")
        self.assertEqual(r_out, [])
        # Once the statement is done the scan runs, though the writer's
        # transaction is still open.
        holder.query("COMMIT")
        w_thread.join(WAIT_SECONDS)
        self.assertEqual(w_out, [(["UPDATE 1"], [])])
        r_thread.join(WAIT_SECONDS)
        self.assertEqual(r_out, [(["SELECT"], [["500"]])])
        writer.query("COMMIT")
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
        # More leaves than a root holds: the root and inner pages split.
        _, rows = session.query("SELECT zq_relation_size('t_b') / 8192 > 300")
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
        windows = ["box '(%d,%d),(%d,%d)'" % (x + 60, y + 60, x, y)
                   for x in range(0, 1000, 90) for y in range(0, 1000, 90)]
        compared = 0
        for window in windows:
            sql = "SELECT id FROM t WHERE b && %s ORDER BY id" % window
            through_index, sequential = index_and_seq(session, sql)
            self.assertEqual(through_index, sequential, window)
            compared += len(sequential)
        self.assertGreater(compared, 1000)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
