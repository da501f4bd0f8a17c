#!/usr/bin/env python3
"""zqsh and zq_import's statement splitter cut a script into the
statements the server reads, in every client encoding a UTF8 database
converts to.

Each run generates (seed in ZQ_TEXT_SEED, else a new one, printed) per
client encoding a script of statements that put characters of the
encoding (those whose later bytes are the bytes of a backslash, a quote,
";", ":" and the like first) into every kind of SQL text a scanner must
step over: standard, escape and dollar-quoted strings, quoted
identifiers, block comments, parentheses, literals over several lines.
zqsh (-f) and the splitter (tests/dump/split_script.cpp, as zq_import -d
runs it) each send it to a database of their own on a server with
log_statement = all: the server's log must hold exactly the statements as
the script was written, each read by the server as one statement, and
each statement's value must come back as written.  A script with a line
holding a lead byte alone or a character cut short (in the encodings
whose characters may hold ASCII bytes) is refused at that line: the
statements before it ran, nothing of it or after it did.
"""
import os
import random
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dumpfixture  # noqa: E402,F401 (the support directory on the path)
import programcluster  # noqa: E402
import textgen  # noqa: E402

SPLITTER = os.environ.get("ZQ_SPLIT_SCRIPT", "")
PREFIX = "@%d@ "
LOG_LINE = re.compile(rb"(?m)^@([^@\n]*)@ ([A-Z]+):  ")


def seed():
    value = int(os.environ.get("ZQ_TEXT_SEED") or random.SystemRandom().randrange(1 << 30))
    print("ZQ_TEXT_SEED=%d" % value, file=sys.stderr)
    return value


def quoted(text, quote):
    return quote + text.replace(quote, quote + quote) + quote


def statement(rng, chars, n):
    """One statement returning one value, and the value it returns."""
    def text():
        parts = [rng.choice(chars) for _ in range(rng.randint(1, 4))]
        for _ in range(rng.randint(0, 3)):
            parts.insert(rng.randrange(len(parts) + 1),
                         rng.choice(["'", ";", " ", "--", "/*", "*/", "$", ":v", "\\", "(", ")",
                                     "\n", "\""]))
        return "".join(parts)
    value = text()
    kind = rng.randrange(6)
    if kind == 0:
        literal = quoted(value.replace("\\", "\\\\"), "'")
    elif kind == 1:
        literal = "E" + quoted(value.replace("\\", "\\\\"), "'")
    elif kind == 2:
        value = value.replace("$", "")
        literal = "$$" + value + "$$"
    elif kind == 3:
        value = value.replace("$", "")
        literal = "$q$" + value + "$q$"
    elif kind == 4:
        # The value is the column's name, as a quoted identifier.
        name = value[:8] or "x"
        return "SELECT 1 AS %s;" % quoted(name, '"'), "1"
    else:
        comment = text().replace("*/", "").replace("/*", "")
        literal = quoted(value.replace("\\", "\\\\"), "'")
        return "SELECT /* %s */ (%s) AS v%d;" % (comment, literal, n), value
    return "SELECT %s AS v%d;" % (literal, n), value


class SplitAgreement(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.seed = seed()
        cls.c = programcluster.ProgramCluster(encoding="UTF8", settings=[
            "log_statement=all", "log_line_prefix=" + PREFIX])
        cls.pool = textgen.CharacterPool(cls.c)

    @classmethod
    def tearDownClass(cls):
        cls.c.close()

    def client_encodings(self):
        """The client encodings a UTF8 database converts to and from."""
        out = self.c.sql("template1", "SELECT DISTINCT zq_encoding_to_char(conforencoding) "
                                      "FROM zq_conversion c WHERE condefault AND "
                                      "contoencoding = zq_char_to_encoding('UTF8') AND EXISTS "
                                      "(SELECT 1 FROM zq_conversion b WHERE b.condefault AND "
                                      "b.conforencoding = c.contoencoding AND "
                                      "b.contoencoding = c.conforencoding) ORDER BY 1")
        return [e for e in out.split() if e in textgen.CODECS] + ["UTF8"]

    def logged(self, database, since):
        """The statements the server logged for the database after offset
        since of its log."""
        with open(self.c.srv.logfile, "rb") as f:
            f.seek(since)
            log = f.read()
        found = []
        marks = list(LOG_LINE.finditer(log))
        for i, m in enumerate(marks):
            end = marks[i + 1].start() if i + 1 < len(marks) else len(log)
            body = log[m.end():end].rstrip(b"\n")
            if m.group(1) == database.encode() and m.group(2) == b"LOG" and \
                    body.startswith(b"statement: "):
                # The log indents a message's later lines with a tab (the
                # scripts hold no tab).
                found.append(body[len(b"statement: "):].replace(b"\n\t", b"\n"))
        return found

    def log_size(self):
        return os.path.getsize(self.c.srv.logfile)

    def run_splitter(self, encoding, database, script, run_seed):
        c = self.c
        env = c.environment()
        cmd = programcluster.as_user_prefix() + ["%s=%s" % kv for kv in env.items()] + [
            SPLITTER, c.srv.datadir, str(c.srv.port), database, programcluster.SUPERUSER,
            str(run_seed)]
        res = subprocess.run(cmd, input=script, capture_output=True, cwd=c.workdir,
                             timeout=programcluster.PROGRAM_SECONDS, start_new_session=True)
        return res.returncode, res.stdout, res.stderr

    def check_script(self, encoding, statements, values, broken_at, rng):
        """Both clients on the script; broken_at: the index of the refused
        line among the statements (None: every line is valid)."""
        c = self.c
        lines = [textgen.encode(s, encoding) for s in statements]
        if broken_at is not None:
            # After the lead byte: a quote, a blank, a semicolon or the line's
            # end (JOHAB takes ";" as a second byte).
            after = [b"'", b" '", b"\n'"] + ([b";", b""] if encoding != "JOHAB" else [])
            bad = rng.choice(textgen.broken(encoding))
            lines.insert(broken_at, b"SELECT '" + bad + rng.choice(after) + b"; SELECT 'after';")
        script = b"\n".join(lines) + b"\n"
        # The splitter takes the script's encoding from its first line, as
        # from a dump's SET client_encoding.
        set_encoding = ("SET client_encoding = '%s';" % encoding).encode()
        # The server logs each statement converted to the database's UTF8.
        ran = [s.encode("utf-8") for s in statements[:broken_at]]
        for client in ("zqsh", "splitter"):
            with self.subTest(encoding=encoding, client=client, broken=broken_at is not None):
                database = "split_%s_%s%s" % (encoding.lower(), client,
                                               "" if broken_at is None else "_broken")
                c.sql("template1", "CREATE DATABASE %s TEMPLATE template0" % database)
                self.addCleanup(c.sql, "template1", "DROP DATABASE %s" % database)
                since = self.log_size()
                if client == "zqsh":
                    status, out, err = c.run("zqsh", "-X", "-q", "-A", "-t", "-f",
                                             c.write("split.sql", script), database,
                                             input=b"", env={"ZQCLIENTENCODING": encoding})
                else:
                    status, out, err = self.run_splitter(encoding, database,
                                                         set_encoding + b"\n" + script,
                                                         rng.randrange(1 << 30))
                sent = self.logged(database, since)
                if client == "splitter":
                    self.assertEqual(sent[0], set_encoding)
                    # The newlines after a ";" that come in the next piece
                    # of text start the next statement.
                    sent = [s.lstrip(b"\n") for s in sent[1:]]
                self.assertEqual(sent, ran)
                if broken_at is None:
                    self.assertEqual((status, err), (0, b""))
                    if client == "zqsh":
                        self.assertEqual(out, b"".join(textgen.encode(v, encoding) + b"\n"
                                                       for v in values))
                else:
                    self.assertEqual(status, 3 if client == "zqsh" else 1)
                    self.assertIn(('invalid byte sequence for encoding "%s": 0x' % encoding)
                                  .encode(), err)

    def test_scripts_in_every_client_encoding(self):
        rng = random.Random(self.seed)
        for encoding in self.client_encodings():
            chars = self.pool.sample(encoding, rng, 12) + ["a", "Z"]
            statements, values = [], []
            for n in range(rng.randint(8, 14)):
                s, v = statement(rng, chars, n)
                try:
                    textgen.encode(s, encoding)
                except UnicodeEncodeError:
                    continue
                statements.append(s)
                values.append(v)
            self.check_script(encoding, statements, values, None, rng)
            if encoding in textgen.EMBEDS_ASCII:
                self.check_script(encoding, statements, values,
                                  rng.randrange(len(statements) + 1), rng)
            self.doCleanups()


if __name__ == "__main__":
    unittest.main(verbosity=2)
