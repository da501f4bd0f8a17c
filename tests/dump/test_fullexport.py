#!/usr/bin/env python3
"""zq_fullexport against real servers (tests/dump/dumpfixture.py).

Cluster A has login and group roles, memberships with the admin option,
md5 passwords, settings (among them a role's own search_path that looks
like SQL), a tablespace, a template database and databases whose names
hold a quote, a semicolon and a shell substitution.  Its zq_fullexport
script runs through zqsh on a new cluster B made by setupbase (the
tablespace pointed at a directory of B's): the only error is the CREATE
ROLE of B's own superuser, B's zq_fullexport equals the script as run,
the passwords work and the settings are A's, and foreign-key triggers
that were off stay off.  Also -g, the -X words (each the same as its long
form), a missing zq_export and an output that cannot be written.
"""
import os
import re
import shutil
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402
from dumpfixture import zqserver  # noqa: E402

DATABASES = ("it's", "semi;colon", "$(x)")
SEARCH_PATH = "a;drop/**/table/**/x"


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def ident(text):
    return '"' + text.replace('"', '""') + '"'


class NewCluster(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.a = dumpfixture.DumpCluster()
        cls.b = None
        try:
            a = cls.a
            a.sql("template1", "CREATE ROLE dump_group NOLOGIN")
            a.sql("template1", "CREATE ROLE dump_pw LOGIN PASSWORD 'secret' CONNECTION LIMIT 3")
            a.sql("template1", "GRANT dump_group TO dump_alice WITH ADMIN OPTION")
            a.sql("template1", "GRANT dump_group TO dump_pw")
            a.sql("template1", "ALTER ROLE dump_alice SET DateStyle TO 'ISO, MDY'")
            # The role sets its own search_path.
            a.sql("template1", "ALTER ROLE dump_bob SET search_path TO %s" % literal(SEARCH_PATH),
                  user="dump_bob")
            a.sql("template1", "CREATE DATABASE tmpl")
            a.sql("tmpl", "CREATE TABLE in_template (x int)")
            a.sql("template1", "UPDATE zq_database SET datistemplate = true "
                               "WHERE datname = 'tmpl'")
            a.sql("template1", "CREATE DATABASE spaced OWNER dump_alice TABLESPACE %s"
                  % dumpfixture.TABLESPACE)
            a.sql("template1", "ALTER DATABASE spaced SET search_path TO public, \"Other\"")
            # A view whose column definition list names a type that only
            # the path of the session that made it finds.
            a.sql("spaced", "CREATE SCHEMA typs2; CREATE TYPE typs2.pair AS (x int, y text);"
                            " CREATE FUNCTION typs2.g() RETURNS SETOF record"
                            " AS 'SELECT ROW(1, ''p'')::typs2.pair, 7' LANGUAGE sql;"
                            " SET search_path = typs2, public;"
                            " CREATE VIEW public.vp AS SELECT * FROM g() AS t(q pair, n int)")
            # Foreign-key triggers turned off.
            a.sql("spaced", "CREATE TABLE fk_t (id int PRIMARY KEY);"
                            " CREATE TABLE fk_r (id int REFERENCES fk_t);"
                            " ALTER TABLE fk_r DISABLE TRIGGER ALL")
            for name in DATABASES:
                a.sql("template1", "CREATE DATABASE %s" % ident(name))
                a.sql(name, "CREATE TABLE t (x text); INSERT INTO t VALUES (%s)" % literal(name))
            cls.script = a.check("zq_fullexport")
            cls.b = dumpfixture.DumpCluster(bare=True)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for c in (cls.a, cls.b):
            if c is not None:
                c.close()

    def test_script_moves_the_cluster(self):
        a, b = self.a, self.b
        script = self.script
        for line in ("CREATE ROLE dump_group;",
                     "ALTER ROLE dump_group WITH NOSUPERUSER INHERIT NOCREATEROLE NONEWBASE "
                     "NOLOGIN;",
                     "GRANT dump_group TO dump_alice WITH ADMIN OPTION GRANTED BY u;",
                     "GRANT dump_group TO dump_pw GRANTED BY u;",
                     "ALTER ROLE dump_alice SET \"DateStyle\" TO 'ISO, MDY';",
                     "ALTER ROLE dump_bob SET search_path TO %s;" % ident(SEARCH_PATH),
                     "ALTER DATABASE spaced SET search_path TO public, \"Other\";",
                     "UPDATE zq_database SET datistemplate = 't' WHERE datname = 'tmpl';",
                     "\\connect \"it's\"", "\\connect \"semi;colon\"", "\\connect \"$(x)\"",
                     "ALTER TABLE fk_r DISABLE TRIGGER ALL;\nALTER TABLE fk_r ENABLE TRIGGER USER;"):
            self.assertIn(line + "\n", script)
        self.assertRegex(script, r"ALTER ROLE dump_pw WITH NOSUPERUSER INHERIT NOCREATEROLE "
                                 r"NONEWBASE LOGIN CONNECTION LIMIT 3 PASSWORD 'md5[0-9a-f]{32}';")

        # The tablespace goes to a directory of B's own.
        location = re.search(r"CREATE TABLESPACE dump_space OWNER u LOCATION '([^']*)';",
                             script).group(1)
        newdir = os.path.join(b.srv.topdir, "space")
        os.mkdir(newdir, 0o700)
        os.chown(newdir, b.srv.uid, b.srv.gid)
        as_run = script.replace("LOCATION '%s'" % location, "LOCATION '%s'" % newdir)
        b.run_cluster_script(as_run)

        again = b.check("zq_fullexport")
        if again != as_run:
            import difflib
            self.fail("B's script differs:\n" + "".join(list(difflib.unified_diff(
                as_run.splitlines(True), again.splitlines(True)))[:60]))

        settings = "SELECT rolname, rolconfig FROM zq_authid WHERE rolconfig IS NOT NULL ORDER BY 1"
        self.assertEqual(a.sql("template1", settings), b.sql("template1", settings))
        self.assertIn(SEARCH_PATH, b.sql("template1", settings))
        for name in DATABASES:
            self.assertEqual(b.sql(name, "SELECT x FROM t").strip(), name)
        self.assertEqual(b.sql("spaced", "SELECT * FROM vp"), "(1,p)|7\n")

        # The md5 password works on B, a wrong one does not.
        b.srv.write_file("zq_hba.conf", "local all u trust\nlocal all all md5\n")
        b.srv.signal(signal.SIGHUP)
        deadline_ok = self._until(lambda: b.run("zqsh", "-X", "-c", "SELECT 1", "template1",
                                                user="dump_pw",
                                                env={"ZQPASSWORD": "wrong"})[0] != 0)
        self.assertTrue(deadline_ok, "the server did not ask for passwords")
        status, out, err = b.run("zqsh", "-X", "-A", "-t", "-c", "SELECT current_user",
                                 "template1", user="dump_pw", env={"ZQPASSWORD": "secret"})
        self.assertEqual((status, out), (0, "dump_pw\n"), err)

    def _until(self, predicate):
        import time
        deadline = zqserver.wait_deadline()
        while time.monotonic() < deadline:
            if predicate():
                return True
            time.sleep(0.1)
        return False

    def test_stored_settings_cannot_add_sql(self):
        # Values written into the catalog directly, not through ALTER ROLE:
        # a search_path is still written as identifiers, and one that is
        # no identifier list as a literal.
        a = self.a
        a.sql("template1", "CREATE ROLE dump_raw")
        self.addCleanup(a.sql, "template1", "DROP ROLE dump_raw")
        values = ("search_path=" + SEARCH_PATH, 'search_path=b"c;drop', "work_mem=1;drop")
        a.sql("template1", "UPDATE zq_authid SET rolconfig = ARRAY[%s] WHERE rolname = 'dump_raw'"
              % ", ".join(literal(v) for v in values))
        out = a.check("zq_fullexport", "-g")
        self.assertIn("ALTER ROLE dump_raw SET search_path TO %s;\n"
                      "ALTER ROLE dump_raw SET search_path TO 'b\"c;drop';\n"
                      "ALTER ROLE dump_raw SET work_mem TO '1;drop';\n" % ident(SEARCH_PATH), out)

    def test_globals_only(self):
        out = self.a.check("zq_fullexport", "-g")
        self.assertIn("CREATE ROLE dump_alice;\n", out)
        self.assertIn("CREATE TABLESPACE dump_space ", out)
        self.assertNotIn("CREATE DATABASE", out)
        self.assertEqual(out.count("\\connect"), 1)

    def test_x_words(self):
        # -X disable-dollar-quoting and use-set-session-authorization (or
        # their long forms) reach zq_export; another word does not pass.
        a = self.a
        a.sql("template1", "CREATE DATABASE xwords")
        self.addCleanup(a.sql, "template1", "DROP DATABASE xwords")
        a.sql("xwords", "CREATE FUNCTION one() RETURNS int AS 'SELECT 1' LANGUAGE sql")
        plain = a.check("zq_fullexport")
        self.assertIn(" AS $$SELECT 1$$", plain)
        self.assertIn("ALTER FUNCTION public.one() OWNER TO u;", plain)
        for args in (["-X", "disable-dollar-quoting"], ["--disable-dollar-quoting"]):
            with self.subTest(args=args):
                out = a.check("zq_fullexport", *args)
                self.assertIn(" AS 'SELECT 1'", out)
                self.assertNotIn("$$SELECT 1$$", out)
        out = a.check("zq_fullexport", "-X", "use-set-session-authorization")
        self.assertEqual(out, a.check("zq_fullexport", "--use-set-session-authorization"))
        self.assertIn("SET SESSION AUTHORIZATION 'u';", out)
        self.assertNotIn("ALTER FUNCTION public.one() OWNER TO", out)
        self.assertEqual(a.run("zq_fullexport", "-X", "nosuch"), (
            1, "", 'zq_fullexport: invalid -X option -- nosuch\n'
                   'Try "zq_fullexport --help" for more information.\n'))

    def test_zq_export_missing(self):
        top = os.path.join(self.a.workdir, "lonely")
        os.makedirs(os.path.join(top, "bin"))
        prog = os.path.join(top, "bin", "zq_fullexport")
        shutil.copy(os.path.join(dumpfixture.BIN, "zq_fullexport"), prog)
        os.symlink(os.path.join(zqserver.INSTALL_DIR, "lib"), os.path.join(top, "lib"))
        zqserver.chown_tree(top, self.a.srv.uid, self.a.srv.gid)
        self.assertEqual(self.a.run(prog), (
            1, "", 'The program "zq_export" is needed by zq_fullexport but was not found in the\n'
                   'same directory as "%s".\nCheck your installation.\n' % prog))

    def test_output_that_cannot_be_written(self):
        """A full device, or a file-size limit that the script of the
        globals or of a database's zq_export passes: status 1 with the
        reason (the limit's signal kills nothing)."""
        own = "zq_fullexport: could not write to standard output: %s\n"
        limited = os.path.join(self.a.workdir, "limited.sql")
        # A limit a little past the start of the first database's dump.
        first_dump = len(self.script[:self.script.index("-- ZequantoDB database dump\n")].encode())
        cases = [
            ("-g > /dev/full", None, re.escape(own % "No space left on device")),
            ("-g > " + limited, 256, re.escape(own % "File too large")),
            ("> " + limited, first_dump + 100,
             r"zq_export: \[archiver\] could not (write to|close) standard output: File too "
             r'large\nzq_fullexport: zq_export failed on database "[^"]+", exiting\n'),
        ]
        for target, limit, pattern in cases:
            with self.subTest(target=target):
                status, out, err = self.a.run(
                    "/bin/sh", "-c", "%s %s" % (os.path.join(dumpfixture.BIN, "zq_fullexport"),
                                                target),
                    process={"preexec_fn": dumpfixture.file_size_limit(limit)})
                self.assertEqual(status, 1, err)
                self.assertRegex(err, "^%s$" % pattern)


if __name__ == "__main__":
    unittest.main(verbosity=2)
