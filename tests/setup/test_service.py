"""zq_service against the real supervisor on clusters made by setupbase:
start, status, reload, restart and stop with waiting, a data directory
whose path holds a blank, the refusals, the kill operation, the WAL
reset of a cluster stopped in immediate mode, and failed starts and
stops that say why (a second start, a log file that cannot be opened, a
smart stop with a session open, a PANIC during the stop)."""
import os
import signal
import subprocess
import time

from setuptest import SetupTest, main, zqserver
import zqwire

HINT = "Try \"zq_service --help\" for more information.\n"


class Service(SetupTest):
    def setUp(self):
        super().setUp()
        self.sockdir = self.path("sock")
        os.mkdir(self.sockdir, 0o700)
        self.give(self.sockdir)
        self.logfile = self.path("server.log")
        self.datadir = None
        self.addCleanup(self.stop_leftover)

    def cluster(self, name="data"):
        self.datadir = self.make_cluster(name)
        # -w waits for a connection to database "zequanto", which setupbase
        # does not make yet; a server that asks for a password counts as
        # started.
        with open(os.path.join(self.datadir, "zq_hba.conf"), "w") as f:
            f.write("local all all md5\nhost all all 127.0.0.1/32 md5\n")
        return self.datadir

    def service(self, *args, check=None, timeout=None):
        return self.run_prog("zq_service", *args, check=check, timeout=timeout)

    def opts(self):
        return "-p %d -k %s -c listen_addresses=127.0.0.1 -F" % (self.port, self.sockdir)

    def stop_leftover(self):
        """Stops a server a failed test left running (before the IPC check)."""
        if self.datadir is None:
            return
        try:
            with open(os.path.join(self.datadir, "zequhub.pid")) as f:
                pid = int(f.readline())
        except (OSError, ValueError):
            return
        try:
            os.kill(pid, signal.SIGQUIT)
        except ProcessLookupError:
            return
        for _ in range(100):
            if not os.path.exists(os.path.join(self.datadir, "zequhub.pid")):
                break
            time.sleep(0.1)

    def sleeper(self):
        """A process of the server account (so that zq_service may signal
        it), killed when the test ends."""
        proc = subprocess.Popen([zqserver.RUN_AS_USER, "sleep", "30"])
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        # Wait until the wrapper has become sleep under the server account
        # (a loaded machine may take a while to get there).
        deadline = time.monotonic() + zqserver.WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/status" % proc.pid) as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
                if fields["Name"].strip() == "sleep" and \
                        int(fields["Uid"].split()[1]) == self.uid:
                    break
            except (OSError, KeyError, ValueError):
                pass
            time.sleep(0.02)
        return proc

    def log(self):
        try:
            with open(self.logfile) as f:
                return f.read()
        except OSError:
            return ""

    def test_life_cycle(self):
        """start, status, reload, restart and stop on a directory whose path
        holds a blank."""
        d = self.cluster("my data")
        rc, out, err = self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts())
        self.assertEqual(rc, 0, out + err + self.log())
        self.assertTrue(out.startswith("waiting for zequhub to start..."), out)
        self.assertTrue(out.endswith(" done\nzequhub started\n"), out)

        rc, out, err = self.service("status", "-D", d, check=0)
        with open(os.path.join(d, "zequhub.pid")) as f:
            pid = int(f.readline())
        self.assertEqual(out.splitlines()[0], "zq_service: zequhub is running (PID: %d)" % pid)
        self.assertIn('"-D" "%s" "-p" "%d"' % (d, self.port), out.splitlines()[1])

        rc, out, err = self.service("reload", "-D", d, check=0)
        self.assertEqual(out, "zequhub signaled\n")

        # Restart takes the recorded options (the quoted path with its blank).
        rc, out, err = self.service("restart", "-D", d, "-w", "-m", "fast", "-l", self.logfile)
        self.assertEqual(rc, 0, out + err + self.log())
        self.assertRegex(out, r"^waiting for zequhub to shut down\.\.\.\.* done\nzequhub stopped\n"
                              r"waiting for zequhub to start\.\.\.\.* done\nzequhub started\n$")
        with open(os.path.join(d, "zequhub.pid")) as f:
            self.assertNotEqual(int(f.readline()), pid)

        # -s leaves out the informational lines, not "zequhub stopped".
        rc, out, err = self.service("stop", "-D", d, "-m", "fast", "-s", check=0)
        self.assertEqual(out, "zequhub stopped\n")
        self.assertFalse(os.path.exists(os.path.join(d, "zequhub.pid")))
        rc, out, err = self.service("status", "-D", d, check=1)
        self.assertEqual(out, "zq_service: neither zequhub nor zequanto running\n")

    def test_wait_finds_server_from_configuration(self):
        """Without -p and -k in the options, -w tests connections on the
        port and socket directory of zequantodb.conf; a server that asks
        for a password counts as started."""
        d = self.cluster()
        with open(os.path.join(d, "zequantodb.conf"), "a") as f:
            f.write("port = %d   # the test's\nunix_socket_directory = '%s'\n"
                    "listen_addresses = '127.0.0.1'\n" % (self.port, self.sockdir))
        with open(os.path.join(d, "zq_hba.conf"), "w") as f:
            f.write("local all all md5\n")
        rc, out, err = self.service("start", "-D", d, "-w", "-l", self.logfile)
        self.assertEqual(rc, 0, out + err + self.log())
        self.assertTrue(out.endswith(" done\nzequhub started\n"), out)
        self.service("stop", "-D", d, "-m", "fast", check=0)

    def test_reset_after_immediate_stop(self):
        d = self.cluster()
        self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts(), check=0)
        self.service("stop", "-D", d, "-m", "immediate", check=0)
        rc, out, err = self.run_prog("zq_stateinfo", d, check=0)
        self.assertIn("Database cluster state:               in production", out)
        rc, out, err = self.run_prog("zq_walclear", d, check=1)
        self.assertTrue(out.startswith("The database server was not shut down cleanly.\n"), out)
        rc, out, err = self.run_prog("zq_walclear", "-f", d, check=0)
        self.assertEqual(out, "Transaction log reset\n")
        rc, out, err = self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts())
        self.assertEqual(rc, 0, out + err + self.log())
        self.service("stop", "-D", d, "-m", "fast", check=0)
        rc, out, err = self.run_prog("zq_stateinfo", d, check=0)
        self.assertIn("Database cluster state:               shut down", out)

    def start_fails(self, d, extra, logged):
        """start -w on d with the test's options and extra reports that
        the server could not start, with the last lines of its log, one of
        which holds logged; returns standard error."""
        rc, out, err = self.service("start", "-D", d, "-w", "-l", self.logfile,
                                    "-o", self.opts() + extra)
        self.assertEqual(rc, 1, out + err)
        self.assertRegex(out, r"^waiting for zequhub to start\.\.\.\.* failed\n$")
        lines = err.splitlines()
        self.assertEqual(lines[:2], ["zq_service: could not start server",
                                     'The last lines of the log file "%s":' % self.logfile])
        self.assertTrue(any(logged in line for line in lines[2:]), err)
        return err

    def test_wait_ends_when_the_server_dies(self):
        """start -w reports a server that ended while being waited for at
        once, with the last lines of its log; one that stops on start-up
        before writing its lock file too."""
        cases = [
            # The supervisor writes its lock file, then replay refuses to run.
            ("recovery.conf", "", "", 'FATAL:  recovery command file "recovery.conf" did not '
                                      'specify restore_command'),
            # Ends before the lock file exists.
            (None, "", " -c no_such_setting=1", "no_such_setting"),
        ]
        for conf_file, conf_text, extra, logged in cases:
            with self.subTest(conf_file=conf_file, extra=extra):
                d = self.cluster("data-%s" % (conf_file or "option"))
                if conf_file is not None:
                    path = os.path.join(d, conf_file)
                    with open(path, "w") as f:
                        f.write(conf_text)
                    self.give(path)
                with open(self.logfile, "a") as f:
                    f.write("a line of an earlier run\n")
                self.give(self.logfile)
                err = self.start_fails(d, extra, logged)
                # Only what this start wrote.
                self.assertNotIn("a line of an earlier run", err)
                self.assertFalse(os.path.exists(os.path.join(d, "zequhub.pid")))
                # Without -l the server's output went to standard output.
                rc, out, err = self.service("start", "-D", d, "-w", "-o", self.opts() + extra)
                self.assertEqual((rc, err), (1, "zq_service: could not start server\n"
                                                "Examine the log output.\n"), out)

    def test_wait_is_not_taken_in_by_another_server(self):
        """start -w of a second data directory on the port and socket
        directory of a server that runs reports that its own server could
        not start, with the end of its log, though the running server
        answers the test connections."""
        first = self.cluster("first")
        first_log = self.path("first.log")
        rc, out, err = self.service("start", "-D", first, "-w", "-l", first_log,
                                    "-o", self.opts())
        self.assertEqual(rc, 0, out + err)
        self.addCleanup(self.service, "stop", "-D", first, "-m", "fast")
        cases = [
            # Its TCP port is taken.
            ("", 'could not bind IPv4 socket'),
            # Only the Unix-domain socket, whose lock file the first holds.
            (" -c listen_addresses=", 'lock file "%s/.s.ZQSQL.%d.lock" already exists'
                                      % (self.sockdir, self.port)),
        ]
        for extra, logged in cases:
            with self.subTest(extra=extra):
                d = self.cluster("second" + str(len(extra)))
                self.start_fails(d, extra, logged)
                self.assertFalse(os.path.exists(os.path.join(d, "zequhub.pid")))

    def test_wait_keeps_waiting_for_a_server_still_starting(self):
        """A server that replays its archive before it takes connections
        is waited for (each fetch from the archive takes a second here)."""
        d = self.cluster()
        path = os.path.join(d, "recovery.conf")
        with open(path, "w") as f:
            f.write("restore_command = 'sleep 1; false'\n")
        self.give(path)
        rc, out, err = self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts())
        self.assertEqual(rc, 0, out + err + self.log())
        self.assertTrue(out.endswith(" done\nzequhub started\n"), out)
        self.assertTrue(os.path.exists(os.path.join(d, "recovery.done")))
        self.service("stop", "-D", d, "-m", "fast", check=0)

    def started(self, name="data"):
        """A cluster whose server runs (local connections trusted), stopped
        in fast mode when the test ends."""
        d = self.cluster(name)
        with open(os.path.join(d, "zq_hba.conf"), "w") as f:
            f.write("local all all trust\n")
        self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts(), check=0)
        return d

    def test_start_failures_say_why(self):
        """A second start on a data directory whose server runs shows the
        lines the refused server logged; a log file that cannot be opened
        is reported before anything is started."""
        d = self.started()
        with open(os.path.join(d, "zequhub.pid")) as f:
            pid = int(f.readline())
        for wait in (["-w"], []):
            with self.subTest(wait=wait):
                rc, out, err = self.service("start", "-D", d, *wait, "-l", self.logfile,
                                            "-o", self.opts())
                self.assertEqual((rc, out), (1, ""), err)
                lines = err.splitlines()
                self.assertEqual(lines[:3], [
                    "zq_service: another zequhub may be running; trying to start zequhub anyway",
                    "zq_service: could not start zequhub",
                    'The last lines of the log file "%s":' % self.logfile])
                self.assertIn('FATAL:  lock file "zequhub.pid" already exists', lines[3:])
                self.assertIn('HINT:  Is another zequhub (PID %d) running in data directory '
                              '"%s"?' % (pid, d), lines[3:])
        self.service("stop", "-D", d, "-m", "fast", check=0)

        missing = self.path("no-such-directory", "server.log")
        for command in ("start", "restart"):
            with self.subTest(command=command):
                if command == "restart":
                    self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts(),
                                 check=0)
                rc, out, err = self.service(command, "-D", d, "-w", "-l", missing)
                self.assertEqual((rc, out, err), (1, "", 'zq_service: could not open log file '
                                                         '"%s": No such file or directory\n'
                                                         % missing))
                # A restart leaves the running server alone.
                self.assertEqual(os.path.exists(os.path.join(d, "zequhub.pid")),
                                 command == "restart")
        self.service("stop", "-D", d, "-m", "fast", check=0)

    def test_smart_stop_with_a_session_open(self):
        """A smart stop waits for the sessions; when its wait ends with one
        still open, it says so and what ends them, and a fast stop does."""
        d = self.started()
        session = zqwire.Connection.unix(self.sockdir, self.port).login(
            zqserver.TEST_USER, "zequanto")
        self.addCleanup(session.conn.close)
        # zq_service waits 60 seconds.
        rc, out, err = self.service("stop", "-D", d, timeout=60)
        self.assertEqual(rc, 1, out + err)
        self.assertRegex(out, r"^waiting for zequhub to shut down\.\.\.\.* failed\n$")
        self.assertEqual(err, 'zq_service: zequhub does not shut down\n'
                              'Sessions are still connected: a smart shutdown waits for them to '
                              'end, and refuses new ones meanwhile.\n'
                              '"-m fast" ends them, rolling back their open transactions.\n')
        rc, out, err = self.service("stop", "-D", d, "-m", "fast", check=0)
        self.assertTrue(out.endswith(" done\nzequhub stopped\n"), out)

    def test_stop_with_a_panic_fails(self):
        """A server whose shutdown checkpoint cannot update the control file
        PANICs on the way out: the stop fails (the cluster stays "in
        production"); the next start recovers and stops cleanly."""
        for mode in ("smart", "fast"):
            with self.subTest(mode=mode):
                d = self.started("data-" + mode)
                control = os.path.join(d, "global", "zq_control")
                os.chmod(control, 0o400)
                rc, out, err = self.service("stop", "-D", d, "-m", mode)
                os.chmod(control, 0o600)
                self.assertEqual(rc, 1, out + err + self.log())
                self.assertRegex(out, r"^waiting for zequhub to shut down\.\.\.\.* failed\n$")
                self.assertEqual(err, 'zq_service: zequhub ended without a clean shutdown (the '
                                      'control file says "in production"); see the server log; '
                                      'the next start recovers\n')
                self.assertIn('PANIC:  could not open control file "global/zq_control": '
                              'Permission denied', self.log())
                self.assertFalse(os.path.exists(os.path.join(d, "zequhub.pid")))

                self.service("start", "-D", d, "-w", "-l", self.logfile, "-o", self.opts(),
                             check=0)
                rc, out, err = self.service("stop", "-D", d, "-m", mode, check=0)
                self.assertTrue(out.endswith(" done\nzequhub stopped\n"), out)

    def test_refusals(self):
        d = self.cluster()
        pidfile = os.path.join(d, "zequhub.pid")
        cases = [
            (["stop", "-D", d], "zq_service: PID file \"%s\" does not exist\nIs zequhub running?\n" % pidfile),
            (["reload", "-D", d], "zq_service: PID file \"%s\" does not exist\nIs zequhub running?\n" % pidfile),
            (["stop", "-D", d, "-m", "slow"], "zq_service: unrecognized shutdown mode \"slow\"\n" + HINT),
            (["start", "stop", "-D", d], "zq_service: too many command-line arguments (first is \"stop\")\n" + HINT),
            (["begin", "-D", d], "zq_service: unrecognized operation mode \"begin\"\n" + HINT),
            (["-D", d], "zq_service: no operation specified\n" + HINT),
            (["kill", "HUP"], "zq_service: missing arguments for kill mode\n" + HINT),
            (["kill", "HANGUP", "1"], "zq_service: unrecognized signal name \"HANGUP\"\n" + HINT),
            (["start", "-x"], "zq_service: invalid option -x\n" + HINT),
            (["status", "--verbose"], "zq_service: invalid option --verbose\n" + HINT),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                rc, out, err = self.service(*args)
                self.assertEqual((rc, err), (1, message))

    def test_single_user_lock_file(self):
        """A lock file of a single-user server (negative pid of a live
        process) is neither stopped nor reloaded; status names it."""
        d = self.cluster()
        sleeper = self.sleeper()
        lock = os.path.join(d, "zequhub.pid")
        with open(lock, "w") as f:
            f.write("-%d\n%s\n" % (sleeper.pid, d))
        self.give(lock)
        rc, out, err = self.service("stop", "-D", d, check=1)
        self.assertEqual(err, "zq_service: cannot stop zequhub; zequanto is running (PID: %d)\n" % sleeper.pid)
        rc, out, err = self.service("reload", "-D", d, check=1)
        self.assertEqual(err, "zq_service: cannot reload zequhub; zequanto is running (PID: %d)\n"
                              "Please terminate zequanto and try again.\n" % sleeper.pid)
        rc, out, err = self.service("status", "-D", d, check=0)
        self.assertEqual(out, "zq_service: a standalone backend \"zequanto\" is running (PID: %d)\n"
                         % sleeper.pid)
        os.unlink(lock)

    def test_kill(self):
        """kill needs no data directory and signals the given process."""
        sleeper = self.sleeper()
        rc, out, err = self.run_prog("zq_service", "kill", "TERM", str(sleeper.pid), env={"ZQDATA": ""})
        self.assertEqual((rc, out, err), (0, "", ""))
        self.assertEqual(sleeper.wait(timeout=10), -signal.SIGTERM)

    def test_root_refused(self):
        if os.getuid() != 0:
            self.skipTest("needs root")
        res = subprocess.run([os.path.join(os.environ["ZQ_INSTALL_DIR"], "bin", "zq_service"),
                              "status", "-D", self.top], capture_output=True, text=True)
        self.assertEqual(res.returncode, 1)
        self.assertTrue(res.stderr.startswith("zq_service: cannot be run as root\n"), res.stderr)


if __name__ == "__main__":
    main()
