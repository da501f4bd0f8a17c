"""LISTEN and NOTIFY between real sessions: one NotificationResponse per
listener and commit, in the layout of protocols 2 and 3, nothing for
rolled-back work, and stale listener rows removed without signalling
anything but server processes."""
import os
import subprocess

from hubtest import HubTest, main
import zqserver
import zqwire


class Notify(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.a = self.srv.unix().login("u", "template1")
        self.b = self.srv.unix().login("u", "template1")

    def notifications(self, session, protocol=3, wait=2.0):
        """The notifications that arrive unasked within wait seconds."""
        out = []
        while session.conn.has_data(wait if not out else 0.5):
            if protocol >= 3:
                msg = session.conn.read_message()
            else:
                msg = session.read_message()
            out.append(zqwire.notification(msg, protocol))
        return out

    def test_one_message_per_commit(self):
        self.a.query("LISTEN foo")
        self.a.query("LISTEN foo")  # a second LISTEN changes nothing
        self.b.query("BEGIN; NOTIFY foo; NOTIFY foo; NOTIFY other; COMMIT")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "foo", "")])
        self.b.query("NOTIFY foo")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "foo", "")])

    def test_protocol_2_has_no_payload(self):
        old = zqwire.OldSession.login(self.srv.unix(), "u", "template1")
        self.assertEqual([m.type for m in old.run("LISTEN foo")], ["C", "Z"])
        self.b.query("NOTIFY foo")
        self.assertEqual(self.notifications(old, protocol=2), [(self.b.pid, "foo", None)])

    def test_self_notification_comes_with_the_commit(self):
        self.a.query("LISTEN foo")
        self.a.send_query("NOTIFY foo")
        types = []
        while not types or types[-1] != "Z":
            msg = self.a.conn.read_message()
            types.append(msg.type)
            if msg.type == "A":
                self.assertEqual(zqwire.notification(msg), (self.a.pid, "foo", ""))
        self.assertEqual(types, ["A", "C", "Z"])

    def test_rolled_back_work_sends_nothing(self):
        self.a.query("LISTEN foo")
        self.b.query("BEGIN; NOTIFY foo; ROLLBACK")
        self.b.query("BEGIN; SAVEPOINT s; NOTIFY foo; ROLLBACK TO s; COMMIT")
        self.assertEqual(self.notifications(self.a, wait=1.0), [])
        self.b.query("BEGIN; SAVEPOINT s; NOTIFY foo; RELEASE s; COMMIT")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "foo", "")])

    def test_listener_in_a_block_waits_for_its_end(self):
        self.a.query("LISTEN foo")
        self.a.query("BEGIN")
        self.b.query("NOTIFY foo")
        self.assertEqual(self.notifications(self.a, wait=1.0), [])
        self.a.query("COMMIT")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "foo", "")])

    def test_unlisten(self):
        self.a.query("LISTEN foo; LISTEN bar; LISTEN baz")
        self.a.query("UNLISTEN foo; UNLISTEN nosuch")
        self.b.query("NOTIFY foo; NOTIFY bar")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "bar", "")])
        self.a.query("UNLISTEN *")
        self.assertEqual(self.b.query("SELECT count(*) FROM zq_listener")[1], [["0"]])
        self.a.query("LISTEN foo")
        self.a.conn.send(zqwire.terminate_message())
        self.a.conn.expect_eof()
        self.srv.wait_children(lambda pids: self.a.pid not in pids)
        self.assertEqual(self.b.query("SELECT count(*) FROM zq_listener")[1], [["0"]])

    def test_stale_rows_are_deleted_and_not_signalled(self):
        """A row naming a live process of the server's account that is no
        server process, and one naming no process, go at the next NOTIFY;
        the process is left alone."""
        other = subprocess.Popen([zqserver.RUN_AS_USER, "sleep", "60"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        sleeper = other.pid  # run-as-user execs the command
        self.b.query("INSERT INTO zq_listener VALUES ('foo', %d, 0)" % sleeper)
        self.b.query("INSERT INTO zq_listener VALUES ('foo', 2147483647, 0)")
        self.a.query("LISTEN foo")
        self.b.query("NOTIFY foo")
        self.assertEqual(self.notifications(self.a), [(self.b.pid, "foo", "")])
        self.assertEqual(self.b.query("SELECT listenerpid FROM zq_listener")[1],
                         [[str(self.a.pid)]])
        self.assertIsNone(other.poll())
        os.kill(sleeper, 0)  # still there: it got no SIGUSR2


if __name__ == "__main__":
    main()
