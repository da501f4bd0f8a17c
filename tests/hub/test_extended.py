"""Whole-program tests of the extended query protocol (Parse, Bind,
Describe, Execute, Close, Sync, Flush) and of fast-path function calls in
both protocol versions, byte by byte through the raw client."""
import re
import struct

from hubtest import HubTest, main
import zqwire
from zqwire import (answers, bind_message, close_message, describe_message, execute_message,
                    flush_message, parse_message, sync_message)

INT4 = 23
TEXT = 25


def data_row(*values):
    """The body of a DataRow of text or binary values (None is NULL)."""
    return struct.pack("!h", len(values)) + b"".join(zqwire.counted(v) for v in values)


class Extended(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.session = self.srv.unix().login("u", "template1")
        self.conn = self.session.conn

    def exchange(self, *messages):
        """Sends the messages and a Sync; the replies up to ReadyForQuery."""
        self.conn.send(b"".join(messages) + sync_message())
        out = []
        while True:
            msg = self.conn.read_message()
            out.append(msg)
            if msg.type == "Z":
                self.assertFalse(self.conn.has_data(0.2), "more after ReadyForQuery")
                return out

    def error_of(self, replies):
        errors = [m for m in replies if m.type == "E"]
        self.assertEqual(len(errors), 1, replies)
        return errors[0].fields()

    def test_execute_with_a_row_limit_suspends_the_portal(self):
        sql = "SELECT g FROM generate_series(1, 5) g"
        replies = self.exchange(parse_message("", sql), bind_message("", ""),
                                execute_message("", 2), execute_message("", 2),
                                execute_message("", 2))
        self.assertEqual([(m.type, m.body) for m in replies], [
            ("1", b""), ("2", b""),
            ("D", data_row("1")), ("D", data_row("2")), ("s", b""),
            ("D", data_row("3")), ("D", data_row("4")), ("s", b""),
            ("D", data_row("5")), ("C", b"SELECT\0"), ("Z", b"I")])

    def test_an_error_skips_to_sync(self):
        replies = self.exchange(parse_message("", "SELECT 1; SELECT 2"), bind_message("", ""),
                                execute_message("", 0), describe_message("S", ""),
                                flush_message())
        self.assertEqual([m.type for m in replies], ["E", "Z"])
        self.assertError(replies[0].fields(), "42601",
                         "cannot insert multiple commands into a prepared statement", "ERROR")
        self.assertEqual(self.session.query("SELECT 1")[1], [["1"]])

    def test_errors(self):
        int4_param = [parse_message("", "SELECT $1", [INT4])]
        cases = [
            (int4_param + [bind_message("", "", ["1", "2", "3"])], "08P01",
             'bind message supplies 3 parameters, but prepared statement "" requires 1'),
            (int4_param + [bind_message("", "", [b"\0\0\1"], formats=[1])], "22P03",
             "incorrect binary data format in bind parameter 1"),
            (int4_param + [bind_message("", "", [b"\0\0\0\1\0"], formats=[1])], "22P03",
             "incorrect binary data format in bind parameter 1"),
            (int4_param + [bind_message("", "", ["1"], formats=[2])], "22023",
             "unsupported format code: 2"),
            (int4_param + [bind_message("", "", ["1", "2"], formats=[0, 0, 0])], "08P01",
             "bind message has 3 parameter formats but 2 parameters"),
            (int4_param + [bind_message("", "", ["1"], result_formats=[0, 0])], "08P01",
             "bind message has 2 result formats but query has 1 columns"),
            ([parse_message("", "SELECT $1")], "42P18",
             "could not determine data type of parameter $1"),
            ([parse_message("", "SELECT $2::int", [0])], "42P18",
             "could not determine data type of parameter $1"),
            # Numbers are held whole, and taken up to what the protocol's
            # 16-bit counts can carry.
            ([parse_message("", "SELECT $32767::int")], "42P18",
             "could not determine data type of parameter $1"),
            ([parse_message("", "SELECT $32768::int")], "42P02", "there is no parameter $32768"),
            ([parse_message("", "SELECT $99999")], "42P02", "there is no parameter $99999"),
            ([execute_message("nope")], "34000", 'portal "nope" does not exist'),
            ([describe_message("P", "nope")], "34000", 'portal "nope" does not exist'),
            ([describe_message("S", "nope")], "26000", 'prepared statement "nope" does not exist'),
            ([close_message("S", ""), bind_message("", "")], "26000",
             "unnamed prepared statement does not exist"),
            ([parse_message("", "SELEKT")], "42601", 'syntax error at or near "SELEKT"'),
        ]
        for messages, sqlstate, text in cases:
            with self.subTest(text=text):
                self.assertError(self.error_of(self.exchange(*messages)), sqlstate, text, "ERROR")

    def test_a_nul_byte_in_a_text_value_is_refused(self):
        # Refused as the binary path refuses it in a text value, never cut
        # at the NUL and taken.
        self.session.query("CREATE TABLE t (a int, b text)")
        binary = self.error_of(self.exchange(parse_message("", "SELECT $1::text", [TEXT]),
                                             bind_message("", "", [b"ab\0cd"], formats=[1]),
                                             execute_message("", 0)))
        self.assertEqual(binary["C"], "22021", binary)
        cases = [("SELECT $1::text, length($1::text)", [TEXT], b"ab\0cd"),
                 ("SELECT $1::int4", [INT4], b"12\x0034"),
                 ("SELECT $1", [INT4], b"\0"),
                 ("INSERT INTO t VALUES (1, $1)", [0], b"ab\0"),
                 ("INSERT INTO t VALUES ($1, 'x')", [0], b"7\0")]
        for sql, types, value in cases:
            with self.subTest(sql=sql, value=value):
                fields = self.error_of(self.exchange(parse_message("", sql, types),
                                                     bind_message("", "", [value]),
                                                     execute_message("", 0)))
                self.assertError(fields, binary["C"], binary["M"], "ERROR")
        self.assertEqual(self.session.query("SELECT count(*) FROM t")[1], [["0"]])

    def test_execute_takes_its_arguments_from_the_bind(self):
        self.session.query("PREPARE twice (int) AS SELECT $1 * 2")
        replies = self.exchange(parse_message("", "EXECUTE twice ($1 + 1)", [INT4]),
                                bind_message("", "", ["20"]), execute_message("", 0),
                                bind_message("", "", ["-1"]), execute_message("", 0))
        self.assertEqual([(m.type, m.body) for m in replies], [
            ("1", b""), ("2", b""), ("D", data_row("42")), ("C", b"EXECUTE\0"),
            ("2", b""), ("D", data_row("0")), ("C", b"EXECUTE\0"), ("Z", b"I")])

    def test_explain_with_parameters(self):
        # Each form answers as the simple query with the values written in
        # (the times EXPLAIN ANALYZE measures left out), unnamed and named.
        self.session.query("CREATE TABLE et (a int4, b text)")
        self.session.query("INSERT INTO et SELECT g, 'row ' || g FROM generate_series(1, 5) g")
        self.session.query("PREPARE ep (int4) AS SELECT b FROM et WHERE a > $1")
        forms = [
            ("EXPLAIN SELECT b FROM et WHERE a = $1", [INT4], ["3"], "3"),
            ("EXPLAIN ANALYZE SELECT b FROM et WHERE a = $1", [INT4], ["3"], "3"),
            ("EXPLAIN ANALYZE SELECT a FROM et WHERE b IN (SELECT b FROM et WHERE a < $1)",
             [INT4], ["3"], "3"),
            ("EXPLAIN EXECUTE ep($1)", [INT4], ["2"], "2"),
            ("EXPLAIN ANALYZE EXECUTE ep($1)", [INT4], ["2"], "2"),
            ("EXPLAIN ANALYZE EXECUTE ep($1 + 1)", [INT4], ["2"], "2"),
            ("EXPLAIN ANALYZE UPDATE et SET b = $1 WHERE a = $2", [TEXT, INT4], ["new", "4"],
             "'new', 4"),
        ]
        measured = re.compile(r"(?<=actual time=)[0-9.]+\.\.[0-9.]+|(?<=Total runtime: )[0-9.]+")
        mask = lambda rows: [[measured.sub("T", v) for v in row] for row in rows]  # noqa: E731
        for sql, types, values, written in forms:
            literals = iter(written.split(", "))
            simple_sql = re.sub(r"\$\d+", lambda m: next(literals), sql)
            for name in ("", "named"):
                with self.subTest(sql=sql, statement=name or "unnamed"):
                    self.session.query("BEGIN")
                    expected = self.session.answer(simple_sql)
                    after_simple = self.session.query("SELECT a, b FROM et ORDER BY a")[1]
                    self.session.query("ROLLBACK")
                    self.session.query("BEGIN")
                    got = answers(self.exchange(parse_message(name, sql, types),
                                                bind_message("", name, values),
                                                execute_message("", 0)))
                    self.assertEqual(self.session.query("SELECT a, b FROM et ORDER BY a")[1],
                                     after_simple)
                    self.session.query("ROLLBACK")
                    if name:
                        self.exchange(close_message("S", name))
                    self.assertIsNone(expected.error, expected)
                    self.assertEqual((mask(got[-1].rows), got[-1].tag, got[-1].error),
                                     (mask(expected.rows), expected.tag, None))

    def test_parameters_in_text_binary_and_null(self):
        replies = self.exchange(
            parse_message("", "SELECT $1 + $2, $3::text IS NULL", [INT4, INT4, TEXT]),
            # One format code applies to every parameter; the result goes
            # out in binary for the first column, text for the second.
            bind_message("", "", [struct.pack("!i", 40), struct.pack("!i", 2), None],
                         formats=[1], result_formats=[1, 0]),
            execute_message("", 0),
            bind_message("", "", ["-1", "1", "x"]), execute_message("", 0))
        self.assertEqual([(m.type, m.body) for m in replies], [
            ("1", b""), ("2", b""), ("D", data_row(struct.pack("!i", 42), "t")),
            ("C", b"SELECT\0"), ("2", b""), ("D", data_row("0", "f")), ("C", b"SELECT\0"),
            ("Z", b"I")])

    def test_describe(self):
        # A statement: its parameter types, then its row or 'n'.
        self.session.query("CREATE TABLE t (a int)")
        replies = self.exchange(parse_message("sel", "SELECT a, $1::text AS b FROM t", [0]),
                                describe_message("S", "sel"),
                                parse_message("ins", "INSERT INTO t VALUES ($1)"),
                                describe_message("S", "ins"),
                                bind_message("p", "sel", ["x"], result_formats=[1]),
                                describe_message("P", "p"))
        self.assertEqual([m.type for m in replies], ["1", "t", "T", "1", "t", "n", "2", "T", "Z"])
        self.assertEqual(replies[1].body, struct.pack("!hI", 1, TEXT))
        table_oid = int(self.session.query("SELECT oid FROM zq_class WHERE relname = 't'")[1][0][0])
        # The statement's columns are described as text; the portal's in
        # the formats its Bind chose.
        for reply, fmt in ((replies[2], 0), (replies[7], 1)):
            self.assertEqual(reply.body, struct.pack("!h", 2) +
                             b"a\0" + struct.pack("!IhIhih", table_oid, 1, INT4, 4, -1, fmt) +
                             b"b\0" + struct.pack("!IhIhih", 0, 0, TEXT, -1, -1, fmt))
        self.assertEqual(replies[4].body, struct.pack("!hI", 1, INT4))

    def test_named_statements_and_close(self):
        replies = self.exchange(parse_message("s", "SELECT 7"), parse_message("s", "SELECT 8"))
        self.assertEqual([m.type for m in replies], ["1", "E", "Z"])
        self.assertError(replies[1].fields(), "42P05", 'prepared statement "s" already exists')
        # A named statement outlives transactions; SQL sees it too.
        self.assertEqual(self.session.query("EXECUTE s")[1], [["7"]])
        replies = self.exchange(bind_message("", "s"), execute_message("", 0),
                                close_message("S", "s"), close_message("S", "s"),
                                close_message("P", "nope"), bind_message("", "s"))
        self.assertEqual([m.type for m in replies], ["2", "D", "C", "3", "3", "3", "E", "Z"])
        self.assertError(replies[6].fields(), "26000", 'prepared statement "s" does not exist')

    def test_closing_a_statement_drops_its_portals(self):
        replies = self.exchange(parse_message("s", "SELECT g FROM generate_series(1, 3) g"),
                                bind_message("p", "s"), execute_message("p", 1),
                                close_message("S", "s"), execute_message("p", 1))
        self.assertEqual([m.type for m in replies], ["1", "2", "D", "s", "3", "E", "Z"])
        self.assertError(replies[5].fields(), "34000", 'portal "p" does not exist')

    def test_empty_query_and_utility_statements(self):
        replies = self.exchange(parse_message("", ""), bind_message("", ""),
                                describe_message("P", ""), execute_message("", 0),
                                parse_message("", "SET work_mem = 2000"), bind_message("", ""),
                                execute_message("", 0), parse_message("", "SHOW work_mem"),
                                bind_message("", ""), execute_message("", 0))
        self.assertEqual([(m.type, m.body) for m in replies], [
            ("1", b""), ("2", b""), ("n", b""), ("I", b""),
            ("1", b""), ("2", b""), ("C", b"SET\0"),
            ("1", b""), ("2", b""), ("D", data_row("2000")), ("C", b"SHOW\0"), ("Z", b"I")])

    def test_commit_takes_effect_before_sync(self):
        self.session.query("CREATE TABLE t (a int)")
        self.session.query("BEGIN; INSERT INTO t VALUES (1)")
        self.conn.send(parse_message("", "COMMIT") + bind_message("", "") +
                       execute_message("", 0) + flush_message())
        self.assertEqual([self.conn.read_message().type for _ in range(3)], ["1", "2", "C"])
        other = self.srv.unix().login("u", "template1")
        self.assertEqual(other.query("SELECT a FROM t")[1], [["1"]])
        self.conn.send(sync_message())
        self.assertEqual(self.conn.read_message().body, b"I")

    def test_messages_share_one_transaction_until_sync(self):
        self.session.query("CREATE TABLE t (a int)")
        replies = self.exchange(parse_message("", "INSERT INTO t VALUES (1)"),
                                bind_message("", ""), execute_message("", 0),
                                parse_message("", "SELECT 1 / 0"), bind_message("", ""),
                                execute_message("", 0))
        self.assertEqual([m.type for m in replies], ["1", "2", "C", "1", "2", "E", "Z"])
        self.assertEqual(self.session.query("SELECT count(*) FROM t")[1], [["0"]])


    def test_failed_transaction_block_accepts_only_its_exit(self):
        self.session.send_query("BEGIN; SELECT 1 / 0")
        while self.conn.read_message().type != "Z":
            pass
        aborted = ("25P02", "current transaction is aborted, commands ignored until end of "
                   "transaction block")
        for messages in ([parse_message("", "SELECT 1")],
                         [parse_message("", "ROLLBACK"), bind_message("", ""),
                          parse_message("", "SELECT $1", [INT4]),
                          bind_message("", "", ["1"])]):
            with self.subTest(messages=messages):
                replies = self.exchange(*messages)
                self.assertError(self.error_of(replies), *aborted)
                self.assertEqual(replies[-1].body, b"E")
        replies = self.exchange(parse_message("", "ROLLBACK"), bind_message("", ""),
                                execute_message("", 0))
        self.assertEqual([(m.type, m.body) for m in replies],
                         [("1", b""), ("2", b""), ("C", b"ROLLBACK\0"), ("Z", b"I")])

class FastPath(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.session = self.srv.unix().login("u", "template1")
        self.conn = self.session.conn
        rows = self.session.query(
            "SELECT proname, oid FROM zq_proc WHERE proname IN ('int4abs', 'int4pl')")[1]
        self.oid = {name: int(oid) for name, oid in rows}

    def call(self, *args, **kwargs):
        """A protocol 3 call; the replies up to ReadyForQuery."""
        self.conn.send(zqwire.function_call_message(*args, **kwargs))
        out = [self.conn.read_message()]
        while out[-1].type != "Z":
            out.append(self.conn.read_message())
        return [(m.type, m.body) for m in out]

    def test_calls(self):
        int4pl, int4abs = self.oid["int4pl"], self.oid["int4abs"]
        cases = [
            # Text arguments, text result: the value with its length.
            ((int4pl, ["2", "3"]), zqwire.counted("5")),
            # One format code for both arguments; binary result.
            ((int4pl, [struct.pack("!i", 2), struct.pack("!i", -7)], [1], 1),
             zqwire.counted(struct.pack("!i", -5))),
            # A code per argument.
            ((int4pl, [struct.pack("!i", 2), "4"], [1, 0]), zqwire.counted("6")),
            # A strict function with a NULL argument is not called.
            ((int4abs, [None]), struct.pack("!i", -1)),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.assertEqual(self.call(*args), [("V", body), ("Z", b"I")])

    def test_errors(self):
        int4pl, int4abs = self.oid["int4pl"], self.oid["int4abs"]
        cases = [
            ((1, []), "42883", "function with OID 1 does not exist"),
            ((int4abs, ["1"], [], 2), "22023", "unsupported format code: 2"),
            ((int4abs, [b"\0\0\1"], [1]), "22P03",
             "incorrect binary data format in function argument 1"),
            ((int4abs, ["1", "2"]), "08P01",
             "function call message contains 2 arguments but function requires 1"),
            ((int4pl, ["1", "2"], [0, 0, 0]), "08P01",
             "function call message contains 3 argument formats but 2 arguments"),
            ((int4abs, ["x"]), "22P02", 'invalid input syntax for integer: "x"'),
            # Never cut at a NUL and taken.
            ((int4abs, [b"1\x002"]), "22021",
             'invalid byte sequence for encoding "SQL_ASCII": 0x00'),
        ]
        for args, sqlstate, text in cases:
            with self.subTest(text=text):
                replies = self.call(*args)
                self.assertEqual([t for t, _ in replies], ["E", "Z"])
                self.assertError(zqwire.Message("E", replies[0][1]).fields(), sqlstate, text,
                                 "ERROR")
        self.session.send_query("BEGIN; SELECT 1 / 0")
        while self.conn.read_message().type != "Z":
            pass
        replies = self.call(int4abs, ["1"])
        self.assertError(zqwire.Message("E", replies[0][1]).fields(), "25P02",
                         "current transaction is aborted, commands ignored until end of "
                         "transaction block")
        self.assertEqual(replies[1], ("Z", b"E"))

    def test_protocol_2(self):
        conn = self.srv.unix()
        conn.send(zqwire.old_startup_packet(2 << 16, "template1", "u"))
        self.assertEqual(conn.recv_exact(5), b"R\0\0\0\0")
        self.assertEqual(conn.read_byte(), b"K")
        conn.recv_exact(8)
        self.assertEqual(conn.read_byte(), b"Z")
        int4abs = self.oid["int4abs"]
        # A result is 'G', its length and bytes, then '0'; NULL is just '0'.
        conn.send(zqwire.old_function_call(int4abs, [struct.pack("!i", -5)]))
        self.assertEqual(conn.recv_exact(12), b"VG" + struct.pack("!ii", 4, 5) + b"0Z")
        conn.send(zqwire.old_function_call(int4abs, [None]))
        self.assertEqual(conn.recv_exact(3), b"V0Z")
        self.assertFalse(conn.has_data(0.2))


if __name__ == "__main__":
    main()
