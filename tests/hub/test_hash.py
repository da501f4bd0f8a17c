"""Hash indexes on a real server: four sessions inserting long random keys
(bucket splits and overflow pages) while two sessions look committed keys
up and a third deletes rows and runs VACUUM; and a backend killed with
kill -9 during the inserts, after which recovery leaves an index that
finds every committed key exactly once."""
import os
import random
import signal
import threading

from hubtest import HubTest, main
import zqserver

# Keys of about 200 bytes, random-looking, one per g: a bucket's chain
# spans several pages.
KEY = "lpad(md5(g::text), 200, md5((g * 7)::text))"
INSERT = "INSERT INTO t SELECT g, " + KEY + " FROM generate_series(%d, %d) g"
WRITERS, BATCHES, BATCH = 4, 25, 200


def key_of(g):
    """The key INSERT gives g, computed by the server."""
    return KEY.replace("g", "(%d)" % g)


class HashTest(HubTest):
    def setup_table(self, srv):
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE t (id int, k text)")
        session.query("CREATE INDEX t_k ON t USING hash (k)")
        return session

    def writer(self, srv, w, committed, started=None, errors=None, gate=None):
        """Inserts this writer's batches, noting each committed range (the
        last waits for gate, when given); with errors, a lost connection
        ends it quietly (the crash test kills a backend)."""
        try:
            session = srv.unix().login("u", "template1")
            self.sessions.append(session)
            for b in range(BATCHES):
                if gate is not None and b == BATCHES - 1:
                    gate.wait(zqserver.wait_seconds())
                first = (w * BATCHES + b) * BATCH + 1
                session.query(INSERT % (first, first + BATCH - 1))
                committed.append((first, first + BATCH - 1))
                if started is not None and b == 5:
                    started.set()
        except Exception as exc:  # noqa: BLE001 -- any end of the connection
            if errors is None:
                raise
            errors.append(exc)

    def assertEachKeyOnce(self, session):
        """Every row's key is found exactly once through the index, and the
        index holds no more entries than the table has rows."""
        session.query("SET enable_seqscan = off; SET enable_bitmapscan = off")
        _, plan = session.query("EXPLAIN SELECT id FROM t WHERE k = 'x'")
        self.assertIn("Index Scan using t_k on t", plan[0][0])
        _, rows = session.query("SELECT count(*) FROM t a WHERE (SELECT count(*) FROM t b "
                                "WHERE b.k = a.k) <> 1")
        self.assertEqual(rows, [["0"]])
        session.query("RESET enable_seqscan; RESET enable_bitmapscan")
        _, rows = session.query("SELECT count(*), count(DISTINCT k) FROM t")
        return int(rows[0][0])

    def test_concurrent_inserts_lookups_and_vacuum(self):
        srv = self.new_server()
        srv.start()
        session = self.setup_table(srv)
        # Rows the vacuum session deletes, inserted before the writers.
        session.query(INSERT % (-3999, 0))
        done = threading.Event()
        failures, looked_up, vacuums = [], [0], [0]
        committed = []
        # The writers' last batches wait until the helpers have made some
        # progress, however slowly they run beside the writers.
        progressed = threading.Event()

        def note_progress():
            if looked_up[0] > 50 and vacuums[0] > 1:
                progressed.set()

        def reader(seed):
            rnd = random.Random(seed)
            r = srv.unix().login("u", "template1")
            r.query("SET enable_seqscan = off; SET enable_bitmapscan = off")
            while not done.is_set():
                if not committed:
                    continue
                first, last = committed[rnd.randrange(len(committed))]
                g = rnd.randint(first, last)
                _, rows = r.query("SELECT id FROM t WHERE k = " + key_of(g))
                if rows != [[str(g)]]:
                    failures.append((g, rows))
                looked_up[0] += 1
                note_progress()

        def vacuum():
            v = srv.unix().login("u", "template1")
            for first in range(-3999, 1, 500):
                if done.is_set():
                    break
                v.query("DELETE FROM t WHERE id BETWEEN %d AND %d" % (first, first + 499))
                v.query("VACUUM t")
                vacuums[0] += 1
                note_progress()

        helpers = [threading.Thread(target=reader, args=(s,)) for s in (1, 2)]
        helpers.append(threading.Thread(target=vacuum))
        for t in helpers:
            t.start()
        self.sessions = []
        writers = [threading.Thread(target=self.writer,
                                    args=(srv, w, committed, None, None, progressed))
                   for w in range(WRITERS)]
        for t in writers:
            t.start()
        for t in writers:
            t.join(300)
        done.set()
        for t in helpers:
            t.join(120)
        self.assertEqual(failures, [])
        self.assertGreater(looked_up[0], 50)
        self.assertGreater(vacuums[0], 1)

        session.query("DELETE FROM t WHERE id <= 0")
        session.query("VACUUM t")
        total = WRITERS * BATCHES * BATCH
        self.assertEqual(self.assertEachKeyOnce(session), total)
        _, rows = session.query("SELECT reltuples FROM zq_class WHERE relname = 't_k'")
        self.assertEqual(rows, [[str(total)]])
        self.assertEqual(srv.stop("fast"), 0)

    def test_backend_killed_during_inserts(self):
        srv = self.new_server()
        srv.start()
        self.setup_table(srv)
        self.sessions = []
        errors = []
        committed = []
        started = threading.Event()
        writers = [threading.Thread(target=self.writer,
                                    args=(srv, w, committed, started if w == 0 else None,
                                          errors))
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
        rows = self.assertEachKeyOnce(session)
        self.assertGreaterEqual(rows, len(committed) * BATCH)
        _, got = session.query("SELECT count(*) FROM t WHERE id BETWEEN %d AND %d"
                               % committed[-1])
        self.assertEqual(got, [[str(BATCH)]])
        # The recovered index takes more keys.
        session.query(INSERT % (900001, 902000))
        self.assertEqual(self.assertEachKeyOnce(session), rows + 2000)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
