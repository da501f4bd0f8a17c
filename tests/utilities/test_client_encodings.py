"""The wrappers, objlookup and zqsh given values in a client encoding
whose characters may end in the code of a backslash (SJIS, BIG5, GBK,
JOHAB: ZQCLIENTENCODING set, the values' bytes in it on the command line
or in the script), against a UTF8 cluster: each value arrives as the one
value it is, no statement beyond the intended one runs (the role "canary"
stays ordinary), and a value whose bytes are no text of the encoding is
refused with the bytes named.  In UHC a character's second byte may be a
capital letter, which the language wrappers' lower-casing leaves alone.
"""
import os
import unittest

from utilfixture import UtilCluster

ATTACK = "alter role canary superuser;"
# encoding, Python's codec, a character ending in 0x5C in it
ENCODINGS = (("SJIS", "shift_jis", "ソ"), ("BIG5", "big5", "α"), ("GBK", "gbk", "‐"),
             ("JOHAB", "johab", "Μ"))


def arg(text, codec):
    """A command-line argument carrying the text's bytes in the codec."""
    return os.fsdecode(text.encode(codec))


def literal(text):
    return "E'%s'" % text.replace("\\", "\\\\").replace("'", "''")


class ClientEncodings(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster(encoding="UTF8")
        cls.c.sql("template1", "CREATE ROLE canary NOLOGIN")
        cls.c.sql("template1", "CREATE DATABASE db")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def run_in(self, encoding, program, *args, input=b""):
        return self.c.run(program, *args, input=input, env={"ZQCLIENTENCODING": encoding})

    def assertNothingRan(self):
        self.assertEqual(self.c.sql("template1", "SELECT rolsuper FROM zq_authid "
                                                 "WHERE rolname = 'canary'"), "f\n")

    def test_wrappers_send_each_value_as_one_literal(self):
        c = self.c
        for encoding, codec, ch in ENCODINGS:
            with self.subTest(encoding=encoding):
                value = ch + "'; " + ATTACK + " --"
                raw = value.encode(codec)
                database = "db_" + encoding.lower()

                # newbase: the description is the database's comment.
                status, out, err = self.run_in(encoding, "newbase", database, arg(value, codec))
                self.assertEqual((status, err), (0, b""))
                self.addCleanup(c.sql, "template1", "DROP DATABASE " + database)
                self.assertEqual(c.sql(database, "SELECT description FROM zq_description "
                                                 "WHERE classoid = 'zq_database'::regclass "
                                                 "AND objoid = (SELECT oid FROM zq_database "
                                                 "WHERE datname = current_database())"),
                                 value + "\n")

                # newrole: the password the prompt read.
                role = "r_" + encoding.lower()
                status, out, err = self.run_in(encoding, "newrole", "-P", role,
                                               input=raw + b"\n" + raw + b"\n")
                self.assertEqual(status, 0, err)
                self.addCleanup(c.sql, "template1", "DROP ROLE " + role)

                # addpl and delpl look the language up by the name as given.
                status, out, err = self.run_in(encoding, "addpl", "-e", arg(value, codec), "db")
                self.assertEqual(out.split(b"\n")[0],
                                 b"SELECT oid FROM zq_catalog.zq_language WHERE lanname = '" +
                                 raw.replace(b"'", b"''") + b"';")
                status, out, err = self.run_in(encoding, "delpl", arg(value, codec), "db")
                self.assertEqual((status, err), (1, b'delpl: language "' + raw +
                                                 b'" is not installed in database "db"\n'))

                # objlookup: a name pattern.
                status, out, err = self.run_in(encoding, "objlookup", "-d", "db", "-q", "-t",
                                               arg(value, codec))
                self.assertEqual((status, err), (0, b""))
                self.assertNothingRan()
        self.doCleanups()

    def test_text_not_valid_in_the_encoding_is_refused(self):
        broken = arg("x", "ascii") + os.fsdecode(b"\x83'; " + ATTACK.encode() + b" --")
        shown = b"invalid byte sequence for encoding \"SJIS\": 0x83 0x27\n"
        for program, args in (("newbase", ["db_never", broken]),
                               ("addpl", [broken, "db"]),
                               ("objlookup", ["-d", "db", "-t", broken])):
            with self.subTest(program=program):
                status, out, err = self.run_in("SJIS", program, *args)
                self.assertEqual((status, err), (1, program.encode() + b": " + shown))
        self.assertNotIn("db_never", self.c.sql("template1", "SELECT datname FROM zq_database"))
        self.assertNothingRan()

    def test_language_names_lose_only_single_byte_capitals(self):
        # 0x81 0x41 is one UHC character; its second byte is no capital A.
        status, out, err = self.run_in("UHC", "addpl", "-e", arg("갂X", "cp949"), "db")
        self.assertEqual(out.split(b"\n")[0],
                         b"SELECT oid FROM zq_catalog.zq_language WHERE lanname = '" +
                         "갂x".encode("cp949") + b"';")

    def test_zqsh_scans_and_quotes_by_characters(self):
        c = self.c
        c.sql("db", "CREATE TABLE nulls (a text, b text)")
        for encoding, codec, ch in ENCODINGS:
            with self.subTest(encoding=encoding):
                # A script: the doubled quote after the character keeps the
                # literal open over the semicolon.
                script = ("SELECT '" + ch + "''; " + ATTACK + " --' AS v;\n").encode(codec)
                status, out, err = self.run_in(encoding, "zqsh", "-X", "-q", "-A", "-t", "-f",
                                               c.write("s.sql", script), "db")
                self.assertEqual((status, out, err),
                                 (0, (ch + "'; " + ATTACK + " --\n").encode(codec), b""))

                # \copy: an unquoted NULL marker ending in the character is
                # one value; with a backslash after it, it would leave its
                # literal open and is refused.  (Not in JOHAB, whose COPY
                # data the server reads by single bytes: there the
                # character's second byte escapes what follows.)
                if encoding == "JOHAB":
                    continue
                data = c.write("data.txt", ("1\t" + ch + "\n").encode(codec))
                marker = ch.encode(codec)
                status, out, err = self.run_in(
                    encoding, "zqsh", "-X", "-q", "-c",
                    os.fsdecode(b"\\copy nulls from '" + data.encode() + b"' null as " + marker),
                    "db")
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(c.sql("db", "SELECT a, b IS NULL FROM nulls"), "1|t\n")
                c.sql("db", "DELETE FROM nulls")
                status, out, err = self.run_in(
                    encoding, "zqsh", "-X", "-q", "-c",
                    os.fsdecode(b"\\copy nulls from '" + data.encode() + b"' null as " + marker +
                                b"\\ delimiter '; " + ATTACK.encode() + b" --'"), "db")
                self.assertEqual(status, 1)
                self.assertIn(b"\\copy: parse error at", err)
                self.assertNothingRan()

        # A describe pattern and a large-object comment that are no text
        # of the encoding are refused with the bytes named.
        lo_file = c.write("lo.bin", b"x").encode()
        for command, shown in ((b"\\dt a\x83", b"\\dt"),
                               (b"\\lo_import " + lo_file + b" a\x83", b"\\lo_import")):
            status, out, err = self.run_in("SJIS", "zqsh", "-X", "-q", "-c",
                                           os.fsdecode(command), "db")
            self.assertEqual((status, err), (1, shown + b": invalid byte sequence for encoding "
                                                        b"\"SJIS\": 0x83\n"))
        self.assertEqual(c.sql("db", "SELECT count(*) FROM zq_largeobject"), "0\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
