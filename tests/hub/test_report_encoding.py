"""Reports and reported settings whose text the client encoding cannot
hold, on real servers of setupbase clusters: the client gets the error or
notice with every field, each character it cannot hold written as the
"\\xhh" escapes of its bytes in the database encoding (and a byte that is
not valid text there as its own escape), the rest converted as usual; the
session goes on, and the server log keeps the text as it was."""
from clustertest import ClusterTest, value
from hubtest import main
import zqwire

A_OGONEK = "\u0105"  # UTF8 c4 85: no LATIN1 equivalent
E_ACUTE = "\u00e9"   # LATIN1 e9


class ReportEncoding(ClusterTest):
    def setUp(self):
        self.start()
        self.su.query("CREATE DATABASE u8 ENCODING 'UTF8' TEMPLATE template0")
        self.owner = self.srv.unix().login("u", "u8")
        self.owner.query("CREATE TABLE t (a text); CREATE TABLE n (a int)")
        self.owner.query("INSERT INTO t VALUES ('%s %s')" % (E_ACUTE, A_OGONEK))

    def log_bytes(self):
        with open(self.srv.logfile, "rb") as f:
            return f.read()

    def latin1_session(self, protocol):
        """A session on u8 whose client encoding is LATIN1."""
        if protocol == 3:
            return self.srv.unix().login("u", "u8", extra=[("client_encoding", "LATIN1")])
        session = zqwire.OldSession.login(self.srv.unix(), "u", "u8")
        self.assertEqual([m.type for m in session.run("SET client_encoding TO 'LATIN1'")],
                         ["C", "Z"])
        return session

    def answer(self, session, protocol, sql):
        """The report (type, SQLSTATE or None under protocol 2, text of the
        message in LATIN1) and the command tags of sql's answer."""
        if protocol == 3:
            session.send_query(sql)
            msgs = []
            while not msgs or msgs[-1].type != "Z":
                msgs.append(session.conn.read_message())
        else:
            msgs = session.run(sql)
        reports = [m for m in msgs if m.type in ("E", "N")]
        self.assertEqual(len(reports), 1, msgs)
        report = reports[0]
        if protocol == 3:
            fields = report.fields("latin-1")
            got = (report.type, fields["C"], fields["M"])
        else:
            got = (report.type, None, report.body.decode("latin-1"))
        tags = [m.body.rstrip(b"\0").decode() for m in msgs if m.type == "C"]
        return got, tags

    def test_error_and_notice_with_characters_the_client_lacks(self):
        view = 'CREATE TABLE x (a int); CREATE VIEW "%s" AS SELECT * FROM x' % A_OGONEK
        # e9 is LATIN1's own; c4 85 has none and is escaped.
        cases = [
            (None, "INSERT INTO n SELECT a::int FROM t", "E", "ERROR", "22P02",
             'invalid input syntax for integer: "\xe9 \\xc4\\x85"', []),
            (view, "DROP TABLE x CASCADE", "N", "NOTICE", "00000",
             'drop cascades to view "\\xc4\\x85"', ["DROP TABLE"]),
        ]
        for protocol in (3, 2):
            for before, sql, msgtype, severity, sqlstate, text, tags in cases:
                with self.subTest(protocol=protocol, sql=sql):
                    if before is not None:
                        self.owner.query(before)
                    session = self.latin1_session(protocol)
                    got, got_tags = self.answer(session, protocol, sql)
                    if protocol == 3:
                        self.assertEqual(got, (msgtype, sqlstate, text))
                    else:
                        self.assertEqual(got, (msgtype, None, "%s:  %s\n\0" % (severity, text)))
                    # A notice did not stop its statement.
                    self.assertEqual(got_tags, tags)
                    self.assertGoesOn(session, protocol)
        log = self.log_bytes()
        self.assertIn(('ERROR:  invalid input syntax for integer: "%s %s"'
                       % (E_ACUTE, A_OGONEK)).encode(), log)
        self.assertIn(('NOTICE:  drop cascades to view "%s"' % A_OGONEK).encode(), log)

    def assertGoesOn(self, session, protocol):
        if protocol == 3:
            self.assertEqual(value(session, "SELECT 2"), "2")
        else:
            msgs = session.run("SET client_min_messages TO notice")
            self.assertEqual([(m.type, m.body) for m in msgs], [("C", b"SET\0"), ("Z", b"")])

    def test_bytes_that_do_not_convert(self):
        self.su.query("CREATE DATABASE kr ENCODING 'EUC_KR' TEMPLATE template0")
        session = self.srv.unix().login("u", "kr", extra=[("client_encoding", "UTF8")])
        session.query("CREATE TABLE t (a text)")
        # 0xb0 starts a two-byte EUC_KR character; a tab cannot end one.
        first, rest = zqwire.copy_in(session, "COPY t FROM STDIN", [b"\\260\\011\n"])
        self.assertEqual(first.type, "G")
        self.assertEqual([m.type for m in rest], ["E", "Z"], rest)
        fields = rest[0].fields()
        self.assertEqual((fields["S"], fields["C"], fields["M"], fields["W"]),
                         ("ERROR", "22021", 'invalid byte sequence for encoding "EUC_KR": 0xb009',
                          'COPY t, line 1, column a: "\\xb0\t"'))
        self.assertEqual(value(session, "SELECT 3"), "3")
        self.assertIn(b'CONTEXT:  COPY t, line 1, column a: "\xb0\t"', self.log_bytes())

        # EUC_TW takes 8e a8 a1 a1 (SS2 and three high-bit bytes), but no
        # CNS 11643 plane a8 exists for MULE_INTERNAL.
        self.su.query("CREATE DATABASE tw ENCODING 'EUC_TW' TEMPLATE template0")
        session = self.srv.unix().login("u", "tw", extra=[("client_encoding", "MULE_INTERNAL")])
        fields = session.query_error("SELECT E'\\x8e\\xa8\\xa1\\xa1'::int")
        self.assertEqual((fields["C"], fields["M"]),
                         ("22P02", 'invalid input syntax for integer: "\\x8e\\xa8\\xa1\\xa1"'))
        self.assertEqual(value(session, "SELECT 3"), "3")
        self.assertIn(b'invalid input syntax for integer: "\x8e\xa8\xa1\xa1"', self.log_bytes())

    def test_reported_setting_the_client_cannot_hold(self):
        self.su.query('CREATE ROLE "%s" LOGIN' % A_OGONEK)
        session = self.srv.unix().login(A_OGONEK, "u8", extra=[("client_encoding", "LATIN1")])
        self.assertEqual((session.params["session_authorization"],
                          session.params["client_encoding"]), ("\\xc4\\x85", "LATIN1"))
        self.assertEqual(value(session, "SELECT 1"), "1")
        # A result row keeps its clean error.
        with self.assertRaises(zqwire.WireError) as caught:
            session.query("SELECT current_user")
        self.assertEqual(caught.exception.args[0]["C"], "22P05")
        self.assertEqual(value(session, "SELECT 1"), "1")


if __name__ == "__main__":
    main()
