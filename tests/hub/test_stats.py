"""The statistics collector on a real server: counters of a session reach
another session's views, the current statement of a waiting backend is
shown to a superuser only, a reset zeroes the database's counters, the
counters survive a clean restart but not crash recovery (whose replay of
dropped tables sends the collector nothing it would refuse), a killed
collector leaves queries served and comes back, and autovacuum refuses to
start without row-level statistics.  Every wait polls in new
transactions, bounded."""
import os
import signal
import time

from hubtest import HubTest, error_of, main, zqserver

STATS = ("-c", "stats_row_level=on", "-c", "stats_block_level=on",
         "-c", "stats_command_string=on")
WAIT_SECONDS = 60

TABLE_COUNTERS = ("SELECT s.seq_scan, s.n_tup_ins, io.heap_blks_read + io.heap_blks_hit "
                  "FROM zq_stat_user_tables s, zq_statio_user_tables io "
                  "WHERE s.relname = 't' AND io.relname = 't'")
XACT_COMMIT = "SELECT xact_commit FROM zq_stat_database WHERE datname = 'zequanto'"


class Statistics(HubTest):
    def stats_server(self, *extra):
        srv = self.new_server(hba="local all all trust\nhost all all 127.0.0.1/32 trust\n",
                              set_up=True)
        srv.start(*(STATS + extra))
        return srv

    def poll(self, session, sql, predicate, seconds=WAIT_SECONDS):
        """Runs sql in new transactions until predicate(rows) holds;
        returns the rows."""
        deadline = time.monotonic() + seconds
        while True:
            _, rows = session.query(sql)
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                self.fail("%s never matched; last %r" % (sql, rows))
            time.sleep(0.05)

    def make_counters(self, srv):
        """Session A's work: t made, 10 rows inserted, one scan, committed."""
        a = srv.unix().login("u", "zequanto")
        a.query("BEGIN")
        a.query("CREATE TABLE t (k int)")
        a.query("INSERT INTO t SELECT g FROM generate_series(1, 10) g")
        self.assertEqual(a.query("SELECT count(*) FROM t")[1], [["10"]])
        a.query("COMMIT")
        return a

    @staticmethod
    def counted(rows):
        return bool(rows) and rows[0][:2] == ["1", "10"] and int(rows[0][2]) > 0

    def test_counters_reach_other_sessions(self):
        srv = self.stats_server()
        b = srv.unix().login("u", "zequanto")
        before = int(b.query(XACT_COMMIT)[1][0][0])
        self.make_counters(srv)
        self.poll(b, TABLE_COUNTERS, self.counted)
        self.poll(b, XACT_COMMIT, lambda rows: int(rows[0][0]) > before)
        # The views read the file once per transaction: stable inside one,
        # while another session sees the file change.
        b.query("BEGIN")
        _, first = b.query(XACT_COMMIT)
        other = srv.unix().login("u", "zequanto")
        self.poll(other, XACT_COMMIT, lambda rows: int(rows[0][0]) > int(first[0][0]))
        self.assertEqual(b.query(XACT_COMMIT)[1], first)
        b.query("COMMIT")
        self.assertEqual(srv.stop("fast"), 0)

    def test_activity_is_shown_to_superusers_only(self):
        srv = self.stats_server()
        su = srv.unix().login("u", "zequanto")
        su.query("CREATE TABLE t (k int)")
        su.query("CREATE ROLE alice LOGIN")
        su.query("CREATE ROLE bob LOGIN")
        su.query("GRANT SELECT ON t TO alice")
        c = srv.unix().login("u", "zequanto")
        c.query("BEGIN")
        c.query("LOCK TABLE t")
        a = srv.unix().login("alice", "zequanto")
        a.send_query("SELECT * FROM t")

        activity = ("SELECT zq_stat_get_backend_activity(s), zq_stat_get_backend_client_port(s), "
                    "zq_stat_get_backend_start(s) IS NOT NULL "
                    "FROM zq_stat_get_backend_idset() s WHERE zq_stat_get_backend_pid(s) = %d"
                    % a.pid)
        self.poll(su, activity, lambda rows: rows == [["SELECT * FROM t", "-1", "t"]])
        bob = srv.unix().login("bob", "zequanto")
        self.assertEqual(bob.query(activity)[1], [["<insufficient privilege>", None, "f"]])

        # A TCP client's address is shown too.
        tcp = srv.tcp().login("u", "zequanto")
        self.poll(su, "SELECT zq_stat_get_backend_client_addr(s) FROM zq_stat_get_backend_idset() s "
                      "WHERE zq_stat_get_backend_pid(s) = %d" % tcp.pid,
                  lambda rows: rows == [["127.0.0.1"]])
        c.query("COMMIT")
        self.assertIsNone(error_of(a))
        self.assertEqual(srv.stop("fast"), 0)

    def test_reset(self):
        srv = self.stats_server()
        su = srv.unix().login("u", "zequanto")
        su.query("CREATE ROLE plain LOGIN")
        plain = srv.unix().login("plain", "zequanto")
        self.assertError(error_of(plain, "SELECT zq_stat_reset()"), "42501",
                         "must be superuser to reset statistics counters", "ERROR")

        self.make_counters(srv)
        for _ in range(200):
            plain.query("SELECT 1")
        self.poll(su, XACT_COMMIT, lambda rows: int(rows[0][0]) >= 200)
        self.poll(su, TABLE_COUNTERS, self.counted)
        self.assertEqual(su.query("SELECT zq_stat_reset()")[1], [["t"]])
        self.poll(su, TABLE_COUNTERS, lambda rows: rows == [["0", "0", "0"]])
        # Only the polls since the reset are counted.
        self.assertLess(int(su.query(XACT_COMMIT)[1][0][0]), 200)
        self.assertEqual(srv.stop("fast"), 0)

    def test_restart_collector_death_and_crash(self):
        srv = self.stats_server()
        self.make_counters(srv)
        b = srv.unix().login("u", "zequanto")
        self.poll(b, TABLE_COUNTERS, self.counted)

        # A clean restart keeps the counters.
        self.assertEqual(srv.stop("fast"), 0)
        srv.start(*STATS)
        b = srv.unix().login("u", "zequanto")
        self.poll(b, TABLE_COUNTERS, self.counted)

        # The collector is the grandchild: the buffer process's child.
        buffers = [p for p in srv.children() if zqserver.children_of(p)]
        self.assertEqual(len(buffers), 1, srv.children())
        collector = zqserver.children_of(buffers[0])[0]
        mark = len(srv.log())
        os.kill(collector, signal.SIGKILL)
        srv.wait_log(r"LOG:  statistics collector process \(PID %d\) exited with exit code 1"
                     % buffers[0], mark)
        self.assertEqual(b.query("SELECT count(*) FROM t")[1], [["10"]])
        self.assertEqual(srv.unix().login("u", "zequanto").query("SELECT 1")[1], [["1"]])

        # Crash recovery discards them.  It replays the drops of tables
        # made since the checkpoint, which the collector hears nothing of.
        victim = srv.unix().login("u", "zequanto")
        for name in ("gone1", "gone2"):
            victim.query("CREATE TABLE %s (k int)" % name)
            victim.query("DROP TABLE %s" % name)
        mark = len(srv.log())
        os.kill(victim.pid, signal.SIGKILL)
        srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        srv.wait_ready()
        after = srv.unix().login("u", "zequanto")
        self.poll(after, TABLE_COUNTERS, lambda rows: rows == [["0", "0", "0"]])
        self.assertEqual(after.query("SELECT count(*) FROM t")[1], [["10"]])
        # The collector comes back (at most a minute after it last
        # started) and counts the scan of a table made after the crash;
        # what reached it before was its due.
        after.query("CREATE TABLE later (k int)")
        after.query("SELECT count(*) FROM later")
        self.poll(after, "SELECT seq_scan FROM zq_stat_user_tables WHERE relname = 'later'",
                  lambda rows: rows == [["1"]], seconds=2 * WAIT_SECONDS)
        self.assertNotIn("invalid server process ID", srv.log()[mark:])
        self.assertEqual(srv.stop("fast"), 0)

    def test_autovacuum_needs_row_level_statistics(self):
        srv = self.new_server(set_up=True)
        srv.start("-c", "autovacuum=on", "-c", "stats_row_level=off",
                  "-c", "autovacuum_naptime=1")
        log = srv.log()
        self.assertIn("WARNING:  autovacuum not started because of misconfiguration\n"
                      "HINT:  Enable options \"stats_start_collector\" and \"stats_row_level\".\n",
                      log)
        session = srv.unix().login("u", "zequanto")
        self.assertEqual(session.query("SHOW autovacuum")[1], [["off"]])
        self.assertEqual(srv.stop("fast"), 0)
        self.assertNotIn("autovacuum: processing database", srv.log())


if __name__ == "__main__":
    main()
