"""COPY through the wire protocol, byte for byte: the copy messages of
protocol 3, the raw stream of protocol 2, input split anywhere across
CopyData messages, line-ending and end-marker rules, binary headers and
fields, and round trips through the client and through server files."""
import os
import struct

from hubtest import HubTest, main
import zqwire

SIGNATURE = b"ZQCOPY\n\xff\r\n\0"


def binary_stream(rows, flags=0, extension=b""):
    """A binary COPY stream of int4 rows (None for NULL)."""
    out = SIGNATURE + struct.pack("!ii", flags, len(extension)) + extension
    for row in rows:
        out += struct.pack("!h", len(row))
        for value in row:
            out += struct.pack("!i", -1) if value is None else struct.pack("!ii", 4, value)
    return out + struct.pack("!h", -1)


class Copy(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.session = self.srv.unix().login("u", "template1")
        self.session.query("CREATE TABLE e (a int4)")
        self.session.query("CREATE TABLE t (a int4, b text)")

    def rows(self, table="t"):
        return self.session.query("SELECT * FROM %s ORDER BY 1" % table)[1]

    def error_of(self, msgs):
        errors = [m.fields() for m in msgs if m.type == "E"]
        self.assertEqual(len(errors), 1, msgs)
        self.assertEqual(msgs[-1].body, b"I")
        return errors[0]

    def test_binary_out_of_empty_table(self):
        msgs = zqwire.copy_out(self.session, "COPY e TO STDOUT BINARY")
        self.assertEqual([(m.type, m.body) for m in msgs], [
            ("H", b"\x01\x00\x01\x00\x01"),
            ("d", SIGNATURE + struct.pack("!iih", 0, 0, -1)),
            ("c", b""),
            ("C", b"COPY\0"),
            ("Z", b"I")])
        self.assertEqual(len(msgs[1].body), 21)

    def test_text_out_one_message_per_row(self):
        self.session.query("INSERT INTO t VALUES (1, 'x\ty')")
        self.session.query("INSERT INTO t VALUES (2, NULL)")
        msgs = zqwire.copy_out(self.session, "COPY t TO STDOUT")
        self.assertEqual([(m.type, m.body) for m in msgs], [
            ("H", b"\x00\x00\x02\x00\x00\x00\x00"),
            ("d", b"1\tx\\ty\n"),
            ("d", b"2\t\\N\n"),
            ("c", b""),
            ("C", b"COPY\0"),
            ("Z", b"I")])

    def test_text_in_split_anywhere(self):
        """Line endings, escapes and the end marker are found whatever the
        CopyData boundaries; what follows the marker is ignored."""
        data = b"1\ta\\tb\r\n2\t\\N\r\n3\tc\\\r\\\nd\r\n\\.\r\nignored\n"
        for size in (1, 2, 3, len(data)):
            with self.subTest(size=size):
                self.session.query("DELETE FROM t")
                chunks = [data[i:i + size] for i in range(0, len(data), size)]
                first, rest = zqwire.copy_in(self.session, "COPY t FROM STDIN", chunks)
                self.assertEqual((first.type, first.body), ("G", b"\x00\x00\x02\x00\x00\x00\x00"))
                self.assertEqual([(m.type, m.body) for m in rest], [("C", b"COPY\0"),
                                                                    ("Z", b"I")])
                self.assertEqual(self.rows(), [["1", "a\tb"], ["2", None], ["3", "c\r\nd"]])

    def test_text_in_errors(self):
        cases = [
            (b"1\ta\r\n2\tb\n", "22P04", "literal newline found in data",
             'COPY t, line 2: "2\tb"'),
            (b"1\ta\n2\tb\r", "22P04", "literal carriage return found in data",
             'COPY t, line 2: "2\tb"'),
            (b"1\ta\r2\tb\n", "22P04", "literal newline found in data",
             'COPY t, line 2: "2\tb"'),
            (b"1\ta\n2\\.x\n", "22P04", "end-of-copy marker corrupt", 'COPY t, line 2: "2"'),
            (b"1\ta\r\n\\.\n", "22P04",
             "end-of-copy marker does not match previous newline style", 'COPY t, line 2: ""'),
            (b"1\ta\tb\n", "22P04", "extra data after last expected column",
             'COPY t, line 1: "1\ta\tb"'),
            (b"1\ta\x00b\n", "22P04", "invalid byte value 0 in COPY data", 'COPY t, line 1: "1\ta"'),
            (b"1\ta\\x00\n", "22P04", "invalid byte value 0 in COPY data",
             'COPY t, line 1: "1\ta\\x00"'),
        ]
        for data, sqlstate, message, context in cases:
            with self.subTest(data=data):
                _, rest = zqwire.copy_in(self.session, "COPY t FROM STDIN", [data])
                fields = self.error_of(rest)
                self.assertError(fields, sqlstate, message, "ERROR")
                self.assertTrue(fields.get("W", "").startswith(context), fields)
        self.assertEqual(self.rows(), [])

    def test_text_end_marker_after_data_on_its_line(self):
        """a\\. followed by a newline loads the row a and ends the data."""
        self.session.query("CREATE TABLE one (v text)")
        _, rest = zqwire.copy_in(self.session, "COPY one FROM STDIN", [b"x\na\\.\nnot loaded\n"])
        self.assertEqual(rest[0].body, b"COPY\0", rest)
        self.assertEqual(self.rows("one"), [["a"], ["x"]])

    def test_copy_fail_and_stray_messages(self):
        _, rest = zqwire.copy_in(self.session, "COPY t FROM STDIN", [b"1\ta\n"], fail="boom")
        self.assertError(self.error_of(rest), "57014", "COPY from stdin failed: boom", "ERROR")
        # A query message in the middle of the data is a protocol error; the
        # session goes on.
        self.session.send_query("COPY t FROM STDIN")
        self.assertEqual(self.session.conn.read_message().type, "G")
        self.session.conn.send(zqwire.query_message("SELECT 1"))
        msgs = []
        while not msgs or msgs[-1].type != "Z":
            msgs.append(self.session.conn.read_message())
        self.assertError(self.error_of(msgs), "08P01",
                         "unexpected message type 0x51 during COPY from stdin", "ERROR")
        # Copy messages that arrive after the failure are dropped.
        self.session.conn.send(zqwire.copy_data_message(b"2\tb\n") + zqwire.copy_done_message())
        self.assertEqual(self.session.query("SELECT count(*) FROM t")[1], [["0"]])

    def test_binary_in(self):
        cases = [
            (binary_stream([[1, None], [2, 3]]), None),
            (binary_stream([[4, 5]], flags=0xffff, extension=b"abc"), None),
            (binary_stream([[1, 1]], flags=1 << 17), "unrecognized critical flags in COPY file header"),
            (SIGNATURE[:10], "COPY file signature not recognized"),
            (SIGNATURE + b"\0\0", "invalid COPY file header (missing flags)"),
            (SIGNATURE + struct.pack("!ii", 0, -1), "invalid COPY file header (missing length)"),
            (SIGNATURE + struct.pack("!ii", 0, 4) + b"ab",
             "invalid COPY file header (wrong length)"),
            (SIGNATURE + struct.pack("!iih", 0, 0, 1), "row field count is 1, expected 2"),
            (SIGNATURE + struct.pack("!iihi", 0, 0, 2, -2), "invalid field size"),
            (SIGNATURE + struct.pack("!iihi", 0, 0, 2, 0x7fffffff), "invalid field size"),
            (SIGNATURE + struct.pack("!iihi", 0, 0, 2, 8) + b"ab", "unexpected EOF in COPY data"),
        ]
        self.session.query("CREATE TABLE b (x int4, y int4)")
        for data, message in cases:
            with self.subTest(data=data, message=message):
                _, rest = zqwire.copy_in(self.session, "COPY b FROM STDIN BINARY", [data])
                if message is None:
                    self.assertEqual(rest[0].body, b"COPY\0")
                else:
                    self.assertError(self.error_of(rest), "22P04", message, "ERROR")
        self.assertEqual(self.rows("b"), [["1", None], ["2", "3"], ["4", "5"]])
        # A value the type's receive function does not consume whole.
        bad = SIGNATURE + struct.pack("!iihi", 0, 0, 2, 8) + b"abcdefgh" + struct.pack("!ih", -1, -1)
        _, rest = zqwire.copy_in(self.session, "COPY b FROM STDIN BINARY", [bad])
        fields = self.error_of(rest)
        self.assertError(fields, "22P03", "incorrect binary data format", "ERROR")
        self.assertEqual(fields.get("W"), "COPY b, line 1, column x")

    def test_round_trips(self):
        """Client and file round trips in each format leave the rows as
        they were."""
        values = ["plain", "tab\there", "new\nline", "cr\rret", "back\\slash", "", None,
                  "\\.", 'quote"comma,', "caf\u00e9"]
        for i, v in enumerate(values):
            self.session.query("INSERT INTO t VALUES (%d, %s)" % (
                i, "NULL" if v is None else "'" + v.replace("\\", "\\\\").replace("'", "''") + "'"))
        expected = self.rows()
        path = os.path.join(self.srv.datadir, "copy-file")
        for fmt in ("", " CSV", " BINARY", " CSV QUOTE '''' ESCAPE '\\\\' NULL 'x'"):
            with self.subTest(fmt=fmt):
                out = zqwire.copy_out(self.session, "COPY t TO STDOUT" + fmt)
                data = b"".join(m.body for m in out if m.type == "d")
                self.session.query("CREATE TABLE t2 (a int4, b text)")
                _, rest = zqwire.copy_in(self.session, "COPY t2 FROM STDIN" + fmt, [data])
                self.assertEqual(rest[0].body, b"COPY\0", rest)
                self.assertEqual(self.rows("t2"), expected)
                self.session.query("DELETE FROM t2")
                self.session.query("COPY t TO '%s'%s" % (path, fmt))
                self.session.query("COPY t2 FROM '%s'%s" % (path, fmt))
                self.assertEqual(self.rows("t2"), expected)
                self.session.query("DROP TABLE t2")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)

    def test_file_errors(self):
        cases = [
            ("COPY t TO 'rel'", "42602", "relative path not allowed for COPY to file"),
            ("COPY t TO '%s'" % self.srv.datadir, "42809",
             'could not open file "%s" for writing: Is a directory' % self.srv.datadir),
            ("COPY t FROM '%s'" % self.srv.topdir, "42809", '"%s" is a directory' % self.srv.topdir),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.assertError(self.session.query_error(sql), sqlstate, message, "ERROR")

    def test_protocol_2(self):
        self.session.query("INSERT INTO t VALUES (1, 'a\\\\b')")
        old = zqwire.OldSession.login(self.srv.unix(), "u", "template1")
        msgs = old.run("COPY t TO STDOUT")
        self.assertEqual([(m.type, m.body) for m in msgs], [
            ("H", b""), ("d", b"1\ta\\\\b\n\\.\n"), ("C", b"COPY\0"), ("Z", b"")])
        msgs = old.run("COPY t FROM STDIN", b"2\tx\n3\t\\N\n\\.\n")
        self.assertEqual([(m.type, m.body) for m in msgs], [("G", b""), ("C", b"COPY\0"),
                                                            ("Z", b"")])
        # Binary is refused before anything is sent, and the session goes on.
        for sql in ("COPY e TO STDOUT BINARY", "COPY e FROM STDIN BINARY"):
            with self.subTest(sql=sql):
                msgs = old.run(sql)
                self.assertEqual([m.type for m in msgs], ["E", "Z"])
                self.assertEqual(msgs[0].body,
                                 b"ERROR:  COPY BINARY is not supported to stdout or from stdin\n\0")
        self.assertEqual(self.rows(), [["1", "a\\b"], ["2", "x"], ["3", None]])


if __name__ == "__main__":
    main()
