#!/usr/bin/env python3
"""zq_export against a real server (tests/dump/dumpfixture.py).

- Round trips: the fixture database A (every object kind) is dumped as a
  plain script, the script runs into a new database B made from
  template0, and B's dump equals A's (apart from the database name in
  COMMENT ON DATABASE), with the same rows in every table and the same
  sequence states; also with -d, -D and -o.
- Consistency: rows move and foreign-key rows arrive while the dump runs;
  the restored copy keeps the sum, its foreign keys and sequences that
  reach the highest id.
- Selection (-t, -n), a failure for lack of privilege, an output device
  that is full or past a file-size limit (every format), the option
  errors, -V and --help, and -Fp -Z writing a gzip stream.
"""
import difflib
import gzip
import os
import re
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402
from dumpfixture import file_size_limit, without_database_name  # noqa: E402

cluster = None
# The server log, kept when the cluster is removed, for a failed run.
server_log = ""


def setUpModule():
    global cluster, server_log
    cluster = dumpfixture.DumpCluster()
    try:
        cluster.create_database("a")
        cluster.load_fixture("a")
    except BaseException:
        # tearDownModule does not run after a failed set-up.
        server_log = cluster.log_tail(200)
        cluster.close()
        cluster = None
        raise


def tearDownModule():
    global server_log
    if cluster is not None:
        server_log = cluster.log_tail(200)
        cluster.close()


def export(*args, **kwargs):
    return cluster.check("zq_export", *args, **kwargs)


class ExportTestCase(unittest.TestCase):
    maxDiff = None

    def assertSameText(self, first, second, what):
        if first != second:
            diff = "".join(list(difflib.unified_diff(first.splitlines(True),
                                                     second.splitlines(True)))[:80])
            self.fail("%s differ:\n%s" % (what, diff))


class RoundTrip(ExportTestCase):
    def restore_copy(self, script, name):
        cluster.create_database(name, template="template0")
        self.addCleanup(cluster.drop_database, name)
        cluster.run_script(name, cluster.write(name + ".sql", script))
        # The script's COMMENT ON DATABASE names A: give B the same comment.
        cluster.sql(name, "COMMENT ON DATABASE %s IS 'the dump fixture'" % name)

    def test_plain_scripts_restore_to_the_same_dump(self):
        a_digests, a_sequences = cluster.table_digests("a"), cluster.sequences("a")
        for options, name in (([], "b"), (["-d"], "b_inserts"), (["-D"], "b_columns"),
                              (["-o"], "b_oids")):
            with self.subTest(options=options):
                a_dump = export(*options, "a")
                self.assertIn("COMMENT ON DATABASE a IS 'the dump fixture';", a_dump)
                self.restore_copy(a_dump, name)
                b_dump = export(*options, name)
                self.assertSameText(without_database_name(a_dump, "a"),
                                    without_database_name(b_dump, name), "the dumps")
                self.assertEqual(a_digests, cluster.table_digests(name))
                self.assertEqual(a_sequences, cluster.sequences(name))

    def test_long_copy_line_ending_in_an_escaped_backslash(self):
        # The second piece of the line reads "\." like the end marker.
        dump = export("-t", "long_lines", "a")
        body = "x" * 8188 + "\\\\."
        self.assertIn("COPY long_lines (id, body) FROM stdin;\n1\t%s\n2\tafter\n\\.\n" % body,
                      dump)


class Consistency(ExportTestCase):
    ACCOUNTS = 40
    MOVES = 800

    def test_dump_is_one_snapshot_while_a_writer_runs(self):
        cluster.create_database("c")
        self.addCleanup(cluster.drop_database, "c")
        cluster.sql("c", "CREATE TABLE accounts (id int PRIMARY KEY, amount int NOT NULL)")
        cluster.sql("c", "CREATE TABLE moves (id serial PRIMARY KEY, "
                         "account int NOT NULL REFERENCES accounts)")
        rows = "".join("INSERT INTO accounts VALUES (%d, 100);\n" % i
                       for i in range(self.ACCOUNTS))
        cluster.run_script("c", cluster.write("accounts.sql", rows))
        total = 100 * self.ACCOUNTS

        moves = []
        for i in range(self.MOVES):
            src, dst = i % self.ACCOUNTS, (i * 7 + 3) % self.ACCOUNTS
            moves.append("BEGIN;\nUPDATE accounts SET amount = amount - 5 WHERE id = %d;\n"
                         "INSERT INTO moves (account) VALUES (%d);\n"
                         "UPDATE accounts SET amount = amount + 5 WHERE id = %d;\nCOMMIT;\n"
                         % (src, dst, dst))
        script = cluster.write("writer.sql", "".join(moves))
        writer = subprocess.Popen(
            cluster.command("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", script, "c"),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 60
            while True:
                # Whether it had ended before the count: a writer that ends
                # between the two has written them all.
                ended = writer.poll() is not None
                if int(cluster.sql("c", "SELECT count(*) FROM moves")) >= 20:
                    break
                self.assertFalse(ended, "the writer ended early")
                self.assertLess(time.monotonic(), deadline, "the writer does not write")
                time.sleep(0.05)
            dump = export("c")
        finally:
            _, err = writer.communicate(timeout=dumpfixture.PROGRAM_SECONDS)
        self.assertEqual(writer.returncode, 0, err)

        cluster.create_database("c2", template="template0")
        self.addCleanup(cluster.drop_database, "c2")
        cluster.run_script("c2", cluster.write("c.sql", dump))
        self.assertEqual(int(cluster.sql("c2", "SELECT sum(amount) FROM accounts")), total)
        self.assertEqual(cluster.sql("c2", "SELECT conname FROM zq_constraint "
                                           "WHERE contype = 'f'").strip(), "moves_account_fkey")
        high = int(cluster.sql("c2", "SELECT coalesce(max(id), 0) FROM moves"))
        last = int(cluster.sql("c2", "SELECT last_value FROM moves_id_seq"))
        self.assertGreaterEqual(last, high)
        # A new row gets an id of its own.
        cluster.sql("c2", "INSERT INTO moves (account) VALUES (0)")


class Selection(ExportTestCase):
    def test_one_table_with_its_parts(self):
        dump = export("-C", "-t", "parent", "a")
        for part in ("CREATE TABLE parent (", "ADD CONSTRAINT parent_pkey PRIMARY KEY (pid)",
                     "CREATE UNIQUE INDEX parent_label", "CREATE TRIGGER parent_log",
                     "CREATE RULE log_parent", "COPY parent (pid, label) FROM stdin;",
                     "GRANT ALL ON TABLE parent TO PUBLIC;"):
            self.assertIn(part, dump)
        for other in ("CREATE DATABASE", "CREATE SCHEMA", "CREATE TABLE kinds", "CREATE FUNCTION",
                      "child_pid_fkey", "COPY kinds"):
            self.assertNotIn(other, dump)

    def test_schema_and_table_together(self):
        self.assertIn("CREATE TABLE spaced (", export("-n", "other", "-t", "spaced", "a"))
        self.assertNotIn("CREATE TABLE", export("-n", "public", "-t", "spaced", "a"))

    def test_named_objects_must_exist(self):
        for option, kind in (("-t", "table"), ("-n", "schema")):
            with self.subTest(option=option):
                status, out, err = cluster.run("zq_export", option, "nosuch", "a")
                self.assertEqual((status, out, err),
                                 (1, "", 'zq_export: specified %s "nosuch" does not exist\n'
                                  % kind))

    def test_system_schemas_only_when_named(self):
        dump = export("-s", "a")
        for text in ("CREATE SCHEMA zq_", "SET search_path = zq_toast", "information_schema"):
            self.assertNotIn(text, dump)
        dump = export("-s", "-n", "zq_toast", "a")
        self.assertIn("CREATE SCHEMA zq_toast;", dump)
        self.assertNotIn("CREATE TABLE", dump)


class Failure(ExportTestCase):
    def test_table_without_select_privilege(self):
        cluster.create_database("f")
        self.addCleanup(cluster.drop_database, "f")
        cluster.sql("f", "CREATE TABLE t (x int)")
        expected = ("zq_export: SQL command failed\n"
                    "zq_export: Error message from server: ERROR:  permission denied for "
                    "relation t\n"
                    "zq_export: The command was: LOCK TABLE public.t IN ACCESS SHARE MODE\n"
                    "zq_export: The object being dumped: table \"public.t\"\n")
        self.assertEqual(cluster.run("zq_export", "f", user="dump_bob"), (1, "", expected))
        status, out, err = cluster.run("zq_export", "-v", "-f", cluster.path("f.sql"), "f",
                                       user="dump_bob")
        self.assertEqual(status, 1)
        self.assertIn(expected, err)
        self.assertTrue(err.endswith("zq_export: *** aborted because of error\n"), err)

    def test_output_that_cannot_be_written(self):
        """Every format into a full device and past a file-size limit,
        named and on standard output: status 1 (the limit's signal kills
        nothing), and the message names the file and gives the system's
        reason.  The tar format may fail first on the temporary file it
        gathers a member in."""
        limited = cluster.path("limited.out")
        for name, reason, limit in (("/dev/full", "No space left on device", None),
                                    (limited, "File too large", 8192)):
            for fmt in ("p", "c", "t", "f"):
                spool = ('the temporary file of tar member "toc.dat"',) if fmt == "t" else ()
                for target, labels in (("-f " + name, ('archive file "%s"' % name,
                                                       'output file "%s"' % name) + spool),
                                       ("> " + name, ("standard output",) + spool)):
                    with self.subTest(format=fmt, target=target):
                        status, out, err = cluster.run(
                            "/bin/sh", "-c", "%s -F%s -s %s a" % (
                                os.path.join(dumpfixture.BIN, "zq_export"), fmt, target),
                            process={"preexec_fn": file_size_limit(limit)})
                        self.assertEqual((status, out), (1, ""))
                        last = err.splitlines()[-1] + "\n"
                        self.assertTrue(last.endswith(": %s\n" % reason), err)
                        self.assertTrue(any(label + ": " + reason in last for label in labels),
                                        err)


class Options(ExportTestCase):
    HINT = 'Try "zq_export --help" for more information.\n'

    def test_option_errors(self):
        inserts_oids = ("zq_export: INSERT (-d, -D) and OID (-o) options cannot be used together\n"
                        "zq_export: (The INSERT command cannot set OIDs.)\n")
        cases = [
            (["-a", "-s", "db"], 'zq_export: options "schema only" (-s) and "data only" (-a) '
                                 'cannot be used together\n'),
            (["-a", "-c"], 'zq_export: options "clean" (-c) and "data only" (-a) cannot be '
                           'used together\n'),
            (["-d", "-o"], inserts_oids),
            (["-D", "-o", "db"], inserts_oids),
            (["-F", "x"], 'zq_export: invalid output format "x" specified\n'),
            (["-X", "foo"], "zq_export: invalid -X option -- foo\n" + self.HINT),
            (["db", "other"], 'zq_export: too many command-line arguments (first is "other")\n'
             + self.HINT),
            (["db", "--help"], 'zq_export: too many command-line arguments (first is "--help")\n'
             + self.HINT),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(cluster.run("zq_export", *args), (1, "", message))
        status, out, err = cluster.run("zq_export", "--nosuch")
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith(self.HINT), err)

    def test_version_and_help(self):
        self.assertEqual(cluster.run("zq_export", "-V"), (0, "zq_export (ZequantoDB) 8.1.3\n", ""))
        status, out, err = cluster.run("zq_export", "--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("zq_export dumps a database as a text file or to other "
                                       "formats.\n\nUsage:\n  zq_export [OPTION]... [DBNAME]\n"
                                       "\nGeneral options:\n"), out)
        self.assertIn("\n  -X disable-triggers, --disable-triggers\n"
                      "                           disable triggers during data-only restore\n", out)
        self.assertRegex(out, r"\nIf no database name is supplied, then the ZQDATABASE "
                              r"environment\nvariable value is used\.\n\nReport bugs to <.+>\.\n$")

    def test_compressed_plain_script(self):
        path = cluster.path("a.sql.gz")
        export("-Fp", "-Z", "6", "-f", path, "a")
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:2], b"\x1f\x8b")
        self.assertSameText(gzip.decompress(data).decode(), export("a"), "the scripts")


if __name__ == "__main__":
    program = unittest.main(verbosity=2, exit=False)
    if not program.result.wasSuccessful():
        print("---- server log (tail)\n" + server_log)
        sys.exit(1)
