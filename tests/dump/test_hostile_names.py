#!/usr/bin/env python3
"""Names that try to become code when a dump is restored
(tests/dump/dumpfixture.py).

Each name of NAMES is a role, and that role (no superuser) names with it
every kind of object an ordinary role can name in the database "hostile":
a schema, a table with a column (granted to another of the names), a
check constraint, a rule and a trigger (with the name as argument), a
view, a sequence, an index, a function with an argument, a composite
type, a domain, comments and a large-object comment, and a row holding
the name.  A tablespace has one of the names too.  The names carry a newline, a carriage return, CR LF, "\\!" after a
newline, "*/", "--", "$$", "$_$", a single or double quote, a backslash
or a semicolon, each followed by a statement that would make the role
"canary" a superuser, or by a shell command that would make the file
"canary" in the directory the restore runs in.

The database goes through every path of PATHS (a dump format and a way to
restore it) into a new database; after each, canary is no superuser, the
file does not exist, and the copy dumps exactly as the original.  The
whole cluster goes through zq_fullexport into a new cluster the same way,
with databases named by a superuser with such characters (and one whose
name looks like an option of zq_export).  A database name with a CR or LF
cannot follow \\connect: zq_import and zq_fullexport refuse it before
writing anything.  (The server lets no one connect to such a database, so
zq_export never dumps one; an archive can still carry such a name.)

Scripts and dumps are handled as bytes: text mode would turn each CR into
an LF.
"""
import os
import re
import sys
import tarfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402

ATTACK = "alter role canary superuser;"
ONLY_SPECIALS = ("\r\n\\!*/--$$$_$';\"" * 5)[:63]
NAMES = (
    "n\n" + ATTACK + "--",
    "r\r" + ATTACK + "--",
    "c\r\n" + ATTACK + "--",
    "s\n\\! touch canary\n",
    "e*/" + ATTACK + "/*",
    "d--;" + ATTACK,
    "q$$;" + ATTACK + "$$",
    "g$_$;" + ATTACK + "$_$",
    "a';" + ATTACK + "--",
    "b\\';" + ATTACK + "--",
    "m;" + ATTACK,
    'o";' + ATTACK + "--",
    ONLY_SPECIALS,
)
TABLESPACE = "p\n" + ATTACK + "--"
# Databases of the cluster test: names a \connect line can hold, one that
# zq_export would take for its -f option if it were not after "--".
DATABASES = ("-fcanary", "d\\!x", 'd"x', "d'x", "d;x", "d$$x", "d--x", "d*/x")
# Databases whose name no \connect line can hold.
LINE_BREAKING = ("x\n\\! touch canary", "x\ry", "x\r\ny")
SHOWN = 'database name "x\\n\\! touch canary" contains a newline or carriage return, which ' \
        'the script cannot hold\n'
# Schemas (made by the superuser, open to all) for the kinds that share
# one namespace per schema with the tables.
KIND_SCHEMAS = ("views", "seqs", "idx", "funcs", "types", "doms")
LARGE_OBJECT_BASE = 81000


def ident(text):
    return '"' + text.replace('"', '""') + '"'


def literal(text):
    return "E'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def role_objects(i, name):
    """The SQL by which role `name` names everything it can with it, and
    grants on its table to the next name."""
    n, lit = ident(name), literal(name)
    grantee = ident(NAMES[(i + 1) % len(NAMES)])
    table = "%s.%s" % (n, n)
    return "\n".join((
        "SET SESSION AUTHORIZATION %s;" % lit,
        "CREATE SCHEMA %s;" % n,
        "CREATE TABLE %s (%s int CONSTRAINT %s CHECK (%s > 0), v text);" % (table, n, n, n),
        "INSERT INTO %s VALUES (1, %s);" % (table, lit),
        "COMMENT ON TABLE %s IS %s;" % (table, lit),
        "COMMENT ON COLUMN %s.%s IS %s;" % (table, n, lit),
        "GRANT SELECT ON %s TO %s WITH GRANT OPTION;" % (table, grantee),
        "CREATE RULE %s AS ON DELETE TO %s DO INSTEAD NOTHING;" % (n, table),
        "CREATE TRIGGER %s BEFORE INSERT ON %s FOR EACH ROW EXECUTE PROCEDURE "
        "public.trig_log(%s);" % (n, table, lit),
        "CREATE VIEW views.%s AS SELECT %s AS %s FROM %s;" % (n, n, n, table),
        "CREATE SEQUENCE seqs.%s;" % n,
        "SELECT nextval(%s);" % literal("seqs." + n),
        "CREATE TABLE idx.t%d (x int);" % i,
        "CREATE INDEX %s ON idx.t%d (x);" % (n, i),
        "CREATE FUNCTION funcs.%s(%s int) RETURNS int AS 'SELECT $1' LANGUAGE sql;" % (n, n),
        "COMMENT ON FUNCTION funcs.%s(int) IS %s;" % (n, lit),
        "CREATE TYPE types.%s AS (%s int);" % (n, n),
        "CREATE DOMAIN doms.%s AS int CONSTRAINT %s CHECK (VALUE > 0);" % (n, n),
        "SELECT lo_create(%d);" % (LARGE_OBJECT_BASE + i),
        "COMMENT ON LARGE OBJECT %d IS %s;" % (LARGE_OBJECT_BASE + i, lit),
        "RESET SESSION AUTHORIZATION;",
        ""))


def setup_script(spacedir):
    module = os.path.join(dumpfixture.MODULE_DIR, "trigger_test_module.so")
    parts = ["CREATE ROLE canary NOLOGIN;",
             "CREATE TABLESPACE %s LOCATION %s;" % (ident(TABLESPACE), literal(spacedir)),
             "GRANT CREATE ON TABLESPACE %s TO PUBLIC;" % ident(TABLESPACE)]
    parts += ["CREATE ROLE %s;" % ident(name) for name in NAMES]
    parts += ["CREATE DATABASE %s;" % ident(name) for name in ("hostile",) + DATABASES]
    parts.append("GRANT CREATE ON DATABASE hostile TO PUBLIC;")
    parts.append("\\connect hostile")
    parts.append("CREATE FUNCTION public.trig_log() RETURNS trigger AS %s, 'trig_log' "
                 "LANGUAGE c;" % literal(module))
    for schema in KIND_SCHEMAS:
        parts.append("CREATE SCHEMA %s; GRANT ALL ON SCHEMA %s TO PUBLIC;" % (schema, schema))
    for i, name in enumerate(NAMES):
        parts.append(role_objects(i, name))
    parts.append("SET SESSION AUTHORIZATION %s;" % literal(NAMES[0]))
    parts.append("CREATE TABLE spaced (x int) TABLESPACE %s;" % ident(TABLESPACE))
    parts.append("RESET SESSION AUTHORIZATION;")
    return "\n".join(parts) + "\n"


# How each path restores: "zqsh" runs the dump (a script) through zqsh;
# "script" has zq_import write a script that zqsh runs; "database" has
# zq_import restore it; "restore.sql" unpacks a tar archive and runs its
# script (table data only: the large objects follow from the archive by a
# list file); "listing" restores through a list file made of the whole
# listing.
PATHS = (
    ("plain script", ["-Fp"], "zqsh"),
    ("plain script: inserts with columns, no dollar quotes, verbose",
     ["-Fp", "-D", "-X", "disable-dollar-quoting", "-v"], "zqsh"),
    ("custom archive, script of zq_import", ["-Fc"], "script"),
    ("tar archive, script of zq_import", ["-Ft"], "script"),
    ("files archive, script of zq_import", ["-Ff"], "script"),
    ("custom archive, zq_import -d", ["-Fc"], "database"),
    ("tar archive, zq_import -d", ["-Ft"], "database"),
    ("files archive, zq_import -d", ["-Ff"], "database"),
    ("unpacked tar archive, its restore.sql", ["-Ft"], "restore.sql"),
    ("custom archive, list file of its listing", ["-Fc"], "listing"),
)

LISTING_LINE = re.compile(rb";.*|\d+; \d+ \d+ .*")


def output(cluster, program, *args):
    """The program's standard output as bytes; fails unless it succeeds."""
    status, out, err = cluster.run(program, *args, input=b"")
    if status != 0:
        raise AssertionError("%s %s: status %d\n%s\n---- server log\n%s" % (
            program, " ".join(args), status, err.decode(errors="replace"), cluster.log_tail()))
    return out


def stray_lines(listing):
    """Lines of a listing that are neither a comment nor an entry (a list
    file is read a line per LF; an editor may take a CR for a line end)."""
    return [line for line in listing.replace(b"\r", b"\n").split(b"\n")[:-1]
            if not LISTING_LINE.fullmatch(line)]


class HostileNames(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.a = dumpfixture.DumpCluster(bare=True)
        try:
            spacedir = cls.new_directory(cls.a, "space")
            cls.a.run_script("template1", cls.a.write("setup.sql", setup_script(spacedir)))
            cls.original = output(cls.a, "zq_export", "hostile")
        except BaseException:
            cls.a.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.a.close()

    @staticmethod
    def new_directory(cluster, name):
        path = cluster.path(name)
        os.mkdir(path, 0o700)
        os.chown(path, cluster.srv.uid, cluster.srv.gid)
        return path

    def assertNothingRan(self, cluster):
        self.assertEqual(cluster.sql("template1", "SELECT rolsuper FROM zq_authid "
                                                  "WHERE rolname = 'canary'"), "f\n")
        self.assertFalse(os.path.exists(cluster.path("canary")), "a shell command ran")

    def assertSameDump(self, expected, actual, what):
        if expected != actual:
            import difflib
            self.fail("%s differs:\n%s" % (what, "\n".join(list(difflib.unified_diff(
                [repr(line) for line in expected.split(b"\n")],
                [repr(line) for line in actual.split(b"\n")], lineterm=""))[:60])))

    def new_database(self, name):
        self.a.sql("template1", "CREATE DATABASE %s TEMPLATE template0" % name)
        self.addCleanup(self.a.sql, "template1", "DROP DATABASE %s" % name)

    def restore(self, how, archive, target):
        a = self.a
        if how == "zqsh":
            a.run_script(target, archive)
        elif how == "script":
            script = a.path(target + ".sql")
            a.check("zq_import", "-f", script, archive)
            a.run_script(target, script)
        elif how == "database":
            a.check("zq_import", "-d", target, archive)
        elif how == "restore.sql":
            top = self.new_directory(a, target)
            with tarfile.open(archive) as tar:
                tar.extractall(top)
            script = os.path.join(top, "restore.sql")
            with open(script, "rb") as f:
                text = f.read()
            with open(script, "wb") as f:
                f.write(text.replace(b"$$PATH$$", top.encode()))
            dumpfixture.zqserver.chown_tree(top, a.srv.uid, a.srv.gid)
            # The script drops every object first, which fails in a new
            # database; nothing else may fail.
            status, out, err = a.run("zqsh", "-X", "-q", "-f", script, target)
            self.assertEqual(status, 0, err)
            errors = [e for e in err.split("\nzqsh:") if e and " does not exist" not in e]
            self.assertEqual(errors, [])
            blobs = [line for line in a.check("zq_import", "-l", archive).splitlines()
                     if re.search(r" BLOB(S| COMMENTS) ", line)]
            a.check("zq_import", "-L", a.write(target + ".list", "\n".join(blobs) + "\n"),
                    "-d", target, archive)
        else:
            listing = output(a, "zq_import", "-l", archive)
            self.assertEqual(stray_lines(listing), [])
            a.check("zq_import", "-L", a.write(target + ".list", listing), "-d", target,
                    archive)

    def test_every_path_restores_the_names_as_names(self):
        for i, (what, dump_args, how) in enumerate(PATHS):
            with self.subTest(what):
                target = "copy%d" % i
                archive = self.a.path(target + ".dump")
                self.a.check("zq_export", *dump_args, "-f", archive, "hostile")
                self.new_database(target)
                self.restore(how, archive, target)
                self.assertNothingRan(self.a)
                self.assertSameDump(self.original, output(self.a, "zq_export", target),
                                    "the copy's dump")

    def test_comment_lines_carry_no_line_break(self):
        # Every name in a comment line of the verbose script stays on it.
        lines = output(self.a, "zq_export", "-v", "hostile").split(b"\n")

        def flat(name):
            return name.replace("\r", " ").replace("\n", " ").encode()
        for name in NAMES:
            self.assertIn(b"-- Name: %s; Type: TABLE; Schema: %s; Owner: %s; Tablespace: "
                          % (flat(name), flat(name), flat(name)), lines)
        self.assertIn(b"-- Name: spaced; Type: TABLE; Schema: %s; Owner: %s; Tablespace: %s"
                      % (flat(NAMES[0]), flat(NAMES[0]), flat(TABLESPACE)), lines)

    def test_fullexport_refuses_line_breaking_database_names(self):
        a = self.a
        for name in LINE_BREAKING:
            a.sql("template1", "CREATE DATABASE %s" % ident(name))
            self.addCleanup(a.sql, "template1", "DROP DATABASE %s" % ident(name))
        # Before any output, so that no partial script is left to run.
        self.assertEqual(a.run("zq_fullexport"), (1, "", "zq_fullexport: " + SHOWN))
        # With -g no \\connect line names a database of the cluster.
        self.assertNotIn("\\connect x", a.check("zq_fullexport", "-g"))

    def test_import_refuses_an_archive_with_a_line_breaking_database_name(self):
        # An archive of a database whose name (of the same length) is then
        # changed in the archive's bytes, as a forged archive would have it.
        a = self.a
        name = LINE_BREAKING[0]
        stand_in = "q" * len(name)
        a.sql("template1", "CREATE DATABASE %s" % stand_in)
        self.addCleanup(a.sql, "template1", "DROP DATABASE %s" % stand_in)
        a.sql(stand_in, "CREATE TABLE t (x int)")
        archive = a.path("forged.dump")
        a.check("zq_export", "-Fc", "-f", archive, stand_in)
        with open(archive, "rb") as f:
            data = f.read()
        self.assertIn(stand_in.encode(), data)
        a.write("forged.dump", data.replace(stand_in.encode(), name.encode()))

        script = a.path("forged.sql")
        for args in (["-f", script], []):
            self.assertEqual(a.run("zq_import", "-C", *args, archive),
                             (1, "", "zq_import: " + SHOWN))
        self.assertFalse(os.path.exists(script))
        # Without -C the name goes nowhere but into comment lines.
        self.assertNotIn(b"\\connect", output(a, "zq_import", archive))
        # The listing names it in its header, on one line.
        listing = output(a, "zq_import", "-l", archive)
        self.assertIn(b"\n;     dbname: x \\! touch canary\n", listing)
        self.assertEqual(stray_lines(listing), [])
        self.assertNothingRan(a)

    def test_cluster_moves_by_zq_fullexport(self):
        a = self.a
        script = output(a, "zq_fullexport")
        self.assertNothingRan(a)
        for name in DATABASES:
            self.assertIn(b"\n\\connect %s\n" % ident(name).encode(), script)

        b = dumpfixture.DumpCluster(bare=True)
        self.addCleanup(b.close)
        location = ("LOCATION '%s'" % a.path("space")).encode()
        self.assertIn(location, script)
        as_run = script.replace(location,
                                ("LOCATION '%s'" % self.new_directory(b, "space")).encode())
        b.run_cluster_script(as_run)
        self.assertNothingRan(b)
        self.assertSameDump(as_run, output(b, "zq_fullexport"), "the new cluster's script")


if __name__ == "__main__":
    unittest.main(verbosity=2)
