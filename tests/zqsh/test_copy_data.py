#!/usr/bin/env python3
"""zqsh against a real server: the data lines of a COPY ... FROM STDIN
(or \\copy ... from stdin) in a script are never read as SQL, whatever
makes the COPY fail before it starts: a missing table, a refused right,
a transaction already aborted, a wrong option, a wrong \\copy line.  The
script's input is passed over through the data's end marker "\\." (or to
its end), and the script goes on after it (or stops there with
ON_ERROR_STOP).  The COPY may be any of the statements that "\\;" joins
into one query: the query fails as a whole, before or at the COPY.

A restore of a dump is such a script: a table whose CREATE failed makes
its COPY fail, and its rows, an ordinary role's text, would otherwise run
in the restoring superuser's session.  The data lines here record it
when they run: SQL statements, and a backslash command of the terminal.

Statements that only mention "from stdin" (in a literal, a quoted name,
parentheses), COPY from a server file or to standard output and a \\copy
line that names no source are no COPY ... FROM STDIN, alone or joined by
"\\;" to others: the line after them runs when they fail."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.environ.get("ZQ_SUPPORT_DIR",
                                  os.path.join(os.path.dirname(__file__), "..", "support")))

from programcluster import PROGRAM_SECONDS, SUPERUSER, ProgramCluster  # noqa: E402

# Scripts run as the superuser, as a restore does, but for the cases of a
# refused right: as an ordinary role, for which "owned" is a table it may
# not load.
WRITER = "writer"
SHELL_MARK = "shell-ran"

# The data of the COPY: lines that record themselves when run as SQL or
# as a command of the terminal.
DATA = [
    "x; INSERT INTO ran VALUES ('data 1'); ALTER ROLE writer SUPERUSER; --",
    "INSERT INTO ran VALUES ('data 2');",
    "\\! touch " + SHELL_MARK,
    "\\N\tINSERT INTO ran VALUES ('data 4');",
]
END = "\\."
AFTER = "INSERT INTO ran VALUES ('after');"

# (name, the lines before the data, the lines between the end marker and
# AFTER, the ways the script is read, its role).  Each COPY fails before
# it starts.  The script is read with -f, from standard input or by \\i
# from a script read with -f.
WAYS = ("-f", "stdin", "\\i")
FAILED_COPIES = [
    ("missing table", ["COPY missing FROM stdin;"], [], WAYS, SUPERUSER),
    ("permission denied", ["COPY owned FROM stdin;"], [], WAYS, WRITER),
    ("aborted transaction", ["BEGIN;", "SELECT 1/0;", "COPY loaded FROM stdin;"],
     ["ROLLBACK;"], WAYS, SUPERUSER),
    ("wrong option", ["COPY loaded FROM stdin WITH NULL AS;"], [], WAYS, SUPERUSER),
    ("over lines and comments", ["copy missing", "/* its data */ from -- follow", "StdIn;"],
     [], WAYS, SUPERUSER),
    ("second on its line", ["SELECT 1 AS x; COPY missing FROM stdin;"], [], WAYS, SUPERUSER),
    ("table from a variable", ["\\set target missing", "COPY :target FROM stdin;"], [], WAYS,
     SUPERUSER),
    ("sent by \\g", ["COPY missing FROM stdin \\g"], [], WAYS, SUPERUSER),
    ("first of joined", ["COPY missing FROM stdin\\; SELECT 1 AS x;"], [], WAYS, SUPERUSER),
    ("joined after one that succeeds", ["SELECT 1 AS x\\; COPY missing FROM stdin;"], [],
     WAYS, SUPERUSER),
    ("joined after one that fails", ["SELECT nosuchcol\\; COPY loaded FROM stdin;"], [],
     WAYS, SUPERUSER),
    ("third of joined", ["SELECT 1 AS x\\; SELECT 2 AS y\\;", "COPY missing FROM stdin;"],
     [], WAYS, SUPERUSER),
    ("joined, sent by \\g", ["SELECT nosuchcol\\; COPY loaded FROM stdin \\g"], [], WAYS,
     SUPERUSER),
    ("\\copy missing table", ["\\copy missing from stdin"], [], WAYS, SUPERUSER),
    ("\\copy permission denied", ["\\copy owned from stdin"], [], WAYS, WRITER),
    ("\\copy wrong line", ["\\copy loaded from stdin with bogus"], [], WAYS, SUPERUSER),
    ("\\copy from pstdin", ["\\copy missing from pstdin"], [], ("stdin",), SUPERUSER),
]

# Failing statements that are no COPY ... FROM STDIN: the next line is
# SQL and runs.
NOT_COPY_FROM_STDIN = [
    "SELECT * FROM missing WHERE v = 'copy t from stdin';",
    "SELECT 1 AS \"copy\" FROM missing /* from stdin */;",
    "COPY missing FROM '/nonexistent/from stdin';",
    "COPY \"from stdin\" FROM '/nonexistent';",
    "COPY (SELECT v FROM missing WHERE v IN (SELECT v FROM stdin)) TO STDOUT;",
    "SELECT nosuchcol\\; COPY loaded TO STDOUT;",
    "COPY loaded TO STDOUT\\; SELECT nosuchcol;",
    "COPY loaded TO STDOUT\\; SELECT v FROM stdin;",
    "\\copy loaded from",
]

cluster = None
server_log = ""


def setUpModule():
    global cluster
    cluster = ProgramCluster()
    cluster.sql("zequanto", "CREATE ROLE writer LOGIN; CREATE TABLE owned (v text); "
                            "CREATE TABLE loaded (v text, w text); "
                            "GRANT ALL ON loaded TO writer; CREATE TABLE ran (what text); "
                            "GRANT INSERT ON ran TO PUBLIC")


def tearDownModule():
    global server_log
    if cluster is not None:
        server_log = cluster.log_tail()
        cluster.close()


class CopyData(unittest.TestCase):
    def setUp(self):
        cluster.sql("zequanto", "DELETE FROM ran; DELETE FROM loaded; "
                                "ALTER ROLE writer NOSUPERUSER")
        mark = cluster.path(SHELL_MARK)
        if os.path.exists(mark):
            os.unlink(mark)

    def run_script(self, lines, way, *options, user=SUPERUSER):
        """Runs the script, read with -f, from standard input (no
        terminal) or by \\i; (status, standard error)."""
        text = "\n".join(lines) + "\n"
        script = cluster.write("script.sql", text)
        args = ["-X", "-q", *options]
        if way == "-f":
            args += ["-f", script]
        elif way == "\\i":
            args += ["-f", cluster.write("include.sql", "\\i %s\n" % script)]
        argv = cluster.command("zqsh", *args, "zequanto", user=user)
        res = subprocess.run(argv, input=text if way == "stdin" else "",
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             cwd=cluster.workdir, timeout=PROGRAM_SECONDS,
                             start_new_session=True)
        return res.returncode, res.stderr

    def what_ran(self):
        ran = cluster.sql("zequanto", "SELECT what FROM ran ORDER BY what").splitlines()
        superuser = cluster.sql("zequanto",
                                "SELECT rolsuper FROM zq_roles WHERE rolname = 'writer'").strip()
        return ran, superuser, os.path.exists(cluster.path(SHELL_MARK))

    def test_failed_copy_runs_no_data_line(self):
        for name, before, between, ways, user in FAILED_COPIES:
            for way in ways:
                for stop in (False, True):
                    for marker in (True, False):
                        with self.subTest(copy=name, read=way, on_error_stop=stop,
                                          end_marker=marker):
                            self.setUp()
                            lines = before + DATA
                            if marker:
                                lines += [END] + between + [AFTER]
                            options = ["-v", "ON_ERROR_STOP=1"] if stop else []
                            status, err = self.run_script(lines, way, *options, user=user)
                            self.assertRegex(err, "ERROR|error")
                            self.assertEqual(status, 3 if stop else 0, err)
                            went_on = marker and not stop
                            self.assertEqual(self.what_ran(),
                                             (["after"] if went_on else [], "f", False), err)

    def test_copy_that_starts_loads_its_data(self):
        for way in WAYS:
            for copy in ("COPY loaded FROM stdin;", "\\copy loaded from stdin",
                         "SELECT 1 AS x\\; COPY loaded FROM stdin;"):
                with self.subTest(copy=copy, read=way):
                    self.setUp()
                    status, err = self.run_script(
                        [copy, "a\tb", "\\N\tc", END, AFTER], way, "-v", "ON_ERROR_STOP=1")
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(cluster.sql("zequanto", "SELECT coalesce(v, '-') || w "
                                                             "FROM loaded ORDER BY w").split(),
                                     ["ab", "-c"])
                    self.assertEqual(self.what_ran(), (["after"], "f", False))

    def test_dump_restored_where_a_table_cannot_be_made(self):
        """An ordinary role's UTF8 database, dumped and restored into a
        database whose encoding has no equivalent of its table's default:
        the CREATE TABLE fails, so does its COPY, and the role's rows are
        passed over; the next table's data load."""
        source = "dump_source"
        cluster.sql("zequanto", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0 "
                                "OWNER writer" % source)
        self.addCleanup(cluster.sql, "zequanto", "DROP DATABASE " + source)
        cluster.check("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                      "CREATE TABLE t (v text DEFAULT '\u30bd'); INSERT INTO t VALUES ('%s'); "
                      "CREATE TABLE u (v text); INSERT INTO u VALUES ('loaded');"
                      % DATA[0].replace("'", "''"), source, user=WRITER,
                      env={"ZQCLIENTENCODING": "UTF8"})
        dump = cluster.path("source.sql")
        cluster.check("zq_export", "-f", dump, source)
        for encoding in ("LATIN1", "WIN1251"):
            with self.subTest(target=encoding):
                target = "restored_" + encoding.lower()
                cluster.sql("zequanto", "CREATE DATABASE %s ENCODING '%s' TEMPLATE template0"
                            % (target, encoding))
                self.addCleanup(cluster.sql, "zequanto", "DROP DATABASE " + target)
                status, out, err = cluster.run("zqsh", "-X", "-q", "-f", dump, target)
                self.assertIn('character 0xe382bd of encoding "UTF8" has no equivalent in "%s"'
                              % encoding, err)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.what_ran(), ([], "f", False), err)
                self.assertEqual(cluster.sql(target, "SELECT v FROM u"), "loaded\n")

    def test_statement_only_naming_stdin_is_no_copy(self):
        for statement in NOT_COPY_FROM_STDIN:
            with self.subTest(statement=statement):
                self.setUp()
                status, err = self.run_script([statement, AFTER], "-f")
                self.assertRegex(err, "ERROR|error")
                self.assertEqual(status, 0, err)
                self.assertEqual(self.what_ran(), (["after"], "f", False), err)


if __name__ == "__main__":
    program = unittest.main(verbosity=2, exit=False)
    if not program.result.wasSuccessful():
        print("---- server log (tail)\n" + server_log)
        sys.exit(1)
