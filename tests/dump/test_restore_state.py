#!/usr/bin/env python3
"""What zq_import leaves in the database when a restore meets objects that
are there already, and what a restore restricted by options leaves
(tests/dump/dumpfixture.py).

- The same archive restored twice into one database, the second time
  without and then with -c (large objects present): every index,
  trigger with its enabled state, constraint, grant and large object is
  there once; failed COPYs are errors of their entries and the restore
  goes on to the end with the count of ignored errors.
- A COPY refused half-way through a large table, and -e stopping at it.
- -c with SET SESSION AUTHORIZATION for a role that is gone: once
  something was dropped, the restore goes on.
- A data-only restore with triggers off: only table data gets the
  DISABLE/ENABLE pair, and triggers that were off stay off.
- -n alone restores the whole schema; a selection that matches nothing
  is refused.
"""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402

cluster = None
archive = None

# The server's answer to the archive's COMMENT ON DATABASE, which names A.
COMMENT_WARNING = ("zq_import: WARNING:  database comments may only be applied to the current "
                   "database\n")
IGNORED = re.compile(r"^WARNING: errors ignored on restore: (\d+)$")

# Per user table, its row count and whether a unique index guards it.
TABLE_ROWS = """
SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname),
       EXISTS (SELECT 1 FROM zq_index i WHERE i.indrelid = c.oid AND i.indisunique)
FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
WHERE c.relkind = 'r' AND n.nspname NOT LIKE 'zq\\\\_%' AND n.nspname <> 'information_schema'
ORDER BY 1
"""

# Triggers by table, foreign-key triggers by their constraint's name (their
# own names carry OIDs), with their enabled state.
TRIGGERS = """
SELECT c.relname, CASE WHEN t.tgisconstraint THEN t.tgconstrname ELSE t.tgname END,
       t.tgtype, t.tgenabled
FROM zq_trigger t JOIN zq_class c ON c.oid = t.tgrelid
JOIN zq_namespace n ON n.oid = c.relnamespace
WHERE n.nspname NOT LIKE 'zq\\\\_%' ORDER BY 1, 2, 3
"""

LARGE_OBJECTS = """
SELECT loid, md5(loread(lo_open(loid, 262144), 100000)), obj_description(loid, 'zq_largeobject')
FROM (SELECT DISTINCT loid FROM zq_largeobject) s ORDER BY 1
"""


def setUpModule():
    global cluster, archive
    cluster = dumpfixture.DumpCluster()
    cluster.create_database("a")
    cluster.load_fixture("a")
    archive = cluster.path("a.dump")
    cluster.check("zq_export", "-Fc", "-f", archive, "a")


def tearDownModule():
    if cluster is not None:
        cluster.close()


def import_(*args):
    return cluster.run("zq_import", *args)


def error_messages(stderr):
    """The reported errors: each begins a line "zq_import: [module] "
    other than the stage and entry headings."""
    return [line for line in stderr.splitlines()
            if re.match(r"zq_import: \[[^]]+\] ", line)
            and not re.search(r"\] Error (while|from TOC entry)", line)]


def table_rows(database):
    """{table: (rows, guarded by a unique index)}"""
    out = {}
    for line in cluster.sql(database, TABLE_ROWS).splitlines():
        table, unique = line.split("|")
        count = int(cluster.sql(database, "SELECT count(*) FROM %s" % table))
        out[table] = (count, unique == "t")
    return out


class RestoreTestCase(unittest.TestCase):
    maxDiff = None

    def new_database(self, name):
        cluster.create_database(name, template="template0")
        self.addCleanup(cluster.drop_database, name)

    def source_and_copy(self, name, sql, *import_args):
        """A database `name` made by the SQL, its custom archive, and a
        copy `name`2 restored from it; returns the archive's path."""
        cluster.create_database(name)
        self.addCleanup(cluster.drop_database, name)
        cluster.sql(name, sql)
        path = cluster.path(name + ".dump")
        cluster.check("zq_export", "-Fc", "-f", path, name)
        self.new_database(name + "2")
        self.assertEqual(import_(*import_args, "-d", name + "2", path), (0, "", ""))
        return path

    def assertErrorsCounted(self, stderr, pattern):
        """Every error reported matches the pattern, and the summary at the
        end counts them all."""
        errors = error_messages(stderr)
        self.assertTrue(errors, stderr)
        for e in errors:
            self.assertRegex(e, pattern)
        last = stderr.splitlines()[-1]
        self.assertRegex(last, IGNORED)
        self.assertEqual(int(IGNORED.match(last).group(1)), len(errors), stderr)
        return errors


class RestoreTwice(RestoreTestCase):
    def test_again_without_and_with_clean(self):
        self.new_database("r")
        self.assertEqual(import_("-d", "r", archive), (0, "", COMMENT_WARNING))
        source_rows = table_rows("a")
        source_schema = dumpfixture.without_database_name(
            cluster.check("zq_export", "-s", "a"), "a")

        # Again without -c: every object is there already, and the COPYs
        # into tables with a unique key fail; all of it is reported with
        # its entry, and the large objects, constraints and privileges
        # after the data still run.  The last large object is not there:
        # the two before it fail, it comes all the same.
        cluster.sql("r", "SELECT lo_unlink(70003)")
        status, out, err = import_("-d", "r", archive)
        self.assertEqual((status, out), (1, ""))
        errors = self.assertErrorsCounted(
            err, r"already exists|could not create large object|multiple primary keys|"
                 r"error returned by WZendcopy: ERROR:  duplicate key")
        refused = sorted(re.findall(r"COPY (\w+), line 1", err))
        self.assertEqual(refused, ["child", "kinds", "parent", "pk21"])
        self.assertEqual([e for e in errors if "large object" in e],
                         ["zq_import: [archiver] could not create large object 70001",
                          "zq_import: [archiver] could not create large object 70002"])
        # Each object once: the schema dumps as the source's does.
        cluster.sql("r", "COMMENT ON DATABASE r IS 'the dump fixture'")
        self.assertEqual(dumpfixture.without_database_name(
            cluster.check("zq_export", "-s", "r"), "r"), source_schema)
        for query in (TRIGGERS, LARGE_OBJECTS):
            self.assertEqual(cluster.sql("r", query), cluster.sql("a", query))
        # Tables with a unique key kept their rows; the others have them
        # twice.
        self.assertEqual(table_rows("r"), {t: (n if unique else 2 * n, unique)
                                           for t, (n, unique) in source_rows.items()})

        # With -c: dropped and made again, large objects included.  The
        # only errors are drops of objects that an earlier drop took with
        # it.
        status, out, err = import_("-c", "-d", "r", archive)
        self.assertEqual((status, out), (1, ""))
        self.assertErrorsCounted(err, r"could not execute query: ERROR:  .* does not exist$")
        dumpfixture.assert_same_database(self, cluster, "a", "r")
        self.assertEqual(cluster.sql("r", TRIGGERS), cluster.sql("a", TRIGGERS))
        self.assertEqual(cluster.sql("r", LARGE_OBJECTS), cluster.sql("a", LARGE_OBJECTS))

        # The script of -c does the same through zqsh: the large objects
        # that are there are unlinked in the transaction that makes them
        # again.
        status, script, err = import_("-c", archive)
        self.assertEqual(status, 0, err)
        self.assertIn("BEGIN;\n\n"
                      "SELECT lo_unlink(loid) FROM zq_catalog.zq_largeobject "
                      "WHERE loid = '70001' AND lopageno = 0;\n"
                      "SELECT lo_open(lo_create(70001), 131072);\n", script)
        status, out, err = cluster.run("zqsh", "-X", "-q", "-f",
                                       cluster.write("clean.sql", script), "r")
        self.assertEqual(status, 0, err)
        self.assertEqual([e for e in err.splitlines() if "ERROR:" in e and "does not exist" not in e],
                         [])
        dumpfixture.assert_same_database(self, cluster, "a", "r")
        self.assertEqual(cluster.sql("r", LARGE_OBJECTS), cluster.sql("a", LARGE_OBJECTS))


class RefusedCopy(RestoreTestCase):
    """A table larger than one block of COPY data whose first row is
    refused (the server may end the COPY while lines are still being
    sent), and a small table after it."""

    def test_restore_goes_on_after_a_refused_copy(self):
        path = self.source_and_copy(
            "dup", "CREATE TABLE big (id int PRIMARY KEY, pad text);"
                   "INSERT INTO big SELECT g, repeat('x', 100) FROM generate_series(1, 3000) g;"
                   "CREATE TABLE z_after (x int); INSERT INTO z_after VALUES (1)")

        status, out, err = import_("-a", "-d", "dup2", path)
        self.assertEqual((status, out), (1, ""))
        errors = self.assertErrorsCounted(err, r"error returned by WZ(putline|endcopy): ERROR:  "
                                               r"duplicate key violates unique constraint "
                                               r"\"big_pkey\"$")
        self.assertEqual(len(errors), 1)
        self.assertRegex(err, r"Error from TOC entry \d+; 0 \d+ TABLE DATA big u\n")
        self.assertEqual(cluster.sql("dup2", "SELECT count(*) FROM big"), "3000\n")
        self.assertEqual(cluster.sql("dup2", "SELECT count(*) FROM z_after"), "2\n")

        # -e: the refused COPY ends the restore; the table after it gets
        # nothing.
        status, out, err = import_("-a", "-e", "-d", "dup2", path)
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(len(error_messages(err)), 1, err)
        self.assertNotIn("errors ignored", err)
        self.assertEqual(cluster.sql("dup2", "SELECT count(*) FROM z_after"), "2\n")


class CleanWithARoleThatIsGone(RestoreTestCase):
    def test_failed_session_user_after_a_drop_goes_on(self):
        # a_first belongs to a role the target cluster no longer has by
        # the time of the second restore; with -c the drops run backwards,
        # so b_second is dropped before a_first's owner is needed.
        cluster.sql("template1", "CREATE ROLE gone_role")
        path = self.source_and_copy(
            "sa", "CREATE TABLE a_first (x int); INSERT INTO a_first VALUES (1);"
                  "ALTER TABLE a_first OWNER TO gone_role;"
                  "CREATE TABLE b_second (y int); INSERT INTO b_second VALUES (2)",
            "--use-set-session-authorization")
        for db in ("sa", "sa2"):
            cluster.sql(db, "ALTER TABLE a_first OWNER TO u")
        cluster.sql("template1", "DROP ROLE gone_role")

        status, out, err = import_("-c", "--use-set-session-authorization", "-d", "sa2", path)
        self.assertEqual((status, out), (1, ""))
        self.assertErrorsCounted(err, r'could not set session user to "gone_role": ERROR:  '
                                      r'role "gone_role" does not exist$')
        # Both tables are back with their rows, made by the restoring user.
        self.assertEqual(cluster.sql("sa2", "SELECT x FROM a_first UNION ALL SELECT y FROM b_second"),
                         "1\n2\n")


class TriggersAroundData(RestoreTestCase):
    def test_data_only_into_a_database(self):
        self.new_database("t")
        self.assertEqual(import_("-s", "-d", "t", archive), (0, "", COMMENT_WARNING))
        # The target holds one more trigger off than the archive does.
        cluster.sql("t", "ALTER TABLE parent DISABLE TRIGGER parent_log")
        # Large-object comments are no table: no trigger commands for them.
        self.assertEqual(import_("-a", "--disable-triggers", "-d", "t", archive), (0, "", ""))
        states = cluster.sql("t", "SELECT tgname, tgenabled FROM zq_trigger "
                                  "WHERE tgname IN ('child_log', 'parent_log') ORDER BY 1")
        self.assertEqual(states, "child_log|f\nparent_log|f\n")
        cluster.sql("t", "ALTER TABLE parent ENABLE TRIGGER parent_log")
        dumpfixture.assert_same_database(self, cluster, "a", "t")
        self.assertEqual(cluster.sql("t", TRIGGERS), cluster.sql("a", TRIGGERS))

    def test_data_only_script(self):
        status, script, err = import_("-a", "--disable-triggers", archive)
        self.assertEqual((status, err), (0, ""))
        lines = [line for line in script.splitlines() if "TRIGGER" in line]
        self.assertNotIn("BLOB COMMENTS", "\n".join(lines))
        child = [line for line in lines if line.startswith("ALTER TABLE child ")]
        self.assertEqual(child, ["ALTER TABLE child DISABLE TRIGGER ALL;",
                                 "ALTER TABLE child ENABLE TRIGGER ALL;",
                                 "ALTER TABLE child DISABLE TRIGGER child_log;"])
        parent = [line for line in lines if line.startswith("ALTER TABLE parent ")]
        self.assertEqual(parent, ["ALTER TABLE parent DISABLE TRIGGER ALL;",
                                  "ALTER TABLE parent ENABLE TRIGGER ALL;"])


class Selection(RestoreTestCase):
    def test_schema_alone_restores_the_whole_schema(self):
        status, listing, err = import_("-l", "-n", "other", archive)
        self.assertEqual((status, err), (0, ""))
        entries = sorted(re.sub(r"^\d+; \d+ \d+ ", "", line)
                         for line in listing.splitlines() if not line.startswith(";"))
        self.assertEqual(entries, [
            "ACL - other u",
            "COMMENT - SCHEMA other u",
            "FUNCTION other duos() u",
            "FUNCTION other int_plus(integer, integer) u",
            "FUNCTION other twice(integer) u",
            "INDEX other spaced_y u",
            "OPERATOR other + u",
            "SCHEMA - other u",
            "TABLE DATA other spaced u",
            "TABLE other spaced u",
            "TYPE other duo u",
        ])
        self.new_database("n")
        self.assertEqual(import_("-n", "other", "-d", "n", archive), (0, "", ""))
        self.assertEqual(cluster.check("zq_export", "-n", "other", "n"),
                         cluster.check("zq_export", "-n", "other", "a"))
        self.assertEqual(cluster.sql("n", "SELECT * FROM other.spaced"), "1|in a tablespace\n")
        self.assertEqual(cluster.sql("n", "SELECT count(*) FROM zq_class WHERE relname = 'kinds'"),
                         "0\n")

    def test_selection_that_matches_nothing(self):
        comments_only = cluster.write("comments.list", "; nothing but a comment\n")
        cases = [
            ["-n", "nosuch"],
            ["-t", "nosuch"],
            ["-n", "other", "-t", "kinds"],  # kinds is in public
            ["-a", "-n", "other", "-I", "spaced_y"],  # an index has no data
            ["-L", comments_only],
            ["-n", "nosuch", "-d", "nosuchdb"],  # refused before connecting
        ]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(import_(*args, archive),
                                 (1, "", "zq_import: warning: no entry of the archive matched "
                                         "the selection\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
