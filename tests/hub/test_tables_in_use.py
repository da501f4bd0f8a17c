"""Whole-program tests of commands that change a table's rows, columns or
storage while a cursor or portal of the same session still reads it, or
while trigger events wait for its rows: each is refused (55006) before it
does anything, the cursor reading on as before; once the cursor is closed
the command runs."""
from hubtest import HubTest, main
import zqserver
from zqwire import answers, bind_message, close_message, execute_message, parse_message

SETUP = """
CREATE TABLE t (a int4 PRIMARY KEY, b text);
INSERT INTO t SELECT g, 'row ' || g FROM generate_series(1, 5) g;
CREATE FUNCTION t_rows() RETURNS SETOF text AS 'SELECT b FROM t ORDER BY a' LANGUAGE sql;
CREATE TABLE pk (id int4 PRIMARY KEY);
INSERT INTO pk VALUES (1);
CREATE TABLE fk (r int4 REFERENCES pk DEFERRABLE INITIALLY DEFERRED, n text);
CREATE INDEX fk_r ON fk (r)
"""

IN_USE = 'cannot %s "%s" because it is being used by active queries in this session'

# (command, the command named in the refusal, the relation named).
COMMANDS = [
    ("ALTER TABLE t ADD COLUMN c int4 DEFAULT 5", "ALTER TABLE", "t"),
    ("ALTER TABLE t DROP COLUMN b", "ALTER TABLE", "t"),
    ("ALTER TABLE t ALTER b TYPE int4 USING length(b)", "ALTER TABLE", "t"),
    ("ALTER TABLE t ALTER b SET DEFAULT 'new'", "ALTER TABLE", "t"),
    ("ALTER TABLE t ADD CHECK (a > 0)", "ALTER TABLE", "t"),
    ("ALTER TABLE t RENAME b TO bb", "ALTER TABLE", "t"),
    ("DROP TABLE t CASCADE", "DROP TABLE", "t"),
    ("TRUNCATE t", "TRUNCATE", "t"),
    ("CLUSTER t_pkey ON t", "CLUSTER", "t"),
]

# (kind, the statements opening it (None: a portal of the extended
# protocol), those run after closing it).  Each reads t's rows in order of
# a, a fetch giving one.
CURSORS = [
    ("cursor", ["DECLARE c CURSOR FOR SELECT a, b FROM t ORDER BY a"], []),
    ("scroll cursor", ["DECLARE c SCROLL CURSOR FOR SELECT a, b FROM t ORDER BY a"], []),
    ("cursor reading the index",
     ["SET LOCAL enable_seqscan = off", "DECLARE c CURSOR FOR SELECT a, b FROM t WHERE a > 0"],
     []),
    ("cursor over a view", ["CREATE VIEW tv AS SELECT a, b FROM t",
                            "DECLARE c CURSOR FOR SELECT a, b FROM tv ORDER BY a"],
     ["DROP VIEW tv"]),
    ("cursor over a function's rows", ["DECLARE c CURSOR FOR SELECT t_rows()"], []),
    ("portal of the extended protocol", None, []),
]

# Commands a reading cursor does not mind: the cursor reads on.
HARMLESS = [
    "CREATE INDEX t_b ON t (b)",
    "COMMENT ON TABLE t IS 'read by a cursor'",
    "GRANT SELECT ON t TO PUBLIC",
    "ANALYZE t",
]


class TablesInUse(HubTest):
    def setUp(self):
        self.srv = self.new_server(set_up=True)
        self.srv.start()
        self.hub_pid = self.srv.proc.pid
        self.session = self.srv.unix().login(zqserver.SUPERUSER, "zequanto")
        for statement in SETUP.split(";"):
            self.session.query(statement)

    def open(self, opening, closing):
        """Opens the cursor in a new transaction; functions fetching its
        next row and closing it."""
        self.session.query("ROLLBACK")  # after a failed case
        self.session.query("BEGIN")
        if opening is None:
            # From a named statement: a simple query drops the unnamed one
            # with its portals.
            self.session.exchange(parse_message("s", "SELECT a, b FROM t ORDER BY a"),
                                  bind_message("p", "s"))
            fetch = lambda: answers(self.session.exchange(execute_message("p", 1)))[0].rows
            return fetch, lambda: self.session.exchange(close_message("S", "s"))
        for statement in opening:
            self.session.query(statement)

        def close():
            for statement in ["CLOSE c"] + closing:
                self.session.query(statement)
        return lambda: self.session.answer("FETCH 1 FROM c").rows, close

    def refused(self, command):
        """The command's error inside a savepoint rolled back after it."""
        self.session.query("SAVEPOINT s")
        got = self.session.answer(command)
        self.session.query("ROLLBACK TO s")
        return got.error

    def test_commands_on_a_table_a_cursor_reads(self):
        for command, stmt, relation in COMMANDS:
            for kind, opening, closing in CURSORS:
                with self.subTest(command=command, cursor=kind):
                    fetch, close = self.open(opening, closing)
                    first = fetch()
                    self.assertEqual(self.refused(command), ("55006", IN_USE % (stmt, relation)))
                    # Nothing changed: the cursor goes on with its next row.
                    self.assertEqual([first, fetch()], self.expected_rows(kind))
                    close()
                    self.assertIsNone(self.session.answer(command).error, command)
                    self.session.query("ROLLBACK")
        self.assertNoRestart(self.srv, self.hub_pid)

    @staticmethod
    def expected_rows(kind):
        if kind == "cursor over a function's rows":
            return [[["row 1"]], [["row 2"]]]
        return [[["1", "row 1"]], [["2", "row 2"]]]

    def test_indexes_a_cursor_reads(self):
        for command, stmt in (("DROP INDEX t_b", "DROP INDEX"),
                              ("REINDEX INDEX t_b", "REINDEX INDEX"),
                              ("REINDEX TABLE t", "REINDEX INDEX")):
            with self.subTest(command=command):
                self.session.query("CREATE INDEX t_b ON t (b)")
                self.session.query("SET enable_seqscan = off")
                self.session.query("BEGIN")
                self.session.query("DECLARE c CURSOR FOR SELECT a FROM t WHERE b > 'row'")
                self.assertEqual(self.session.answer("FETCH 1 FROM c").rows, [["1"]])
                self.assertEqual(self.refused(command), ("55006", IN_USE % (stmt, "t_b")))
                self.assertEqual(self.session.answer("FETCH 1 FROM c").rows, [["2"]])
                self.session.query("CLOSE c")
                self.assertIsNone(self.session.answer(command).error, command)
                self.session.query("ROLLBACK")
                self.session.query("RESET enable_seqscan")
                self.session.query("DROP INDEX t_b")
        self.assertNoRestart(self.srv, self.hub_pid)

    def test_a_drop_cascading_to_a_table_a_cursor_reads(self):
        self.session.query("CREATE TABLE tc (c int4) INHERITS (t)")
        self.session.query("INSERT INTO tc VALUES (6, 'row 6', 60)")
        self.session.query("BEGIN")
        self.session.query("DECLARE c CURSOR FOR SELECT a, c FROM tc")
        self.assertEqual(self.session.answer("FETCH 1 FROM c").rows, [["6", "60"]])
        self.assertEqual(self.refused("DROP TABLE t CASCADE"),
                         ("55006", IN_USE % ("DROP TABLE", "tc")))
        self.session.query("CLOSE c")
        self.assertIsNone(self.session.answer("DROP TABLE t CASCADE").error)
        self.session.query("ROLLBACK")
        self.assertNoRestart(self.srv, self.hub_pid)

    def test_commands_that_leave_a_cursor_reading(self):
        for command in HARMLESS:
            with self.subTest(command=command):
                self.session.query("BEGIN")
                self.session.query("DECLARE c CURSOR FOR SELECT a, b FROM t")
                self.assertEqual(self.session.answer("FETCH 1 FROM c").rows, [["1", "row 1"]])
                self.assertIsNone(self.session.answer(command).error, command)
                self.assertEqual(self.session.answer("FETCH ALL FROM c").rows,
                                 [[str(i), "row %d" % i] for i in range(2, 6)])
                self.session.query("ROLLBACK")
        self.assertNoRestart(self.srv, self.hub_pid)

    def test_a_held_cursor_keeps_the_rows_it_read(self):
        # A cursor held past its transaction keeps its rows apart from the
        # table: the commands run, and it returns the rows as they were.
        for command, _, _ in COMMANDS:
            with self.subTest(command=command):
                self.session.query("BEGIN")
                self.session.query("DECLARE h CURSOR WITH HOLD FOR SELECT a, b FROM t ORDER BY a")
                self.session.query("COMMIT")
                self.assertEqual(self.session.answer("FETCH 1 FROM h").rows, [["1", "row 1"]])
                self.session.query("BEGIN")
                self.assertIsNone(self.session.answer(command).error, command)
                self.assertEqual(self.session.answer("FETCH 1 FROM h").rows, [["2", "row 2"]])
                self.session.query("ROLLBACK")
                self.session.query("CLOSE h")
        self.assertNoRestart(self.srv, self.hub_pid)

    def test_a_table_with_waiting_trigger_events(self):
        # A deferred check names the new row by its place in the table.
        for command, stmt in (("ALTER TABLE fk ALTER n TYPE int4 USING length(n)", "ALTER TABLE"),
                              ("CLUSTER fk_r ON fk", "CLUSTER"), ("TRUNCATE fk", "TRUNCATE"),
                              ("DROP TABLE fk", "DROP TABLE")):
            with self.subTest(command=command):
                self.session.query("BEGIN")
                self.session.query("INSERT INTO fk VALUES (1, 'one')")
                self.assertEqual(self.refused(command), (
                    "55006", 'cannot %s "fk" because it has pending trigger events' % stmt))
                self.session.query("COMMIT")
                self.assertEqual(self.session.query("SELECT r, n FROM fk")[1], [["1", "one"]])
                self.session.query("DELETE FROM fk")
        self.assertNoRestart(self.srv, self.hub_pid)


if __name__ == "__main__":
    main()
