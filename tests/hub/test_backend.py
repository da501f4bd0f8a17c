"""Whole-program tests of the backend main loop under the supervisor:
the session's protocol, simple queries, settings, transaction blocks,
errors and the signals a backend obeys."""
import os
import signal
import struct

from hubtest import HubTest, detached_children, main
import zqwire


def message(msgtype, body=b""):
    return msgtype.encode() + struct.pack("!i", len(body) + 4) + body


class Session(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.session = self.srv.unix().login("u", "template1")
        self.conn = self.session.conn

    def replies(self, sql):
        """The messages answering a simple query, up to ReadyForQuery."""
        self.session.send_query(sql)
        out = []
        while True:
            msg = self.conn.read_message()
            out.append(msg)
            if msg.type == "Z":
                return out

    def test_empty_query(self):
        for sql in ("", ";", "-- nothing\n"):
            with self.subTest(sql=sql):
                self.assertEqual([(m.type, m.body) for m in self.replies(sql)],
                                 [("I", b""), ("Z", b"I")])

    def test_show_describes_and_sends_one_row(self):
        msgs = self.replies("SET sort_mem = 2048; SHOW work_mem")
        self.assertEqual([m.type for m in msgs], ["C", "T", "D", "C", "Z"])
        # One text column named work_mem: no table, text type 25, length
        # -1, no modifier, text format.
        self.assertEqual(msgs[1].body, struct.pack("!h", 1) + b"work_mem\0" +
                         struct.pack("!ihihih", 0, 0, 25, -1, -1, 0))
        self.assertEqual(msgs[2].body, struct.pack("!hi", 1, 4) + b"2048")
        self.assertEqual((msgs[0].body, msgs[3].body, msgs[4].body),
                         (b"SET\0", b"SHOW\0", b"I"))

    def test_settings(self):
        cases = [
            ("SET work_mem = 1, 2", "22023", "SET work_mem takes only one argument"),
            ("SET port = 1", "55P02",
             'parameter "port" cannot be changed after server start'),
        ]
        for sql, sqlstate, text in cases:
            with self.subTest(sql=sql):
                self.assertError(self.session.query_error(sql), sqlstate, text, "ERROR")
        self.session.query("SET work_mem = 1000")
        for sql in ("BEGIN", "SET LOCAL work_mem = 2000", "COMMIT"):
            self.session.query(sql)
        self.assertEqual(self.session.query("SHOW work_mem"), (["SHOW"], [["1000"]]))
        tags, rows = self.session.query("SHOW ALL")
        self.assertIn("work_mem", [row[0] for row in rows])
        self.assertEqual({len(row) for row in rows}, {3})

    def test_statement_logging(self):
        """log_statement judges each statement of a string by its kind;
        log_min_duration_statement 0 logs every message with its time."""
        cases = [
            ("ddl", "CREATE TABLE t (a int)", True),
            ("ddl", "INSERT INTO t VALUES (1)", False),
            ("mod", "INSERT INTO t VALUES (2)", True),
            ("mod", "SHOW work_mem", False),
            ("all", "SHOW port", True),
        ]
        for level, sql, logged in cases:
            with self.subTest(level=level, sql=sql):
                self.session.query("SET log_statement = '%s'" % level)
                mark = len(self.srv.log())
                self.replies(sql)
                self.replies("SET log_statement = none")
                self.assertEqual("LOG:  statement: " + sql + "\n" in self.srv.log()[mark:],
                                 logged, self.srv.log()[mark:])
        self.session.query("SET log_min_duration_statement = 0")
        self.session.query("SHOW work_mem")
        self.srv.wait_log(r"^LOG:  duration: \d+\.\d{3} ms  statement: SHOW work_mem$")

    def test_failed_block_ignores_commands_until_its_end(self):
        msgs = self.replies("BEGIN; SELECT a FROM no_such_table;")
        self.assertEqual([m.type for m in msgs], ["C", "E", "Z"])
        self.assertEqual(msgs[1].fields()["C"], "42P01")
        self.assertEqual(msgs[2].body, b"E")
        msgs = self.replies("SELECT 1")
        self.assertError(msgs[0].fields(), "25P02",
                         "current transaction is aborted, commands ignored until end of "
                         "transaction block")
        self.assertEqual(msgs[1].body, b"E")
        msgs = self.replies("COMMIT")
        self.assertEqual([(m.type, m.body) for m in msgs], [("C", b"ROLLBACK\0"), ("Z", b"I")])

    def test_errors_leave_the_session_usable(self):
        fields = self.session.query_error("SELEC 1")
        self.assertEqual((fields["C"], fields["P"]), ("42601", "1"))
        self.assertError(self.session.query_error("SELECT a FROM no_such_table"), "42P01",
                         'relation "no_such_table" does not exist')
        self.assertError(self.session.query_error("CREATE TABLE t (a int, a int)"), "42701",
                         'column "a" duplicated')
        self.assertEqual(self.session.query("BEGIN; SHOW work_mem; COMMIT")[0],
                         ["BEGIN", "SHOW", "COMMIT"])

    def test_select_is_described_and_sent_byte_exact(self):
        msgs = self.replies("SELECT 1 AS a")
        self.assertEqual([m.type for m in msgs], ["T", "D", "C", "Z"])
        # Column "a": no table, int4 (23), length 4, no modifier, text.
        self.assertEqual(msgs[0].body, struct.pack("!h", 1) + b"a\0" +
                         struct.pack("!ihihih", 0, 0, 23, 4, -1, 0))
        self.assertEqual(msgs[1].body, struct.pack("!hi", 1, 1) + b"1")
        self.assertEqual((msgs[2].body, msgs[3].body), (b"SELECT\0", b"I"))

    def test_cancel_of_a_long_query(self):
        self.session.send_query("SELECT count(*) FROM generate_series(1, 100000000)")
        self.assertFalse(self.conn.has_data(0.5))
        canceller = self.srv.unix()
        canceller.send(zqwire.cancel_packet(self.session.pid, self.session.key))
        self.assertTrue(canceller.expect_eof())
        msgs = [self.conn.read_message()]
        while msgs[-1].type != "Z":
            msgs.append(self.conn.read_message())
        self.assertEqual([m.type for m in msgs], ["T", "E", "Z"])
        self.assertError(msgs[1].fields(), "57014", "canceling statement due to user request",
                         "ERROR")
        self.assertEqual(self.session.query("SELECT count(*) FROM generate_series(1, 10)")[1],
                         [["10"]])

    def test_queries_run_through_the_executor(self):
        cases = [
            ("SELECT 1 + 2, 'x'", [["3", "x"]]),
            ("SELECT generate_series(1, 3)", [["1"], ["2"], ["3"]]),
            ("SELECT amname FROM zq_am WHERE amname = 'btree'", [["btree"]]),
        ]
        for sql, rows in cases:
            with self.subTest(sql=sql):
                self.assertEqual(self.session.query(sql), (["SELECT"], rows))
        # The row description goes out before the error of the first row.
        msgs = self.replies("SELECT 1 / 0")
        self.assertEqual([m.type for m in msgs], ["T", "E", "Z"])
        self.assertError(msgs[1].fields(), "22012", "division by zero")
        self.assertEqual(self.session.query("SELECT g FROM generate_series(1, 3) g ORDER BY g DESC")[1],
                         [["3"], ["2"], ["1"]])
        self.assertEqual(self.session.query("SELECT 1")[1], [["1"]])

    def test_invalid_message_type_ends_the_session(self):
        self.conn.send(message("x"))
        self.assertError(self.conn.read_message().fields(), "08P01",
                         "invalid frontend message type 120", "FATAL")
        self.assertTrue(self.conn.expect_eof())

    def test_terminate_and_vanishing_client(self):
        self.conn.send(zqwire.terminate_message())
        self.assertTrue(self.conn.expect_eof())
        other = self.srv.unix().login("u", "template1")
        other.conn.close()
        self.srv.wait_log(r"LOG:  unexpected EOF on client connection")
        # Neither ending is a crash: new sessions are served.
        self.assertEqual(self.srv.unix().login("u", "template1").query("SHOW port")[1],
                         [[str(self.srv.port)]])

    def test_sigterm_ends_the_session(self):
        os.kill(self.session.pid, signal.SIGTERM)
        self.assertError(self.conn.read_message().fields(), "57P01",
                         "terminating connection due to administrator command", "FATAL")
        self.assertTrue(self.conn.expect_eof())

    def test_sigquit_sends_the_prepared_crash_report(self):
        os.kill(self.session.pid, signal.SIGQUIT)
        msg = self.conn.read_message()
        self.assertEqual(msg.type, "N")
        self.assertError(msg.fields(), "57P02",
                         "terminating connection because of crash of another server process",
                         "WARNING")
        self.assertTrue(self.conn.expect_eof())


class Interrupts(HubTest):
    """CHECKPOINT waits for the background writer; with the writer stopped
    it runs until something interrupts it."""

    def start_with_stopped_writer(self):
        srv = self.new_server()
        srv.start("-c", "checkpoint_timeout=3600")
        session = srv.unix().login("u", "template1")
        # The background writer: the one child attached to shared memory that
        # serves no session, once the backend of the start-up probe has gone
        # (the statistics buffer is not attached).
        def attached_others(pids):
            return set(pids) - {session.pid} - set(detached_children(srv))
        others = srv.wait_children(lambda pids: len(attached_others(pids)) == 1)
        writer = attached_others(others).pop()
        os.kill(writer, signal.SIGSTOP)
        self.addCleanup(os.kill, writer, signal.SIGCONT)
        return srv, session, writer

    def test_cancel_and_statement_timeout(self):
        srv, session, writer = self.start_with_stopped_writer()
        session.send_query("CHECKPOINT")
        self.assertFalse(session.conn.has_data(0.5))
        conn = srv.unix()
        conn.send(zqwire.cancel_packet(session.pid, session.key))
        self.assertTrue(conn.expect_eof())
        self.assertError(session.query_error(), "57014",
                         "canceling statement due to user request", "ERROR")

        session.query("SET statement_timeout = 300")
        self.assertError(session.query_error("CHECKPOINT"), "57014",
                         "canceling statement due to statement timeout", "ERROR")

        session.query("SET statement_timeout = 0")
        session.send_query("CHECKPOINT")
        self.assertFalse(session.conn.has_data(1.0))
        os.kill(writer, signal.SIGCONT)
        self.assertEqual(session.conn.read_message().type, "C")
        self.assertEqual(session.conn.read_message().body, b"I")

    def test_sigterm_during_a_statement(self):
        srv, session, writer = self.start_with_stopped_writer()
        session.send_query("CHECKPOINT")
        self.assertFalse(session.conn.has_data(0.5))
        os.kill(session.pid, signal.SIGTERM)
        self.assertError(session.conn.read_message().fields(), "57P01",
                         "terminating connection due to administrator command", "FATAL")


class Preload(HubTest):
    def test_libraries_are_loaded_at_start(self):
        srv = self.new_server()
        srv.start("-c", "preload_libraries=$libdir/ascii_and_mic")
        srv.wait_log(r'LOG:  preloaded library "\$libdir/ascii_and_mic"')


class StandAlone(HubTest):
    def run_backend(self, srv, stdin, *args):
        import subprocess
        import zqserver
        return subprocess.run([zqserver.RUN_AS_USER,
                               os.path.join(zqserver.INSTALL_DIR, "bin", "zequanto"),
                               "-D", srv.datadir, "-F"] + list(args),
                              input=stdin, capture_output=True, text=True, timeout=60)

    def test_statements_from_standard_input(self):
        srv = self.new_server()
        res = self.run_backend(srv, "SET work_mem = 2000\nSHOW work_mem\nSELECT a FROM no_such_table\n",
                               "template1")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("\nZequantoDB stand-alone backend 8.1.3\n", res.stdout)
        self.assertIn("\t 1: work_mem\t(typeid = 25, len = -1, typmod = -1, byval = f)\n"
                      "\t----\n"
                      "\t 1: work_mem = \"2000\"\t(typeid = 25, len = -1, typmod = -1, "
                      "byval = f)\n\t----\n", res.stdout)
        self.assertIn('ERROR:  relation "no_such_table" does not exist', res.stderr)

    def test_rows_persist_between_runs(self):
        srv = self.new_server()
        res = self.run_backend(srv, "SELECT relname FROM zq_class WHERE relname = 'zq_type'\n",
                               "template1")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertIn("\t 1: relname\t(typeid = 19, len = 64, typmod = -1, byval = f)\n"
                      "\t----\n\t 1: relname = \"zq_type\"\t(typeid = 19, len = 64, typmod = -1, "
                      "byval = f)\n\t----\n", res.stdout)
        first = ("CREATE TABLE kept (k int, v text)\n"
                 "INSERT INTO kept VALUES (1, 'one')\n"
                 "INSERT INTO kept VALUES (2, 'two')\n"
                 "INSERT INTO kept VALUES (3, 'three')\n"
                 "UPDATE kept SET v = 'TWO' WHERE k = 2\n"
                 "DELETE FROM kept WHERE k = 3\n")
        res = self.run_backend(srv, first, "template1")
        self.assertEqual((res.returncode, res.stderr.count("ERROR")), (0, 0), res.stderr)
        res = self.run_backend(srv, "SELECT v FROM kept ORDER BY k\n", "template1")
        self.assertEqual(res.returncode, 0, res.stderr)
        values = [line.split('"')[1] for line in res.stdout.splitlines()
                  if line.startswith("\t 1: v = ")]
        self.assertEqual(values, ["one", "TWO"])

    def test_statement_ends(self):
        """Without -N a statement ends at a newline not preceded by a
        backslash; with -N the whole input is one statement."""
        srv = self.new_server()
        cases = [
            ([], "SET work_mem = \\\n3000\nSHOW work_mem\n", '= "3000"'),
            (["-N"], "SET work_mem = 3000;\nSHOW work_mem\n", '= "3000"'),
        ]
        for args, stdin, shown in cases:
            with self.subTest(args=args):
                res = self.run_backend(srv, stdin, *args, "template1")
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn(shown, res.stdout)
                self.assertNotIn("ERROR", res.stderr)

    def test_unknown_database(self):
        srv = self.new_server()
        res = self.run_backend(srv, "", "nope")
        self.assertEqual(res.returncode, 1)
        self.assertIn('FATAL:  database "nope" does not exist', res.stderr)


if __name__ == "__main__":
    main()
