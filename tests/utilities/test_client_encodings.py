"""The wrappers, objlookup and zqsh given values in a client encoding
whose characters may end in the code of a backslash (SJIS, BIG5, GBK,
JOHAB: ZQCLIENTENCODING set, the values' bytes in it on the command line
or in the script), against a UTF8 cluster: each value arrives as the one
value it is, no statement beyond the intended one runs (the role "canary"
stays ordinary), and a value whose bytes are no text of the encoding is
refused with the bytes named.  Databases named outside ASCII are reached
by their names in another client encoding, on that cluster and on one
whose maintenance databases are SQL_ASCII.  In UHC a character's second
byte may be a capital letter, which the language wrappers' lower-casing
leaves alone.

zqsh's \\copy, out to a file and back in, in text and CSV, gives back the
rows of a table whose values put such a character before a newline, a
tab, a backslash, a digit, a period and the end of the value, for each
pairing of database and client encoding of COPY_PAIRINGS; data written
by servers that escaped JOHAB text byte by byte reads as it did.
xbaseload writes such values in COPY data as the server reads them.
"""
import hashlib
import os
import unittest

import make_dbf
from utilfixture import UtilCluster

ATTACK = "alter role canary superuser;"
# encoding, Python's codec, a character ending in 0x5C in it
ENCODINGS = (("SJIS", "shift_jis", "ソ"), ("BIG5", "big5", "α"), ("GBK", "gbk", "‐"),
             ("JOHAB", "johab", "Μ"))
CODECS = {"UTF8": "utf-8", "SJIS": "shift_jis", "JOHAB": "johab"}
# client encoding, Python's codec, a database name outside ASCII in it
NAMED_DATABASES = (("LATIN1", "latin-1", "café"), ("SJIS", "shift_jis", "dソ"),
                   ("EUC_JP", "euc_jp", "dソ"), ("JOHAB", "johab", "dΜ"))

# database encoding, client encoding, a character whose last byte is 0x5C
# in the client encoding (and in JOHAB)
COPY_PAIRINGS = (
    ("UTF8", "JOHAB", "Μ"),       # converted: read and written by characters
    ("UTF8", "SJIS", "ソ"),
    ("JOHAB", "UTF8", "Μ"),       # fields of the converted line cut by JOHAB characters
                                  # (a JOHAB database of an earlier build)
    ("SQL_ASCII", "SJIS", "ソ"),  # not converted: fields cut by SJIS characters
    ("JOHAB", "JOHAB", "Μ"),      # not converted: single bytes both ways
    ("SQL_ASCII", "JOHAB", "Μ"),
)
# \copy options out and back in: text, and CSV whose escape is a backslash
COPY_FORMATS = (("", ""), (" csv escape as '\\\\' force quote v, w", " csv escape as '\\\\'"))


def arg(text, codec):
    """A command-line argument carrying the text's bytes in the codec."""
    return os.fsdecode(text.encode(codec))


def ident(text):
    return '"' + text.replace('"', '""') + '"'


def literal(text):
    return "E'%s'" % text.replace("\\", "\\\\").replace("'", "''")


def octal_copy_text(raw):
    """COPY text of plain ASCII giving the bytes as they are, in any
    encoding: every byte in an octal escape."""
    return "".join("\\%03o" % b for b in raw)


def copy_values(ch):
    return (ch, "a" + ch + "\n" + ch, ch + "\t" + ch, ch + "\\" + ch + "1", ch + ".", ch + "\\",
            ch + "\\\\.")


class ClientEncodings(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.c = UtilCluster(encoding="UTF8")
        cls.c.sql("template1", "CREATE ROLE canary NOLOGIN")
        cls.c.sql("template1", "CREATE DATABASE db")
        # Maintenance databases that convert nothing; in both clusters "db"
        # is UTF8 and "sa" SQL_ASCII.
        cls.ascii = UtilCluster(encoding="SQL_ASCII")
        cls.ascii.sql("template1", "CREATE DATABASE db ENCODING 'UTF8' TEMPLATE template0")
        for c in (cls.c, cls.ascii):
            c.sql("template1", "CREATE DATABASE sa ENCODING 'SQL_ASCII' TEMPLATE template0")

    @classmethod
    def tearDownClass(cls):
        cls.c.close()
        cls.ascii.close()

    def run_in(self, encoding, program, *args, input=b"", cluster=None):
        return (cluster or self.c).run(program, *args, input=input,
                                       env={"ZQCLIENTENCODING": encoding})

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
        shown = b"invalid byte sequence for encoding \"SJIS\": 0x8327\n"
        for program, args in (("newbase", ["db_never", broken]),
                               ("addpl", [broken, "db"]),
                               ("objlookup", ["-d", "db", "-t", broken])):
            with self.subTest(program=program):
                status, out, err = self.run_in("SJIS", program, *args)
                self.assertEqual((status, err), (1, program.encode() + b": " + shown))
        self.assertNotIn("db_never", self.c.sql("template1", "SELECT datname FROM zq_database"))
        self.assertNothingRan()

    def test_database_names_outside_ascii_in_another_client_encoding(self):
        # The server compares a connection's database name with the stored
        # names as it is.  The names here are stored in UTF8, their
        # databases' encoding: a user's name in another client encoding
        # reaches them in every program that connects to a database its user
        # names, whether the database the name is looked up through converts
        # (UTF8 maintenance databases) or not (SQL_ASCII ones, setupbase's
        # choice under the C locale).  \connect looks it up through the
        # database it leaves: one of each kind.
        for c in (self.c, self.ascii):
            dbf = c.write("named.dbf", make_dbf.dbf([("V", "C", 1)], [(b" ", [b"x"])]))
            maintenance = c.sql("zequanto", "SHOW server_encoding").strip()
            for encoding, codec, text in NAMED_DATABASES:
                c.sql("template1", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0"
                      % ident(text))
                self.addCleanup(c.sql, "template1", "DROP DATABASE %s" % ident(text))
                name = arg(text, codec)
                for program, args in (
                        ("ixrebuild", ["-q", "-d", name]), ("sweepbase", ["-z", "-d", name]),
                        ("sweepbase", ["-q", "-a"]), ("reorderbase", [name]),
                        ("addpl", ["-l", "-d", name]), ("delpl", ["--list", name]),
                        ("objlookup", ["-d", name, "-q", "-t", "x"]),
                        ("blobsweep", ["-n", name]),
                        ("xbaseload", ["-d", name, "-c", "-t", "from_dbf", dbf]),
                        ("zq_export", ["-s", "-f", "/dev/null", name]),
                        ("zqsh", ["-X", "-q", "-c", "SELECT 1", name]),
                        ("zqsh", ["-X", "-q", "-c", "\\connect " + name, "db"]),
                        ("zqsh", ["-X", "-q", "-c", "\\connect " + name, "sa"])):
                    with self.subTest(maintenance=maintenance, encoding=encoding,
                                      program=program, args=args):
                        status, out, err = self.run_in(encoding, program, *args, cluster=c)
                        self.assertEqual((status, err), (0, b""))
                # delpl reaches the database to find the language missing there.
                with self.subTest(maintenance=maintenance, encoding=encoding, program="delpl"):
                    status, out, err = self.run_in(encoding, "delpl", "-d", name, "plnone",
                                                   cluster=c)
                    self.assertEqual((status, err), (1, b'delpl: language "plnone" is not '
                                                        b'installed in database "' +
                                                        text.encode(codec) + b'"\n'))
                self.doCleanups()
        c = self.c

        # newbase's description is the new database's comment.
        status, out, err = self.run_in("LATIN1", "newbase", arg("crème", "latin-1"),
                                       arg("une crème", "latin-1"))
        self.assertEqual((status, err), (0, b""))
        self.addCleanup(c.sql, "template1", 'DROP DATABASE "crème"')
        self.assertEqual(c.sql("crème", "SELECT description FROM zq_description "
                                        "WHERE classoid = 'zq_database'::regclass "
                                        "AND objoid = (SELECT oid FROM zq_database "
                                        "WHERE datname = current_database())"),
                         "une crème\n")

    def test_names_looked_up_unconverted_match_their_bytes_first_and_one_database_only(self):
        # Through a SQL_ASCII database an SJIS name is matched as its bytes
        # stand first; converted, it reaches a database only when it is the
        # name of no more than one.  The rivals: (database encoding, the
        # codec its name is stored in), and the database the name reaches.
        c, text = self.ascii, "rソ"
        for rivals, reached in (
                ((("SQL_ASCII", "shift_jis"), ("UTF8", "utf-8")), "SQL_ASCII"),
                ((("UTF8", "utf-8"), ("EUC_JP", "euc_jp")), None)):
            for encoding, codec in rivals:
                name = ident(arg(text, codec))
                c.sql("template1", "CREATE DATABASE %s ENCODING '%s' TEMPLATE template0"
                      % (name, encoding))
                self.addCleanup(c.sql, "template1", "DROP DATABASE " + name)
            with self.subTest(rivals=rivals):
                status, out, err = self.run_in(
                    "SJIS", "zqsh", "-X", "-A", "-t", "-c",
                    "SELECT zq_encoding_to_char(encoding) FROM zq_database "
                    "WHERE datname = current_database()", arg(text, "shift_jis"), cluster=c)
                if reached is None:
                    self.assertEqual(status, 2)
                    self.assertIn(b"does not exist", err)
                else:
                    self.assertEqual((status, out, err), (0, reached.encode() + b"\n", b""))
            self.doCleanups()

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
                # literal open and is refused.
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
            # zqsh's lexer refuses the line before the command sees it.
            self.assertEqual((status, err), (1, b"invalid byte sequence for encoding "
                                                b"\"SJIS\": 0x83\n"))
        self.assertEqual(c.sql("db", "SELECT count(*) FROM zq_largeobject"), "0\n")

    def copy_database(self, encoding, name):
        """A new database; in JOHAB, which no database may have now, one as
        an earlier build made it (its encoding set in the catalog, over
        template0's ASCII text)."""
        c = self.c
        c.sql("template1", "CREATE DATABASE %s ENCODING '%s' TEMPLATE template0"
              % (name, "UTF8" if encoding == "JOHAB" else encoding))
        self.addCleanup(c.sql, "template1", "DROP DATABASE " + name)
        if encoding == "JOHAB":
            c.sql("template1", "UPDATE zq_database SET encoding = zq_char_to_encoding('JOHAB') "
                               "WHERE datname = '%s'" % name)

    def digests(self, database, table):
        return self.c.sql(database, "SELECT id, md5(v), md5(w) FROM %s ORDER BY id" % table)

    def test_copy_gives_back_the_rows_in_every_pairing(self):
        c = self.c
        for db_encoding, client_encoding, ch in COPY_PAIRINGS:
            with self.subTest(database=db_encoding, client=client_encoding):
                # The stored bytes: the database's encoding, or the client's
                # where the database takes bytes as they come.
                codec = CODECS[client_encoding if db_encoding == "SQL_ASCII" else db_encoding]
                database = "copy_%s_%s" % (db_encoding.lower(), client_encoding.lower())
                self.copy_database(db_encoding, database)
                rows = ["%d\t%s\t%s\n" % (i, octal_copy_text(v.encode(codec)),
                                            octal_copy_text(v.encode(codec)))
                        for i, v in enumerate(copy_values(ch))]
                c.check("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                        c.write("load.sql", "CREATE TABLE t (id int, v text, w text);\n"
                                            "COPY t FROM stdin;\n" + "".join(rows) + "\\.\n"),
                        database)
                expected = "".join("%d|%s|%s\n" % (i, md5, md5) for i, md5 in enumerate(
                    hashlib.md5(v.encode(codec)).hexdigest() for v in copy_values(ch)))
                self.assertEqual(self.digests(database, "t"), expected)
                script = []
                for n, (out_options, in_options) in enumerate(COPY_FORMATS):
                    path = c.path("%s_%d.data" % (database, n))
                    script += ["CREATE TABLE t%d (id int, v text, w text);" % n,
                               "\\copy t to '%s'%s" % (path, out_options),
                               "\\copy t%d from '%s'%s" % (n, path, in_options)]
                status, out, err = self.run_in(
                    client_encoding, "zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                    c.write("copy.sql", "\n".join(script) + "\n"), database)
                self.assertEqual((status, err), (0, b""))
                for n, (out_options, in_options) in enumerate(COPY_FORMATS):
                    self.assertEqual(self.digests(database, "t%d" % n), expected, out_options)

    def test_copy_reads_johab_data_escaped_byte_by_byte(self):
        # Servers that wrote JOHAB text byte by byte doubled a character's
        # 0x5C second byte.  Where that read back right (the character at
        # the end of the line, or before a letter or a period), it still
        # does: the line ends where it did, and no end marker is seen.
        c = self.c
        self.copy_database("UTF8", "copy_old")
        c.sql("copy_old", "CREATE TABLE t (id int, v text)")
        data = c.write("old.data", b"1\t\xdb\x5c\x5c\n2\t\xdb\x5c\x5c.\n3\tx\xdb\x5c\x5c\x5c\x5c\n"
                                   b"4\t\xdb\x5c\x5ca\n")
        status, out, err = self.run_in("JOHAB", "zqsh", "-X", "-q", "-c",
                                       "\\copy t from '%s'" % data, "copy_old")
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(c.sql("copy_old", "SELECT id, v FROM t ORDER BY id"),
                         "1|Μ\n2|Μ.\n3|xΜ\\\n4|Μa\n")
        self.doCleanups()

    def test_xbaseload_writes_copy_data_as_the_server_reads_it(self):
        # The character before a backslash, a tab and the end of the value.
        c = self.c
        for encoding, codec, ch in (("JOHAB", "johab", "Μ"), ("SJIS", "shift_jis", "ソ")):
            with self.subTest(encoding=encoding):
                text = ch + "\\" + ch + "\t" + ch
                value = text.encode(codec)
                table = "x_" + encoding.lower()
                path = c.write(table + ".dbf",
                               make_dbf.dbf([("V", "C", len(value))], [(b" ", [value])]))
                status, out, err = self.run_in(encoding, "xbaseload", "-d", "db", "-c", "-t",
                                               table, path)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(c.sql("db", "SELECT v FROM " + table), text + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
