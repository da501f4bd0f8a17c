"""VACUUM FULL on a real server, killed with kill -9 while it moves update
chains that an older transaction still sees: before any move, during the
moves, and after the moves have committed (their report is written after
the commit record).  After each restart the table holds exactly its rows,
both indexes find them, and a second VACUUM FULL completes with indexes
that agree with the table."""
import os
import signal
import time

from hubtest import HubTest, main, reports

CHECKSUM = "SELECT count(*), sum(k), sum(n), sum(length(t)) FROM %s"
# Each index alone, sequential scans off: k > 0 reaches the rows through
# the index on k, t > '' through the index on t.
THROUGH_INDEX = (CHECKSUM + " WHERE k > 0", CHECKSUM + " WHERE t > ''")


class VacuumFullCrash(HubTest):
    def test_kill_at_each_point(self):
        # INFO reports reach the log as they are made, which tells where
        # the pass is.
        srv = self.new_server()
        srv.start("-c", "log_min_messages=info")
        for point in ("before moves", "during moves", "after commit"):
            with self.subTest(point=point):
                self.kill_and_recover(srv, "v_" + point.split()[0], point)
        self.assertEqual(srv.stop("fast"), 0)

    def kill_and_recover(self, srv, table, point):
        session = srv.unix().login("u", "template1")
        session.query("CREATE TABLE %s (k int NOT NULL, n int, t text)" % table)
        session.query("INSERT INTO %s SELECT g, 0, repeat('x', 40) || g "
                      "FROM generate_series(1, 6000) g" % table)
        session.query("CREATE INDEX %s_k ON %s (k)" % (table, table))
        session.query("CREATE INDEX %s_t ON %s (t)" % (table, table))
        session.query("DELETE FROM %s WHERE k <= 5400" % table)
        # An older transaction keeps the versions made from now on.
        old = srv.unix().login("u", "template1")
        old.query("BEGIN ISOLATION LEVEL SERIALIZABLE")
        old.query("SELECT 1")
        for _ in range(3):
            session.query("UPDATE %s SET n = n + 1, t = t || 'u' WHERE k %% 5 = 0" % table)
        session.query("DELETE FROM %s WHERE k %% 7 = 0" % table)
        _, before = session.query(CHECKSUM % table)

        session.query("SET vacuum_cost_delay = 10")
        session.query("SET vacuum_cost_limit = 5")
        mark = len(srv.log())
        session.send_query("VACUUM FULL VERBOSE %s" % table)
        if point == "before moves":
            srv.wait_log(r'"%s": found \d+ removable' % table, mark)
        elif point == "during moves":
            srv.wait_log(r'index "%s_t" now contains' % table, mark)
            time.sleep(0.2)
        else:
            srv.wait_log(r'"%s": moved [1-9]\d* row versions' % table, mark)
        os.kill(session.pid, signal.SIGKILL)
        srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
        srv.wait_ready()

        session = srv.unix().login("u", "template1")
        self.assertEqual(self.checksums(session, table), [before] * 3)
        notes = reports(session, "VACUUM FULL VERBOSE %s" % table)
        self.assertEqual([n for n in notes if n.get("S") == "WARNING"], [])
        self.assertTrue(any(n.get("M", "").startswith('"%s": found ' % table) for n in notes),
                        notes)
        self.assertEqual(self.checksums(session, table), [before] * 3)

    def checksums(self, session, table):
        """The checksum by a sequential scan and through each index."""
        _, seq = session.query(CHECKSUM % table)
        session.query("SET enable_seqscan = off")
        got = [seq]
        for sql in THROUGH_INDEX:
            _, rows = session.query(sql % table)
            got.append(rows)
        session.query("RESET enable_seqscan")
        return got


if __name__ == "__main__":
    main()
