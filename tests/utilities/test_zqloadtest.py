"""zqloadtest against a real server: the tables -i makes, a run's report
and its effect on the tables, the built-in and custom scripts, the log,
a connection per transaction, the refusals, a backend that dies during a
run and clients that all abort (either fails the run), socket numbers
above 1024, and the password kept out of the process list."""
import glob
import os
import resource
import signal
import time
import unittest

from utilfixture import PROGRAM_SECONDS, SUPERUSER, UtilCluster, cmdline_of, silent_server

USAGE = ("usage: zqloadtest [-h hostname][-p port][-c nclients][-t ntransactions][-s "
         "scaling_factor][-n][-C][-v][-S][-N][-f filename][-l][-U login][-P password][-d][dbname]\n"
         "(initialize mode): zqloadtest -i [-h hostname][-p port][-s scaling_factor][-U login]"
         "[-P password][-d][dbname]\n")
SUMS = ("SELECT (SELECT sum(abalance) FROM accounts), (SELECT sum(tbalance) FROM tellers), "
        "(SELECT sum(bbalance) FROM branches), (SELECT coalesce(sum(delta), 0) FROM history)")


def report(ttype, scale, clients, xacts, processed=None):
    return ["transaction type: %s" % ttype, "scaling factor: %d" % scale,
            "number of clients: %d" % clients, "number of transactions per client: %d" % xacts,
            "number of transactions actually processed: %d/%d"
            % (clients * xacts if processed is None else processed, clients * xacts)]


class LoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster(settings=["log_connections=on"])
        cls.c.sql("template1", "CREATE DATABASE db")
        cls.init = cls.c.run("zqloadtest", "-i", "-s", "2", "db")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def loadtest(self, *args, **kwargs):
        """Runs zqloadtest; returns its report lines without the two rates,
        after checking them, and standard error."""
        status, out, err = self.c.run("zqloadtest", *args, **kwargs)
        self.assertEqual(status, 0, out + err + self.c.log_tail())
        lines = out.splitlines()
        self.assertRegex(lines[-2], r"^tps = \d+\.\d{6} \(including connections establishing\)$")
        self.assertRegex(lines[-1], r"^tps = \d+\.\d{6} \(excluding connections establishing\)$")
        return lines[:-2], err

    def script(self, name, text):
        return self.c.write(name, text)

    def one(self, sql):
        return self.c.lines("db", sql)

    def test_initialisation(self):
        status, out, err = self.init
        self.assertEqual((status, out), (0, ""), err)
        # Less the server's notices (the primary keys' indexes).
        err = "".join(line for line in err.splitlines(True) if not line.startswith("NOTICE:"))
        self.assertEqual(err, "creating tables...\n"
                         + "".join("%d tuples done.\n" % n for n in range(10000, 200001, 10000))
                         + "set primary key...\nvacuum...done.\n")
        self.assertEqual(self.one("SELECT count(*), min(bid), max(bid) FROM branches"),
                         ["2|1|2"])
        self.assertEqual(self.one("SELECT bid, count(*), min(tid), max(tid) FROM tellers "
                                  "GROUP BY bid ORDER BY bid"), ["1|10|1|10", "2|10|11|20"])
        self.assertEqual(self.one("SELECT bid, count(*), min(aid), max(aid) FROM accounts "
                                  "GROUP BY bid ORDER BY bid"),
                         ["1|100000|1|100000", "2|100000|100001|200000"])
        self.assertEqual(self.one("SELECT c.relname, a.attname FROM zq_index i "
                                  "JOIN zq_class c ON c.oid = i.indrelid "
                                  "JOIN zq_attribute a ON a.attrelid = c.oid "
                                  "AND a.attnum = i.indkey[0] WHERE i.indisprimary "
                                  "AND c.relname IN ('accounts', 'branches', 'tellers', 'history') "
                                  "ORDER BY 1"),
                         ["accounts|aid", "branches|bid", "tellers|tid"])

    def sums(self):
        return [int(v) for v in self.one(SUMS)[0].split("|")]

    def test_runs(self):
        # The vacuum before the run empties history: afterwards it holds
        # this run's changes, which each balance column grew by.
        before = self.sums()
        lines, err = self.loadtest("-c", "5", "-t", "10", "db")
        self.assertEqual(lines, report("TPC-B (sort of)", 2, 5, 10))
        self.assertEqual(err, "starting vacuum...end.\n")
        self.assertEqual(self.one("SELECT count(*) FROM history"), ["50"])
        after = self.sums()
        growth = [a - b for a, b in zip(after[:3], before[:3])]
        self.assertEqual(growth, [after[3]] * 3)
        self.assertGreater(after[3], 0)

        # Update only accounts: tellers and branches stay.
        before = self.sums()
        lines, err = self.loadtest("-N", "-c", "2", "-t", "5", "-v", "db")
        self.assertEqual(lines, report("Update only accounts", 2, 2, 5))
        self.assertEqual(err, "starting vacuum...end.\nstarting full vacuum...end.\n")
        after = self.sums()
        self.assertEqual(after[1:3], before[1:3])
        self.assertEqual(after[0] - before[0], after[3])
        self.assertEqual(self.one("SELECT count(*) FROM history"), ["10"])

        # Select only: history is emptied by the vacuum before the run.
        lines, err = self.loadtest("-S", "-c", "3", "-t", "4", "db")
        self.assertEqual(lines, report("SELECT only", 2, 3, 4))
        self.assertEqual(self.one("SELECT count(*) FROM history"), ["0"])
        self.assertEqual(self.sums()[:3], after[:3])

        # -n: no vacuum, so history keeps what it had.
        self.loadtest("-N", "-n", "-t", "3", "db")
        lines, err = self.loadtest("-S", "-n", "-t", "1", "db")
        self.assertEqual(err, "")
        self.assertEqual(self.one("SELECT count(*) FROM history"), ["3"])

    def test_custom_scripts(self):
        self.c.sql("db", "CREATE TABLE seen (v int, t text)")
        # Only :x is replaced in :x::int, an unknown :nosuch stays, and the
        # script ends with a \setrandom (no round trip for it).
        path = self.script("custom.sql", "\n-- a comment\n\\setrandom x 5 5\n"
                           "   INSERT INTO seen VALUES (:x::int, ':nosuch:x')\n"
                           "\\SetRandom last 1 2\n")
        lines, err = self.loadtest("-n", "-c", "2", "-t", "3", "-f", path, "db")
        self.assertEqual(lines, report("Custom query", 1, 2, 3))
        self.assertEqual(self.one("SELECT v, t, count(*) FROM seen GROUP BY v, t"),
                         ["5|:nosuch5|6"])
        # -s names the scaling factor of a custom run; two scripts share it.
        other = self.script("other.sql", "SELECT 1;\n")
        lines, err = self.loadtest("-n", "-s", "3", "-t", "2", "-f", other, "-f", other, "db")
        self.assertEqual(lines, report("Custom query", 3, 1, 2))
        # A later built-in type replaces earlier scripts.
        lines, err = self.loadtest("-n", "-f", path, "-S", "-t", "1", "db")
        self.assertEqual(lines[0], "transaction type: SELECT only")
        # Words past the fourth are reported and dropped.
        extra = self.script("extra.sql", "\\setrandom y 1 1 a b\nSELECT :y;\n")
        lines, err = self.loadtest("-n", "-t", "1", "-f", extra, "db")
        self.assertEqual(err, 'setrandom: extra argument "a" ignored\n'
                              'setrandom: extra argument "b" ignored\n')

    def test_script_errors(self):
        cases = [
            ("\\foo x\n", "invalid command foo\n"),
            ("\\\n", "invalid command \n"),
            ("SELECT 1;\n\\setrandom x 1\n", "setrandom: missing argument\n"),
            ("\\setrandom x 5 3\n", "setrandom: invalid maximum number 3\n"),
            ("\\setrandom x -1 3\n", "setrandom: invalid minimum number -1\n"),
        ]
        for text, err in cases:
            with self.subTest(text=text):
                path = self.script("bad.sql", text)
                self.assertEqual(self.c.run("zqloadtest", "-n", "-f", path, "db"), (1, "", err))
        self.assertEqual(self.c.run("zqloadtest", "-f", "nosuch.sql", "db"),
                         (1, "", "nosuch.sql: No such file or directory\n"))
        path = self.script("ok.sql", "SELECT 1;\n")
        self.assertEqual(self.c.run("zqloadtest", *(["-f", path] * 129), "db"),
                         (1, "", "Up to only 128 SQL files are allowed\n"))

    def test_log(self):
        for old in glob.glob(self.c.path("zqloadtest_log.*")):
            os.unlink(old)
        self.loadtest("-n", "-l", "-c", "5", "-t", "10", "db")
        logs = glob.glob(self.c.path("zqloadtest_log.*"))
        self.assertEqual(len(logs), 1)
        with open(logs[0]) as f:
            entries = [tuple(int(w) for w in line.split()) for line in f]
        self.assertEqual(sorted((c, x) for c, x, _ in entries),
                         [(c, x) for c in range(5) for x in range(10)])
        self.assertTrue(all(us > 0 for _, _, us in entries), entries)

    def test_log_past_the_file_size_limit(self):
        """A log the file-size limit cuts short is a failed run: the report
        still shows what was measured, the log is named with the reason,
        and the status is 1 (the limit's signal kills nothing)."""
        for old in glob.glob(self.c.path("zqloadtest_log.*")):
            os.unlink(old)

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))
        status, out, err = self.c.run("zqloadtest", "-n", "-l", "-c", "5", "-t", "10", "db",
                                      process={"preexec_fn": limit})
        logs = glob.glob(self.c.path("zqloadtest_log.*"))
        self.assertEqual(len(logs), 1)
        self.assertEqual((status, err), (1, 'could not write file "%s": File too large\n'
                                            % os.path.basename(logs[0])))
        self.assertIn("number of transactions actually processed: 50/50\n", out)

    def test_connection_per_transaction(self):
        start = len(self.c.srv.log())
        lines, _ = self.loadtest("-n", "-C", "-c", "3", "-t", "4", "-S", "db")
        self.assertEqual(lines, report("SELECT only", 2, 3, 4))
        log = self.c.srv.log()[start:]
        # The set-up connection and one per transaction.
        self.assertEqual(log.count("connection authorized: user=u database=db"), 1 + 12, log)

    def test_option_refusals(self):
        cases = [(["-c", "0"], "invalid number of clients: 0\n"),
                 (["-c", "1025"], "invalid number of clients: 1025\n"),
                 (["-t", "0"], "invalid number of transactions: 0\n"),
                 (["-s", "-2"], "invalid scaling factor: -2\n"),
                 (["-x"], USAGE)]
        for args, err in cases:
            with self.subTest(args=args):
                status, out, got = self.c.run("zqloadtest", *args, "db")
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(got.endswith(err), got)

        def ten_files():
            resource.setrlimit(resource.RLIMIT_NOFILE, (10, 10))
        self.assertEqual(self.c.run("zqloadtest", "-c", "20", "db",
                                    process={"preexec_fn": ten_files}),
                         (1, "", "You need at least 22 open files resource but you are only "
                                 "allowed to use 10.\nUse limit/ulimt to increase the limit "
                                 "before using zqloadtest.\n"))

    def test_backend_dies(self):
        # Every client's first transaction waits for the table this session
        # holds: none has ended when one backend is killed, however fast
        # the clients run.
        self.c.sql("db", "CREATE TABLE gate (x int)")
        holder = self.c.srv.unix().login(SUPERUSER, "db")
        holder.query("BEGIN; LOCK TABLE gate IN ACCESS EXCLUSIVE MODE")
        path = self.script("gate.sql", "SELECT count(*) FROM gate;\n")
        # The server's children that are not there before the run are the
        # backends of the run: the clients' three, once the set-up
        # connection's has gone (the same three on two looks).
        before = set(self.c.srv.children())
        proc = self.c.popen("zqloadtest", "-n", "-c", "3", "-t", "20000", "-f", path, "db")
        try:
            deadline = time.monotonic() + PROGRAM_SECONDS
            backends, previous = set(), None
            while time.monotonic() < deadline:
                backends = set(self.c.srv.children()) - before
                if len(backends) == 3 and backends == previous:
                    break
                previous = backends
                time.sleep(0.2)
            self.assertEqual(len(backends), 3, self.c.log_tail())
            backends = sorted(backends)
            mark = len(self.c.srv.log())
            os.kill(backends[0], signal.SIGTERM)
            self.c.srv.wait_log(r"FATAL:  terminating connection due to administrator command",
                                mark)
            holder.query("COMMIT")
            out, err = proc.communicate(timeout=PROGRAM_SECONDS * 3)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        # The others ran to the end; the status tells that one did not.
        self.assertEqual(proc.returncode, 1, err)
        self.assertRegex(err, r"(?m)^Client \d aborted in state 0")
        processed = out.splitlines()[4]
        done = int(processed.split()[-1].split("/")[0])
        self.assertEqual(done, 40000)

    def test_every_client_aborts(self):
        """A run whose clients all abort prints what it measured and exits
        with status 1."""
        path = self.script("fails.sql", "SELECT * FROM no_such_table;\n")
        status, out, err = self.c.run("zqloadtest", "-n", "-c", "3", "-t", "2", "-f", path, "db")
        self.assertEqual(status, 1, out + err)
        self.assertEqual(out.splitlines()[:5], report("Custom query", 1, 3, 2, processed=0))
        self.assertEqual(sorted(err.splitlines()),
                         ['Client %d aborted in state 0: ERROR:  relation "no_such_table" '
                          'does not exist' % n for n in range(3)])

    def test_high_socket_numbers(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 1300:
            self.skipTest("the file limit %d is too low" % hard)

        held = []

        def hold_low_descriptors():
            # In the child: descriptors 3 to 1199 stay taken, so the
            # program's sockets are numbered above 1024.
            resource.setrlimit(resource.RLIMIT_NOFILE, (1300, hard))
            fd = os.open("/dev/null", os.O_RDONLY)
            for target in range(3, 1200):
                if target != fd:
                    os.dup2(fd, target, inheritable=True)
            held.append(fd)
        self.c.sql("db", "DELETE FROM history")
        status, out, err = self.c.run("zqloadtest", "-n", "-c", "4", "-t", "10", "db",
                                      process={"preexec_fn": hold_low_descriptors,
                                               "close_fds": False})
        self.assertEqual(status, 0, err)
        self.assertIn("number of transactions actually processed: 40/40\n", out)
        self.assertEqual(self.one("SELECT count(*) FROM history"), ["40"])

    def test_password_not_in_process_list(self):
        with silent_server(self.c.workdir) as (sockdir, port, listener):
            proc = self.c.popen("zqloadtest", "-h", sockdir, "-p", str(port), "-P", "secret",
                                "db")
            try:
                conn, _ = listener.accept()
                cmdline = cmdline_of(proc.pid)
                self.assertIn(b"zqloadtest", cmdline)
                self.assertNotIn(b"secret", cmdline)
                conn.close()
            finally:
                proc.kill()
                proc.communicate(timeout=60)


if __name__ == "__main__":
    unittest.main()
