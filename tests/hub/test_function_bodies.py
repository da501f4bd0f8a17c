"""Whole-program tests of SQL functions whose body reads or writes a table
that changed after the function was made (or that the body itself changes
before a later statement uses it): each call gives the answer the same
function made after the change gives, or a clear error, and never a crash
or a value nobody stored.  The same holds for a view or a prepared
statement over a function's rows."""

from hubtest import HubTest, main
import zqserver
import zqwire

ROWS = "INSERT INTO ft VALUES (7, {v7}); INSERT INTO ft VALUES (9, {v9})"


def table(columns, v7, v9):
    return "CREATE TABLE ft (%s); " % columns + ROWS.format(v7=v7, v9=v9)


TEXT_TABLE = table("a int4, b text", "'123'", "'nine'")

# (name, set-up making table ft with rows a = 7 and a = 9, the change).
CHANGES = [
    ("text to int4", TEXT_TABLE, "ALTER TABLE ft ALTER b TYPE int4 USING length(b)"),
    ("text to int8", TEXT_TABLE, "ALTER TABLE ft ALTER b TYPE int8 USING length(b)"),
    ("float8 to int4", table("a int4, b float8", "1.5", "2.5"), "ALTER TABLE ft ALTER b TYPE int4"),
    ("int8 to int4", table("a int4, b int8", "123", "9"), "ALTER TABLE ft ALTER b TYPE int4"),
    ("int4 to int8", table("a int4, b int4", "123", "9"), "ALTER TABLE ft ALTER b TYPE int8"),
    ("int4 to text", table("a int4, b int4", "123", "9"), "ALTER TABLE ft ALTER b TYPE text"),
    ("a column with a default", TEXT_TABLE, "ALTER TABLE ft ADD COLUMN c text DEFAULT 'dflt'"),
    ("another column dropped", table("a int4, x int4, b text", "70, '123'", "90, 'nine'"),
     "ALTER TABLE ft DROP COLUMN x"),
    ("the read column dropped", TEXT_TABLE, "ALTER TABLE ft DROP COLUMN b"),
    ("the table made again", TEXT_TABLE,
     "DROP TABLE ft CASCADE; CREATE TABLE ft (b text, a int4); INSERT INTO ft VALUES ('new', 7)"),
]

# The shapes of function, each with what makes it ({b}: column b's type
# before the change), the call, and the query reading the table after the
# call (or None).
SHAPES = [
    ("scalar", "CREATE FUNCTION fs(int4) RETURNS {b} AS 'SELECT b FROM ft WHERE a = $1' "
     "LANGUAGE sql", "SELECT fs(7)", None),
    ("row", "CREATE FUNCTION fr(int4) RETURNS ft AS 'SELECT * FROM ft WHERE a = $1' LANGUAGE sql",
     "SELECT * FROM fr(7)", None),
    ("field of a row", "CREATE FUNCTION fr(int4) RETURNS ft AS "
     "'SELECT * FROM ft WHERE a = $1' LANGUAGE sql", "SELECT (fr(7)).b", None),
    ("set of scalars", "CREATE FUNCTION fss() RETURNS SETOF {b} AS "
     "'SELECT b FROM ft ORDER BY a' LANGUAGE sql", "SELECT * FROM fss()", None),
    ("set of scalars in the select list", "CREATE FUNCTION fss() RETURNS SETOF {b} AS "
     "'SELECT b FROM ft ORDER BY a' LANGUAGE sql", "SELECT fss()", None),
    ("set of rows", "CREATE FUNCTION fsr() RETURNS SETOF ft AS "
     "'SELECT * FROM ft ORDER BY a' LANGUAGE sql", "SELECT * FROM fsr()", None),
    ("insert of the defaults", "CREATE FUNCTION fi(int4) RETURNS int8 AS "
     "'INSERT INTO ft (a) VALUES ($1); SELECT count(*) FROM ft' LANGUAGE sql",
     "SELECT fi(8)", "SELECT * FROM ft ORDER BY 1, 2"),
    ("insert of a value", "CREATE FUNCTION fiv(int4, {b}) RETURNS int8 AS "
     "'INSERT INTO ft (a, b) VALUES ($1, $2); SELECT count(*) FROM ft' LANGUAGE sql",
     "SELECT fiv(8, '45')", "SELECT * FROM ft ORDER BY 1, 2"),
    ("update", "CREATE FUNCTION fu(int4, {b}) RETURNS void AS "
     "'UPDATE ft SET b = $2 WHERE a = $1' LANGUAGE sql", "SELECT fu(7, '45')",
     "SELECT * FROM ft ORDER BY 1, 2"),
    ("delete, then a read", "CREATE FUNCTION fd(int4) RETURNS {b} AS "
     "'DELETE FROM ft WHERE a = $1; SELECT b FROM ft ORDER BY a LIMIT 1' LANGUAGE sql",
     "SELECT fd(9)", "SELECT * FROM ft ORDER BY 1, 2"),
    ("inlined", "CREATE FUNCTION fin(ft) RETURNS {b} AS 'SELECT $1.b' LANGUAGE sql",
     "SELECT fin(ft) FROM ft WHERE a = 7", None),
    ("view of a function's rows", "CREATE FUNCTION fr(int4) RETURNS ft AS "
     "'SELECT * FROM ft WHERE a = $1' LANGUAGE sql; CREATE VIEW fv AS SELECT a, b FROM fr(7)",
     "SELECT * FROM fv", None),
    ("view of a function's field", "CREATE FUNCTION fr(int4) RETURNS ft AS "
     "'SELECT * FROM ft WHERE a = $1' LANGUAGE sql; CREATE VIEW fv AS SELECT (fr(7)).b AS b",
     "SELECT * FROM fv", None),
    ("prepared statement of a function's field", "CREATE FUNCTION fr(int4) RETURNS ft AS "
     "'SELECT * FROM ft WHERE a = $1' LANGUAGE sql; PREPARE pf AS SELECT (fr(7)).a",
     "EXECUTE pf", None),
]

# The body makes the change itself, then reads or writes the table: (shape,
# the result type ({b}: column b's type before the change), the rest of the
# body, the query reading the table after the call or None).
BODY_CHANGES = [
    ("scalar", "{b}", "SELECT b FROM ft WHERE a = $1", None),
    ("insert of the defaults", "int8", "INSERT INTO ft (a) VALUES ($1); SELECT count(*) FROM ft",
     "SELECT * FROM ft ORDER BY 1, 2"),
]

# Errors that say the function, view or statement no longer fits the table.
CLEAR_ERRORS = {"42P13", "42804", "42703", "42P01", "42883", "0A000"}
# A body's statements are all analysed before the first of them runs: one
# that fits only the table an earlier one makes again is refused then.
BODY_ERRORS = CLEAR_ERRORS | {"22P02"}


def quoted(sql):
    return sql.replace("'", "''")


def statements(sql):
    """The statements of sql, split at the semicolons outside quotes."""
    out, start, in_quote = [], 0, False
    for i, c in enumerate(sql):
        if c == "'":
            in_quote = not in_quote
        elif c == ";" and not in_quote:
            out.append(sql[start:i])
            start = i + 1
    return [s.strip() for s in out + [sql[start:]] if s.strip()]


class FunctionBodies(HubTest):
    def setUp(self):
        self.srv = self.new_server(set_up=True)
        self.srv.start()
        self.hub_pid = self.srv.proc.pid
        self.cases = 0
        self.sessions = []

    def new_case(self):
        """Two sessions in a schema of their own (the last case's sessions
        end): the functions, views and prepared statements of one case never
        meet another's."""
        for s in self.sessions:
            s.conn.send(zqwire.terminate_message())
            s.conn.close()
        self.cases += 1
        schema = "case%d" % self.cases
        self.sessions = [self.srv.unix().login(zqserver.SUPERUSER, "zequanto") for _ in range(2)]
        session, other = self.sessions
        session.query("CREATE SCHEMA " + schema)
        for s in self.sessions:
            s.query("SET search_path TO " + schema)
        return session, other

    @staticmethod
    def run_all(session, sql):
        """The statements of sql in order; the first error, or None."""
        for statement in statements(sql):
            got = session.answer(statement)
            if got.error is not None:
                return got.error
        return None

    @staticmethod
    def b_type(session):
        return session.query("SELECT format_type(atttypid, atttypmod) FROM zq_attribute "
                             "WHERE attrelid = 'ft'::regclass AND attname = 'b'")[1][0][0]

    @staticmethod
    def outcome(session, call, read):
        """The call's answer, the table before and after it."""
        before = session.answer(read) if read else None
        answer = session.answer(call)
        return answer, before, (session.answer(read) if read else None)

    def reference(self, setup, change, make, call, read):
        """The function made after the change: the error of making it, or
        its answer and the table after the call."""
        session, _ = self.new_case()
        self.run_all(session, setup)
        make = make.format(b=self.b_type(session))
        self.run_all(session, change)
        error = self.run_all(session, make)
        if error is not None:
            return error, None
        answer, _, after = self.outcome(session, call, read)
        return None, (answer, after)

    def stored(self, setup, change, make, call, read, by_other):
        """The function made and called before the change (in a transaction
        rolled back), then called after it; the change made in this session
        or another."""
        session, other = self.new_case()
        self.run_all(session, setup)
        self.assertIsNone(self.run_all(session, make.format(b=self.b_type(session))), make)
        session.query("BEGIN")
        first = session.answer(call)
        session.query("ROLLBACK")
        self.assertIsNone(first.error, (make, call, first))
        self.assertIsNone(self.run_all(other if by_other else session, change), change)
        return self.outcome(session, call, read)

    def assertFits(self, expected, got, key, clear_errors=CLEAR_ERRORS):
        """The answer and table of the function made after the change, or a
        clear error with the table left as it was; where the function made
        after the change is refused, an error."""
        make_error, answered = expected
        answer, before, after = got
        if answer.error is None:
            self.assertIsNone(make_error, (key, answer))
            self.assertEqual((answer, after), answered, key)
            return
        self.assertNotEqual(answer.error[0][:2], "XX", (key, answer))
        if make_error is None and answered[0].error is None:
            self.assertIn(answer.error[0], clear_errors, (key, answer))
        self.assertEqual(after, before, key)

    def test_functions_after_their_table_changed(self):
        outcomes = {}
        for change_name, setup, change in CHANGES:
            for shape, make, call, read in SHAPES:
                expected = self.reference(setup, change, make, call, read)
                for by in ("this session", "another session"):
                    with self.subTest(change=change_name, shape=shape, by=by):
                        got = self.stored(setup, change, make, call, read,
                                          by == "another session")
                        self.assertFits(expected, got, (change_name, shape, by))
                        outcomes[(change_name, shape, by)] = got[0].error or got[0].rows
        # The body is checked against the declared type at every call.
        self.assertEqual(outcomes[("text to int4", "scalar", "this session")][0], "42P13")
        self.assertEqual(outcomes[("int4 to int8", "scalar", "another session")][0], "42P13")
        # A new column shows in the rows, and an INSERT stores its default.
        self.assertEqual(outcomes[("a column with a default", "set of rows", "this session")],
                         [["7", "123", "dflt"], ["9", "nine", "dflt"]])
        self.assertNoRestart(self.srv, self.hub_pid)

    def test_a_body_that_changes_its_table(self):
        for change_name, setup, change in CHANGES:
            for shape, returns, rest, read in BODY_CHANGES:
                with self.subTest(change=change_name, shape=shape):
                    make = "CREATE FUNCTION fx(int4) RETURNS %s AS '%%s' LANGUAGE sql" % returns
                    # The reference: the change by hand, then the rest of the
                    # body in a function made after it.
                    session, _ = self.new_case()
                    self.run_all(session, setup)
                    b = self.b_type(session)
                    self.run_all(session, change)
                    error = self.run_all(session, make.format(b=b) % quoted(rest))
                    expected = (error, None if error else self.outcome(
                        session, "SELECT fx(8)", read)[::2])
                    # The body made before the change runs it first.  Its later
                    # statements cannot be checked against the table then.
                    session, _ = self.new_case()
                    self.run_all(session, setup)
                    session.query("SET check_function_bodies TO off")
                    self.assertIsNone(self.run_all(
                        session, make.format(b=b) % quoted(change + "; " + rest)))
                    got = self.outcome(session, "SELECT fx(8)", read)
                    self.assertFits(expected, got, (change_name, shape), BODY_ERRORS)
        self.assertNoRestart(self.srv, self.hub_pid)


if __name__ == "__main__":
    main()
