"""xbaseload against a real server, on files that make_dbf.py writes byte
by byte: creating tables from the file's fields, the rows and their
values, renames, case changes, record ranges in blocks, existing tables,
the refusals, cut files, and a table name that must stay one name."""
import os
import unittest

import make_dbf
from utilfixture import UtilCluster

USAGE = ("xbaseload\n"
         "usage: xbaseload [-u | -l] [-h hostname] [-W] [-U username]\n"
         "              [-B transaction_size] [-F charset_from [-T charset_to]]\n"
         "              [-s oldname=[newname][,oldname=[newname][...]]] [-d dbase]\n"
         "              [-t table] [-c | -D] [-f] [-v[v]] dbf-file\n")
SPECIAL = "a\tb\\c\nd\re'\""


def literal(text):
    return "E'%s'" % text.replace("\\", "\\\\").replace("'", "''")


class XbaseLoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster()
        cls.c.sql("template1", "CREATE DATABASE db")
        cls.c.sql("db", "CREATE TABLE keep (a int)")
        for name, data in make_dbf.FILES.items():
            cls.c.write(name, data)

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def load(self, *args):
        """Runs xbaseload on the cluster's socket directory and db."""
        return self.c.run("xbaseload", "-h", self.c.srv.datadir, "-d", "db", *args)

    def check_load(self, *args):
        status, out, err = self.load(*args)
        self.assertEqual(status, 0, out + err + self.c.log_tail())
        return out

    def columns(self, table):
        return self.c.lines("db", "SELECT attname || ' ' || format_type(atttypid, atttypmod) "
                                  "FROM zq_attribute a JOIN zq_class c ON c.oid = attrelid "
                                  "WHERE relname = %s AND attnum > 0 ORDER BY attnum"
                                  % literal(table))

    def test_create_and_rows(self):
        self.assertEqual(self.check_load("-c", "-t", "people", "people.dbf"), "")
        self.assertEqual(self.columns("people"),
                         ["name character varying(20)", "age integer", "price real",
                          "born date", "ok character(1)", "note text", "flag character(1)"])
        rows = self.c.lines("db", "SELECT name, age, price, born, ok, note, flag FROM people "
                                  "ORDER BY age DESC")
        # The deleted record is absent; empty dates and numbers are null;
        # C values keep their trailing blanks.
        self.assertEqual(rows[0], "Alice               |42|12.5|1999-12-31|T|      1234|y")
        self.assertEqual(rows[-1], "Bob|7|0.25|2024-02-29|?|         9|N")
        self.assertEqual(self.c.lines("db", "SELECT count(*) FROM people"), ["3"])
        special = self.c.lines("db", "SELECT name = %s, price IS NULL, born IS NULL, note, "
                                     "flag FROM people WHERE ok = 'F'" % literal(SPECIAL))
        self.assertEqual(special, ["t|t|t|| "])

    def test_unknown_type(self):
        status, out, err = self.load("-c", "-t", "alltypes", "alltypes.dbf")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r"^Error creating table!\nDetailed report: ERROR: .*\n")

    def test_renames_and_case(self):
        out = self.check_load("-c", "-t", "renamed", "-s", "AGE=,PRICE=cost,NOTE=averyveryverylong,"
                              "NOSUCH=x", "-u", "people.dbf")
        self.assertEqual(out, "Truncating new field name averyveryverylong to 10 chars\n"
                              "Warning: old field name NOSUCH not found\n")
        self.assertEqual(self.columns("renamed"),
                         ["name character varying(20)", "cost real", "born date",
                          "ok character(1)", "averyveryv text", "flag character(1)"])
        self.assertEqual(self.c.lines("db", "SELECT name, cost, flag FROM renamed "
                                            "WHERE born = '1999-12-31'"),
                         ["ALICE               |12.5|Y"])
        # -f folds the names before the renames look for them; -l lowers.
        out = self.check_load("-c", "-t", "folded", "-f", "-l", "-s", "NAME=x,flag=f",
                              "people.dbf")
        self.assertEqual(out, "Warning: old field name NAME not found\n")
        self.assertEqual(self.c.lines("db", "SELECT name, f FROM folded WHERE age = 7 AND "
                                            "born IS NOT NULL"), ["bob|n"])

    def test_blocks(self):
        self.check_load("-c", "-t", "nums", "-b", "10", "-e", "20", "-B", "3", "numbers.dbf")
        rows = [line.split("|") for line in self.c.lines("db", "SELECT n, xmin FROM nums "
                                                               "ORDER BY n")]
        self.assertEqual([int(n) for n, _ in rows], [10, 11, 12, 13, 15, 16, 17, 18, 19])
        blocks = []
        for n, xmin in rows:
            if not blocks or blocks[-1][0] != xmin:
                blocks.append([xmin, []])
            blocks[-1][1].append(int(n))
        # The deleted record 14 still counts for the block boundaries.
        self.assertEqual([b[1] for b in blocks], [[10, 11, 12], [13, 15], [16, 17, 18], [19]])
        self.assertEqual(len({b[0] for b in blocks}), 4)

    def test_existing_tables(self):
        self.c.sql("db", 'CREATE TABLE existing (n int); INSERT INTO existing VALUES (-1); '
                         'CREATE TABLE "Mixed" (n int)')
        self.check_load("-t", "existing", "-e", "3", "numbers.dbf")
        self.assertEqual(self.c.lines("db", "SELECT n FROM existing ORDER BY n"),
                         ["-1", "0", "1", "2"])
        self.check_load("-D", "-t", "existing", "-b", "28", "numbers.dbf")
        self.assertEqual(self.c.lines("db", "SELECT n FROM existing ORDER BY n"), ["28", "29"])
        self.check_load("-t", "Mixed", "-e", "1", "numbers.dbf")
        self.assertEqual(self.c.lines("db", 'SELECT n FROM "Mixed"'), ["0"])
        # No such table, and a name in another case than the catalog's.
        for table in ("nosuch", "EXISTING", "mixed"):
            with self.subTest(table=table):
                self.assertEqual(self.load("-t", table, "numbers.dbf"),
                                 (1, "Table does not exist!\n", ""))

    def test_refusals(self):
        cases = [
            (["-c", "-D", "people.dbf"], USAGE + "Can't use -c and -D at the same time!\n"),
            (["-D", "-c", "people.dbf"], USAGE + "Can't use -c and -D at the same time!\n"),
            (["-u", "-l", "people.dbf"], USAGE + "Can't use -u and -l at the same time!\n"),
            (["-l", "-u", "people.dbf"], USAGE + "Can't use -u and -l at the same time!\n"),
            (["-Z", "people.dbf"], USAGE),
            ([], USAGE),
            (["people.dbf", "numbers.dbf"], USAGE),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                status, got, err = self.c.run("xbaseload", *args)
                self.assertEqual((status, got), (1, out))
        for name in ("type30.dbf", "shortheader.dbf", "overlong.dbf", "fields256.dbf",
                     "nosuch.dbf"):
            with self.subTest(name=name):
                self.assertEqual(self.load("-c", "-t", "damaged", name),
                                 (1, "", "Couldn't open xbase-file %s\n" % name))
        self.assertEqual(self.c.lines("db", "SELECT count(*) FROM zq_class "
                                            "WHERE relname = 'damaged'"), ["0"])
        status, out, err = self.c.run("xbaseload", "-h", self.c.srv.datadir, "-d", "nosuch",
                                      "people.dbf")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r"^Couldn't get a connection with the designated host!\n"
                              r"Detailed report: .*nosuch")

    def test_blank_numbers_and_dates_are_null(self):
        """xBase programs write an empty number or date as blanks: null,
        in the one default block, beside the values of other records."""
        self.check_load("-c", "-t", "blanks", "blanks.dbf")
        self.assertEqual(self.c.lines("db", "SELECT name, age IS NULL, price IS NULL, "
                                            "born IS NULL FROM blanks ORDER BY name"),
                         ["Ann  |t|t|t", "Ben  |f|f|f", "Cy   |f|t|t"])
        self.assertEqual(self.c.lines("db", "SELECT age, price, born FROM blanks "
                                            "WHERE age IS NOT NULL ORDER BY age"),
                         ["30|1.5|2001-02-03", "31||"])

    def test_file_shorter_than_its_header(self):
        """Reading stops at the end of the file with one error (exit 1),
        which tells how many records before it were loaded and committed:
        those of the range read so far (the block ends there)."""
        cases = [("cut.dbf", "cut", [], 2, 4, ["7", "42"]),
                 ("overclaim.dbf", "overclaim", [], 2, 100000, ["1", "2"]),
                 # From record 1 on, one record a transaction.
                 ("overclaim.dbf", "overclaim_from_1", ["-b", "1", "-B", "1"], 2, 100000,
                  ["2"])]
        for name, table, args, at, claimed, loaded in cases:
            with self.subTest(table=table):
                status, out, err = self.load("-c", "-t", table, *args, name)
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(err, "xbaseload: the file ends at record %d, before the %d "
                                      "records its header claims (records loaded and "
                                      "committed before it: %d)\n" % (at, claimed, len(loaded)))
                column = "age" if table == "cut" else "n"
                self.assertEqual(self.c.lines("db", "SELECT %s FROM %s ORDER BY 1"
                                                    % (column, table)), loaded)

    def test_table_name_is_one_name(self):
        name = 'x"; DROP TABLE keep; --'
        self.check_load("-c", "-t", name, "-e", "2", "numbers.dbf")
        self.assertEqual(self.c.lines("db", "SELECT relname FROM zq_class WHERE relname "
                                            "LIKE 'x%'"), [name])
        self.assertEqual(self.c.lines("db", 'SELECT n FROM "x""; DROP TABLE keep; --" '
                                            'ORDER BY n'), ["0", "1"])
        # Loading into it again, and emptying it first, use the same name.
        self.check_load("-D", "-t", name, "-b", "5", "-e", "6", "numbers.dbf")
        self.assertEqual(self.c.lines("db", 'SELECT n FROM "x""; DROP TABLE keep; --"'), ["5"])
        self.assertEqual(self.c.lines("db", "SELECT count(*) FROM keep"), ["0"])

    def test_verbose(self):
        out = self.check_load("-v", "-c", "-t", "verbose", "-F", "LATIN1", "-T", "UTF8",
                              "people.dbf")
        self.assertEqual(out, "WARNING: xbaseload was compiled without iconv support, ignoring "
                              "-F option\n"
                              "dbf-file: people.dbf, ZQ-dbase: db, ZQ-table: verbose\n"
                              "Number of records: 4\n"
                              "NAME:\t\tLENGTH:\t\tTYPE:\n"
                              "-------------------------------------\n"
                              "NAME        \t     20\t\t    C\n"
                              "AGE         \t      3\t\t    N\n"
                              "PRICE       \t      8\t\t    N\n"
                              "BORN        \t      8\t\t    D\n"
                              "OK          \t      1\t\t    L\n"
                              "NOTE        \t     10\t\t    M\n"
                              "FLAG        \t      1\t\t    C\n")
        status, out, err = self.load("-vv", "-c", "-t", "verbose", "-B", "2", "people.dbf")
        self.assertEqual(status, 0, err)
        for line in ("Opening dbf-file\n", "Making connection to ZQ-server\n",
                     "Dropping original table (if one exists)\n", "Building CREATE-clause\n",
                     "Sending create-clause\n", "Inserting records\n", "Inserting record 0\n",
                     "Closing up....\n"):
            self.assertIn(line, out)
        self.assertEqual(err, "Transaction: START\nTransaction: END\n" * 2)


if __name__ == "__main__":
    unittest.main()
