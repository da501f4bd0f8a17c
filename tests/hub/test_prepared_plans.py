"""Whole-program tests of stored plans through the extended query protocol
and SQL PREPARE: statements of every shape whose planning adds range-table
entries answer as the simple query does, and a stored statement run after
its table changed (in this session or another) gives the simple query's
answer or a clear error, never a crash or a value nobody stored."""
import re

from hubtest import HubTest, main
import zqserver
from zqwire import (answers, bind_message, close_message, describe_message, execute_message,
                    parse_message)

SHAPES_SETUP = """
CREATE TABLE parent (a int, b text);
CREATE TABLE child (c int) INHERITS (parent);
INSERT INTO parent VALUES (1, 'p1');
INSERT INTO parent VALUES (5, 'p5');
INSERT INTO child VALUES (2, 'c2', 20);
INSERT INTO child VALUES (7, 'c7', 70);
CREATE TABLE src (a int);
INSERT INTO src SELECT g FROM generate_series(1, 9) g;
CREATE TABLE src2 (a int);
INSERT INTO src2 SELECT g * 2 FROM generate_series(1, 6) g;
CREATE TABLE tgt (a int);
CREATE VIEW v AS SELECT a, a * 10 AS ten FROM src;
CREATE VIEW pv AS SELECT p.a, p.b, s.a AS s FROM parent p JOIN src s ON s.a = p.a;
CREATE FUNCTION parent_below(int) RETURNS bigint AS
    'SELECT count(*) FROM parent WHERE a < $1' LANGUAGE sql;
"""

# (statement, the values of its two Binds, a query reading what it changed,
# or None, or a list of statements run after each execution).  Every shape's planning adds range-table entries to
# the query it plans (inheritance children, the entries of pulled-up
# sub-selects and views) or plans sub-queries of its own.
SHAPES = [
    # Inheritance parents.
    ("SELECT a, b FROM parent WHERE a < $1 ORDER BY a", [[5], [8]], None),
    ("UPDATE parent SET b = $2 WHERE a = $1", [[2, "u2"], [5, "u5"]],
     "SELECT a, b FROM parent ORDER BY a"),
    ("DELETE FROM parent WHERE a < $1", [[2], [6]], "SELECT a, b FROM parent ORDER BY a"),
    ("SELECT count(*) FROM parent p, src s WHERE p.a = s.a AND s.a < $1", [[3], [9]], None),
    ("SELECT a FROM src WHERE a = (SELECT max(a) FROM parent WHERE a < $1)", [[3], [6]], None),
    ("SELECT parent_below($1)", [[3], [9]], None),
    # INSERT ... SELECT from a table, a view and a function.
    ("INSERT INTO tgt SELECT a FROM src WHERE a > $1", [[6], [8]], "SELECT a FROM tgt ORDER BY a"),
    ("INSERT INTO tgt SELECT ten FROM v WHERE a < $1", [[3], [2]], "SELECT a FROM tgt ORDER BY a"),
    ("INSERT INTO tgt SELECT g FROM generate_series(1, $1) g", [[2], [3]],
     "SELECT a FROM tgt ORDER BY a"),
    ("INSERT INTO tgt SELECT a FROM parent WHERE a > $1", [[4], [1]],
     "SELECT a FROM tgt ORDER BY a"),
    # Top-level set operations with a parameter in LIMIT.
    ("SELECT a FROM src UNION SELECT a FROM src2 ORDER BY 1 LIMIT $1", [[3], [11]], None),
    ("SELECT a FROM src WHERE a > $1 UNION ALL SELECT a FROM src2 ORDER BY 1 LIMIT $2",
     [[7, 4], [2, 20]], None),
    ("SELECT a FROM parent INTERSECT SELECT a FROM src WHERE a < $1 ORDER BY 1", [[3], [9]],
     None),
    # Views, the system's and a user's.
    ("SELECT ten FROM v WHERE a = $1", [[3], [4]], None),
    ("SELECT a, b, s FROM pv WHERE a > $1 ORDER BY a", [[1], [4]], None),
    ("SELECT table_name FROM information_schema.tables WHERE table_name = $1", [["src"], ["v"]],
     None),
    ("SELECT tablename FROM zq_tables WHERE tablename = $1", [["src2"], ["tgt"]], None),
    ("SELECT name, setting FROM zq_settings WHERE name = $1", [["work_mem"], ["enable_seqscan"]],
     None),
    ("SELECT count(*) > $1 FROM zq_locks", [[0], [-1]], None),
    # Sub-selects in FROM and in IN / = SOME.
    ("SELECT s.a FROM (SELECT a FROM src WHERE a > $1) s ORDER BY 1", [[6], [8]], None),
    ("SELECT a FROM src WHERE a IN (SELECT a FROM src2 WHERE a < $1) ORDER BY 1", [[5], [9]],
     None),
    ("SELECT a FROM src WHERE a = SOME (SELECT a FROM parent WHERE a <> $1) ORDER BY 1",
     [[1], [7]], None),
    ("UPDATE tgt SET a = $1 WHERE a IN (SELECT a FROM src)", [[10], [11]],
     "SELECT a FROM tgt ORDER BY a"),
    # A cursor declared in a Bind, and SQL EXECUTE of a statement over a
    # parent, each bound twice.
    ("DECLARE c CURSOR FOR SELECT a, b FROM parent WHERE a > $1 ORDER BY a", [[1], [2]],
     ["FETCH ALL FROM c", "CLOSE c"]),
    ("EXECUTE parent_above($1)", [[1], [4]], None),
]


def literal(value):
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("'", "''") + "'"


def written_in(sql, values):
    """The statement with its parameters written in as literals."""
    return re.sub(r"\$(\d+)", lambda m: literal(values[int(m.group(1)) - 1]), sql)


class QueryShapes(HubTest):
    """Each shape, unnamed and named, bound twice: the second Bind reuses
    the plan the first made."""

    def setUp(self):
        self.srv = self.new_server(set_up=True)
        self.srv.start()
        self.session = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        self.bystander = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        self.hub_pid = self.srv.proc.pid
        for statement in SHAPES_SETUP.split(";"):
            if statement.strip():
                self.session.query(statement)
        self.session.query("PREPARE parent_above(int) AS "
                           "SELECT a, b FROM parent WHERE a > $1 ORDER BY a")

    def extended(self, sql, value_sets, after, name):
        """Parse once, then a Bind, Describe and Execute per value set (and
        the statements to run after each, through named statements of their
        own), in a transaction rolled back afterwards."""
        self.session.query("BEGIN")
        messages = [parse_message(name, sql)]
        for values in value_sets:
            messages += [bind_message("", name, [str(v) for v in values]),
                         describe_message("P", ""), execute_message("", 0)]
            for i, statement in enumerate(after if isinstance(after, list) else []):
                messages += [parse_message("after%d" % i, statement), bind_message("", "after%d" % i),
                             describe_message("P", ""), execute_message("", 0),
                             close_message("S", "after%d" % i)]
        got = answers(self.session.exchange(*messages))
        if isinstance(after, str):
            got.append(self.session.answer(after))
        self.session.query("ROLLBACK")
        if name:
            self.session.exchange(close_message("S", name))
        return got

    def simple(self, sql, value_sets, after):
        self.session.query("BEGIN")
        got = []
        for values in value_sets:
            got.append(self.session.answer(written_in(sql, values)))
            for statement in after if isinstance(after, list) else []:
                got.append(self.session.answer(statement))
        if isinstance(after, str):
            got.append(self.session.answer(after))
        self.session.query("ROLLBACK")
        return got

    def test_shapes_answer_as_the_simple_query(self):
        for sql, value_sets, after in SHAPES:
            expected = self.simple(sql, value_sets, after)
            self.assertTrue(all(a.error is None for a in expected), (sql, expected))
            for name in ("", "named"):
                with self.subTest(sql=sql, statement=name or "unnamed"):
                    self.assertEqual(self.extended(sql, value_sets, after, name), expected)
        # Nothing restarted: the same supervisor, the other session alive.
        self.assertEqual(self.srv.proc.pid, self.hub_pid)
        self.assertTrue(self.srv.running())
        self.assertEqual(self.bystander.query("SELECT 1")[1], [["1"]])
        self.assertNotRegex(self.srv.log(), "terminated by signal")


# ---- Stored plans after their table changed ----

TABLE = "CREATE TABLE sq (a int4, b text); INSERT INTO sq VALUES (7, '123'); " \
        "INSERT INTO sq VALUES (9, 'nine')"

# (name, table set-up, the change).  The set-up makes table sq with a row
# a = 7; the change is made after the statement ran once.
CHANGES = [
    ("text to int4", TABLE, "ALTER TABLE sq ALTER b TYPE int4 USING length(b)"),
    ("text to int8", TABLE, "ALTER TABLE sq ALTER b TYPE int8 USING length(b)"),
    ("float8 to int4",
     "CREATE TABLE sq (a int4, b float8); INSERT INTO sq VALUES (7, 1.5)",
     "ALTER TABLE sq ALTER b TYPE int4"),
    ("int8 to int4",
     "CREATE TABLE sq (a int4, b int8); INSERT INTO sq VALUES (7, 123)",
     "ALTER TABLE sq ALTER b TYPE int4"),
    ("int4 to int8",
     "CREATE TABLE sq (a int4, b int4); INSERT INTO sq VALUES (7, 123)",
     "ALTER TABLE sq ALTER b TYPE int8"),
    ("int4 to text",
     "CREATE TABLE sq (a int4, b int4); INSERT INTO sq VALUES (7, 123)",
     "ALTER TABLE sq ALTER b TYPE text"),
    ("the key's type", TABLE, "ALTER TABLE sq ALTER a TYPE int8"),
    ("a column with a default", TABLE, "ALTER TABLE sq ADD COLUMN c text DEFAULT 'dflt'"),
    ("a not-null column with a default", TABLE,
     "ALTER TABLE sq ADD COLUMN c text NOT NULL DEFAULT 'dflt'"),
    ("a new default", TABLE, "ALTER TABLE sq ALTER b SET DEFAULT 'dflt'"),
    ("a dropped column",
     "CREATE TABLE sq (a int4, x int4, b text); INSERT INTO sq VALUES (7, 70, '123')",
     "ALTER TABLE sq DROP COLUMN x"),
    ("the read column dropped", TABLE, "ALTER TABLE sq DROP COLUMN b"),
    ("the table made again", TABLE,
     "DROP TABLE sq; CREATE TABLE sq (b text, a int4); INSERT INTO sq VALUES ('new', 7)"),
    ("the table dropped", TABLE, "DROP TABLE sq"),
    ("an index dropped",
     TABLE + "; CREATE INDEX sq_a ON sq (a); SET enable_seqscan = off", "DROP INDEX sq_a"),
]

# (statement, parameter types for PREPARE (b: the type of column b before
# the change), values).
STATEMENTS = [
    ("SELECT b FROM sq WHERE a = $1", "int4", [7]),
    ("SELECT * FROM sq WHERE a = $1", "int4", [7]),
    ("INSERT INTO sq (a, b) VALUES ($1, $2)", "int4, {b}", [8, "123"]),
    ("INSERT INTO sq (a) VALUES ($1)", "int4", [8]),
    ("UPDATE sq SET b = $2 WHERE a = $1", "int4, {b}", [7, "45"]),
]

READ_TABLE = "SELECT * FROM sq ORDER BY 1, 2"


class StalePlans(HubTest):
    """Every change, through a named protocol statement, the unnamed one
    and SQL PREPARE, made in this session or another: the statement gives
    the simple query's answer or a clear error, and the table then holds
    what the simple query would have left (or, after an error, what it held
    before)."""

    def setUp(self):
        self.srv = self.new_server(set_up=True)
        self.srv.start()
        self.session = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        self.other = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        self.hub_pid = self.srv.proc.pid

    def run_all(self, session, sql, extended=False):
        """The statements of sql, as simple queries or (extended) each
        through a named statement of its own, which leaves the session's
        unnamed statement alone."""
        for statement in sql.split(";"):
            if not statement.strip():
                continue
            if not extended:
                session.query(statement)
                continue
            got = answers(session.exchange(parse_message("change", statement),
                                           bind_message("", "change"), execute_message("", 0),
                                           close_message("S", "change")))
            self.assertIsNone(got[0].error, (statement, got))

    def reset(self, setup):
        self.session.query("RESET enable_seqscan")
        if self.session.answer("SELECT 1 FROM zq_class WHERE relname = 'sq'").rows:
            self.session.query("DROP TABLE sq")
        self.run_all(self.session, setup)

    def table(self):
        got = self.session.answer(READ_TABLE)
        return got.error or (got.columns, got.rows)

    def reference(self, setup, change, sql, values):
        """The table after the change, the simple query's answer, the table
        after it."""
        self.reset(setup)
        self.run_all(self.session, change)
        before = self.table()
        answer = self.session.answer(written_in(sql, values))
        return before, answer, self.table()

    def stored(self, setup, change, sql, types, values, path, changer):
        """Runs the statement (in a transaction rolled back), makes the
        change, runs it again; its answer then, and the table.  No simple
        query reaches this session between the two runs of the unnamed
        statement (a simple query drops it)."""
        self.reset(setup)
        params = [str(v) for v in values]
        unnamed = path == "unnamed"
        if path == "SQL PREPARE":
            b_type = self.session.query(
                "SELECT format_type(atttypid, atttypmod) FROM zq_attribute "
                "WHERE attrelid = 'sq'::regclass AND attname = 'b'")[1][0][0]
            self.session.query("PREPARE p (%s) AS %s" % (types.format(b=b_type), sql))
            run = lambda: self.session.answer("EXECUTE p (%s)" % ", ".join(
                literal(v) for v in values))
        else:
            name = "" if unnamed else "p"
            self.session.exchange(parse_message(name, sql))
            run = lambda: answers(self.session.exchange(
                bind_message("", name, params), describe_message("P", ""),
                execute_message("", 0)))[0]
        self.run_all(self.session, "BEGIN", extended=unnamed)
        first = run()
        self.run_all(self.session, "ROLLBACK", extended=unnamed)
        self.assertIsNone(first.error, first)
        self.run_all(changer, change, extended=unnamed)
        answer = run()
        table = self.table()
        if not unnamed:
            self.session.query("DEALLOCATE p")
        return answer, table

    def test_stale_plans(self):
        outcomes = []
        for name, setup, change in CHANGES:
            for sql, types, values in STATEMENTS:
                before, expected, after = self.reference(setup, change, sql, values)
                for path in ("named", "unnamed", "SQL PREPARE"):
                    for changer_name in ("this session", "another session"):
                        changer = self.session if changer_name == "this session" else self.other
                        with self.subTest(change=name, sql=sql, path=path, by=changer_name):
                            answer, table = self.stored(setup, change, sql, types, values, path,
                                                        changer)
                            if path == "SQL PREPARE" and answer.tag == "EXECUTE":
                                answer = answer._replace(tag=expected.tag)
                            if answer.error is None:
                                self.assertEqual((answer, table), (expected, after))
                            else:
                                # A clear error, and nothing stored: where the
                                # simple query succeeds, only the refusal of a
                                # changed row or of the statement's parameter
                                # types on the changed table.
                                allowed = {"0A000", "42804", "42883"}
                                if expected.error is None:
                                    self.assertIn(answer.error[0], allowed, answer)
                                else:
                                    self.assertNotEqual(answer.error[0][:2], "XX", answer)
                                self.assertEqual(table, before)
                            outcomes.append((name, sql, path, answer.error))
        # A statement whose row changed is refused rather than answering
        # with other columns.
        self.assertIn(("text to int4", "SELECT b FROM sq WHERE a = $1", "named",
                       ("0A000", "cached plan must not change result type")), outcomes)
        self.assertEqual(self.srv.proc.pid, self.hub_pid)
        self.assertEqual(self.other.query("SELECT 1")[1], [["1"]])
        self.assertNotRegex(self.srv.log(), "terminated by signal")


# Changes that keep the statement's row: (set-up, statement, change, the
# query reading the outcome).
KEPT_ROW_CHANGES = [
    ("CREATE TABLE t (a int); INSERT INTO t VALUES (1); CREATE VIEW v AS SELECT a FROM t",
     "SELECT a FROM v", "CREATE OR REPLACE VIEW v AS SELECT a + 10 AS a FROM t", None),
    ("CREATE TABLE p (a int); INSERT INTO p VALUES (1)", "SELECT a FROM p ORDER BY a",
     "CREATE TABLE c () INHERITS (p); INSERT INTO c VALUES (2)", None),
    ("CREATE TABLE p (a int); CREATE TABLE c () INHERITS (p); INSERT INTO c VALUES (2)",
     "SELECT a FROM p", "DROP TABLE c", None),
    ("CREATE TABLE p (a int); CREATE TABLE c () INHERITS (p); INSERT INTO c VALUES (2)",
     "UPDATE p SET a = a + 1", "CREATE TABLE c2 () INHERITS (p); INSERT INTO c2 VALUES (5)",
     "SELECT a FROM p ORDER BY a"),
    ("CREATE TABLE p (a int); CREATE TABLE t (a int); "
     "CREATE RULE r AS ON INSERT TO t DO ALSO INSERT INTO p VALUES (99)",
     "INSERT INTO t VALUES (5)", "DROP RULE r ON t", "SELECT a FROM p"),
    ("CREATE TABLE p (a int); CREATE TABLE t (a int)", "INSERT INTO t VALUES (5)",
     "CREATE RULE r AS ON INSERT TO t DO ALSO INSERT INTO p VALUES (NEW.a * 2)",
     "SELECT a FROM p"),
]


class PlansMadeAgain(HubTest):
    def setUp(self):
        self.srv = self.new_server(set_up=True)
        self.srv.start()
        self.session = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        self.session.query("CREATE TABLE t (a int4, b text)")
        self.session.query("INSERT INTO t SELECT g, 'row ' || g FROM generate_series(1, 200) g")

    def plan_of(self, statement):
        return [row[0] for row in self.session.query("EXPLAIN " + statement)[1]]

    def in_schema(self, name, sessions):
        self.session.query("CREATE SCHEMA " + name)
        for session in sessions:
            session.query("SET search_path TO %s, public" % name)

    def test_changes_that_keep_the_row(self):
        other = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        for n, (setup, sql, change, check) in enumerate(KEPT_ROW_CHANGES):
            for path in ("named", "SQL PREPARE"):
                with self.subTest(change=change, sql=sql, path=path):
                    self.in_schema("expected", [self.session])
                    for statement in (setup + ";" + change).split(";"):
                        self.session.query(statement)
                    expected = [self.session.answer(sql)] + (
                        [self.session.answer(check)] if check else [])
                    self.in_schema("stored", [self.session, other])
                    for statement in setup.split(";"):
                        self.session.query(statement)
                    if path == "named":
                        self.session.exchange(parse_message("s", sql))
                        run = lambda: answers(self.session.exchange(
                            bind_message("", "s"), describe_message("P", ""),
                            execute_message("", 0)))[0]
                    else:
                        self.session.query("PREPARE s AS " + sql)
                        run = lambda: self.session.answer("EXECUTE s")._replace(
                            tag=expected[0].tag)
                    self.session.query("BEGIN")
                    run()
                    self.session.query("ROLLBACK")
                    for statement in change.split(";"):
                        other.query(statement)
                    got = [run()] + ([self.session.answer(check)] if check else [])
                    self.assertEqual(got, expected)
                    self.session.query("DEALLOCATE s")
                    self.session.query("DROP SCHEMA expected CASCADE")
                    self.session.query("DROP SCHEMA stored CASCADE")

    def test_a_new_index_is_used(self):
        self.session.query("SET enable_seqscan = off")
        self.session.query("PREPARE q (int4) AS SELECT b FROM t WHERE a = $1")
        self.assertRegex(self.plan_of("EXECUTE q (5)")[0], "^Seq Scan on t")
        self.session.query("CREATE INDEX t_a ON t (a)")
        self.assertRegex(self.plan_of("EXECUTE q (5)")[0], "^Index Scan using t_a on t")
        self.assertEqual(self.session.query("EXECUTE q (5)")[1], [["row 5"]])

    def test_a_portal_keeps_the_plans_it_runs(self):
        # The plans are made again while a portal still reads from the old
        # ones: it goes on with them, and the new portal runs the new ones.
        self.session.exchange(parse_message("s", "SELECT a FROM t WHERE a <= 4 ORDER BY a"))
        self.session.query("BEGIN")
        first = answers(self.session.exchange(bind_message("p1", "s"), execute_message("p1", 1)))
        self.assertEqual(first[0].rows, [["1"]])
        self.session.query("CREATE INDEX t_a ON t (a)")
        replies = self.session.exchange(
            bind_message("p2", "s"), execute_message("p2", 0),
            parse_message("other", "SELECT repeat(b, 100) FROM t"),
            bind_message("", "other"), execute_message("", 0),
            execute_message("p1", 0))
        got = answers(replies)
        self.assertEqual(got[0].rows, [["1"], ["2"], ["3"], ["4"]])
        self.assertEqual(got[2].rows, [["2"], ["3"], ["4"]])
        self.session.query("COMMIT")
        self.assertEqual(answers(self.session.exchange(
            bind_message("", "s"), execute_message("", 0)))[0].rows, [["1"], ["2"], ["3"], ["4"]])


if __name__ == "__main__":
    main()
