"""Foreign keys on a real server: the SQLSTATEs of their errors, and two
sessions racing on one key (a referencing row inserted while the
referenced row's deletion is not yet committed waits for it, and fails or
succeeds by that transaction's outcome)."""
from hubtest import HubTest, error_of, main


class ForeignKeys(HubTest):
    def setUp(self):
        self.srv = self.new_server()
        self.srv.start()
        self.a = self.srv.unix().login("u", "template1")
        for sql in ("CREATE TABLE pk (x int PRIMARY KEY, t text UNIQUE)",
                    "CREATE TABLE fk (a int REFERENCES pk)",
                    "CREATE TABLE nokey (x int)",
                    "INSERT INTO pk VALUES (1, 'one')", "INSERT INTO pk VALUES (2, 'two')",
                    "INSERT INTO fk VALUES (1)"):
            self.a.query(sql)

    def test_sqlstates(self):
        cases = [
            ("INSERT INTO fk VALUES (3)", "23503",
             'insert or update on table "fk" violates foreign key constraint "fk_a_fkey"'),
            ("DELETE FROM pk WHERE x = 1", "23503",
             'update or delete on "pk" violates foreign key constraint "fk_a_fkey" on "fk"'),
            ("TRUNCATE pk", "0A000",
             "cannot truncate a table referenced in a foreign key constraint"),
            ("CREATE TABLE bad (a int REFERENCES nokey)", "42704",
             'there is no primary key for referenced table "nokey"'),
            ("CREATE TABLE bad (a int REFERENCES nokey (x))", "42830",
             'there is no unique constraint matching given keys for referenced table "nokey"'),
            ("CREATE TABLE bad (a int REFERENCES pk (t))", "42883",
             'foreign key constraint "bad_a_fkey" cannot be implemented'),
            ("CREATE TABLE bad (a int, b int, FOREIGN KEY (a, b) REFERENCES pk)", "42830",
             "number of referencing and referenced columns for foreign key disagree"),
            ("CREATE TABLE bad (a int, FOREIGN KEY (nosuch) REFERENCES pk)", "42703",
             'column "nosuch" referenced in foreign key constraint does not exist'),
            ("CREATE TEMP TABLE bad (a int REFERENCES pk)", "42P16",
             "cannot reference permanent table from temporary table constraint"),
            ("ALTER TABLE fk ADD CONSTRAINT fk_a_fkey FOREIGN KEY (a) REFERENCES pk", "42710",
             'constraint "fk_a_fkey" for relation "fk" already exists'),
            ("CREATE TABLE bad (a int REFERENCES pk MATCH PARTIAL)", "0A000",
             "MATCH PARTIAL not yet implemented"),
            ("SELECT \"RI_FKey_check_ins\"()", "39P01",
             'function "RI_FKey_check" was not called by trigger manager'),
        ]
        for sql, sqlstate, message in cases:
            with self.subTest(sql=sql):
                self.assertError(error_of(self.a, sql) or {}, sqlstate, message)
        self.assertEqual(self.a.query("SELECT a FROM fk")[1], [["1"]])

    def race(self, outcome):
        """Session a deletes pk row 2 and ends with outcome; meanwhile b
        inserts a row referencing it.  Returns b's error fields or None."""
        b = self.srv.unix().login("u", "template1")
        self.a.query("BEGIN; DELETE FROM pk WHERE x = 2")
        b.send_query("INSERT INTO fk VALUES (2)")
        self.assertFalse(b.conn.has_data(1.0), "the insert did not wait")
        self.a.query(outcome)
        return error_of(b)

    def test_insert_waits_for_a_delete_that_commits(self):
        error = self.race("COMMIT")
        self.assertError(error or {}, "23503",
                         'insert or update on table "fk" violates foreign key constraint '
                         '"fk_a_fkey"')
        self.assertEqual(error.get("D"), 'Key (a)=(2) is not present in table "pk".')
        self.assertEqual(self.a.query("SELECT a FROM fk ORDER BY a")[1], [["1"]])

    def test_insert_waits_for_a_delete_that_rolls_back(self):
        self.assertIsNone(self.race("ROLLBACK"))
        self.assertEqual(self.a.query("SELECT a FROM fk ORDER BY a")[1], [["1"], ["2"]])


if __name__ == "__main__":
    main()
