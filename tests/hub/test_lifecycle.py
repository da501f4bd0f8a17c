"""The supervisor's life: crashes of its children and the restart through
recovery, the three shutdown modes, and the authentication timeout."""
import os
import signal

from hubtest import HubTest, detached_children, main, zqwire

CRASH_MESSAGE = "terminating connection because of crash of another server process"


def process_state(pid):
    """The state letter of a process ("T" when stopped)."""
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    return stat[stat.rindex(")") + 2]


class Crashes(HubTest):
    def assert_told_of_crash(self, session):
        """The session's backend sends the prepared crash warning, then the
        connection closes."""
        msg = session.conn.read_message()
        self.assertEqual(msg.type, "N")
        fields = msg.fields()
        self.assertError(fields, "57P02", CRASH_MESSAGE, "WARNING")
        self.assertTrue(fields["D"].startswith("The zequhub has commanded this server process"))
        self.assertTrue(session.conn.expect_eof())

    def assert_restarted(self, srv, mark):
        srv.wait_log(r"LOG:  terminating any other active server processes", mark)
        srv.wait_log(r"LOG:  all server processes terminated; reinitializing\n(.*\n)*"
                     r"LOG:  database system was not properly shut down; automatic recovery "
                     r"in progress\n(.*\n)*LOG:  database system is ready", mark)
        srv.wait_ready()
        srv.unix().login("u", "template1")

    def test_child_killed(self):
        """kill -9 of a backend or of the background writer: the other
        session is told and ended, shared memory is made anew, and new
        connections work."""
        for victim_kind in ("server process", "background writer process"):
            with self.subTest(victim_kind):
                srv = self.new_server()
                srv.start()
                victim = srv.unix().login("u", "template1")
                other = srv.unix().login("u", "template1")
                # With two sessions open, the third child attached to shared
                # memory is the writer (the statistics buffer is not).
                kids = srv.wait_children(
                    lambda k: len(set(k) - set(detached_children(srv))) == 3)
                writer = [pid for pid in kids if pid not in (victim.pid, other.pid)
                          and pid not in detached_children(srv)][0]
                pid = victim.pid if victim_kind == "server process" else writer
                mark = len(srv.log())
                os.kill(pid, signal.SIGKILL)
                srv.wait_log(r"LOG:  %s \(PID %d\) was terminated by signal 9"
                             % (victim_kind, pid), mark)
                self.assert_told_of_crash(other)
                self.assert_restarted(srv, mark)
                # A new writer runs.
                srv.wait_children(lambda k: len(k) >= 1 and writer not in k)
                self.assertEqual(srv.stop("fast"), 0)

    def test_send_stop_leaves_survivors_for_inspection(self):
        """With -s the other children (the survivor and the background
        writer) are stopped, not ended; the server restarts once they are
        gone."""
        srv = self.new_server()
        srv.start("-s")
        victim = srv.unix().login("u", "template1")
        survivor = srv.unix().login("u", "template1")
        mark = len(srv.log())
        os.kill(victim.pid, signal.SIGKILL)
        srv.wait_log(r"LOG:  terminating any other active server processes", mark)
        stopped = srv.wait_children(
            lambda k: len(k) == 2 and all(process_state(pid) == "T" for pid in k))
        self.assertIn(survivor.pid, stopped)
        self.assertNotIn("reinitializing", srv.log()[mark:])
        for pid in stopped:
            os.kill(pid, signal.SIGKILL)
        self.assert_restarted(srv, mark)
        self.assertEqual(srv.stop("fast"), 0)

    def test_backend_exiting_with_fatal_is_no_crash(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        mark = len(srv.log())
        # An unknown message type ends the session with FATAL (status 0).
        session.conn.send(zqwire.message("x"))
        msg = session.conn.read_message()
        self.assertError(msg.fields(), "08P01", "invalid frontend message type 120", "FATAL")
        other = srv.unix().login("u", "template1")
        self.assertNotIn("terminating any other active server processes", srv.log()[mark:])
        other.conn.send(zqwire.terminate_message())
        self.assertEqual(srv.stop("smart"), 0)


SHUTDOWN_CHECKPOINT = "LOG:  shutting down\nLOG:  database system is shut down\n"


class Shutdown(HubTest):
    def test_smart_waits_for_sessions(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        srv.signal(signal.SIGTERM)
        srv.wait_log(r"LOG:  received smart shutdown request")
        msg = srv.unix().startup("u", "d")
        self.assertError(msg.fields(), "57P03", "the database system is shutting down", "FATAL")
        # The session goes on, and its end ends the server.
        self.assertEqual(session.query("SELECT 1")[1], [["1"]])
        self.assertTrue(srv.running())
        session.conn.send(zqwire.terminate_message())
        self.assertEqual(srv.wait_exit(), 0)
        self.assertTrue(srv.log().endswith(SHUTDOWN_CHECKPOINT), srv.log())

    def test_fast_ends_sessions(self):
        srv = self.new_server()
        srv.start()
        sessions = [srv.unix().login("u", "template1") for _ in range(2)]
        srv.signal(signal.SIGTERM)
        srv.wait_log(r"LOG:  received smart shutdown request")
        # A fast request turns the smart shutdown into a fast one.
        self.assertEqual(srv.stop("fast"), 0)
        for session in sessions:
            msg = session.conn.read_message()
            self.assertError(msg.fields(), "57P01",
                             "terminating connection due to administrator command", "FATAL")
        self.assertIn("LOG:  aborting any active transactions", srv.log())
        self.assertTrue(srv.log().endswith(SHUTDOWN_CHECKPOINT), srv.log())

    def test_immediate_then_restart(self):
        srv = self.new_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        self.assertEqual(srv.stop("immediate"), 0)
        msg = session.conn.read_message()
        self.assertError(msg.fields(), "57P02", CRASH_MESSAGE, "WARNING")
        srv.wait_children(lambda k: k == [])
        self.assertFalse(os.path.exists(srv.path("zequhub.pid")))
        self.assertNotIn("shutting down", srv.log())
        mark = len(srv.log())
        srv.start()
        srv.wait_log(r"LOG:  database system was not properly shut down; automatic recovery in "
                     r"progress", mark)
        srv.unix().login("u", "template1")
        self.assertEqual(srv.stop("fast"), 0)


class AuthenticationTimeout(HubTest):
    def test_silent_client_is_dropped(self):
        srv = self.new_server()
        srv.start("-c", "authentication_timeout=1")
        conn = srv.unix()
        msg = conn.read_message()
        self.assertError(msg.fields(), "57014", "canceling authentication due to timeout",
                         "FATAL")
        self.assertTrue(conn.expect_eof())
        # The backend was reaped like any other: no crash.
        srv.unix().login("u", "template1")
        self.assertNotIn("terminating any other active server processes", srv.log())


if __name__ == "__main__":
    main()
