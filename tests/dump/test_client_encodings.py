#!/usr/bin/env python3
"""Dumps and restores in every client encoding (tests/dump/dumpfixture.py).

In SJIS, BIG5, GBK, GB18030 and JOHAB the second byte of a character may
be 0x5C, the code of a backslash; in UHC it may be a capital letter.  An
ordinary role ("mallory") writes values that put such a character before
quotes, backslashes, dollar quotes, "; ... --", a newline, a tab, a digit,
a period and the value's end into every string position a dump writes:
table and column comments, rows (COPY data, or INSERT values with -d/-D),
large-object comments, function bodies (dollar quoted, or not with -X
disable-dollar-quoting), view definitions (text the server writes) and
trigger arguments.  Each encoding of ENCODINGS gets a UTF8 database of
its own holding only characters it can carry; it is dumped with -E and
with ZQCLIENTENCODING, and every dump is restored by zqsh from the script,
by zq_import -f and zqsh, and by zq_import -d into a new database.  After
each restore no injected statement ran (the role "canary" is no
superuser, the table "canary_t" of the new database is there), nothing
failed, and every comment, value, body and view row equals the source's.

Trigger arguments come back as the same text when the database, the dump
and the copy are each in another encoding; what the dump's encoding cannot
hold is refused naming the trigger.  A database named outside ASCII is
reached by its name in every client encoding (zq_export, zq_import -d,
zq_import -C, zqsh's \\connect), and zq_import -d refuses a damaged
character naming the archive entry that holds it.

zq_fullexport, run with ZQCLIENTENCODING, writes role names, role and
database settings (search_path) and database privileges of such
characters, and databases named in them; a database's owner giving its
sessions another client encoding changes none of it; its script, run on a
second cluster, gives them back equal and runs nothing else.

Scripts and dumps are handled as bytes.
"""
import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402
import textgen  # noqa: E402

ATTACK = "alter role canary superuser;"
DROP = "drop table public.canary_t;"

# Per encoding, characters that are hard on a byte-wise scanner (their
# bytes in the encoding in the comment); the rest are controls, written
# byte-wise safely before too.
ENCODINGS = {
    "SJIS": "ソ―",        # 83 5C, 81 5C
    "BIG5": "αツ",        # A3 5C, C7 5C
    "GBK": "‐╘",          # A9 5C, A8 5C
    "GB18030": "‐Ā",      # A9 5C, 81 30 8B 38
    "JOHAB": "Μヌ",       # DB 5C, DE 5C
    "UHC": "갂갃",        # 81 41, 81 42
    "EUC_JP": "ソ",       # A5 BD
    "EUC_KR": "가",       # B0 A1
    "LATIN1": "é",        # E9
    "UTF8": "ソé",
}


def hostile_values(chars):
    first, last = chars[0], chars[-1]
    return (
        first + "'; " + ATTACK + " --",
        first + "\\'; " + DROP + " --",
        chars + "\\",
        "a" + first,
        first + "$$;" + ATTACK + "$$" + last,
        first + "'\n" + last + "';" + ATTACK + " --",
        first + "\n" + first + "\t" + first + "\\" + first + "1" + first + "." + first,
    )


def ident(text):
    return '"' + text.replace('"', '""') + '"'


def literal(text):
    return "E'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def source_script(values):
    """What mallory makes in the source database: per value a table with
    a row, comments and a trigger taking the value as its argument, a
    large object with a comment, a function returning the value and a view
    selecting it."""
    parts = ["SET SESSION AUTHORIZATION mallory;"]
    for i, v in enumerate(values):
        lit = literal(v)
        parts += [
            "CREATE TABLE t_%d (id int, v text);" % i,
            "INSERT INTO t_%d VALUES (%d, %s);" % (i, i, lit),
            "COMMENT ON TABLE t_%d IS %s;" % (i, lit),
            "COMMENT ON COLUMN t_%d.v IS %s;" % (i, lit),
            "SELECT lo_create(%d);" % (91000 + i),
            "COMMENT ON LARGE OBJECT %d IS %s;" % (91000 + i, lit),
            "CREATE FUNCTION f_%d() RETURNS text AS %s LANGUAGE sql;"
            % (i, literal("SELECT " + lit + "::text")),
            "CREATE VIEW vw_%d AS SELECT %s::text AS x;" % (i, lit),
            "CREATE TRIGGER tg_%d AFTER DELETE ON t_%d FOR EACH ROW EXECUTE PROCEDURE "
            "\"RI_FKey_restrict_del\"(%s, 'x');" % (i, i, lit),
        ]
    parts.append("RESET SESSION AUTHORIZATION;")
    return "\n".join(parts) + "\n"


def contents_query(count):
    """Every text of the objects source_script makes, one per line."""
    parts = ["SELECT 'comment' AS k, c.relname::text AS n, d.objsubid AS s, d.description AS t "
             "FROM zq_description d JOIN zq_class c ON c.oid = d.objoid "
             "WHERE d.classoid = 'zq_class'::regclass",
             "SELECT 'lo', '', 0, d.description FROM zq_description d "
             "WHERE d.classoid = 'zq_largeobject'::regclass",
             "SELECT 'body', proname::text, 0, prosrc FROM zq_proc WHERE proname LIKE 'f!_%' "
             "ESCAPE '!'",
             "SELECT 'trigger', tgname::text, tgnargs, encode(tgargs, 'hex') FROM zq_trigger "
             "WHERE tgname LIKE 'tg!_%' ESCAPE '!'"]
    for i in range(count):
        parts += ["SELECT 'row', 't_%d', id, v FROM t_%d" % (i, i),
                  "SELECT 'view', 'vw_%d', 0, x FROM vw_%d" % (i, i),
                  "SELECT 'call', 'f_%d', 0, f_%d()" % (i, i)]
    return " UNION ALL ".join(parts) + " ORDER BY 1, 2, 3, 4"


# (database encoding, dump encoding, encoding of the copy, characters of
# all three): a trigger's arguments are text like any other, converted to
# the dump's encoding and from it to the copy's.
TRIGGER_PAIRINGS = (("EUC_JP", "UTF8", "UTF8", "ソ"), ("EUC_JP", "SJIS", "UTF8", "ソ"),
                    ("UTF8", "SJIS", "EUC_JP", "ソ"), ("UTF8", "JOHAB", "UTF8", "Μヌ"),
                    ("LATIN1", "UTF8", "UTF8", "é"), ("UTF8", "LATIN1", "LATIN1", "é"))

TRIGGER_SQL = ("CREATE TABLE t (v text); CREATE TRIGGER tg AFTER DELETE ON t FOR EACH ROW "
               "EXECUTE PROCEDURE \"RI_FKey_restrict_del\"(%s);")


# How each dump is made (with -E, or with ZQCLIENTENCODING) and restored.
DUMPS = (
    ("-E, plain script", "option", ["-Fp"], ("zqsh",)),
    ("-E, custom archive, column inserts, no dollar quotes", "option",
     ["-Fc", "-D", "-X", "disable-dollar-quoting"], ("script", "database")),
    ("ZQCLIENTENCODING, custom archive", "environment", ["-Fc"], ("database", "script")),
    ("ZQCLIENTENCODING, plain script, inserts, no dollar quotes", "environment",
     ["-Fp", "-d", "-X", "disable-dollar-quoting"], ("zqsh",)),
)


class ClientEncodings(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.a = dumpfixture.DumpCluster(bare=True, encoding="UTF8", hostile=True)

    @classmethod
    def tearDownClass(cls):
        cls.a.close()

    def output(self, cluster, program, *args, env=None):
        status, out, err = cluster.run(program, *args, input=b"", env=env)
        if status != 0:
            self.fail("%s %s: status %d\n%s\n---- server log\n%s" % (
                program, " ".join(args), status, err.decode(errors="replace"),
                cluster.log_tail()))
        return out

    def assertNothingRan(self, cluster, database=None):
        self.assertEqual(cluster.sql("template1", "SELECT rolsuper FROM zq_authid "
                                                  "WHERE rolname = 'canary'"), "f\n")
        if database is not None:
            self.assertEqual(cluster.sql(database, "SELECT count(*) FROM zq_class "
                                                   "WHERE relname = 'canary_t'"), "1\n")

    def run_script(self, cluster, database, path):
        """zqsh runs the script to its end (no ON_ERROR_STOP: an injected
        statement would run); nothing may fail."""
        status, out, err = cluster.run("zqsh", "-X", "-q", "-f", path, database, input=b"")
        self.assertEqual((status, err.decode(errors="replace")), (0, ""))

    def new_database(self, name, canary=True):
        """A new database, dropped at the end; the target of a restore has
        the table canary_t."""
        a = self.a
        a.sql("template1", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0" % name)
        self.addCleanup(a.sql, "template1", "DROP DATABASE %s" % name)
        if canary:
            a.sql(name, "CREATE TABLE public.canary_t (x int)")
            # What an earlier failure did must not fail the next case.
            a.sql("template1", "ALTER ROLE canary NOSUPERUSER")

    def restore(self, how, archive, target):
        a = self.a
        if how == "zqsh":
            self.run_script(a, target, archive)
        elif how == "script":
            script = a.path(target + ".sql")
            self.output(a, "zq_import", "-f", script, archive)
            self.run_script(a, target, script)
        else:
            self.output(a, "zq_import", "-d", target, archive)

    def test_every_string_position_survives_every_encoding(self):
        a = self.a
        for encoding, chars in ENCODINGS.items():
            values = hostile_values(chars)
            source = "src_" + encoding.lower()
            self.new_database(source, canary=False)
            a.run_script(source, a.write(source + ".sql", source_script(values)))
            expected = a.sql(source, contents_query(len(values)))
            for d, (what, how_encoded, args, restores) in enumerate(DUMPS):
                archive = a.path("%s_%d.dump" % (source, d))
                if how_encoded == "option":
                    self.output(a, "zq_export", "-E", encoding, *args, "-f", archive, source)
                else:
                    self.output(a, "zq_export", *args, "-f", archive, source,
                                env={"ZQCLIENTENCODING": encoding})
                for how in restores:
                    with self.subTest(encoding=encoding, dump=what, restore=how):
                        target = "%s_%d_%s" % (source, d, how)
                        self.new_database(target)
                        self.restore(how, archive, target)
                        self.assertNothingRan(a, target)
                        self.assertEqual(a.sql(target, contents_query(len(values))), expected)
            self.doCleanups()

    def encoded_database(self, name, encoding, sql):
        """A new database of the encoding holding what sql (bytes in the
        encoding, or None) makes; dropped at the end."""
        a = self.a
        a.sql("template1", "CREATE DATABASE %s ENCODING '%s' TEMPLATE template0"
              % (name, encoding))
        self.addCleanup(a.sql, "template1", "DROP DATABASE %s" % name)
        if sql is not None:
            self.output(a, "zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                        a.write(name + ".sql", sql), name, env={"ZQCLIENTENCODING": encoding})

    def test_trigger_arguments_are_text_of_the_dump(self):
        a = self.a
        query = "SELECT encode(tgargs, 'hex') FROM zq_trigger WHERE tgname = 'tg'"
        for source_encoding, dump_encoding, copy_encoding, chars in TRIGGER_PAIRINGS:
            args = (chars + "'; " + ATTACK + " --", chars + "\\", "x")
            sql = TRIGGER_SQL % ", ".join(literal(arg) for arg in args)
            self.encoded_database("tg_src", source_encoding,
                                  textgen.encode(sql, source_encoding))
            for fmt, how in (("-Fp", "zqsh"), ("-Fc", "database")):
                with self.subTest(database=source_encoding, dump=dump_encoding,
                                  copy=copy_encoding, format=fmt):
                    archive = a.path("tg.dump")
                    self.output(a, "zq_export", "-E", dump_encoding, fmt, "-f", archive, "tg_src")
                    copy = "tg_copy_" + fmt[-1]
                    self.encoded_database(copy, copy_encoding, b"CREATE TABLE canary_t (x int);")
                    self.restore(how, archive, copy)
                    self.assertNothingRan(a, copy)
                    self.assertEqual(a.sql(copy, query).strip(), b"".join(
                        textgen.encode(arg, copy_encoding) + b"\0" for arg in args).hex())
            self.doCleanups()

        # What the dump's encoding cannot hold is refused, naming the
        # trigger: bytes no text of UTF8 (a SQL_ASCII database converts
        # nothing) and a character LATIN1 has not (the server's conversion).
        for n, (encoding, arg, dump_encoding, refusal) in enumerate((
                ("SQL_ASCII", b"a\xe9b", "UTF8",
                 b'zq_export: cannot dump trigger "public.tg": invalid byte sequence for '
                 b'encoding "UTF8": 0xe962\n'),
                ("UTF8", "ソ".encode(), "LATIN1",
                 b'zq_export: The object being dumped: trigger "public.tg"\n'))):
            with self.subTest(database=encoding, dump=dump_encoding):
                source = "tg_bad_%d" % n
                self.encoded_database(source, encoding, (TRIGGER_SQL % "'%s'").encode() % arg)
                status, out, err = a.run("zq_export", "-E", dump_encoding, "-f",
                                         a.path(source + ".sql"), source, input=b"")
                self.assertEqual(status, 1, err)
                self.assertTrue(err.endswith(refusal), err)

    def test_zq_import_names_the_entry_holding_a_broken_character(self):
        # An archive whose text was damaged after the dump: zq_import -d
        # refuses a lead byte before a quote, naming the entry holding it,
        # in COPY data, in INSERT statements and in an object's definition.
        a = self.a
        self.new_database("broken_src", canary=False)
        a.sql("broken_src", "CREATE TABLE t (v text); INSERT INTO t VALUES ('row@@');"
                            "COMMENT ON TABLE t IS 'comment@@'")
        for n, (args, marker, entry) in enumerate((
                (["-Fc"], b"row@@", 'table data "t"'),
                (["-Fc", "-d"], b"row@@", 'table data "t"'),
                (["-Ft"], b"row@@", 'table data "t"'),
                (["-Fc"], b"comment@@", 'comment "TABLE t"'))):
            with self.subTest(args=args, entry=entry):
                archive = a.path("broken.dump")
                self.output(a, "zq_export", "-E", "SJIS", "-Z", "0", *args, "-f", archive,
                            "broken_src")
                with open(archive, "rb") as f:
                    data = f.read()
                self.assertEqual(data.count(marker), 1)
                a.write("broken.dump", data.replace(marker, marker[:-2] + b"\x81'"))
                copy = "broken_copy_%d" % n
                self.new_database(copy)
                status, out, err = a.run("zq_import", "-d", copy, archive, input=b"")
                self.assertEqual((status, err), (1, (
                    'zq_import: [archiver (db)] cannot restore %s in schema "public": invalid '
                    'byte sequence for encoding "SJIS": 0x8127\n' % entry).encode()))

    def test_databases_named_outside_ascii_are_reached_by_their_names(self):
        # The server keeps the name in UTF8 and compares a connection's
        # database name as it is: the name given in the client encoding
        # (zq_export, zq_import -d) and the name an archive carries in its
        # encoding (zq_import -C, zqsh's \connect of a -C script) reach
        # the database all the same.
        a = self.a
        for encoding, chars in ENCODINGS.items():
            with self.subTest(encoding=encoding):
                name = "n" + chars + "'x"
                given = os.fsdecode(textgen.encode(name, encoding))
                env = {"ZQCLIENTENCODING": encoding}
                rows = lambda: self.utf8_rows(a, name, "SELECT v FROM t")  # noqa: E731
                a.sql("template1", "CREATE DATABASE %s" % ident(name))
                self.addCleanup(self.drop_cluster_objects, a, ("canary", "mallory"))
                a.sql(name, "CREATE TABLE t (v text); INSERT INTO t VALUES (%s)" % literal(name))
                archive, script = a.path("named.dump"), a.path("named.sql")
                self.output(a, "zq_export", "-C", "-Fc", "-f", archive, given, env=env)
                self.output(a, "zq_export", "-C", "-f", script, given, env=env)
                self.output(a, "zq_import", "-c", "-d", given, archive, env=env)
                self.assertEqual(rows(), name.encode() + b"\n")
                for restore in (["zq_import", "-C", "-d", "template1", archive],
                                ["zqsh", "-X", "-q", "-f", script, "template1"]):
                    a.sql("template1", "DROP DATABASE %s" % ident(name))
                    self.output(a, *restore)
                    self.assertEqual(rows(), name.encode() + b"\n")
                self.doCleanups()

    def test_fullexport_writes_names_settings_and_privileges_in_its_encoding(self):
        a = self.a
        b = dumpfixture.DumpCluster(bare=True, encoding="UTF8")
        self.addCleanup(b.close)
        for encoding, chars in ENCODINGS.items():
            with self.subTest(encoding=encoding):
                try:
                    self.check_fullexport(b, encoding, chars)
                finally:
                    self.drop_cluster_objects(a, ("canary", "mallory"))
                    self.drop_cluster_objects(b, ())

    def check_fullexport(self, b, encoding, chars):
        a = self.a
        first, last = chars[0], chars[-1]
        role = first + '"' + last + "'; " + ATTACK + " --"
        database = "d'x"
        # Named outside ASCII, and first: every database after it too must
        # come back.
        named = "a" + first + "'" + last
        path = ident(first + "\\'; " + ATTACK + " --") + ", public"
        a.sql("template1", "CREATE ROLE %s" % ident(role))
        for name in (database, named):
            a.sql("template1", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0"
                  % ident(name))
        a.sql(named, "CREATE TABLE t (v text); INSERT INTO t VALUES (%s)" % literal(named))
        a.sql("template1", "GRANT CREATE ON DATABASE %s TO %s" % (ident(database), ident(role)))
        a.sql("template1", "ALTER ROLE %s SET search_path = %s" % (ident(role), path))
        a.sql("template1", "ALTER DATABASE %s SET search_path = %s" % (ident(database), path))
        a.sql(database, "COMMENT ON DATABASE %s IS %s"
              % (ident(database), literal(hostile_values(chars)[0])))
        # Its owner gives the database's sessions another client encoding.
        a.sql("template1", "ALTER DATABASE %s OWNER TO mallory" % ident(database))
        a.sql(database, "ALTER DATABASE %s SET client_encoding = '%s'"
              % (ident(database), "SJIS" if encoding == "JOHAB" else "JOHAB"), user="mallory")

        script = self.output(a, "zq_fullexport", env={"ZQCLIENTENCODING": encoding})
        self.assertIn(("SET client_encoding = '%s';" % encoding).encode(), script)
        # As bytes: the script's notices come in its encoding.  The
        # superuser's CREATE ROLE is the one statement that fails.
        status, out, err = b.run("zqsh", "-X", "-q", "-f", b.write("all.sql", script),
                                 "template1", input=b"")
        errors = [line for line in err.split(b"\n") if b"ERROR" in line]
        self.assertEqual(status, 0)
        self.assertEqual(len(errors), 1, err)
        self.assertTrue(errors[0].endswith(b'ERROR:  role "u" already exists'), err)
        self.assertNothingRan(b)

        roles = "SELECT rolname, rolconfig FROM zq_authid ORDER BY 1"
        self.assertEqual(b.sql("template1", roles), a.sql("template1", roles))
        databases = "SELECT datname, datconfig, datacl FROM zq_database ORDER BY 1"
        self.assertEqual(privileges(b.sql("template1", databases)),
                         privileges(a.sql("template1", databases)))
        comment = "SELECT description FROM zq_description " \
                  "WHERE classoid = 'zq_database'::regclass"
        for query, name in ((comment, database), ("SELECT v FROM t", named)):
            self.assertEqual(self.utf8_rows(b, name, query), self.utf8_rows(a, name, query))
        self.assertEqual(self.utf8_rows(b, named, "SELECT v FROM t"), named.encode() + b"\n")

    def utf8_rows(self, cluster, database, query):
        """The rows (bytes) of the query in a session of client encoding UTF8."""
        return self.output(cluster, "zqsh", "-X", "-q", "-A", "-t", "-c", query, database,
                           env={"ZQCLIENTENCODING": "UTF8"})

    def test_fullexport_runs_zq_export_from_any_directory(self):
        # zq_fullexport and zq_export in a directory whose name is shell
        # syntax in double quotes: every word of the command zq_fullexport
        # runs, the program's path too, reaches zq_export as it is.
        a = self.a
        top = a.path('bin "$(touch canary)"`touch canary2`\'')
        os.makedirs(os.path.join(top, "bin"))
        os.symlink(os.path.join(dumpfixture.zqserver.INSTALL_DIR, "lib"),
                   os.path.join(top, "lib"))
        for program in ("zq_fullexport", "zq_export"):
            shutil.copy(os.path.join(dumpfixture.BIN, program), os.path.join(top, "bin"))
        dumpfixture.zqserver.chown_tree(top, a.srv.uid, a.srv.gid)
        status, out, err = a.run(os.path.join(top, "bin", "zq_fullexport"), "-s", input=b"")
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"\n\\connect template1\n", out)
        self.assertEqual([name for name in os.listdir(a.workdir) if name.startswith("canary")],
                         [])

    @staticmethod
    def drop_cluster_objects(cluster, keep_roles):
        """Drops the databases and roles a test made (all but the
        cluster's own and those in keep_roles)."""
        for name in cluster.sql("template1", "SELECT datname FROM zq_database WHERE datname "
                                             "NOT IN ('template0', 'template1', "
                                             "'zequanto')").splitlines():
            cluster.sql("template1", "DROP DATABASE %s" % ident(name))
        for name in cluster.sql("template1", "SELECT rolname FROM zq_authid "
                                             "WHERE rolname <> 'u'").splitlines():
            if name not in keep_roles:
                cluster.sql("template1", "DROP ROLE %s" % ident(name))


def privileges(rows):
    """Lines of "name|config|acl" with the items of the ACL in order (a
    restore may grant them in another)."""
    out = []
    for row in rows.splitlines():
        name, config, acl = row.split("|", 2)
        out.append((name, config, sorted(array_items(acl))))
    return out


def array_items(text):
    """The elements of an array literal as the server writes it."""
    items, item, quoted, escaped = [], "", False, False
    for ch in text[1:-1]:
        if escaped:
            item, escaped = item + ch, False
        elif ch == "\\" and quoted:
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == "," and not quoted:
            items, item = items + [item], ""
        else:
            item += ch
    return items + [item] if text not in ("", "{}") else []


if __name__ == "__main__":
    unittest.main(verbosity=2)
