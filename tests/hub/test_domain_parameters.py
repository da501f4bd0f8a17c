"""Whole-program tests of parameters whose type is a domain: a value bound
to such a parameter passes the domain's NOT NULL and CHECK constraints and
its base type's typmod, whichever way the parameter got its type (by OID in
Parse, untyped and deduced from a domain column, or in SQL PREPARE) and
whichever way its value came (text or binary Bind, EXECUTE), in the
statements that store it and in those that only compute with it."""
import struct

from hubtest import HubTest, main
from zqwire import (bind_message, describe_message, execute_message, parse_message, query_message,
                    sync_message)

DDL = """
CREATE DOMAIN dp_pos AS int4 CHECK (VALUE > 0);
CREATE DOMAIN dp_small AS int4 NOT NULL CHECK (VALUE > 0) CHECK (VALUE < 100);
CREATE DOMAIN dp_short AS varchar(3);
CREATE DOMAIN dp_nn AS text NOT NULL;
CREATE TABLE t_dp_pos (v dp_pos);
CREATE TABLE t_dp_small (v dp_small);
CREATE TABLE t_dp_short (v dp_short);
CREATE TABLE t_dp_nn (v dp_nn)
"""

INTEGER_DOMAINS = ("dp_pos", "dp_small")

# (domain, value in text, the SQLSTATE every path must refuse it with, or
# None when it is a value of the domain).
CASES = [
    ("dp_pos", "5", None),
    ("dp_pos", "0", "23514"),
    ("dp_pos", "-7", "23514"),
    ("dp_pos", None, None),  # a CHECK passes a NULL
    ("dp_small", "50", None),
    ("dp_small", "150", "23514"),  # each of its constraints
    ("dp_small", "-3", "23514"),
    ("dp_small", None, "23502"),
    ("dp_short", "abc", None),
    # Longer than the base type's typmod: no value of the domain is, so a
    # parameter of the domain refuses it as an assignment does, and a cast
    # of the parameter to its own type changes nothing.
    ("dp_short", "abcdef", "22001"),
    ("dp_nn", "x", None),
    ("dp_nn", None, "23502"),
]

# The statements, each with one parameter of the domain: stored, returned,
# cast to its own type, and used in an expression.
SHAPES = [
    "INSERT INTO t_{domain} (v) VALUES ($1)",
    "SELECT $1",
    "SELECT $1::{domain}",
    "SELECT $1 IS NULL",
]


def binary(domain, value):
    if value is None:
        return None
    if domain in INTEGER_DOMAINS:
        return struct.pack("!i", int(value))
    return value.encode()


def literal(value):
    return "NULL" if value is None else "'%s'" % value


class DomainParameters(HubTest):
    maxDiff = None

    def setUp(self):
        srv = self.new_server()
        srv.start()
        self.session = srv.unix().login("u", "template1")
        self.conn = self.session.conn
        self.session.query(DDL)
        rows = self.session.query("SELECT typname, oid FROM zq_type WHERE typname LIKE 'dp%'")[1]
        self.oid = {name: int(oid) for name, oid in rows}

    def answer(self, data):
        """Sends data: the SQLSTATE of the error that ended the answer (or
        None), and the rows (text format) that came before."""
        self.conn.send(data)
        rows, sqlstate = [], None
        while True:
            msg = self.conn.read_message()
            if msg.type == "D":
                rows.append(decode_row(msg.body))
            elif msg.type == "E":
                sqlstate = msg.fields()["C"]
            elif msg.type == "Z":
                return sqlstate, rows

    def simple(self, sql):
        return self.answer(query_message(sql))

    def extended(self, *messages):
        return self.answer(b"".join(messages) + sync_message())

    def paths(self, domain, sql, value):
        """Each way of binding value to the parameter, by name: a function
        that runs the statement once and gives its answer."""
        oid, data = self.oid[domain], binary(domain, value)
        bound = bind_message("", "", [value])
        paths = {
            "SQL EXECUTE": lambda: self.simple("EXECUTE q(%s)" % literal(value)),
            "typed by OID, text": lambda: self.extended(parse_message("", sql, [oid]), bound,
                                                        execute_message("")),
            "typed by OID, binary": lambda: self.extended(
                parse_message("", sql, [oid]), bind_message("", "", [data], formats=[1]),
                execute_message("")),
            # Bound twice, so that the second Bind reuses the plan.
            "named, first Bind": lambda: self.extended(
                bind_message("", "s", [value]), execute_message("")),
            "named, second Bind": lambda: self.extended(
                bind_message("", "s", [data], formats=[1]), execute_message("")),
            "SQL-prepared, text Bind": lambda: self.extended(
                bind_message("", "q", [value]), execute_message("")),
            "SQL-prepared, binary Bind": lambda: self.extended(
                bind_message("", "q", [data], formats=[1]), execute_message("")),
        }
        if sql.startswith("INSERT"):
            # Untyped, the parameter takes the column's domain.
            paths["untyped"] = lambda: self.extended(parse_message("", sql, [0]), bound,
                                                     execute_message(""))
            paths["simple"] = lambda: self.simple(sql.replace("$1", literal(value)))
        return paths

    def test_values_are_checked_on_every_path(self):
        for domain, value, sqlstate in CASES:
            for shape in SHAPES:
                sql = shape.format(domain=domain)
                self.session.query("PREPARE q(%s) AS %s" % (domain, sql))
                self.assertEqual(self.extended(parse_message("s", sql, [self.oid[domain]])),
                                 (None, []))
                outcomes = {}
                for name, run in self.paths(domain, sql, value).items():
                    outcome = run()
                    if sql.startswith("INSERT"):
                        # What the table holds after it, emptied for the next.
                        outcome += (self.session.query("SELECT v FROM t_%s" % domain)[1],)
                        self.session.query("DELETE FROM t_%s" % domain)
                    outcomes[name] = outcome
                self.session.query("DEALLOCATE q; DEALLOCATE s")
                with self.subTest(sql=sql, value=value):
                    reference = outcomes["SQL EXECUTE"]
                    self.assertEqual(outcomes, {name: reference for name in outcomes})
                    self.assertEqual(reference[0], sqlstate)

    def test_types_a_driver_sends_back(self):
        # A driver describes the untyped statement, then sends its
        # statements typed with the parameter types the server described.
        self.session.query("CREATE TABLE dp (p dp_pos, s dp_short, n dp_nn)")
        sql = "INSERT INTO dp VALUES ($1, $2, $3)"
        self.conn.send(parse_message("d", sql) + describe_message("S", "d") + sync_message())
        replies = [self.conn.read_message() for _ in range(4)]
        self.assertEqual([m.type for m in replies], ["1", "t", "n", "Z"])
        types = [self.oid[name] for name in ("dp_pos", "dp_short", "dp_nn")]
        self.assertEqual(replies[1].body, struct.pack("!hIII", 3, *types))
        for row, sqlstate in ((["0", "ab", "x"], "23514"), (["1", "abcdef", "x"], "22001"),
                              (["2", "ab", None], "23502"), (["3", "ab", "x"], None)):
            with self.subTest(row=row):
                self.assertEqual(self.extended(parse_message("", sql, types),
                                               bind_message("", "", row), execute_message("")),
                                 (sqlstate, []))
        self.assertEqual(self.session.query("SELECT * FROM dp")[1], [["3", "ab", "x"]])


def decode_row(body):
    count = struct.unpack_from("!h", body, 0)[0]
    pos, row = 2, []
    for _ in range(count):
        length = struct.unpack_from("!i", body, pos)[0]
        pos += 4
        if length < 0:
            row.append(None)
        else:
            row.append(body[pos:pos + length].decode())
            pos += length
    return row


if __name__ == "__main__":
    main()
