"""Whole-program tests of the supervisor that need tables: committed rows
survive a backend crash and an immediate shutdown."""
import os
import signal

from hubtest import HubTest, main


class CommittedDataSurvives(HubTest):
    def test_crash_and_immediate_shutdown(self):
        """Rows committed before a backend crash or an immediate shutdown are
        there after recovery; a transaction open at the crash is not."""
        for ending in ("crash", "immediate"):
            with self.subTest(ending):
                srv = self.new_server()
                srv.start()
                session = srv.unix().login("u", "template1")
                session.query("CREATE TABLE t (a int)")
                session.query("INSERT INTO t VALUES (1)")
                session.query("BEGIN")
                session.query("INSERT INTO t VALUES (2)")
                mark = len(srv.log())
                if ending == "crash":
                    os.kill(session.pid, signal.SIGKILL)
                    srv.wait_log(r"LOG:  all server processes terminated; reinitializing", mark)
                    srv.wait_ready()
                else:
                    self.assertEqual(srv.stop("immediate"), 0)
                    srv.wait_children(lambda k: k == [])
                    srv.start()
                srv.wait_log(r"LOG:  redo starts at", mark)
                _, rows = srv.unix().login("u", "template1").query("SELECT a FROM t")
                self.assertEqual(rows, [["1"]])
                self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
