"""objlookup against a real server: the listings of databases, tablespaces
and tables, the search by object id, file node and name pattern, the
quiet and extended forms, failures, and the password kept out of the
process list."""
import unittest

from utilfixture import UtilCluster, cmdline_of, silent_server

def table(title, rows_with_header, quiet=False):
    """The text objlookup prints: each column right-aligned two wider than
    its widest entry, under the names and a line of dashes."""
    header, rows = rows_with_header[0], rows_with_header[1:]
    widths = [max(len(r[j]) for r in rows_with_header) + 2 for j in range(len(header))]
    def line(row):
        return "".join(v.rjust(w) for v, w in zip(row, widths)) + "\n"
    text = "".join(line(r) for r in rows)
    if quiet:
        return text
    return title + line(header) + "-" * sum(widths) + "\n" + text


class ObjectLookup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster()
        cls.c.sql("template1", "CREATE DATABASE db")
        cls.c.sql("db", "CREATE TABLE \"a'b%\" (a int); CREATE TABLE \"a'bc\" (a int); "
                        "CREATE TABLE plain (a int PRIMARY KEY); CREATE SEQUENCE seq")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def rows(self, sql, database="db"):
        return [line.split("|") for line in self.c.lines(database, sql)]

    def test_databases_and_tablespaces(self):
        rows = self.rows("SELECT d.oid, datname, spcname FROM zq_database d JOIN zq_tablespace t "
                         "ON dattablespace = t.oid ORDER BY 2", "template1")
        self.assertIn("zequanto", [r[1] for r in rows])
        expected = table("All databases:\n", [("Oid", "Database Name", "Tablespace")] + rows)
        self.assertEqual(self.c.check("objlookup"), expected)
        self.assertEqual(self.c.check("objlookup", "-q"), table("", [("Oid", "Database Name", "Tablespace")] + rows,
                                                             True))
        out = self.c.check("objlookup", "-s", "-d", "db")
        self.assertTrue(out.startswith("All tablespaces:\n"), out)
        self.assertRegex(out, r"\n +\d+ +zq_default\n")
        self.assertRegex(out, r"\n +\d+ +zq_global\n")

    def test_table_lists(self):
        def names(*args):
            out = self.c.check("objlookup", "-q", "-d", "db", *args)
            return sorted(line.split()[1] for line in out.splitlines())
        self.assertEqual(names(), ["a'b%", "a'bc", "plain"])
        self.assertEqual(names("-i"), ["a'b%", "a'bc", "plain", "plain_pkey", "seq"])
        with_system = names("-S")
        self.assertIn("zq_class", with_system)
        self.assertNotIn("zq_class_oid_index", with_system)
        self.assertIn("zq_class_oid_index", names("-S", "-i"))

        out = self.c.check("objlookup", "-d", "db", "-x")
        rows = self.rows("SELECT c.relfilenode, relname, c.oid, nspname, spcname FROM zq_class c "
                         "JOIN zq_namespace n ON n.oid = relnamespace, zq_tablespace t "
                         "WHERE t.spcname = 'zq_default' AND relkind = 'r' AND nspname NOT IN "
                         "('zq_catalog', 'zq_toast', 'information_schema') ORDER BY relname")
        self.assertEqual(out, table('From database "db":\n', [
            ("Filenode", "Table Name", "Oid", "Schema", "Tablespace")] + rows))

    def test_search(self):
        plain = self.rows("SELECT relfilenode, relname FROM zq_class WHERE relname = 'plain'")[0]
        seq = self.rows("SELECT oid, relname FROM zq_class WHERE relname = 'seq'")[0]
        # The pattern's backslash makes % a plain character: a'b% but not a'bc.
        out = self.c.check("objlookup", "-d", "db", "-t", "a'b\\%", "-o", seq[0],
                           "-f", plain[0])
        self.assertEqual([line.split()[1] for line in out.splitlines()[3:]],
                         ["a'b%", "plain", "seq"])
        self.assertTrue(out.startswith('From database "db":\n'), out)
        out = self.c.check("objlookup", "-q", "-d", "db", "-t", "a'b_", "-t", "zq_cl%s")
        self.assertEqual([line.split()[1] for line in out.splitlines()], ["a'b%", "a'bc",
                                                                          "zq_class"])

    def test_failures(self):
        status, out, err = self.c.run("objlookup", "-d", "db", "-o", "abc")
        self.assertEqual((status, out), (255, 'From database "db":\n'))
        self.assertRegex(err, r"(?s)^objlookup: query failed: ERROR: .*\n\nobjlookup: query was: "
                              r"SELECT relfilenode .*c\.oid IN \('abc'\)")
        status, out, err = self.c.run("objlookup", "-d", "nosuch")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r"^objlookup: connection to database 'nosuch' failed\.\n.*nosuch")
        for args in (["-h"], ["-?"], ["-Z"], ["-d"]):
            with self.subTest(args=args):
                status, out, err = self.c.run("objlookup", *args, env={"ZQPORT": "1"})
                self.assertEqual((status, out), (1, ""))
                self.assertIn("Usage: objlookup [-s|-d database] [-S][-i][-q][-x] "
                              "[-t table|-o oid|-f file] ...\n", err)
                self.assertTrue(err.endswith("(see also $ZQPASSWORD and ~/.zqpass)\n"), err)

    def test_password_not_in_process_list(self):
        with silent_server(self.c.workdir) as (sockdir, port, listener):
            proc = self.c.popen("objlookup", "-H", sockdir, "-p", str(port), "-P", "secret")
            try:
                conn, _ = listener.accept()
                # Connected: the options were read long before.
                cmdline = cmdline_of(proc.pid)
                self.assertIn(b"objlookup", cmdline)
                self.assertIn(b"-P", cmdline)
                self.assertNotIn(b"secret", cmdline)
                conn.close()
            finally:
                proc.kill()
                proc.communicate(timeout=60)


if __name__ == "__main__":
    unittest.main()
