"""The autovacuum daemon on a real server (naptime 1 s, DEBUG2 in the
log): a table updated in full again and again stays small, a zq_autovac
row that disables a table keeps the daemon away from it, and an
autovacuum process killed in the middle of a VACUUM leaves, after crash
recovery, indexes that agree with their table."""
import os
import re
import signal

from hubtest import HubTest, main

AUTOVACUUM = ("-c", "stats_row_level=on", "-c", "autovacuum=on", "-c", "autovacuum_naptime=1",
              "-c", "log_min_messages=debug2", "-c", "log_line_prefix=%p ")
WILL_VACUUM_T = r"DEBUG:  autovac: will VACUUM( ANALYZE)? t$"
PROCESSING = r"LOG:  autovacuum: processing database \"zequanto\"$"


class Autovacuum(HubTest):
    def autovacuum_server(self, *extra):
        srv = self.new_server(set_up=True)
        srv.start(*(AUTOVACUUM + extra))
        return srv

    def next_run(self, srv, start):
        """Waits for the start of the next autovacuum run after log offset
        start; the offset after its line."""
        m = srv.wait_log(PROCESSING, start)
        return start + m.end()

    def test_growth_stays_bounded(self):
        srv = self.autovacuum_server("-c", "autovacuum_vacuum_threshold=50",
                                     "-c", "autovacuum_vacuum_scale_factor=0.2")
        s = srv.unix().login("u", "zequanto")
        s.query("CREATE TABLE t (k int PRIMARY KEY, v int)")
        s.query("INSERT INTO t SELECT g, 0 FROM generate_series(1, 1000) g")
        first = None
        for round_ in range(1, 31):
            mark = len(srv.log())
            s.query("UPDATE t SET v = v + 1")
            m = srv.wait_log(WILL_VACUUM_T, mark)
            # The run that vacuumed t has ended once the next one starts.
            self.next_run(srv, mark + m.end())
            size = int(s.query("SELECT zq_relation_size('t')")[1][0][0])
            if first is None:
                first = size
            self.assertLess(size, 3 * first, "round %d" % round_)
        self.assertEqual(s.query("SELECT count(*), sum(v) FROM t")[1], [["1000", "30000"]])
        self.assertEqual(srv.stop("fast"), 0)

    def test_disabled_table_is_left_alone(self):
        srv = self.autovacuum_server("-c", "autovacuum_vacuum_threshold=50",
                                     "-c", "autovacuum_analyze_threshold=50")
        s = srv.unix().login("u", "zequanto")
        s.query("CREATE TABLE t (k int, v text)")
        s.query("CREATE TABLE u (k int)")
        s.query("INSERT INTO zq_autovac VALUES ('t'::regclass, false, -1, -1, -1, -1, -1, -1)")
        mark = len(srv.log())
        s.query("INSERT INTO t SELECT g, repeat('x', 3000) FROM generate_series(1, 500) g")
        s.query("DELETE FROM t")
        s.query("INSERT INTO u SELECT g FROM generate_series(1, 500) g")
        s.query("DELETE FROM u")
        # u, changed like t, is vacuumed; t never even named, in three runs.
        m = srv.wait_log(r"DEBUG:  autovac: will VACUUM( ANALYZE)? u$", mark)
        start = self.next_run(srv, mark + m.end())
        for _ in range(2):
            start = self.next_run(srv, start)
        self.assertIsNone(re.search(r"autovac: .* t$|VACUUM %s because" % self.oid(s, "t"),
                                    srv.log()[mark:], re.M))
        self.assertEqual(srv.stop("fast"), 0)

    @staticmethod
    def oid(session, relname):
        return session.query("SELECT '%s'::regclass::oid" % relname)[1][0][0]

    def test_crash_during_autovacuum(self):
        # Slow cost-based delay: the VACUUM is still running when it dies.
        srv = self.autovacuum_server("-c", "autovacuum_vacuum_threshold=50",
                                     "-c", "autovacuum_vacuum_cost_delay=10",
                                     "-c", "autovacuum_vacuum_cost_limit=1")
        s = srv.unix().login("u", "zequanto")
        s.query("CREATE TABLE t (k int NOT NULL, t text)")
        s.query("INSERT INTO t SELECT g, 'row ' || g FROM generate_series(1, 20000) g")
        s.query("CREATE INDEX t_k ON t (k)")
        s.query("CREATE INDEX t_t ON t (t)")
        mark = len(srv.log())
        s.query("DELETE FROM t WHERE k % 3 = 0")
        s.query("UPDATE t SET t = t || 'u' WHERE k % 3 = 1")
        m = srv.wait_log(r"^(\d+) DEBUG:  vacuuming \"public\.t\"$", mark)
        autovac_pid = int(m.group(1))
        self.assertNotEqual(autovac_pid, s.pid)
        srv.wait_log(r"^%d DEBUG:  (index \"t_[kt]\" now contains|\"t\": removed)" % autovac_pid,
                     mark)
        os.kill(autovac_pid, signal.SIGKILL)
        srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        srv.wait_ready()

        s = srv.unix().login("u", "zequanto")
        checksum = "SELECT count(*), sum(k), sum(length(t)) FROM t"
        s.query("SET enable_seqscan = off")
        s.query("SET enable_bitmapscan = off")
        through_k = s.query(checksum + " WHERE k > 0")[1]
        through_t = s.query(checksum + " WHERE t > ''")[1]
        s.query("SET enable_indexscan = off")
        s.query("SET enable_seqscan = on")
        heap = s.query(checksum)[1]
        self.assertEqual(heap[0][0], str(20000 - 20000 // 3))
        self.assertEqual(through_k, heap)
        self.assertEqual(through_t, heap)
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
