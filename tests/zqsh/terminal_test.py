#!/usr/bin/env python3
"""zqsh at a terminal: sessions under a pseudo-terminal against the
scripted fake server (see zqsh_fake_server.cpp), or with --live against
the real server given by ZQ_LIVE_PORT, ZQ_LIVE_SOCKET_DIR, ZQ_LIVE_USER and
ZQ_LIVE_DATABASE (as the unprivileged account when run as root; without a
server the live run exits 77, skipped).

    terminal_test.py --zqsh PATH --fake-server PATH [--live --run-as-user PATH]

Each test starts zqsh on a fresh pseudo-terminal (and the fake server with
its script), types keys and waits for the texts it expects; waits give up
after a generous limit (they never measure time).
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

OPTS = None
WAIT_LIMIT = 20  # seconds; only a stuck session ever reaches it
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[a-zA-Z]|\r")


class Session:
    """One zqsh process on a pseudo-terminal, talking to the fake server."""

    def __init__(self, script, args=(), env=None):
        """script: the fake server's script, or None for the live server."""
        self.dir = tempfile.mkdtemp(prefix="zqsh_tty.")
        self.histfile = os.path.join(self.dir, "history")
        self.server = None
        if script is None:
            sockdir = os.environ.get("ZQ_LIVE_SOCKET_DIR", "/tmp")
            port = os.environ["ZQ_LIVE_PORT"]
            user = os.environ.get("ZQ_LIVE_USER", "zequanto")
            db = os.environ.get("ZQ_LIVE_DATABASE", user)
        else:
            script_path = os.path.join(self.dir, "server.script")
            with open(script_path, "w") as f:
                f.write(script)
            self.server = subprocess.Popen([OPTS.fake_server, script_path],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
            sockdir, port = self.server.stdout.readline().decode().split()
            self.sockdir = sockdir
            user, db = "alice", "shop"
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C",
                       "TZ": "UTC", "TERM": "dumb", "HOME": self.dir, "ZQHOST": sockdir,
                       "ZQPORT": port, "ZQUSER": user, "ZQDATABASE": db}
        environment.update(env or {})
        argv = [OPTS.zqsh, "-X", "-v", "HISTFILE=" + self.histfile] + list(args)
        program = OPTS.zqsh
        if script is None and os.geteuid() == 0:
            # The server's peer authentication wants the account's own name.
            os.chmod(self.dir, 0o777)
            program = OPTS.run_as_user
            argv = [program, "env"] + [f"{k}={v}" for k, v in environment.items()] + argv
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # A terminal of 24 lines: short results need no pager.
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
                # Files the session writes with relative names land here.
                os.chdir(self.dir)
                os.execve(program, argv, environment)
            finally:
                os._exit(127)
        self.output = b""  # everything shown, escapes and carriage returns removed
        self.seen = 0      # how much of it expect() has consumed

    def read_more(self, limit=WAIT_LIMIT):
        ready, _, _ = select.select([self.fd], [], [], limit)
        if not ready:
            raise AssertionError("the terminal showed nothing more; it shows:\n" +
                                 self.output.decode(errors="replace"))
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            data = b""
        if not data:
            raise EOFError
        self.output = ESCAPES.sub(b"", self.output + data)

    def expect(self, text):
        """Waits until the text appears after what was seen before."""
        wanted = text.encode()
        while True:
            pos = self.output.find(wanted, self.seen)
            if pos >= 0:
                self.seen = pos + len(wanted)
                return
            try:
                self.read_more()
            except EOFError:
                raise AssertionError(f"{text!r} never appeared; the terminal shows:\n" +
                                     self.output.decode(errors="replace"))

    def shows_soon(self, text, limit):
        """Whether the text appears after what was seen before within the
        limit (a polling interval, not a measurement)."""
        wanted = text.encode()
        try:
            while self.output.find(wanted, self.seen) < 0:
                self.read_more(limit)
        except (AssertionError, EOFError):
            return False
        self.seen = self.output.find(wanted, self.seen) + len(wanted)
        return True

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def wait(self):
        """Reads to the end and returns the exit status."""
        while True:
            try:
                self.read_more()
            except (EOFError, AssertionError):
                break
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def server_report(self):
        if self.server is None:
            return ""
        _, err = self.server.communicate(timeout=WAIT_LIMIT * 2)
        self.report = "" if self.server.returncode == 0 else err.decode(errors="replace")
        return self.report

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        if self.server is not None:
            if self.server.poll() is None:
                # Killed, it cannot remove its socket directory itself.
                self.server.kill()
                shutil.rmtree(self.sockdir, ignore_errors=True)
            self.server.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)


ONE_ROW = "Q {query}\nT a:23\nD 1\nC SELECT\nZ I\n"

# The catalog queries of completion, as the completion code builds them for
# an empty word.
TABLES_QUERY = (
    "SELECT zq_catalog.quote_ident(c.relname) FROM zq_catalog.zq_class c WHERE c.relkind IN "
    "('r', 'S', 'v') AND substring(zq_catalog.quote_ident(c.relname),1,0)='' AND "
    "zq_catalog.zq_table_is_visible(c.oid) AND c.relnamespace <> (SELECT oid FROM "
    "zq_catalog.zq_namespace WHERE nspname = 'zq_catalog')\n"
    "UNION\n"
    "SELECT zq_catalog.quote_ident(n.nspname) || '.' FROM zq_catalog.zq_namespace n WHERE "
    "substring(zq_catalog.quote_ident(n.nspname) || '.',1,0)='' AND (SELECT "
    "zq_catalog.count(*) FROM zq_catalog.zq_namespace WHERE "
    "substring(zq_catalog.quote_ident(nspname) || '.',1,0) = "
    "substring('',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) > 1\n"
    "UNION\n"
    "SELECT zq_catalog.quote_ident(n.nspname) || '.' || zq_catalog.quote_ident(c.relname) "
    "FROM zq_catalog.zq_class c, zq_catalog.zq_namespace n WHERE c.relnamespace = n.oid AND "
    "c.relkind IN ('r', 'S', 'v') AND substring(zq_catalog.quote_ident(n.nspname) || '.' || "
    "zq_catalog.quote_ident(c.relname),1,0)='' AND substring(zq_catalog.quote_ident(n.nspname) "
    "|| '.',1,0) = substring('',1,zq_catalog.length(zq_catalog.quote_ident(n.nspname))+1) AND "
    "(SELECT zq_catalog.count(*) FROM zq_catalog.zq_namespace WHERE "
    "substring(zq_catalog.quote_ident(nspname) || '.',1,0) = "
    "substring('',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) = 1\n"
    "LIMIT 1000")
DATABASES_QUERY = ("SELECT zq_catalog.quote_ident(datname) FROM zq_catalog.zq_database  WHERE "
                   "substring(zq_catalog.quote_ident(datname),1,0)=''\nLIMIT 1000")


class TerminalTest(unittest.TestCase):
    def session(self, script, args=(), env=None):
        s = Session(script, args, env)
        self.addCleanup(s.close)
        return s

    def finish(self, s, status=0):
        self.assertEqual(s.wait(), status)
        self.assertEqual(s.server_report(), "")

    def test_prompt_statement_and_history(self):
        s = self.session("accept\nexpect-startup alice shop\nauth 3\nexpect-password sesame\n"
                         "startup-done\n" + ONE_ROW.format(query="select 1 as a;") + "eof\n",
                         args=["-W"])
        s.expect("Password: ")
        s.type("sesame\r")
        s.expect("Welcome to zqsh 8.1.3, the ZequantoDB interactive terminal.\n\n"
                 "Type:  \\copyright for distribution terms\n")
        s.expect("shop=> ")
        s.type("select 1 as a;\r")
        s.expect(" a \n---\n 1\n(1 row)\n\nshop=> ")
        s.type("\\s saved.txt\r")
        s.expect('Wrote history to file "./saved.txt".\n')
        s.type("\\q\r")
        self.finish(s)
        with open(os.path.join(s.dir, "saved.txt")) as f:
            self.assertEqual(f.read(), "select 1 as a;\n\\s saved.txt\n")
        with open(s.histfile) as f:
            self.assertEqual(f.read(), "select 1 as a;\n\\s saved.txt\n\\q\n")
        self.assertEqual(os.stat(s.histfile).st_mode & 0o777, 0o600)

    def test_history_that_cannot_be_saved_fails_the_session(self):
        """\\s FILE on a full device names the file and the reason, and
        the session ends with status 1, like every output zqsh could not
        write."""
        s = self.session("connect\n")
        s.expect("shop=> ")
        s.type("\\s /dev/full\r")
        s.expect('could not save history to file "/dev/full": No space left on device\n')
        s.type("\\q\r")
        self.finish(s, status=1)

    def test_continuation_prompts(self):
        s = self.session("connect\n" + ONE_ROW.format(query="select (1\\n) as a;"))
        s.expect("shop=> ")
        s.type("select (1\r")
        s.expect("shop(> ")
        s.type(") as a;\r")
        s.expect("(1 row)\n\nshop=> ")
        s.type("select 'open\r")
        s.expect("shop'> ")
        s.type("\x03")
        s.expect("shop=> ")
        s.type("\\q\r")
        self.finish(s)

    def test_interrupt_at_the_prompt_drops_the_partial_statement(self):
        # With the line editor and without it (-n).
        for args in ([], ["-n"]):
            with self.subTest(args=args):
                s = self.session("connect\n" + ONE_ROW.format(query="select 1 as a;"), args)
                s.expect("shop=> ")
                s.type("select 2 as b,\r")
                s.expect("shop-> ")
                s.type("3 as c")
                s.expect("3 as c")
                s.type("\x03")
                s.expect("\nshop=> ")
                s.type("select 1 as a;\r")
                s.expect("(1 row)")
                s.type("\\q\r")
                self.finish(s)

    def test_interrupt_during_a_query_cancels_it(self):
        query = "SELECT count(*) FROM generate_series(1,100000000);"
        s = self.session("connect\nQ " + query + "\n"
                         "N S=NOTICE|M=running\n"
                         "cancel\n"
                         "E S=ERROR|C=57014|M=canceling statement due to user request\n"
                         "Z I\n" + ONE_ROW.format(query="select 1 as a;"))
        s.expect("shop=> ")
        s.type(query + "\r")
        s.expect("NOTICE:  running\n")
        s.type("\x03")
        s.expect("Cancel request sent\n")
        s.expect("ERROR:  canceling statement due to user request\n")
        s.expect("shop=> ")
        s.type("select 1 as a;\r")
        s.expect("(1 row)")
        s.type("\\q\r")
        self.finish(s)

    def test_ignoreeof_needs_two_ends_of_input(self):
        s = self.session("connect\n", args=["-v", "IGNOREEOF=2"])
        s.expect("shop=> ")
        s.type("\x04")
        s.expect('Use "\\q" to leave zqsh.\nshop=> ')
        s.type("\x04")
        s.expect("\\q\n")
        self.finish(s)

    def test_a_server_of_another_major_version_gets_a_warning(self):
        s = self.session("connect server_version=7.4.1 is_superuser=on\n")
        s.expect("Welcome to zqsh 8.1.3 (server 7.4.1), the ZequantoDB interactive terminal.")
        s.expect("WARNING:  You are connected to a server with major version 7.4,\n"
                 "but your zqsh client is major version 8.1.  Some backslash commands,\n"
                 "such as \\d, might not work properly.\n\n")
        s.expect("shop=# ")
        s.type("\\q\r")
        self.finish(s)

    def test_a_failed_connect_keeps_the_old_connection(self):
        s = self.session("connect\n"
                         "accept\nexpect-startup alice nosuchdb\n"
                         "E S=FATAL|C=3D000|M=database \"nosuchdb\" does not exist\nclose\n"
                         "use 0\n" + ONE_ROW.format(query="select 1 as a;"))
        s.expect("shop=> ")
        s.type("\\c nosuchdb\r")
        s.expect('FATAL:  database "nosuchdb" does not exist\nPrevious connection kept\n')
        s.expect("shop=> ")
        s.type("\\yy\r")
        s.expect("Invalid command \\yy. Try \\? for help.\n")
        s.type("select 1 as a;\r")
        s.expect("(1 row)")
        s.type("\\q\r")
        self.finish(s)

    def test_the_interrupt_key_does_nothing_at_a_password_prompt(self):
        s = self.session("connect\n"
                         "accept\nexpect-startup alice other\nauth 3\nclose\n"
                         "accept\nexpect-startup alice other\nauth 3\n"
                         "expect-password sesame\nstartup-done\n"
                         "use 0\neof\nuse 2\n" + ONE_ROW.format(query="select 1 as a;"))
        s.expect("shop=> ")
        s.type("\\c other\r")
        s.expect("Password for user alice: ")
        s.type("\x03")
        s.type("sesame\r")
        s.expect('You are now connected to database "other".\nother=> ')
        s.type("select 1 as a;\r")
        s.expect("(1 row)")
        s.type("\\q\r")
        self.finish(s)
        with open(s.histfile) as f:
            self.assertNotIn("sesame", f.read())

    def test_a_lost_connection_is_reset_once(self):
        s = self.session("connect\nQ select 1;\nclose\n"
                         "connect\n" + ONE_ROW.format(query="select 1 as a;") +
                         "Q select 2;\nclose\n"
                         "accept\nexpect-startup alice shop\n"
                         "E S=FATAL|C=57P03|M=the database system is shutting down\nclose\n")
        s.expect("shop=> ")
        s.type("select 1;\r")
        s.expect("The connection to the server was lost. Attempting reset: Succeeded.\n")
        s.type("select 1 as a;\r")
        s.expect("(1 row)")
        s.type("select 2;\r")
        s.expect("The connection to the server was lost. Attempting reset: Failed.\n")
        s.expect("!> ")
        s.type("select 3;\r")
        s.expect("You are currently not connected to a database.\n")
        s.type("\\q\r")
        self.finish(s)


    def test_tab_completion(self):
        # The visible tables, views and sequences after FROM (the query
        # leaves the catalog's own out until "zq_" is typed), keywords
        # without a query, database names after \c, a keyword completed
        # whatever its case, and nothing at all where no rule applies.
        # Each press of the key is a request of its own: the first finds
        # several candidates and completes what they share, the second
        # lists them.
        tables = ("Q <<\n" + TABLES_QUERY + "\n<<\n"
                  "T quote_ident:25\nD orders\nD items\nD sales.\nC SELECT 3\nZ I\n")
        databases = ("Q <<\n" + DATABASES_QUERY + "\n<<\n"
                     "T quote_ident:25\nD shop\nD other\nC SELECT 2\nZ I\n")
        s = self.session("connect\n" + tables * 2 + databases * 2 +
                         ONE_ROW.format(query="SELECT 1 as a;") +
                         ONE_ROW.format(query="select 2 as a;"))
        s.expect("shop=> ")
        s.type("SELECT * FROM \t\t")
        s.expect("items")
        s.expect("orders")
        s.expect("sales.")
        s.expect("shop=> SELECT * FROM ")
        # The first press completes "CO", the next finds nothing to add,
        # the third lists.
        s.type("\x15ALTER TABLE t DROP \t\t\t")
        s.expect("COLUMN")
        s.expect("CONSTRAINT")
        s.expect("shop=> ALTER TABLE t DROP CO")
        s.type("\x15\\c \t\t")
        s.expect("other")
        s.expect("shop")
        s.expect("shop=> \\c ")
        s.type("\x15sel\t1 as a;\r")
        s.expect("(1 row)")
        s.type("select \t2 as a;\r")
        s.expect("(1 row)")
        s.type("\\q\r")
        self.finish(s)


class LiveTerminalTest(unittest.TestCase):
    """Against a real server."""

    def test_a_statement_runs_and_an_interrupt_cancels_a_long_one(self):
        s = Session(None, args=["-v", "PROMPT1=zq%R "])
        self.addCleanup(s.close)
        s.expect("zq= ")
        s.type("select 1 as a;\r")
        s.expect(" a \n---\n 1\n(1 row)\n\nzq= ")
        s.type("SELECT count(*) FROM generate_series(1,100000000);\r")
        # Once the line is read, the interrupt key is no longer the line
        # editor's; it cancels only a query that runs: press it until the
        # cancel request goes out.
        s.expect("generate_series(1,100000000);\n")
        for _ in range(WAIT_LIMIT * 10):
            s.type("\x03")
            if s.shows_soon("Cancel request sent\n", 0.1):
                break
        s.expect("ERROR:  canceling statement due to user request\n")
        s.expect("zq= ")
        s.type("\\q\r")
        self.assertEqual(s.wait(), 0)
        with open(s.histfile) as f:
            self.assertEqual(f.read(), "select 1 as a;\n"
                             "SELECT count(*) FROM generate_series(1,100000000);\n\\q\n")

    def test_tab_completion(self):
        # Tables are offered after FROM, the catalog's own only once "zq_"
        # is typed; keywords after ALTER TABLE t DROP; databases after \\c.
        s = Session(None, args=["-q", "-v", "PROMPT1=zq%R "])
        self.addCleanup(s.close)
        s.expect("zq= ")
        s.type("create temp table browse_tab_t (a integer);\r")
        s.expect("zq= ")
        s.type("SELECT * FROM browse_tab\t")
        s.expect("SELECT * FROM browse_tab_t ")
        s.type("\x15SELECT * FROM zq_clas\t")
        s.expect("SELECT * FROM zq_class ")
        s.type("\x15ALTER TABLE browse_tab_t DROP \t\t\t")
        s.expect("COLUMN")
        s.expect("CONSTRAINT")
        s.type("\x15\\c \t\t")
        s.expect(os.environ.get("ZQ_LIVE_DATABASE", os.environ.get("ZQ_LIVE_USER", "zequanto")))
        s.type("\x15\\q\r")
        self.assertEqual(s.wait(), 0)


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zqsh", required=True)
    parser.add_argument("--fake-server", required=True)
    parser.add_argument("--live", action="store_true")
    parser.add_argument("--run-as-user")
    OPTS, rest = parser.parse_known_args()
    OPTS.zqsh = os.path.abspath(OPTS.zqsh)
    OPTS.fake_server = os.path.abspath(OPTS.fake_server)
    if OPTS.live:
        if not os.environ.get("ZQ_LIVE_PORT"):
            print("skipped: no server given (set ZQ_LIVE_PORT and friends)")
            return 77
        OPTS.run_as_user = os.path.abspath(OPTS.run_as_user)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(
        LiveTerminalTest if OPTS.live else TerminalTest)
    if rest:
        suite = unittest.defaultTestLoader.loadTestsFromNames(rest, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
