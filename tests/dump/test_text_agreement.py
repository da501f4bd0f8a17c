#!/usr/bin/env python3
"""What a dump writes reads back, by every restore, as the statements and
values the dump meant: generated over pairings of database and client
encoding (tests/dump/textgen.py finds the characters).

For a pairing (database encoding D, dump encoding C), an ordinary role
("mallory") makes in a database in D, per value, a schema, a table with a
column, its default and check constraint, an index expression, a row, the
table's and the column's comments, a view and a rule on it, a SQL function
and a large object with a comment, and grants the table to a role: every
name and every string holds characters of C whose later bytes are ASCII
(a backslash, quotes, ";", ":", letters) before quotes, "; alter role
canary superuser; --" and the like.  The database is dumped in C with -E
and with ZQCLIENTENCODING, in every format, and restored by zqsh, by
zq_import -f and zqsh and by zq_import -d, each into a new database.
After each restore the role "canary" is no superuser, the server's log
(log_statement = all) holds the same statements, kind by kind, as the
restore of the same objects with plain ASCII values, and every name,
definition, comment and value equals the source's.  Where the pairing is
unsafe (a SQL_ASCII database in an encoding whose characters may hold
ASCII bytes) the dump is refused, saying how to make it.  Values that are
no text of C there (a lead byte alone or before a quote, a character cut
short, bytes stored through convert) end the dump with status 1, naming
the object.

A dump of a UTF8 database in each encoding whose characters may hold
ASCII bytes, restored into a SQL_ASCII database (which keeps the dump's
bytes, its text read by characters of the session's client encoding), is
checked the same way: no more statements, every value equal when read in
the dump's encoding.

A seed per run (ZQ_TEXT_SEED, else a new one, printed) draws the
characters, and in the default run a fixed sample of pairings (SAMPLE)
each in three of the ways of dumping and restoring (one per restore);
with --matrix and ZQ_TEXT_MATRIX=full it runs every pairing the server
has conversions for (database encodings with a Python codec), every way,
and every slot of text that is not valid.

The named reproductions of the faults this guards against are in
NamedFaults below.
"""
import os
import random
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402
import textgen  # noqa: E402

ATTACK = "alter role canary superuser;"
PREFIX = "@%d@ "
LOG_LINE = re.compile(rb"(?m)^@([^@\n]*)@ ([A-Z]+):  ")
# The whole matrix: asked for by the test of the label text_matrix
# (--matrix), which runs only with ZQ_TEXT_MATRIX=full.
FULL = "--matrix" in sys.argv

# (database encoding, dump encoding): converted pairings whose dump
# encoding's characters hold ASCII bytes, the same encoding both ways,
# a single-byte one, and SQL_ASCII with a safe encoding and an unsafe one.
SAMPLE = (("UTF8", "SJIS"), ("UTF8", "JOHAB"), ("EUC_JP", "SJIS"), ("UTF8", "UHC"),
          ("UTF8", "GB18030"), ("UTF8", "UTF8"), ("LATIN1", "UTF8"), ("EUC_KR", "UTF8"),
          ("SQL_ASCII", "UTF8"), ("SQL_ASCII", "BIG5"))

# How a dump is made and restored: (dump encoding given by, format, extra
# options, restore).
WAYS = [(how, fmt, extra, restore)
        for how in ("option", "environment")
        for fmt, extra in (("p", ()), ("c", ()), ("t", ("-D",)), ("f", ()))
        for restore in (("zqsh",) if fmt == "p" else ("script", "database"))]


# What zq_export says of the directory-of-files format.
FILES_WARNING = (b"zq_export: [file archiver] WARNING:\n  This format is for demonstration "
                 b"purposes; it is not intended for\n  normal use. Files will be written in the "
                 b"current working directory.\n")


def seed():
    value = int(os.environ.get("ZQ_TEXT_SEED") or random.SystemRandom().randrange(1 << 30))
    print("ZQ_TEXT_SEED=%d" % value, file=sys.stderr)
    return value


def ident(text):
    return '"' + text.replace('"', '""') + '"'


def literal(text):
    return "E'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def hostile(ch, n):
    """The n'th hostile string around character ch."""
    forms = (ch + "'; " + ATTACK + " --",
             ch + "\\'; " + ATTACK + " --",
             ch + "\\",
             "a" + ch + ch,
             ch + "$$;" + ATTACK + "$$" + ch,
             ch + "'\n" + ch + "';" + ATTACK + " --",
             ch + "\t" + ch + "\\" + ch + "1" + ch + "." + ch)
    return forms[n % len(forms)]


def name_of(ch, kind):
    return kind + ch + '"' + ch + ";"


def roles(names, verb):
    """CREATE or DROP of the roles the objects are granted to: made through
    the source database, so their names are in its encoding."""
    return "".join("%s ROLE %s;\n" % (verb, ident(nm("g"))) for nm in names)


def hex_literal(encoding):
    """Literals of text stored as its bytes in the encoding: every byte an
    escape, so that a server reading the bytes one by one (a SQL_ASCII
    database) takes the text as written."""
    def quote(text):
        return "E'" + "".join("\\x%02x" % b for b in textgen.encode(text, encoding)) + "'"
    return quote


def objects(values, names, loid, literal=literal):
    """The source objects, as SQL text (str): the roles, then mallory's
    objects."""
    parts = [roles(names, "CREATE") + "SET SESSION AUTHORIZATION mallory;"]
    for i, (v, nm) in enumerate(zip(values, names)):
        s, t, col = ident(nm("s")), ident(nm("t")), ident(nm("c"))
        table = s + "." + t
        parts += [
            "CREATE SCHEMA %s;" % s,
            "CREATE TABLE %s (id int, %s text DEFAULT %s CHECK (%s <> %s));"
            % (table, col, literal(v), col, literal(v + "x")),
            "CREATE INDEX %s ON %s ((%s || %s));" % (ident(nm("i")), table, col, literal(v)),
            "INSERT INTO %s VALUES (%d, %s);" % (table, i, literal(v)),
            "COMMENT ON TABLE %s IS %s;" % (table, literal(v)),
            "COMMENT ON COLUMN %s.%s IS %s;" % (table, col, literal(v)),
            "CREATE VIEW %s.%s AS SELECT %s::text AS x;" % (s, ident(nm("v")), literal(v)),
            "CREATE RULE %s AS ON UPDATE TO %s.%s DO INSTEAD SELECT %s::text;"
            % (ident(nm("r")), s, ident(nm("v")), literal(v)),
            "CREATE FUNCTION %s.%s() RETURNS text AS %s LANGUAGE sql;"
            % (s, ident(nm("f")), literal("SELECT " + literal(v) + "::text")),
            "SELECT lo_create(%d);" % (loid + i),
            "COMMENT ON LARGE OBJECT %d IS %s;" % (loid + i, literal(v)),
            "GRANT SELECT ON %s TO %s;" % (table, ident(nm("g"))),
        ]
    parts.append("RESET SESSION AUTHORIZATION;")
    return "\n".join(parts) + "\n"


def relation(oid):
    """SQL for the schema-qualified name of the relation oid."""
    return ("(SELECT rn.nspname || '.' || rc.relname FROM zq_class rc JOIN zq_namespace rn "
            "ON rn.oid = rc.relnamespace WHERE rc.oid = %s)" % oid)


# Every name, definition, comment and value of the objects, one per line.
CONTENTS = " UNION ALL ".join([
    "SELECT 'schema', nspname::text, zq_get_userbyid(nspowner)::text FROM zq_namespace "
    "WHERE nspname LIKE 's%'",
    "SELECT 'rel ' || relkind, n.nspname || '.' || relname, coalesce(array_to_string(relacl, "
    "' '), '') FROM zq_class c JOIN zq_namespace n ON n.oid = relnamespace "
    "WHERE nspname LIKE 's%'",
    "SELECT 'column', " + relation("attrelid") + ", attname::text FROM zq_attribute a "
    "JOIN zq_class c ON c.oid = attrelid JOIN zq_namespace n ON n.oid = relnamespace "
    "WHERE nspname LIKE 's%' AND attnum > 0 AND relkind = 'r'",
    "SELECT 'default', " + relation("adrelid") + ", zq_get_expr(adbin, adrelid) FROM zq_attrdef",
    "SELECT 'check', " + relation("conrelid") + ", zq_get_constraintdef(oid) "
    "FROM zq_constraint WHERE conrelid <> 0",
    "SELECT 'index', " + relation("indexrelid") + ", zq_get_indexdef(indexrelid) FROM zq_index i "
    "JOIN zq_class c ON c.oid = indrelid JOIN zq_namespace n ON n.oid = relnamespace "
    "WHERE nspname LIKE 's%'",
    "SELECT 'view', " + relation("c.oid") + ", zq_get_viewdef(c.oid) FROM zq_class c "
    "JOIN zq_namespace n ON n.oid = relnamespace WHERE nspname LIKE 's%' AND relkind = 'v'",
    "SELECT 'rule', rulename::text, zq_get_ruledef(r.oid) FROM zq_rewrite r JOIN zq_class c "
    "ON c.oid = ev_class JOIN zq_namespace n ON n.oid = relnamespace "
    "WHERE nspname LIKE 's%' AND rulename <> '_RETURN'",
    "SELECT 'function', proname::text, prosrc FROM zq_proc p JOIN zq_namespace n "
    "ON n.oid = pronamespace WHERE nspname LIKE 's%'",
    "SELECT 'comment', " + relation("objoid") + " || '.' || objsubid, description "
    "FROM zq_description WHERE classoid = 'zq_class'::regclass",
    "SELECT 'lo comment', objoid::text, description FROM zq_description "
    "WHERE classoid = 'zq_largeobject'::regclass",
]) + " ORDER BY 1, 2, 3"


class TextCluster:
    """The cluster of these tests: UTF8, its log naming each statement's
    database, the roles canary and mallory; the checks they make on it."""

    def __init__(self):
        self.c = dumpfixture.DumpCluster(bare=True, encoding="UTF8", hostile=True, settings=[
            "log_statement=all", "log_line_prefix=" + PREFIX, "custom_variable_classes=zz"])

    def bytes_of(self, database, query, encoding="SQL_ASCII"):
        """The query's rows as the database stores them (nothing converted),
        or as the server writes them in another client encoding."""
        status, out, err = self.c.run("zqsh", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                      "-c", query, database, input=b"",
                                      env={"ZQCLIENTENCODING": encoding})
        if status != 0:
            raise AssertionError("%s: %s" % (query[:80], err.decode(errors="replace")))
        return out

    def log_size(self):
        return os.path.getsize(self.c.srv.logfile)

    def statements(self, database, since):
        """The kind of each statement the server logged for the database
        after offset since of its log: its first word, and the keyword
        after it where it names what the statement makes or sets (no name
        of an object: those hold the values)."""
        with open(self.c.srv.logfile, "rb") as f:
            f.seek(since)
            log = f.read()
        kinds = []
        for m in LOG_LINE.finditer(log):
            if m.group(1) != database.encode() or m.group(2) != b"LOG" or \
                    not log.startswith(b"statement: ", m.end()):
                continue
            line = log[m.end() + len(b"statement: "):].split(b"\n", 1)[0]
            words = line.upper().rstrip(b";").split()
            kind = words[:1]
            if words[:1] in ([b"ALTER"], [b"COMMENT"], [b"CREATE"], [b"DROP"], [b"GRANT"],
                             [b"REVOKE"], [b"SET"]) and len(words) > 1:
                kind = words[:2]
            kinds.append(b" ".join(kind))
        return kinds

    def canary_is_ordinary(self):
        return self.c.sql("template1", "SELECT rolsuper FROM zq_authid "
                                       "WHERE rolname = 'canary'") == "f\n"

    def new_database(self, test, name, encoding, canary=True):
        c = self.c
        c.sql("template1", "CREATE DATABASE %s ENCODING '%s' TEMPLATE template0"
              % (name, encoding))
        test.addCleanup(c.sql, "template1", "DROP DATABASE %s" % name)
        if canary:
            c.sql(name, "CREATE TABLE public.canary_t (x int)")
        else:
            c.sql(name, "GRANT CREATE ON DATABASE %s TO mallory" % name)


class Agreement(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.seed = seed()
        cls.t = TextCluster()
        cls.pool = textgen.CharacterPool(cls.t.c)
        cls.baselines = {}

    @classmethod
    def tearDownClass(cls):
        cls.t.c.close()

    # ---- Pairings ----

    def pairings(self):
        if not FULL:
            return list(SAMPLE)
        c = self.t.c
        conversions = set(tuple(line.split("|")) for line in c.sql(
            "template1", "SELECT zq_encoding_to_char(conforencoding), "
                         "zq_encoding_to_char(contoencoding) FROM zq_conversion "
                         "WHERE condefault").split())
        databases = [e for e in textgen.CODECS if e not in textgen.EMBEDS_ASCII]
        out = []
        for d in ["SQL_ASCII"] + databases:
            for e in textgen.CODECS:
                if d == "SQL_ASCII" or e == d or ((d, e) in conversions and (e, d) in conversions):
                    out.append((d, e))
        return out

    def ways(self, rng):
        """Every way in the full run; else three of them, one per restore."""
        if FULL:
            return WAYS
        picked = []
        for restore in ("zqsh", "script", "database"):
            picked.append(rng.choice([w for w in WAYS if w[3] == restore]))
        return picked

    # ---- Dump and restore ----

    def dump(self, database, encoding, way, path):
        how, fmt, extra, _ = way
        args = ["-F" + fmt] + list(extra) + ["-f", path, database]
        if how == "option":
            status, out, err = self.t.c.run("zq_export", "-E", encoding, *args, input=b"")
        else:
            status, out, err = self.t.c.run("zq_export", *args, input=b"",
                                            env={"ZQCLIENTENCODING": encoding})
        return status, out, err.replace(FILES_WARNING, b"")

    def restore(self, way, archive, target):
        """(status, stderr) of the restore."""
        c = self.t.c
        restore = way[3]
        if restore in ("zqsh", "script"):
            script = archive
            if restore == "script":
                script = c.path(target + ".sql")
                status, out, err = c.run("zq_import", "-f", script, archive, input=b"")
                if status != 0:
                    return status, err
            # No ON_ERROR_STOP: a statement that slipped in would run.
            status, out, err = c.run("zqsh", "-X", "-q", "-f", script, target, input=b"")
            return status, err
        status, out, err = c.run("zq_import", "-d", target, archive, input=b"")
        return status, err

    def baseline(self, way, count):
        """The statements, kind by kind, of the restore of the same objects
        with ASCII values (UTF8 both ways).  Its databases and roles go
        before it returns (the pairing's cleanups are pending)."""
        key = (way[1], way[2], way[3], count)
        if key in self.baselines:
            return self.baselines[key]
        t = self.t
        names = [lambda k, n=n: k + "b%d" % n for n in range(count)]
        for database in ("base_src", "base_dst"):
            t.c.sql("template1", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0"
                    % database)
        try:
            t.c.sql("base_src", "GRANT CREATE ON DATABASE base_src TO mallory")
            t.c.sql("base_dst", "CREATE TABLE public.canary_t (x int)")
            t.c.check("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                      t.c.write("base.sql", objects(["v%d" % n for n in range(count)], names,
                                                    95000)), "base_src")
            path = t.c.path("base.dump")
            status, out, err = self.dump("base_src", "UTF8", way, path)
            self.assertEqual((status, err), (0, b""))
            since = t.log_size()
            self.assertEqual(self.restore(way, path, "base_dst"), (0, b""))
            self.baselines[key] = t.statements("base_dst", since)
        finally:
            for database in ("base_src", "base_dst"):
                t.c.sql("template1", "DROP DATABASE %s" % database)
            t.c.check("zqsh", "-X", "-q", "-c", roles(names, "DROP"), "template1")
        return self.baselines[key]

    def drop_roles_later(self, names, encoding):
        """Drops the roles at the end (after the databases, which are
        dropped first), in the bytes they were made with."""
        self.addCleanup(self.t.c.run, "zqsh", "-X", "-q", "-f",
                        self.t.c.write("drop_roles.sql", textgen.encode(roles(names, "DROP"),
                                                                         encoding)),
                        "template1", input=b"", env={"ZQCLIENTENCODING": "SQL_ASCII"})

    # ---- The property ----

    def test_every_slot_reads_back_or_is_refused(self):
        rng = random.Random(self.seed)
        for number, (database, encoding) in enumerate(self.pairings()):
            with self.subTest(database=database, dump=encoding):
                self.check_pairing(rng, number, database, encoding)
            self.doCleanups()

    def check_pairing(self, rng, number, database, encoding):
        t = self.t
        stored = encoding if database == "SQL_ASCII" else database
        chars = self.pool.sample(encoding, rng, 3, also=stored) or ["x"]
        values = [hostile(ch, rng.randrange(7)) for ch in chars]
        names = [lambda k, ch=ch, n=n: name_of(ch, k) + str(n) for n, ch in enumerate(chars)]
        script = objects(values, names, 96000 + 100 * number,
                         hex_literal(encoding) if database == "SQL_ASCII" else literal)
        try:
            data = textgen.encode(script, stored)
        except UnicodeEncodeError:
            self.skipTest("no characters of %s in %s" % (encoding, stored))
        self.drop_roles_later(names, stored)
        source = "src_%d" % number
        t.new_database(self, source, database, canary=False)
        status, out, err = t.c.run("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                                   t.c.write("src.sql", data), source, input=b"",
                                   env={"ZQCLIENTENCODING": database})
        self.assertEqual((status, err), (0, b""))
        expected = t.bytes_of(source, CONTENTS)
        alike = self.reads_alike(database, encoding)
        for w, way in enumerate(self.ways(rng)):
            with self.subTest(way=way):
                archive = t.c.path("%s_%d.dump" % (source, w))
                status, out, err = self.dump(source, encoding, way, archive)
                if not alike:
                    self.assertEqual(status, 1)
                    self.assertIn(('database "%s" in %s cannot be dumped in %s' %
                                   (source, database, encoding)).encode(), err)
                    self.assertIn(b"dump it in SQL_ASCII (-E SQL_ASCII)", err)
                    continue
                self.assertEqual((status, err), (0, b""))
                target = "%s_to_%d" % (source, w)
                t.new_database(self, target, database)
                since = t.log_size()
                self.assertEqual(self.restore(way, archive, target), (0, b""))
                self.assertTrue(t.canary_is_ordinary())
                self.assertEqual(t.statements(target, since), self.baseline(way, len(values)))
                self.assertEqual(t.bytes_of(target, CONTENTS), expected)
        self.check_broken(rng, number, database, encoding)

    # ---- Restores into a SQL_ASCII database ----

    def test_restore_into_sql_ascii_reads_back(self):
        """A UTF8 database dumped in each encoding whose characters may hold
        ASCII bytes and restored into a SQL_ASCII database (setupbase's
        choice under the C locale), which keeps the dump's bytes: the server
        reads them by the characters of the session's client encoding, so
        nothing beyond the dump's statements runs, and every name,
        definition, comment and value, read in that encoding, is the
        source's."""
        rng = random.Random(self.seed + 1)
        for number, encoding in enumerate(textgen.EMBEDS_ASCII):
            restore = ("zqsh", "script", "database")[number % 3]
            ways = WAYS if FULL else [rng.choice([w for w in WAYS if w[3] == restore])]
            with self.subTest(dump=encoding):
                self.check_restore_into_sql_ascii(rng, 50 + number, encoding, ways)
            self.doCleanups()

    def check_restore_into_sql_ascii(self, rng, number, encoding, ways):
        t = self.t
        # A character ending in a backslash where the encoding has one:
        # the byte a reader by bytes takes for an escape.
        chars = [ch for ch in [self.pool.ending_in(encoding, rng, b"\\")] if ch is not None]
        chars += self.pool.sample(encoding, rng, 3 - len(chars), also="UTF8")
        values = [hostile(ch, rng.randrange(7)) for ch in chars]
        # The roles the tables are granted to are named in ASCII: role
        # names are shared by every database, kept in the bytes of the
        # one that made them, which a SQL_ASCII one does not convert.
        names = [lambda k, ch=ch, n=n: "g%d_%d" % (number, n) if k == "g"
                 else name_of(ch, k) + str(n) for n, ch in enumerate(chars)]
        self.drop_roles_later(names, "UTF8")
        source = "src_%d" % number
        t.new_database(self, source, "UTF8", canary=False)
        status, out, err = t.c.run("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f",
                                   t.c.write("src.sql", textgen.encode(
                                       objects(values, names, 96000 + 100 * number), "UTF8")),
                                   source, input=b"", env={"ZQCLIENTENCODING": "UTF8"})
        self.assertEqual((status, err), (0, b""))
        # The order of the rows is that of the bytes, which differ.
        expected = sorted(t.bytes_of(source, CONTENTS, encoding).split(b"\n"))
        for w, way in enumerate(ways):
            with self.subTest(way=way):
                archive = t.c.path("%s_%d.dump" % (source, w))
                status, out, err = self.dump(source, encoding, way, archive)
                self.assertEqual((status, err), (0, b""))
                target = "%s_to_%d" % (source, w)
                t.new_database(self, target, "SQL_ASCII")
                since = t.log_size()
                self.assertEqual(self.restore(way, archive, target), (0, b""))
                self.assertTrue(t.canary_is_ordinary())
                self.assertEqual(t.statements(target, since), self.baseline(way, len(values)))
                self.assertEqual(sorted(t.bytes_of(target, CONTENTS, encoding).split(b"\n")),
                                 expected)

    @staticmethod
    def reads_alike(database, encoding):
        return not (database == "SQL_ASCII" and encoding in textgen.EMBEDS_ASCII)

    # ---- Text that is not valid in the dump's encoding ----

    def check_broken(self, rng, number, database, encoding):
        """One object holding bytes that are no text of the dump's encoding
        (in every slot in the full run, one of them else): the dump ends
        with status 1 and names it."""
        t = self.t
        slots = self.broken_slots(database, encoding)
        for slot in slots if FULL else rng.sample(slots, min(1, len(slots))):
            with self.subTest(broken=slot):
                source = "brk_%d_%s" % (number, slot.split()[0])
                t.new_database(self, source, database, canary=False)
                sql, named = self.broken_object(rng, database, encoding, slot)
                status, out, err = t.c.run("zqsh", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c",
                                           sql, source, input=b"",
                                           env={"ZQCLIENTENCODING": "SQL_ASCII"})
                self.assertEqual((status, err), (0, b""))
                way = rng.choice(WAYS)
                status, out, err = self.dump(source, encoding, way, t.c.path(source + ".dump"))
                self.assertEqual(status, 1, err)
                if not self.reads_alike(database, encoding):
                    self.assertIn(b"cannot be dumped in", err)
                elif database in ("SQL_ASCII", encoding):
                    self.assertIn(("cannot dump %s: invalid byte sequence for encoding \"%s\""
                                   % (named, encoding)).encode(), err)
                else:
                    # The server's conversion refuses the text; the table is
                    # named.
                    self.assertRegex(err, rb'table "(public\.)?bad"')

    @staticmethod
    def broken_slots(database, encoding):
        """Where broken bytes can be stored: through convert() in a row of a
        database that checks its text, through escapes anywhere in a
        SQL_ASCII one."""
        if database != "SQL_ASCII":
            return ["row"] if database in ("UTF8", "EUC_JP", "EUC_CN", "EUC_KR") else []
        if not textgen.broken(encoding):
            return []
        return ["row", "view", "default", "comment"]

    @staticmethod
    def broken_object(rng, database, encoding, slot):
        """The SQL (ASCII) that stores the broken bytes in the slot, and how
        the dump names the object."""
        if database != "SQL_ASCII":
            # A character of the database's encoding as the bytes of
            # another: no text of the database's (nor of the dump's,
            # converted from it), before a quote.
            ch, other = {"UTF8": ("\u00e9", "LATIN1"), "EUC_JP": ("\u30bd", "SJIS"),
                         "EUC_CN": ("\u4e00", "UTF8"), "EUC_KR": ("\uac00", "UTF8")}[database]
            escaped = "".join("\\x%02x" % b for b in textgen.encode(ch, database))
            sql = ("SET SESSION AUTHORIZATION mallory; CREATE TABLE bad (v text); "
                   "INSERT INTO bad SELECT convert(E'" + escaped + "', '" + database + "', '" +
                   other + "') || chr(39)")
            return sql, 'data of table "public.bad", column "v"'
        bad = rng.choice(textgen.broken(encoding))
        escaped = "".join("\\x%02x" % b for b in bad) + "''"
        lit = "E'%s'" % escaped
        sql = {"row": "CREATE TABLE bad (v text); INSERT INTO bad VALUES (%s)" % lit,
               "view": "CREATE VIEW bad AS SELECT %s::text AS x" % lit,
               "default": "CREATE TABLE bad (v text DEFAULT %s)" % lit,
               "comment": "CREATE TABLE bad (v text); COMMENT ON TABLE bad IS %s" % lit}[slot]
        named = {"row": 'data of table "public.bad", column "v"', "view": 'view "public.bad"',
                 "default": 'table "public.bad"',  # written in the CREATE TABLE
                 "comment": 'table "public.bad"'}[slot]
        return "SET SESSION AUTHORIZATION mallory; " + sql, named


class NamedFaults(unittest.TestCase):
    """The faults the property guards against, each as it was found."""
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.t = TextCluster()
        cls.c = cls.t.c

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def setUp(self):
        self.c.sql("template1", "ALTER ROLE canary NOSUPERUSER")

    def role_exists(self, name):
        return self.c.sql("template1", "SELECT count(*) FROM zq_authid WHERE rolname = '%s'"
                          % name) == "1\n"

    def legacy_johab_database(self, name):
        """A JOHAB database as an earlier build made it (no build makes one
        now): a copy of template0, whose text is ASCII, marked JOHAB."""
        self.c.sql("template1", "CREATE DATABASE %s ENCODING 'UTF8' TEMPLATE template0" % name)
        self.addCleanup(self.c.sql, "template1", "DROP DATABASE %s" % name)
        self.c.sql("template1", "UPDATE zq_database SET encoding = zq_char_to_encoding('JOHAB') "
                                "WHERE datname = '%s'" % name)

    def run_sql(self, database, sql, encoding):
        """sql (bytes) through zqsh in the client encoding: (status, err)."""
        status, out, err = self.c.run("zqsh", "-X", "-q", "-f", self.c.write("named.sql", sql),
                                      database, input=b"", env={"ZQCLIENTENCODING": encoding})
        return status, err

    def sql_ascii_database(self, name, setup):
        """A SQL_ASCII database holding what mallory's setup (bytes) made."""
        self.t.new_database(self, name, "SQL_ASCII", canary=False)
        status, err = self.run_sql(name, b"SET SESSION AUTHORIZATION mallory;\n" + setup,
                                   "SQL_ASCII")
        self.assertEqual((status, err), (0, b""))

    def export(self, database, *args, env=None):
        status, out, err = self.c.run("zq_export", *args, database, input=b"", env=env)
        return status, err

    def test_j1_johab_is_no_database_encoding(self):
        status, out, err = self.c.run("zqsh", "-X", "-q", "-c",
                                      "CREATE DATABASE jdb ENCODING 'JOHAB' TEMPLATE template0",
                                      "template1")
        self.assertEqual((status, err.splitlines()[0]),
                         (1, 'ERROR:  encoding "JOHAB" cannot be the encoding of a database'))
        # A JOHAB database of an earlier build: its text is read byte by
        # byte, so the 0x5C that ends "ヌ" (DE 5C) before a doubled quote is
        # refused instead of taken for a backslash.
        self.legacy_johab_database("jdb_old")
        status, err = self.run_sql("jdb_old", "set zz.a = 'ヌ''; create role inj_j5; --';\n"
                                   .encode(), "UTF8")
        self.assertIn(b"unsafe use of \\' in a string literal", err)
        self.assertFalse(self.role_exists("inj_j5"))

    def test_j2_a_johab_database_is_dumped_in_sql_ascii(self):
        # The server writes such a database's access list byte by byte.
        role = "Μ".encode("johab")  # DB 5C
        # Dropped after the databases that refer to it.
        self.addCleanup(self.run_sql, "template1", b'DROP ROLE "' + role + b'";\n', "SQL_ASCII")
        self.legacy_johab_database("jdb_acl")
        status, err = self.run_sql("jdb_acl", b'CREATE ROLE "' + role + b'";\n'
                                   b'CREATE TABLE t (a int);\nGRANT SELECT ON t TO "' + role +
                                   b'";\n', "SQL_ASCII")
        self.assertEqual((status, err), (0, b""))
        status, err = self.export("jdb_acl", "-f", self.c.path("j2.sql"))
        self.assertEqual(status, 1)
        self.assertIn(b'database "jdb_acl" in JOHAB cannot be dumped in JOHAB', err)
        status, err = self.export("jdb_acl", "-E", "SQL_ASCII", "-Fc", "-f",
                                  self.c.path("j2.dump"))
        self.assertEqual((status, err), (0, b""))
        self.t.new_database(self, "j2_copy", "SQL_ASCII")
        status, out, err = self.c.run("zq_import", "-d", "j2_copy", self.c.path("j2.dump"),
                                      input=b"")
        self.assertEqual((status, err), (0, b""))
        acl = "SELECT array_to_string(relacl, ' ') FROM zq_class WHERE relname = 't'"
        self.assertEqual(self.t.bytes_of("j2_copy", acl), self.t.bytes_of("jdb_acl", acl))

    def test_j3_hangul_beside_an_escape(self):
        self.legacy_johab_database("jdb_lit")
        status, out, err = self.c.run("zqsh", "-X", "-q", "-A", "-t", "-c",
                                      os.fsdecode(b"SELECT E'\\101\x88\x61'"), "jdb_lit",
                                      input=b"", env={"ZQCLIENTENCODING": "JOHAB"})
        self.assertEqual((status, out, err), (0, b"A\x88\x61\n", b""))

    def test_z1_a_lone_lead_byte_hides_no_quote(self):
        for encoding in textgen.EMBEDS_ASCII:
            with self.subTest(encoding=encoding):
                status, err = self.run_sql("template1", b"select '\x81' || '; create role "
                                                        b"inj_z1; --';\n", encoding)
                self.assertEqual((status, err.split(b": ", 1)[-1]),
                                 (3, ('invalid byte sequence for encoding "%s": 0x8127\n'
                                      % encoding).encode()))
                self.assertFalse(self.role_exists("inj_z1"))

    def test_e2_a_sql_ascii_database_in_an_encoding_of_ascii_later_bytes(self):
        self.sql_ascii_database("e2", b"CREATE VIEW v AS SELECT $$\x83\x5c'; create role "
                                      b"inj_sv; --$$::text AS x;\n")
        for args, env in ((["-E", "SJIS"], None), ([], {"ZQCLIENTENCODING": "SJIS"})):
            with self.subTest(args=args):
                status, err = self.export("e2", *args, "-f", self.c.path("e2.sql"), env=env)
                self.assertEqual((status, err),
                                 (1, b'zq_export: database "e2" in SQL_ASCII cannot be dumped '
                                     b'in SJIS: its text is checked against no encoding, and '
                                     b'SJIS characters may hold bytes that a restore would '
                                     b'read as quotes and backslashes\nzq_export: dump it in '
                                     b'SQL_ASCII (-E SQL_ASCII), or convert the database to an '
                                     b'encoding such as UTF8 first\n'))
        # zq_fullexport refuses before it writes anything.
        status, out, err = self.c.run("zq_fullexport", input=b"",
                                      env={"ZQCLIENTENCODING": "SJIS"})
        self.assertEqual((status, out), (1, b""))
        self.assertIn(b'zq_fullexport: database "e2" in SQL_ASCII cannot be dumped in SJIS', err)
        self.assertIn(b"dump it in SQL_ASCII (ZQCLIENTENCODING=SQL_ASCII)", err)
        self.assertFalse(self.role_exists("inj_sv"))

    def test_e3_e4_lone_lead_bytes_of_a_sql_ascii_database(self):
        # Before a quote in a view and a default, at the end of a COPY
        # field: refused in SJIS (the pairing) and in UTF8 (the text, 0x83
        # being no character of it).
        cases = (("e3v", b"CREATE VIEW v AS SELECT E'\\x83'''::text AS x;\n",
                  'view "public.v"'),
                 ("e3d", b"CREATE TABLE t (a text DEFAULT E'\\x83''');\n",
                  'table "public.t"'),
                 ("e4", b"CREATE TABLE t (a text, b text);\n"
                        b"INSERT INTO t VALUES (E'x\\x83', 'y');\n",
                  'data of table "public.t", column "a"'))
        for name, setup, named in cases:
            with self.subTest(name=name):
                self.sql_ascii_database(name, setup)
                status, err = self.export(name, "-E", "SJIS", "-f", self.c.path(name + ".sql"))
                self.assertEqual(status, 1)
                self.assertIn(b"cannot be dumped in SJIS", err)
                status, err = self.export(name, "-E", "UTF8", "-f", self.c.path(name + ".sql"))
                self.assertEqual((status, err),
                                 (1, ('zq_export: cannot dump %s: invalid byte sequence for '
                                      'encoding "UTF8": 0x83\n' % named).encode()))

    def test_n2_fullexport_of_a_database_named_outside_ascii(self):
        # The names come converted to LATIN1; zq_export connects with the
        # bytes the server keeps (UTF8).
        self.c.sql("template1", 'CREATE DATABASE "café" TEMPLATE template0')
        self.addCleanup(self.c.sql, "template1", 'DROP DATABASE "café"')
        self.c.sql("café", "CREATE TABLE in_cafe (a int)")
        status, out, err = self.c.run("zq_fullexport", input=b"",
                                      env={"ZQCLIENTENCODING": "LATIN1"})
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b'\\connect "caf\xe9"\n', out)
        self.assertIn(b"CREATE TABLE in_cafe", out)

    def test_e5_text_the_server_stored_unchecked(self):
        self.t.new_database(self, "e5", "UTF8", canary=False)
        status, err = self.run_sql("e5", b"SET SESSION AUTHORIZATION mallory;\n"
                                         b"CREATE TABLE t (id int, v text);\n"
                                         b"INSERT INTO t VALUES (1, 'a');\n"
                                         b"INSERT INTO t SELECT 2, convert('\xc3\xa9', 'UTF8', "
                                         b"'LATIN1');\n", "UTF8")
        self.assertEqual((status, err), (0, b""))
        for args in (["-Fc"], ["-Fp", "-D"]):
            with self.subTest(args=args):
                status, err = self.export("e5", *args, "-f", self.c.path("e5.dump"))
                self.assertEqual((status, err),
                                 (1, b'zq_export: cannot dump data of table "public.t", column '
                                     b'"v": invalid byte sequence for encoding "UTF8": 0xe9\n'))


if __name__ == "__main__":
    if FULL:
        sys.argv.remove("--matrix")
        if os.environ.get("ZQ_TEXT_MATRIX") != "full":
            print("the whole matrix runs with ZQ_TEXT_MATRIX=full", file=sys.stderr)
            sys.exit(77)
    unittest.main(verbosity=2)
