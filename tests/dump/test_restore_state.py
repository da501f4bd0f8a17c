#!/usr/bin/env python3
"""What zq_import leaves in the database when a restore meets objects that
are there already, and what a restore restricted by options leaves
(tests/dump/dumpfixture.py).

- The same archive restored twice into one database, the second time
  without and then with -c (large objects present): every index,
  trigger with its enabled state, constraint, grant and large object is
  there once; failed COPYs are errors of their entries and the restore
  goes on to the end with the count of ignored errors, after a warning
  for each table whose rows were added to rows it held.  -c over the
  copy (a base type whose I/O functions its DROP ... CASCADE takes) ends
  in the source's state with no error.
- -X use-set-session-authorization, roles owning objects in each other's
  schemas, objects of roles without rights on their schemas (a table
  with a trigger, a base type with what uses it), a schema whose owner
  took her own CREATE away: every format restored into a new database and
  then again with -c over it, and the plain script likewise, each ending
  in the source's state (indexes, triggers with their enabled state,
  constraints, grants, owners, large objects, no row twice) with status
  0; the same with -x, which restores no privileges.
- -c into a new database: the drops that find nothing are no errors and
  are told once; a drop that fails otherwise still counts.
- Rows added to tables that held some, in every format: a warning per
  table that received rows, none for a table whose COPY failed or whose
  archive holds no rows.
- A COPY refused half-way through a large table, and -e stopping at it.
- -c with SET SESSION AUTHORIZATION for a role that is gone: once
  something was dropped, the restore goes on.
- A data-only restore with triggers off: only table data gets the
  DISABLE/ENABLE pair, and triggers that were off stay off (user
  triggers, and foreign-key triggers beside user triggers on and off),
  into a database and in the scripts of every form of data-only dump.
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
SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname), n.nspname || '.' || c.relname,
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

USER_SCHEMA = "n.nspname NOT LIKE 'zq\\\\_%' AND n.nspname <> 'information_schema'"

# The catalog state a restore must give back beyond what a dump shows:
# owners and privileges of every relation (indexes and sequences
# included), schema, function and type, and the definitions of indexes
# and constraints (catalog_state).
CATALOG_STATE = [q.replace("USER_SCHEMA", USER_SCHEMA) for q in (
    """SELECT n.nspname, c.relname, c.relkind, zq_get_userbyid(c.relowner), c.relacl
       FROM zq_class c JOIN zq_namespace n ON n.oid = c.relnamespace
       WHERE USER_SCHEMA ORDER BY 1, 2""",
    """SELECT n.nspname, zq_get_userbyid(n.nspowner), n.nspacl FROM zq_namespace n
       WHERE USER_SCHEMA ORDER BY 1""",
    """SELECT n.nspname, p.proname, oidvectortypes(p.proargtypes), zq_get_userbyid(p.proowner),
              p.proacl
       FROM zq_proc p JOIN zq_namespace n ON n.oid = p.pronamespace
       WHERE USER_SCHEMA ORDER BY 1, 2, 3""",
    """SELECT n.nspname, t.typname, zq_get_userbyid(t.typowner)
       FROM zq_type t JOIN zq_namespace n ON n.oid = t.typnamespace
       WHERE USER_SCHEMA ORDER BY 1, 2""",
    """SELECT n.nspname, c.relname, zq_get_indexdef(i.indexrelid)
       FROM zq_index i JOIN zq_class c ON c.oid = i.indexrelid
       JOIN zq_namespace n ON n.oid = c.relnamespace WHERE USER_SCHEMA ORDER BY 1, 2""",
    """SELECT n.nspname, o.conname, o.contype, zq_get_constraintdef(o.oid)
       FROM zq_constraint o JOIN zq_namespace n ON n.oid = o.connamespace
       WHERE USER_SCHEMA ORDER BY 1, 2""",
    TRIGGERS, LARGE_OBJECTS)]


def catalog_state(privileges):
    """The queries of CATALOG_STATE; without privileges, the privilege
    columns left out."""
    if privileges:
        return CATALOG_STATE
    return [re.sub(r",\s*\w\.\w+acl\b", "", q) for q in CATALOG_STATE]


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
    """{schema.table: (rows, guarded by a unique index)}"""
    out = {}
    for line in cluster.sql(database, TABLE_ROWS).splitlines():
        quoted, table, unique = line.split("|")
        count = int(cluster.sql(database, "SELECT count(*) FROM ONLY %s" % quoted))
        out[table] = (count, unique == "t")
    return out


def rows_added_warning(table):
    return ('zq_import: warning: table "%s" already held rows; the restored rows were added to '
            'them' % table)


def script_errors(database, script):
    """Runs a script through zqsh; its status and the error lines."""
    status, out, err = cluster.run("zqsh", "-X", "-q", "-f", cluster.write("restore.sql", script),
                                   database)
    return status, [line for line in err.splitlines() if "ERROR" in line]


class RestoreTestCase(unittest.TestCase):
    maxDiff = None

    def new_database(self, name):
        cluster.create_database(name, template="template0")
        self.addCleanup(cluster.drop_database, name)

    def assertSameState(self, copy, privileges=True):
        """The copy of the fixture database dumps like it and has its
        rows, owners, privileges (unless the restore set none), indexes,
        constraints, triggers with their enabled state and large
        objects."""
        dumpfixture.assert_same_database(self, cluster, "a", copy,
                                         *([] if privileges else ["-x"]))
        for query in catalog_state(privileges):
            self.assertEqual(cluster.sql(copy, query), cluster.sql("a", query), query)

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
        self.assertEqual(refused, ["bob_keys", "child", "fk_target", "kinds", "parent", "pk21"])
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
        # twice, and each of them is named before the count of errors.
        self.assertEqual(table_rows("r"), {t: (n if unique else 2 * n, unique)
                                           for t, (n, unique) in source_rows.items()})
        warnings = [line for line in err.splitlines() if "already held rows" in line]
        self.assertEqual(sorted(warnings), [rows_added_warning(t) for t, (n, unique)
                                            in sorted(source_rows.items()) if n and not unique])
        self.assertLess(err.index(warnings[-1]), err.index("WARNING: errors ignored"))

        # With -c: dropped and made again, large objects included, with no
        # error (the base type's DROP ... CASCADE takes its I/O functions,
        # which are not dropped again).
        self.assertEqual(import_("-c", "-d", "r", archive), (0, "", COMMENT_WARNING))
        self.assertSameState("r")

        # The script of -c does the same through zqsh: the large objects
        # that are there are unlinked in the transaction that makes them
        # again.
        status, script, err = import_("-c", archive)
        self.assertEqual(status, 0, err)
        self.assertIn("BEGIN;\n\n"
                      "SELECT lo_unlink(loid) FROM zq_catalog.zq_largeobject "
                      "WHERE loid = '70001' AND lopageno = 0;\n"
                      "SELECT lo_open(lo_create(70001), 131072);\n", script)
        self.assertEqual(script_errors("r", script), (0, []))
        self.assertSameState("r")


class SessionAuthorization(RestoreTestCase):
    """Objects of roles in each other's schemas, a table inheriting from
    another role's table, a C function and an operator class of a role
    that is no superuser, objects of a role without rights on their
    schema, a table of a schema whose owner took her own CREATE away:
    each made by its owner where the owner may make it, and the end state
    is the source's, with privileges and (-x) without."""
    OPTION = ("-X", "use-set-session-authorization")

    def every_format_then_clean(self, privileges):
        for fmt in ("c", "t", "f"):
            with self.subTest(format=fmt, privileges=privileges):
                path = cluster.path("sa.%s.dump" % fmt)
                cluster.check("zq_export", "-F" + fmt, "-f", path, "a")
                db = "sa_%s%s" % (fmt, "" if privileges else "_x")
                self.new_database(db)
                for clean in ([], ["-c"]):
                    args = clean + list(self.OPTION) + ([] if privileges else ["-x"])
                    self.assertEqual(import_(*args, "-d", db, path), (0, "", COMMENT_WARNING),
                                     args)
                    self.assertSameState(db, privileges)

    def plain_script_then_clean(self, privileges):
        db = "sa_plain" + ("" if privileges else "_x")
        self.new_database(db)
        for clean in ([], ["-c"]):
            args = clean + list(self.OPTION) + ([] if privileges else ["-x"])
            script = cluster.check("zq_export", *args, "a")
            self.assertEqual(script_errors(db, script), (0, []), args)
            self.assertSameState(db, privileges)

    def test_every_format_then_clean(self):
        self.every_format_then_clean(privileges=True)

    def test_every_format_without_privileges(self):
        self.every_format_then_clean(privileges=False)

    def test_plain_script_then_clean(self):
        self.plain_script_then_clean(privileges=True)

    def test_plain_script_without_privileges(self):
        self.plain_script_then_clean(privileges=False)


class CleanIntoANewDatabase(RestoreTestCase):
    """-c into a database without the objects: no drop finds anything to
    drop, which is no error of the restore (told once, counting the drops
    the restore says it makes); a drop that fails for another reason is
    still an error."""
    NOTHING = re.compile(r"^zq_import: (\d+) of the objects to drop were not in the database$")

    def test_every_drop_finds_nothing(self):
        for option in ([], ["-X", "use-set-session-authorization"]):
            with self.subTest(option=option):
                db = "clean_new%s" % ("_sa" if option else "")
                self.new_database(db)
                status, out, err = import_("-c", "-v", *option, "-d", db, archive)
                self.assertEqual((status, out), (0, ""), err)
                # (The new database has a schema public, which is dropped.)
                drops = [line for line in err.splitlines()
                         if line.startswith("zq_import: dropping ")
                         and line != "zq_import: dropping SCHEMA public"]
                told = [line for line in err.splitlines() if self.NOTHING.match(line)]
                self.assertEqual(len(told), 1, err)
                self.assertEqual(int(self.NOTHING.match(told[0]).group(1)), len(drops))
                self.assertGreater(len(drops), 100)
                self.assertEqual(error_messages(err), [])
                self.assertSameState(db)

    def test_other_failures_still_count(self):
        path = self.source_and_copy("cl", "CREATE TABLE t (x int); INSERT INTO t VALUES (1)")
        # A view of the copy's own keeps its table and schema from being
        # dropped.
        cluster.sql("cl2", "CREATE VIEW t_view AS SELECT * FROM t")
        status, out, err = import_("-c", "-d", "cl2", path)
        self.assertEqual((status, out), (1, ""))
        errors = self.assertErrorsCounted(err, r"because other objects depend on it|"
                                               r"already exists")
        self.assertEqual(len([e for e in errors if "depend on it" in e]), 2, err)
        self.assertNotIn("were not in the database", err)


class RowsAdded(RestoreTestCase):
    """A table without a unique key, one with a key (its COPY fails), an
    inherited table with rows of its own, a table the archive holds no
    rows of (the copy has some), a name that needs quotes."""

    def test_tables_that_held_rows_are_named(self):
        path = self.source_and_copy(
            "held", "CREATE TABLE loose (x int); INSERT INTO loose VALUES (1);"
                    "CREATE TABLE keyed (x int PRIMARY KEY); INSERT INTO keyed VALUES (1);"
                    "CREATE TABLE loose_child (y int) INHERITS (loose);"
                    "INSERT INTO loose_child VALUES (2, 3);"
                    "CREATE TABLE empty_here (x int);"
                    "CREATE SCHEMA \"Odd Schema\";"
                    "CREATE TABLE \"Odd Schema\".\"Odd Table\" (x int);"
                    "INSERT INTO \"Odd Schema\".\"Odd Table\" VALUES (4)")
        cluster.sql("held2", "INSERT INTO empty_here VALUES (5)")
        for fmt in ("c", "t", "f"):
            with self.subTest(format=fmt):
                archive_path = cluster.path("held.%s.dump" % fmt)
                cluster.check("zq_export", "-F" + fmt, "-a", "-f", archive_path, "held")
                status, out, err = import_("-a", "-d", "held2", archive_path)
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(
                    sorted(line for line in err.splitlines() if "warning" in line),
                    [rows_added_warning(t) for t in
                     ("Odd Schema.Odd Table", "public.loose", "public.loose_child")])
                self.assertEqual(err.splitlines()[-1], "WARNING: errors ignored on restore: 1")
        self.assertEqual(cluster.sql("held2", "SELECT count(*) FROM ONLY loose"), "4\n")
        self.assertEqual(cluster.sql("held2", "SELECT count(*) FROM keyed"), "1\n")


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
        # the time of the second restore; with -c the drops run as the
        # restoring user, and the owner is needed only once they are done.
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

    def test_data_only_scripts(self):
        """The script of a full archive and of every form of data-only
        dump turns child_log off again after child's rows; two of them
        are run into schema-only copies."""
        def data_only_archive(fmt):
            path = cluster.path("data.%s.dump" % fmt)
            cluster.check("zq_export", "-F" + fmt, "-a", "-f", path, "a")
            return cluster.check("zq_import", "-a", "--disable-triggers", path)

        scripts = [
            ("zq_import of the full archive", False,
             lambda: cluster.check("zq_import", "-a", "--disable-triggers", archive)),
            ("zq_export -a", True, lambda: cluster.check("zq_export", "-a", "--disable-triggers",
                                                         "a")),
            ("custom data-only archive", True, lambda: data_only_archive("c")),
            ("tar data-only archive", False, lambda: data_only_archive("t")),
            ("files data-only archive", False, lambda: data_only_archive("f")),
        ]
        for n, (what, run, make) in enumerate(scripts):
            with self.subTest(what):
                script = make()
                lines = [line for line in script.splitlines() if "TRIGGER" in line]
                self.assertNotIn("BLOB COMMENTS", "\n".join(lines))
                child = [line for line in lines if line.startswith("ALTER TABLE child ")]
                self.assertEqual(child, ["ALTER TABLE child DISABLE TRIGGER ALL;",
                                         "ALTER TABLE child ENABLE TRIGGER ALL;",
                                         "ALTER TABLE child DISABLE TRIGGER child_log;"])
                parent = [line for line in lines if line.startswith("ALTER TABLE parent ")]
                self.assertEqual(parent, ["ALTER TABLE parent DISABLE TRIGGER ALL;",
                                          "ALTER TABLE parent ENABLE TRIGGER ALL;"])
                # Foreign-key triggers that were off: all of the table's
                # off again, then the user triggers on but those that were
                # off.
                key_triggers_off = ["DISABLE TRIGGER ALL;", "ENABLE TRIGGER ALL;",
                                    "DISABLE TRIGGER ALL;", "ENABLE TRIGGER USER;"]
                for table, after in (("fk_loose", []), ("fk_quiet", ["DISABLE TRIGGER fk_quiet_log;"]),
                                     ("fk_target", [])):
                    prefix = "ALTER TABLE %s " % table
                    self.assertEqual([line[len(prefix):] for line in lines
                                      if line.startswith(prefix)], key_triggers_off + after, table)
                if not run:
                    continue
                db = "data_only_%d" % n
                self.new_database(db)
                self.assertEqual(import_("-s", "-d", db, archive), (0, "", COMMENT_WARNING))
                self.assertEqual(script_errors(db, script), (0, []))
                self.assertSameState(db)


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
