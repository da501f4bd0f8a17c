"""R-tree indexes on a real server: a writer holds the index to itself for
the length of its statement (a scan of another session waits for it, and
no longer than the statement); four sessions inserting boxes (splitting
leaves, inner pages and the root) while two readers compare, in
serializable transactions, what the index and a sequential scan return;
and a backend killed with kill -9 during that load, after which the
replayed index answers like a sequential scan on a grid of windows."""
import threading
import time

from boxload import INSERT, BoxLoadTest, index_and_seq
from hubtest import main

WAIT_SECONDS = 60
# The lock table (the clusters of these tests have no system views).
LOCKS = ("SELECT count(*) FROM zq_lock_status() AS l (locktype text, database oid, relation oid, "
         "page int4, tuple int2, transactionid xid, classid oid, objid oid, objsubid int2, "
         "transaction xid, pid int4, mode text, granted boolean)")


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


class RtreeTest(BoxLoadTest):
    METHOD = "rtree"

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
        # More leaves than a root holds: the root and inner pages split.
        self.concurrent_inserts_and_readers(300)

    def test_backend_killed_during_inserts(self):
        srv, session = self.kill_backend_during_inserts()
        windows = ["box '(%d,%d),(%d,%d)'" % (x + 60, y + 60, x, y)
                   for x in range(0, 1000, 90) for y in range(0, 1000, 90)]
        compared = 0
        for window in windows:
            sql = "SELECT id FROM t WHERE b && %s ORDER BY id" % window
            through_index, sequential = index_and_seq(session, sql)
            self.assertEqual(through_index, sequential, window)
            compared += len(sequential)
        # Writer 0's ten acknowledged batches alone put 980 rows in these
        # windows; the other writers add what they committed before the
        # crash, which depends on the machine's speed.
        self.assertGreaterEqual(compared, 980)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
