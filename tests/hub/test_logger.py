"""The system logger on real servers (redirect_stderr = on): what every
server process writes to standard error lands in the files under
log_directory, which change on request, by size, after a reload that
moves them, and survive the logger's own death."""
import os
import re
import signal
import time

from hubtest import HubTest, detached_children, main, zqserver


class LoggerTest(HubTest):
    def logging_server(self, settings=""):
        srv = self.new_server()
        # The statistics processes are not attached to shared memory
        # either: without them the logger is the one detached child.
        srv.write_file("zequantodb.conf", "redirect_stderr = on\n"
                       "stats_start_collector = off\n" + settings)
        self.addCleanup(self.print_files, srv)
        return srv

    def print_files(self, srv):
        for directory in ("zq_log", "newlogs"):
            for name, text in self.files(srv, directory).items():
                print("---- %s/%s\n%s" % (directory, name, text))

    def files(self, srv, directory="zq_log"):
        """{name: text} of the log files."""
        path = srv.path(directory)
        out = {}
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                with open(os.path.join(path, name), errors="replace") as f:
                    out[name] = f.read()
        return out

    def wait_files(self, srv, predicate, what, directory="zq_log"):
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while True:
            files = self.files(srv, directory)
            if predicate(files):
                return files
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s: %r" % (what, files))
            time.sleep(0.05)

    def mark(self, session, text):
        """Makes the server log an error naming text."""
        self.assertIsNotNone(session.query_error("SELECT * FROM %s" % text))
        return 'relation "%s" does not exist' % text

    def holding(self, text):
        return lambda files: any(text in t for t in files.values())

    def test_files_and_requested_rotation(self):
        srv = self.logging_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        first = self.mark(session, "marker_one")
        files = self.wait_files(srv, self.holding(first), "the first message")
        self.assertEqual(len(files), 1)
        name = list(files)[0]
        m = re.match(r"^zequantodb-(\d{4}-\d\d-\d\d_\d{6})\.log$", name)
        self.assertIsNotNone(m, name)
        self.assertIn("LOG:  database system is ready", files[name])
        # Nothing goes to the server's standard error any more.
        self.assertNotIn(first, srv.log())

        # A file of a later second is a new file.  The server takes the
        # second from time(), which reads the clock as of the last timer
        # tick: a few milliseconds into a second it still gives the one
        # before, and the rotation would reopen the same file.
        opened = time.mktime(time.strptime(m.group(1), "%Y-%m-%d_%H%M%S"))
        while time.time() < opened + 1.1:
            time.sleep(0.05)
        _, rows = session.query("SELECT zq_rotate_logfile()")
        self.assertEqual(rows, [["t"]])
        files = self.wait_files(srv, lambda f: len(f) == 2, "a second file")
        second = self.mark(session, "marker_two")
        files = self.wait_files(srv, self.holding(second), "the second message")
        newest = max(files)
        self.assertIn(second, files[newest])
        self.assertNotIn(second, files[name])
        self.assertEqual(srv.stop("fast"), 0)

    def test_name_without_pattern(self):
        srv = self.logging_server("log_filename = 'server.log'\n")
        before = int(time.time())
        srv.start()
        files = self.wait_files(srv, lambda f: f, "a file")
        (name,) = files
        m = re.match(r"^server\.log\.(\d+)$", name)
        self.assertIsNotNone(m, name)
        self.assertTrue(before <= int(m.group(1)) <= time.time(), name)
        self.assertEqual(srv.stop("fast"), 0)

    def test_size_rotation(self):
        srv = self.logging_server("log_rotation_size = 1\nlog_statement = 'all'\n")
        srv.start()
        session = srv.unix().login("u", "template1")
        files = self.wait_files(srv, lambda f: f, "a file")
        self.assertEqual(len(files), 1)
        # More than a kilobyte of logged statements.
        session.query("SELECT '%s'" % ("x" * 1100))
        # The logger reads the pipe a kilobyte at a time: the statement may
        # continue in the next file, but nothing is lost.
        statement = "x" * 1100
        files = self.wait_files(
            srv, lambda f: len(f) >= 2 and statement in "".join(f[n] for n in sorted(f)),
            "a second file")
        self.assertGreaterEqual(len(files[min(files)]), 1024)
        self.assertEqual(srv.stop("fast"), 0)

    def test_reload_moves_directory(self):
        srv = self.logging_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        self.wait_files(srv, lambda f: f, "a file")
        srv.write_file("zequantodb.conf", "redirect_stderr = on\nlog_directory = 'newlogs'\n")
        srv.signal(signal.SIGHUP)
        self.wait_files(srv, lambda f: f, "a file in the new directory", "newlogs")
        # The backend reads the file at its next command: the error is
        # reported after that.
        text = self.mark(session, "marker_moved")
        self.wait_files(srv, self.holding(text), "the message", "newlogs")
        self.assertFalse(self.holding(text)(self.files(srv)))
        self.assertEqual(srv.stop("fast"), 0)

    def test_logger_killed(self):
        srv = self.logging_server()
        srv.start()
        session = srv.unix().login("u", "template1")
        self.wait_files(srv, lambda f: f, "a file")
        (logger,) = detached_children(srv)
        os.kill(logger, signal.SIGKILL)
        # Written while no logger runs: it waits in the pipe.
        text = self.mark(session, "marker_after_kill")
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while detached_children(srv) in ([], [logger]):
            self.assertLess(time.monotonic(), deadline, "no new logger")
            time.sleep(0.05)
        self.wait_files(srv, self.holding(text), "the message written meanwhile")
        self.wait_files(srv, self.holding("system logger process (PID %d) was terminated by "
                                          "signal 9" % logger), "the report of the death")
        self.assertEqual(srv.stop("fast"), 0)


if __name__ == "__main__":
    main()
