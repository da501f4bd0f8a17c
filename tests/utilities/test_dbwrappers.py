"""newbase, delbase, newrole and delrole against a real server: names that
hold quotes, semicolons and backslashes, the switches and questions, the
echoed commands, password prompts, and the refusals made before
connecting."""
import unittest

from utilfixture import UtilCluster

WEIRD = 'we"ird; DROP DATABASE keep; \\x'
HINT = 'Try "%s --help" for more information.\n'
# pwuser (a superuser) and the roles made with -P log in with md5.
HBA = ("local all pwuser md5\nlocal all pwrole md5\nlocal all pwrole2 md5\n"
       "local all all trust\n")


def literal(text):
    return "E'%s'" % text.replace("\\", "\\\\").replace("'", "''")


class DatabaseRoleWrappers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster(hba=HBA)
        cls.c.sql("template1", "CREATE DATABASE keep")
        cls.c.sql("template1", "CREATE ROLE pwuser SUPERUSER LOGIN PASSWORD 'pw'")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def databases(self):
        return set(self.c.lines("template1", "SELECT datname FROM zq_database"))

    def role(self, name):
        """(superuser, may make databases, may make roles, inherits, may log in,
        connection limit) of the role, or None."""
        rows = self.c.lines("template1",
                            "SELECT rolsuper, rolnewbase, rolcreaterole, rolinherit, "
                            "rolcanlogin, rolconnlimit FROM zq_authid WHERE rolname = %s"
                            % literal(name))
        return tuple(rows[0].split("|")) if rows else None

    def test_weird_database_name(self):
        out = self.c.check("newbase", WEIRD, "it's \\ here")
        self.assertEqual(out, "CREATE DATABASE\nCOMMENT\n")
        self.assertIn(WEIRD, self.databases())
        self.assertIn("keep", self.databases())
        # The comment lives in the new database's own catalog.
        comment = self.c.sql(WEIRD,
                             "SELECT d.description FROM zq_description d JOIN zq_database b "
                             "ON d.objoid = b.oid WHERE b.datname = %s" % literal(WEIRD))
        self.assertEqual(comment, "it's \\ here\n")
        before = self.databases()
        self.assertEqual(self.c.check("delbase", WEIRD), "DROP DATABASE\n")
        self.assertEqual(before - self.databases(), {WEIRD})

    def test_weird_role_name(self):
        self.assertEqual(self.c.check("newrole", "-S", "-D", "-R", WEIRD), "CREATE ROLE\n")
        self.assertEqual(self.role(WEIRD), ("f", "f", "f", "t", "t", "-1"))
        self.assertEqual(self.c.check("delrole", WEIRD), "DROP ROLE\n")
        self.assertIsNone(self.role(WEIRD))
        self.assertIn("keep", self.databases())

    def test_newbase_commands(self):
        self.assertEqual(self.c.check("newbase", "-e", "foo"),
                         "CREATE DATABASE foo;\nCREATE DATABASE\n")
        out = self.c.check("newbase", "-e", "-q", "-O", "u", "-D", "zq_default", "-E", "LATIN1",
                           "-T", "template0", "Mixed Case")
        self.assertEqual(out, 'CREATE DATABASE "Mixed Case" OWNER u TABLESPACE zq_default '
                              "ENCODING 'LATIN1' TEMPLATE template0;\n")
        self.assertEqual(self.c.lines("template1", "SELECT zq_encoding_to_char(encoding) FROM "
                                                   "zq_database WHERE datname = 'Mixed Case'"),
                         ["LATIN1"])
        for name in ("foo", "Mixed Case"):
            self.c.check("delbase", "-q", name)

    def test_refusals_before_connecting(self):
        # The cluster's port is not given: a connection attempt would fail
        # with another message.
        cases = [
            ("newbase", ["-E", "nosuch", "x"],
             'newbase: "nosuch" is not a valid encoding name\n'),
            ("newbase", ["a", "b", "c"],
             'newbase: too many command-line arguments (first is "c")\n' + HINT % "newbase"),
            ("delbase", [], "delbase: missing required argument database name\n"
             + HINT % "delbase"),
            ("delbase", ["a", "b"],
             'delbase: too many command-line arguments (first is "b")\n' + HINT % "delbase"),
            ("newrole", ["-c", "abc", "r"], 'newrole: invalid connection limit: "abc"\n'),
            ("newrole", ["-c", "99999999999", "r"],
             'newrole: invalid connection limit: "99999999999"\n'),
            # Only the first argument is looked at for -V; the option
            # parser's own complaint comes before the hint.
            ("newrole", ["-e", "-V"], "illegal option -- V\n" + HINT % "newrole"),
            ("delrole", ["--nosuch"], "illegal option -- nosuch\n" + HINT % "delrole"),
        ]
        # The encodings only clients may use, named in any case.
        for name in ("JOHAB", "SJIS", "BIG5", "GBK", "UHC", "GB18030"):
            cases.append(("newbase", ["-E", name.lower(), "x"],
                          'newbase: encoding "%s" cannot be the encoding of a database: it is a '
                          'client encoding only\n' % name))
        for program, args, err in cases:
            with self.subTest(program=program, args=args):
                status, out, got = self.c.run(program, *args, env={"ZQPORT": "1"})
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(got.endswith(err), got)

    def test_help_and_version(self):
        for program in ("newbase", "delbase", "newrole", "delrole"):
            with self.subTest(program=program):
                self.assertEqual(self.c.check(program, "-V", name="other"),
                                 "%s (ZequantoDB) 8.1.3\n" % program)
                out = self.c.check(program, "--help", name="other")
                self.assertTrue(out.startswith("other "), out)
                self.assertIn("Usage:\n  other [OPTION]...", out)
        out = self.c.check("newrole", "-?")
        self.assertIn("  -i, --inherit             role inherits privileges of roles it is a\n"
                      "                            member of (default)\n", out)
        self.assertIn("  -D, --tablespace=TABLESPACE  default tablespace for the database\n",
                      self.c.check("newbase", "--help"))

    def test_delbase_interactive(self):
        self.c.check("newbase", "-q", "asked")
        for answer in ("n\n", "Y\n", "no\n", ""):
            with self.subTest(answer=answer):
                status, out, err = self.c.run("delbase", "-i", "asked", input=answer)
                self.assertEqual(status, 0, err)
                self.assertEqual(out, 'Database "asked" will be permanently removed.\n')
                self.assertIn("asked", self.databases())
        status, out, err = self.c.run("delbase", "-i", "asked", input="y\n")
        self.assertEqual((status, out),
                         (0, 'Database "asked" will be permanently removed.\nDROP DATABASE\n'))
        self.assertNotIn("asked", self.databases())

    def test_maintenance_database(self):
        # Creating or dropping "zequanto" itself goes through template1.
        self.assertEqual(self.c.check("delbase", "zequanto"), "DROP DATABASE\n")
        try:
            status, out, err = self.c.run("newbase", "foo")
            self.assertEqual(status, 1)
            self.assertRegex(err, r"^newbase: could not connect to database zequanto: "
                                  r".*zequanto.*\n$")
        finally:
            self.assertEqual(self.c.check("newbase", "zequanto"), "CREATE DATABASE\n")
        self.assertNotIn("foo", self.databases())

    def test_newrole_switches(self):
        cases = [
            (["-s", "r1"], "CREATE ROLE r1 SUPERUSER NEWBASE CREATEROLE INHERIT LOGIN;\n",
             ("t", "t", "t", "t", "t", "-1")),
            (["-S", "-D", "-R", "r2"],
             "CREATE ROLE r2 NOSUPERUSER NONEWBASE NOCREATEROLE INHERIT LOGIN;\n",
             ("f", "f", "f", "t", "t", "-1")),
            # The last switch wins; -a is -s; -E without -P sends no password.
            (["-S", "-a", "-I", "-L", "-E", "-c", "-7", "R 3"],
             'CREATE ROLE "R 3" SUPERUSER NEWBASE CREATEROLE NOINHERIT NOLOGIN '
             "CONNECTION LIMIT -7;\n", ("t", "t", "t", "f", "f", "-7")),
            (["-A", "-d", "-r", "-N", "-c", "+12", "select"],
             'CREATE ROLE "select" NOSUPERUSER NEWBASE CREATEROLE INHERIT LOGIN '
             "CONNECTION LIMIT 12;\n", ("f", "t", "t", "t", "t", "12")),
        ]
        for args, sent, attributes in cases:
            name = args[-1]
            with self.subTest(args=args):
                out = self.c.check("newrole", "-e", *args)
                self.assertEqual(out, sent + "CREATE ROLE\n")
                self.assertEqual(self.role(name), attributes)
                self.c.check("delrole", "-q", name)

    def test_newrole_questions(self):
        status, out, err = self.c.run("newrole", input="asker\nn\ny\nn\n")
        self.assertEqual(status, 0, err)
        # The questions go to standard error, where the prompt writes
        # without a terminal; the tag to standard output.
        self.assertEqual(err, "Enter name of role to add: "
                              "Shall the new role be a superuser? (y/n) "
                              "Shall the new role be allowed to create databases? (y/n) "
                              "Shall the new role be allowed to create more new roles? (y/n) ")
        self.assertEqual(out, "CREATE ROLE\n")
        self.assertEqual(self.role("asker"), ("f", "t", "f", "t", "t", "-1"))
        # A superuser needs no further questions.
        status, out, err = self.c.run("newrole", "boss", input="y\n")
        self.assertEqual((status, err), (0, "Shall the new role be a superuser? (y/n) "))
        self.assertEqual(self.role("boss"), ("t", "t", "t", "t", "t", "-1"))
        status, out, err = self.c.run("delrole", "-i", input="boss\nY\n")
        self.assertEqual((status, out),
                         (0, 'Role "boss" will be permanently removed.\n'))
        self.assertEqual(err, "Enter name of role to drop: Are you sure? (y/n) ")
        self.assertIsNotNone(self.role("boss"))
        for name in ("asker", "boss"):
            self.assertEqual(self.c.run("delrole", "-i", name, input="y\n")[1],
                             'Role "%s" will be permanently removed.\nDROP ROLE\n' % name)

    def test_newrole_password(self):
        status, out, err = self.c.run("newrole", "-P", "-s", "pwrole", input="one\ntwo\n")
        self.assertEqual((status, err), (1, "Enter password for new role: \nEnter it again: \n"
                                            "Passwords didn't match.\n"))
        self.assertIsNone(self.role("pwrole"))
        for args, word, secret in ((["-E"], " ENCRYPTED", "it's\\long"),
                                   (["-N"], " UNENCRYPTED", "x"), ([], "", "y")):
            name = "pwrole" if args else "pwrole2"
            with self.subTest(args=args):
                out = self.c.check("newrole", "-e", "-P", *args, "-S", "-D", "-R", "-c", "3",
                                   name, input="%s\n%s\n" % (secret, secret))
                self.assertEqual(out, "CREATE ROLE %s%s PASSWORD '********' NOSUPERUSER "
                                      "NONEWBASE NOCREATEROLE INHERIT LOGIN CONNECTION LIMIT 3;\n"
                                      "CREATE ROLE\n" % (name, word))
                # The role logs in through its md5 line with that password.
                self.assertEqual(self.c.check("zqsh", "-X", "-A", "-t", "-c", "SELECT user",
                                              "template1", user=name,
                                              env={"ZQPASSWORD": secret}), name + "\n")
                self.c.check("delrole", "-q", name)

    def test_password_prompt_on_refusal(self):
        # Without -W the program asks only when the server wants a
        # password, and gives up when standard input is at its end.
        status, out, err = self.c.run("newbase", "-U", "pwuser", "pwdb")
        self.assertEqual(status, 1)
        self.assertEqual(err, "Password: \nnewbase: could not connect to database zequanto: "
                              "fe_sendauth: no password supplied\n")
        status, out, err = self.c.run("newbase", "-U", "pwuser", "pwdb", input="pw\n")
        self.assertEqual((status, out, err), (0, "CREATE DATABASE\n", "Password: \n"))
        # -W asks before the first attempt.
        status, out, err = self.c.run("delbase", "-W", "-U", "pwuser", "pwdb", input="pw\n")
        self.assertEqual((status, out, err), (0, "DROP DATABASE\n", "Password: \n"))

    def test_failures(self):
        cases = [
            ("newbase", ["keep"], r"^newbase: database creation failed: ERROR: .*keep.*exists"),
            ("delbase", ["nosuch"], r"^delbase: database removal failed: ERROR: .*nosuch.*"
                                    r"does not exist"),
            ("delrole", ["nosuch"], r'^delrole: removal of role "nosuch" failed: ERROR: .*'),
            ("newrole", ["-s", "u"], r"^newrole: creation of new role failed: ERROR: .*exists"),
        ]
        for program, args, pattern in cases:
            with self.subTest(program=program, args=args):
                status, out, err = self.c.run(program, *args)
                self.assertEqual((status, out), (1, ""))
                self.assertRegex(err, pattern)


if __name__ == "__main__":
    unittest.main()
