"""The project's SQL scripts (tests/sql/*.sql) replayed through the extended
query protocol, each statement's answer compared with the simple query's.

Three servers on identical clusters run every script statement by statement
in step, each script in a database of its own: the first sends each
statement as a simple query, the second does the same as a control (a
statement whose two simple answers differ, such as one that shows a
process id or the time, is not compared), and the third sends it as an
unnamed statement through Parse, Bind, Describe and Execute.  A data
manipulation statement goes to the third with its literal constants lifted
into parameters (numbers typed as the literal would be, strings untyped)
and bound in text format; a lifted form the server refuses for parameter
typing at Parse is sent again as written and counted.  A lost session,
a restart of the server or a different answer fails the test.

The lifting rules and the script splitting have their own small test.
"""
import collections
import glob
import os
import re

from hubtest import HubTest, main
import zqserver
import zqwire
from zqwire import (answers, bind_message, describe_message, execute_message, parse_message)

SQL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sql")
# The role the SQL script tests run as; here it is the clusters' superuser.
SCRIPT_SUPERUSER = "zequanto"
# Errors a lifted form may meet at Parse that its written form does not:
# its parameters' types could not be told, or a parameter stands where
# the grammar or the type rules want a literal.
PARAMETER_TYPING = {"42P18", "42725", "42883", "42804", "42601", "42P08", "42846", "42P02"}
SERVER_OPTIONS = ("-c", "fsync=off", "-c", "timezone=UTC")

# ---- Scripts into statements ----

DOLLAR_QUOTE = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")


def split_script(text):
    """The script's items in order: ("sql", statement), ("copy", statement,
    data lines) for COPY ... FROM STDIN, and ("meta", line) for a
    terminal command.  Statements end at a semicolon outside quotes,
    comments and parentheses, as the terminal splits them."""
    items, buf, depth, pos = [], [], 0, 0
    lines_pending = None
    n = len(text)

    def finish():
        statement = "".join(buf).strip()
        buf.clear()
        return statement

    while pos < n:
        if lines_pending is not None:
            end = text.find("\n", pos)
            end = n if end < 0 else end
            line = text[pos:end]
            pos = end + 1
            if line == "\\.":
                items.append(("copy", lines_pending[0], lines_pending[1]))
                lines_pending = None
            else:
                lines_pending[1].append(line)
            continue
        c = text[pos]
        at_line_start = pos == 0 or text[pos - 1] == "\n"
        if c == "\\" and at_line_start and not "".join(buf).strip():
            end = text.find("\n", pos)
            end = n if end < 0 else end
            items.append(("meta", text[pos:end].strip()))
            pos = end + 1
            continue
        if text.startswith("--", pos):
            end = text.find("\n", pos)
            pos = n if end < 0 else end
            continue
        if text.startswith("/*", pos):
            nest, pos = 1, pos + 2
            while pos < n and nest:
                if text.startswith("/*", pos):
                    nest, pos = nest + 1, pos + 2
                elif text.startswith("*/", pos):
                    nest, pos = nest - 1, pos + 2
                else:
                    pos += 1
            buf.append(" ")
            continue
        if c in "'\"":
            end = pos + 1
            while end < n:
                if text[end] == "\\" and c == "'":
                    end += 2
                    continue
                if text[end] == c:
                    if text.startswith(c, end + 1):
                        end += 2
                        continue
                    break
                end += 1
            buf.append(text[pos:end + 1])
            pos = end + 1
            continue
        m = DOLLAR_QUOTE.match(text, pos)
        if m and not (pos > 0 and (text[pos - 1].isalnum() or text[pos - 1] == "_")):
            end = text.find(m.group(0), m.end())
            end = n if end < 0 else end + len(m.group(0))
            buf.append(text[pos:end])
            pos = end
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == ";" and depth <= 0:
            depth = 0
            statement = finish()
            pos += 1
            if not statement:
                continue
            if re.match(r"(?is)^copy\b.*\bfrom\s+stdin\b", statement):
                # The data starts on the next line.
                nl = text.find("\n", pos)
                pos = n if nl < 0 else nl + 1
                lines_pending = (statement, [])
            else:
                items.append(("sql", statement))
            continue
        buf.append(c)
        pos += 1
    rest = finish()
    if rest:
        items.append(("sql", rest))
    return items


# ---- Literal constants into parameters ----

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<string>'(?:[^'\\]|''|\\.)*')
  | (?P<quoted>"(?:[^"]|"")*")
  | (?P<param>\$\d+)
  | (?P<dollar>\$(?:[A-Za-z_][A-Za-z0-9_]*)?\$)
  | (?P<number>(?:\d+\.\d*|\.\d+|\d+)(?:[eE][+-]?\d+)?)
  | (?P<word>[A-Za-z_][A-Za-z0-9_$]*)
  | (?P<cast>::)
  | (?P<op>[-+*/<>=~!@#%^&|`?]+|.)
""", re.X | re.S)

DML = re.compile(r"(?is)^\(*\s*(select|insert|update|delete)\b")
# Words after which a string literal is a value (not a typed literal such
# as date '...', whose word names the type).
VALUE_WORDS = {"select", "where", "and", "or", "not", "when", "then", "else", "in", "like",
               "ilike", "between", "values", "is", "on", "having", "limit", "offset", "all",
               "any", "some", "distinct", "case", "by", "set", "return"}
# Words that end a clause in which numbers name output columns.
CLAUSE_ENDS = {"limit", "offset", "having", "for", "union", "intersect", "except", "from",
               "where", "select"}


def lift(sql):
    """(statement with $n for its literal constants, [(literal, kind)]) where
    kind is "string" or "number"; None when nothing is lifted."""
    if not DML.match(sql) or re.search(r"\$\d", sql):
        return None
    tokens = [(m.lastgroup, m.group(0), m.start()) for m in TOKEN.finditer(sql)]
    significant = [t for t in tokens if t[0] != "space"]
    out, literals = [], []
    depth = 0
    positional = set()   # paren depths inside ORDER BY / GROUP BY
    no_lift_depth = None  # inside a type modifier: varchar(10), numeric(10, 2)
    expect_type = False
    prev = (None, None, None)
    for i, tok in enumerate(significant):
        kind, text, start = tok
        word = text.lower() if kind == "word" else None
        lifted = False
        if kind == "op" and text == "(":
            if expect_type and prev[0] == "word" and no_lift_depth is None:
                no_lift_depth = depth + 1
            depth += 1
        elif kind == "op" and text == ")":
            positional.discard(depth)
            if no_lift_depth == depth:
                no_lift_depth = None
            depth -= 1
        if word == "by" and prev[1] is not None and prev[1].lower() in ("order", "group"):
            positional.add(depth)
        elif word in CLAUSE_ENDS:
            positional.discard(depth)
        if kind in ("string", "number") and no_lift_depth is None:
            nxt = significant[i + 1] if i + 1 < len(significant) else (None, None, None)
            if kind == "string":
                after_value = (prev[0] == "op" and prev[1] != ")") or \
                    (prev[0] == "word" and prev[1].lower() in VALUE_WORDS)
                lifted = after_value and "\\" not in text and nxt[0] != "string"
            else:
                lifted = not (depth in positional and prev[1] in ("by", "BY", ",")) and \
                    not (prev[0] == "op" and prev[1] == ".") and nxt[1] != "."
        if lifted:
            end = start + len(text)
            if kind == "number" and prev[1] == "-" and i >= 2 and unary_position(
                    significant[i - 2]):
                # A negative number is one literal: -2147483648 is an int4.
                start, text = prev[2], "-" + text
            literals.append((text, kind))
            out.append((start, end))
        if kind == "cast" or (kind == "word" and word == "as"):
            expect_type = True
        elif kind != "word" and not (kind == "op" and text in ("[", "]")):
            expect_type = False
        prev = tok
    if not literals:
        return None
    lifted_sql = sql
    for number, (start, end) in reversed(list(enumerate(out, 1))):
        lifted_sql = lifted_sql[:start] + "$%d" % number + lifted_sql[end:]
    return lifted_sql, literals


def unary_position(tok):
    """Whether a minus after this token is a sign, not a subtraction."""
    kind, text, _ = tok
    return (kind == "op" and text != ")") or kind == "cast" or \
        (kind == "word" and text.lower() in VALUE_WORDS)


def string_value(literal):
    """The value of a quoted literal without backslashes."""
    return literal[1:-1].replace("''", "'")


# ---- Running the scripts in step ----

Outcome = collections.namedtuple("Outcome", "script statement simple extended")


class Server:
    """One of the three servers and its session on the current database."""

    def __init__(self, srv):
        self.srv = srv
        self.session = None
        self.status = b"I"

    def connect(self, user, database):
        if self.session is not None:
            self.session.conn.send(zqwire.terminate_message())
            self.session.conn.close()
        self.session = self.srv.unix().login(user, database)
        self.status = b"I"

    def send(self, *messages):
        self.session.conn.send(b"".join(messages))

    def receive(self):
        replies = self.session.replies()
        self.status = replies[-1].body
        return replies

    def run(self, *messages):
        self.send(*messages)
        return self.receive()

    def simple(self, sql):
        return self.run(zqwire.query_message(sql))

    def copy(self, sql, lines):
        first, rest = zqwire.copy_in(self.session, sql,
                                     [(line + "\n").encode() for line in lines])
        self.status = rest[-1].body
        return ([first] if first is not None else []) + rest

    def extended(self, sql, params=(), types=()):
        return self.run(parse_message("", sql, types), bind_message("", "", params),
                        describe_message("P", ""), execute_message("", 0),
                        zqwire.sync_message())


# What EXPLAIN ANALYZE measures differs from run to run, and two runs can
# agree on it by chance: the times are left out of the comparison.
MEASURED_TIMES = re.compile(r"(?<=actual time=)[0-9.]+\.\.[0-9.]+|(?<=Total runtime: )[0-9.]+ ms")


def without_times(rows):
    return [[MEASURED_TIMES.sub("T", v) if isinstance(v, str) else v for v in row] for row in rows]


def comparable(answer_list, sql):
    """Answers as compared: rows in order only where the statement orders
    them, an error by SQLSTATE and message.  Where the protocols differ by
    design, what only one sends is left out: the columns of a statement
    that fails (the extended protocol describes the portal before it runs),
    and the rows that a rule's added SELECT returns for an INSERT, UPDATE or
    DELETE (the simple query sends them; the extended protocol describes
    such a portal as returning none)."""
    ordered = re.search(r"(?i)\border\s+by\b", sql) is not None
    out = []
    for a in answer_list:
        rows = without_times(a.rows) if a.tag == "EXPLAIN" else a.rows
        columns, rows = a.columns, rows if ordered else sorted(map(repr, rows))
        if a.error is not None or (a.tag or "").split(" ")[0] in ("INSERT", "UPDATE", "DELETE"):
            columns, rows = None, []
        out.append((columns, rows, a.tag, a.error))
    return out


class Replay:
    def __init__(self, test, servers):
        self.test = test
        self.simple_srv, self.control_srv, self.extended_srv = servers
        self.literal_types = {}
        self.typer = None
        self.counts = collections.Counter()
        self.refused = collections.Counter()
        self.mismatches = []

    def all(self):
        return (self.simple_srv, self.control_srv, self.extended_srv)

    def number_type(self, literal):
        """The type OID the server gives the literal written alone."""
        if literal not in self.literal_types:
            if self.typer is None:
                self.typer = self.control_srv.srv.unix().login(zqserver.SUPERUSER, "zequanto")
            replies = self.typer.exchange(parse_message("", "SELECT " + literal),
                                          describe_message("S", ""))
            desc = [m for m in replies if m.type == "T"]
            self.literal_types[literal] = zqwire.row_description(desc[0])[0][1]
        return self.literal_types[literal]

    def on_all(self, sql):
        """Runs sql as a simple query on the three servers at once."""
        for server in self.all():
            server.send(zqwire.query_message(sql))
        return [answers(server.receive()) for server in self.all()]

    def start_script(self, name):
        database = "replay_" + name
        for server in self.all():
            server.connect(zqserver.SUPERUSER, "zequanto")
        self.on_all('CREATE DATABASE "%s"' % database)
        for server in self.all():
            server.connect(zqserver.SUPERUSER, database)
        self.database = database

    def meta(self, line):
        m = re.match(r"\\c(?:onnect)?\s+-\s+(\S+)$", line)
        if m is None:
            return
        user = m.group(1)
        if user in (":super", SCRIPT_SUPERUSER):
            user = zqserver.SUPERUSER
        for server in self.all():
            server.connect(user, self.database)

    def extended_answer(self, sql):
        """The extended protocol's answer: lifted when the statement has
        constants to lift and its lifted form passes Parse."""
        lifted = lift(sql)
        if lifted is None:
            self.counts["sent as written"] += 1
            return self.extended_srv.extended(sql)
        lifted_sql, literals = lifted
        params = [string_value(text) if kind == "string" else text for text, kind in literals]
        types = [0 if kind == "string" else self.number_type(text) for text, kind in literals]
        in_block = self.extended_srv.status == b"T"
        if in_block:
            # A refusal at Parse must not end the script's transaction.
            self.extended_srv.simple("SAVEPOINT replay_lifted")
        replies = self.extended_srv.extended(lifted_sql, params, types)
        refused = replies[0].type == "E" and replies[0].fields().get("C") in PARAMETER_TYPING
        if refused:
            self.refused[replies[0].fields()["C"]] += 1
            if in_block:
                self.extended_srv.simple("ROLLBACK TO SAVEPOINT replay_lifted")
                self.extended_srv.simple("RELEASE SAVEPOINT replay_lifted")
            return None
        if in_block and self.extended_srv.status == b"T":
            self.extended_srv.simple("RELEASE SAVEPOINT replay_lifted")
        self.counts["lifted"] += 1
        return replies

    def statement(self, script, sql):
        self.counts["statements"] += 1
        # The three servers work at once: the simple queries go out first.
        self.simple_srv.send(zqwire.query_message(sql))
        self.control_srv.send(zqwire.query_message(sql))
        try:
            replies = self.extended_answer(sql)
            if replies is None:
                replies = self.extended_srv.extended(sql)
        except (zqwire.WireError, OSError) as e:
            self.test.fail("%s: the extended session was lost at %r: %s\n%s"
                           % (script, sql, e, self.extended_srv.srv.log()[-3000:]))
        extended = answers(replies)
        simple = answers(self.simple_srv.receive())
        control = answers(self.control_srv.receive())
        if comparable(simple, sql) != comparable(control, sql):
            self.counts["not compared: the simple answer varies"] += 1
            return
        if comparable(extended, sql) != comparable(simple, sql):
            self.mismatches.append(Outcome(script, sql, simple, extended))

    def copy(self, sql, lines):
        for server in self.all():
            server.copy(sql, lines)

    def script(self, path):
        name = os.path.splitext(os.path.basename(path))[0]
        with open(path) as f:
            items = split_script(f.read())
        self.start_script(name)
        for item in items:
            if item[0] == "meta":
                self.meta(item[1])
            elif item[0] == "copy":
                self.copy(item[1], item[2])
            else:
                self.statement(name, item[1])
        for server in self.all():
            server.connect(zqserver.SUPERUSER, "zequanto")
        self.on_all('DROP DATABASE "%s"' % self.database)


class ExtendedReplay(HubTest):
    def test_lifting_and_splitting(self):
        cases = [
            ("SELECT a FROM t WHERE a = 5 AND b = 'x'",
             ("SELECT a FROM t WHERE a = $1 AND b = $2", [("5", "number"), ("'x'", "string")])),
            # Output column numbers, type modifiers and typed literals stay.
            ("SELECT a, b FROM t ORDER BY 2, a + 1 LIMIT 3",
             ("SELECT a, b FROM t ORDER BY 2, a + $1 LIMIT $2",
              [("1", "number"), ("3", "number")])),
            ("SELECT '1.5'::numeric(10, 2), date '2004-01-01', CAST(2 AS varchar(3))",
             ("SELECT $1::numeric(10, 2), date '2004-01-01', CAST($2 AS varchar(3))",
              [("'1.5'", "string"), ("2", "number")])),
            ("INSERT INTO t VALUES (1, 'it''s', E'\\n')",
             ("INSERT INTO t VALUES ($1, $2, E'\\n')", [("1", "number"), ("'it''s'", "string")])),
            ("SELECT g FROM generate_series(1, 3) g GROUP BY 1",
             ("SELECT g FROM generate_series($1, $2) g GROUP BY 1",
              [("1", "number"), ("3", "number")])),
            ("SELECT abs(-2147483648), 1 - 2", ("SELECT abs($1), $2 - $3",
             [("-2147483648", "number"), ("1", "number"), ("2", "number")])),
            ("CREATE TABLE t (a int DEFAULT 5)", None),
            ("SELECT $1::int", None),
            ("SELECT a FROM t", None),
        ]
        for sql, expected in cases:
            with self.subTest(sql=sql):
                self.assertEqual(lift(sql), expected)
        script = ("-- a comment; with a semicolon\nSELECT 'a;b' AS x;\n\\c - someone\n"
                  "CREATE RULE r AS ON INSERT TO t DO (INSERT INTO u VALUES (1); "
                  "INSERT INTO u VALUES (2));\nCOPY t FROM STDIN;\n1\tone\n\\.\n"
                  "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql;\n"
                  "SELECT 1 /* a /* nested */ comment; */ + 1")
        self.assertEqual(split_script(script), [
            ("sql", "SELECT 'a;b' AS x"), ("meta", "\\c - someone"),
            ("sql", "CREATE RULE r AS ON INSERT TO t DO (INSERT INTO u VALUES (1); "
                    "INSERT INTO u VALUES (2))"),
            ("copy", "COPY t FROM STDIN", ["1\tone"]),
            ("sql", "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql"),
            ("sql", "SELECT 1   + 1")])

    def test_scripts_answer_alike_through_the_extended_protocol(self):
        servers = []
        for _ in range(3):
            srv = self.new_server(set_up=True)
            srv.start(*SERVER_OPTIONS)
            servers.append(Server(srv))
        hub_pid = servers[2].srv.proc.pid
        replay = Replay(self, servers)
        for path in sorted(glob.glob(os.path.join(SQL_DIR, "*.sql"))):
            replay.script(path)
        print("replayed: %s; refused at Parse when lifted, by SQLSTATE: %s"
              % (dict(replay.counts), dict(replay.refused)))
        self.assertEqual(servers[2].srv.proc.pid, hub_pid)
        self.assertNotRegex(servers[2].srv.log(), "terminated by signal")
        self.assertEqual([], replay.mismatches, "answers that differ:\n" + "".join(
            "%s: %s\n  simple:   %s\n  extended: %s\n" % m for m in replay.mismatches))


if __name__ == "__main__":
    main()
