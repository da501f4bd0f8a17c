"""addpl and delpl against a real server: installing from the language
template, the listing (tests/utilities/expected/languages_list.out), the
removal of handlers and validators no other language uses, and the
refusals.  The template row for pldefrem names the handler and validator
of the test module tests/sql/modules/defrem_test_module."""
import os
import unittest

from utilfixture import HERE, MODULE_DIR, UtilCluster

HINT = 'Try "%s --help" for more information.\n'
HANDLERS = ("SELECT proname FROM zq_proc WHERE proname IN "
            "('defrem_plhandler', 'defrem_plvalidator') ORDER BY 1")


class LanguageWrappers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster()
        module = os.path.join(MODULE_DIR, "defrem_test_module.so")
        cls.c.sql("template1", "INSERT INTO zq_pltemplate VALUES ('pldefrem', true, "
                               "'defrem_plhandler', 'defrem_plvalidator', '%s', NULL)" % module)
        cls.c.sql("template1", "CREATE DATABASE db")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def languages(self):
        return self.c.lines("db", "SELECT lanname FROM zq_language WHERE lanispl ORDER BY 1")

    def test_install_list_remove(self):
        # The name is made lower case; -e shows the lookup and the command.
        out = self.c.check("addpl", "-e", "PLDEFREM", "db")
        self.assertEqual(out, "SELECT oid FROM zq_catalog.zq_language WHERE lanname = "
                              "'pldefrem';\nCREATE LANGUAGE \"pldefrem\";\n")
        self.assertEqual(self.languages(), ["pldefrem"])
        self.assertEqual(self.c.run("addpl", "-d", "db", "pldefrem"),
                         (2, "", 'addpl: language "pldefrem" is already installed in '
                                 'database "db"\n'))

        # A second language on the same handler, without a validator.
        self.c.sql("db", "CREATE LANGUAGE plother HANDLER defrem_plhandler")
        with open(os.path.join(HERE, "expected", "languages_list.out")) as f:
            expected = f.read()
        self.assertEqual(self.c.check("addpl", "-l", "db"), expected)
        self.assertEqual(self.c.check("delpl", "--list", "--dbname=db"), expected)

        # A language still in use stays, and so does everything else.
        self.c.sql("db", "CREATE FUNCTION seven() RETURNS int AS '7' LANGUAGE pldefrem")
        self.assertEqual(self.c.run("delpl", "pldefrem", "db"),
                         (1, "", 'delpl: still 1 functions declared in language "pldefrem"; '
                                 'language not removed\n'))
        self.assertEqual(self.languages(), ["pldefrem", "plother"])
        self.c.sql("db", "DROP FUNCTION seven()")

        # The handler another language uses is kept ...
        out = self.c.check("delpl", "-e", "plother", "db")
        self.assertTrue(out.endswith('DROP LANGUAGE "plother";\n'), out)
        self.assertNotIn("DROP FUNCTION", out)
        self.assertEqual(self.c.lines("db", HANDLERS), ["defrem_plhandler", "defrem_plvalidator"])
        # ... and goes with the last language that used it, with the validator.
        out = self.c.check("delpl", "-e", "PLDefrem", "db")
        self.assertTrue(out.endswith('DROP LANGUAGE "pldefrem";\n'
                                     'DROP FUNCTION "zq_catalog"."defrem_plhandler" ();\n'
                                     'DROP FUNCTION "zq_catalog"."defrem_plvalidator" (oid);\n'),
                        out)
        self.assertEqual(self.languages(), [])
        self.assertEqual(self.c.lines("db", HANDLERS), [])
        self.assertEqual(self.c.run("delpl", "pldefrem", "db"),
                         (1, "", 'delpl: language "pldefrem" is not installed in database '
                                 '"db"\n'))

    def test_names_are_literals(self):
        # A quote in the name stays inside the literal and the identifier.
        status, out, err = self.c.run("addpl", "-e", "it's\"", "db")
        self.assertEqual(status, 1)
        self.assertEqual(out, "SELECT oid FROM zq_catalog.zq_language WHERE lanname = "
                              "'it''s\"';\nCREATE LANGUAGE \"it's\"\"\";\n")
        self.assertRegex(err, r"^addpl: language installation failed: ERROR: .*\n")
        self.assertEqual(self.c.run("delpl", "x' OR 'a' = 'a", "db"),
                         (1, "", "delpl: language \"x' or 'a' = 'a\" is not installed in "
                                 "database \"db\"\n"))

    def test_arguments(self):
        cases = [
            ("addpl", [], "addpl: missing required argument language name\n" + HINT % "addpl"),
            ("delpl", ["-d", "db"],
             "delpl: missing required argument language name\n" + HINT % "delpl"),
            ("addpl", ["pl", "db", "more"],
             'addpl: too many command-line arguments (first is "more")\n' + HINT % "addpl"),
            ("delpl", ["-l", "db", "more"],
             'delpl: too many command-line arguments (first is "more")\n' + HINT % "delpl"),
            # No quiet switch.
            ("addpl", ["-q", "pl"], HINT % "addpl"),
        ]
        for program, args, err in cases:
            with self.subTest(program=program, args=args):
                status, out, got = self.c.run(program, *args, env={"ZQPORT": "1"})
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(got.endswith(err), got)
        out = self.c.check("delpl", "--help")
        self.assertTrue(out.startswith("delpl removes a procedural language from a database.\n"
                                       "\nUsage:\n  delpl [OPTION]... LANGNAME [DBNAME]\n"), out)
        self.assertIn("  -d, --dbname=DBNAME       database from which to remove the language\n",
                      out)


if __name__ == "__main__":
    unittest.main()
