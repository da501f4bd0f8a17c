"""A SQL_ASCII database keeps a client's bytes as they come, so a session
whose client encoding's characters may hold ASCII bytes (SJIS, BIG5, GBK,
UHC, GB18030, JOHAB) sends and gets text made of those characters.  The
server reads and writes it by them, as every client does: a character's
later byte 0x5C, "{", "}" or letter is that character's, never a
backslash, a brace or a letter of its own.

Generated over those encodings and, for each, characters whose later
bytes are such ASCII bytes (drawn with a seed per run, ZQ_TEXT_SEED, else
a new one, printed), hostile values around each of them are checked in
every reader and writer of text: what Python writes by characters the
server reads back as the same bytes (literals of every form, quoted and
unquoted names, array and record literals, the escape form of bytea,
replacement texts, COPY data), and what the server writes (quote_literal,
a view's definition, array and record output, the escape form, COPY
data) Python reads back by characters as the value.  A value that would
end a literal early and run the statement after it fails the check of
the answers (one statement, no error)."""
import os
import random
import sys

from clustertest import ClusterTest
from hubtest import main
import zqwire

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dump"))
import textgen  # noqa: E402

ATTACK = "CREATE TABLE injected (a int);"
NAMEDATALEN = 64
# Later bytes a reader by bytes would take for something of its own.
TRAILS = b"\\{}Aa"


def seed():
    value = int(os.environ.get("ZQ_TEXT_SEED") or random.SystemRandom().randrange(1 << 30))
    print("ZQ_TEXT_SEED=%d" % value, file=sys.stderr)
    return value


def hostile(ch):
    """The values around the character ch."""
    return [ch + "'; " + ATTACK + " --",
            ch + "\\'; " + ATTACK + " --",
            ch + "\\",
            "a" + ch + ch,
            ch + '"}, {' + ch,
            ch + '"), (' + ch,
            ch + "\n" + ch + "\t" + ch + "\\" + ch + "1" + ch + "." + ch,
            ch + "$$;" + ATTACK + "$$" + ch]


def characters(encoding, rng):
    """One character ending in each of TRAILS (where the encoding has
    one), and three more of those whose later bytes are ASCII."""
    hard = textgen.CharacterPool(None).hard(encoding)
    picked = []
    for trail in TRAILS:
        ending = [ch for ch in hard if ch.encode(textgen.CODECS[encoding])[-1] == trail]
        if ending:
            picked.append(rng.choice(ending))
    return picked + rng.sample(hard, 3)


# ---- Writers by characters (Python strings are characters) ----

def literal(v):
    return "E'" + v.replace("\\", "\\\\").replace("'", "''") + "'"


def plain_literal(v):
    # standard_conforming_strings is off: a backslash escapes here too.
    return "'" + v.replace("\\", "\\\\").replace("'", "''") + "'"


def quoted_name(v):
    return '"' + v.replace('"', '""') + '"'


def array_literal(v):
    return '{"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"}'


def record_literal(v):
    return '("' + v.replace("\\", "\\\\").replace('"', '\\"') + '")'


def copy_field(v):
    return (v.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
            .replace("\r", "\\r"))


# ---- Readers by characters ----

ESCAPES = {"b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


def unescape(s, i):
    """The character escaped by the backslash at s[i], and the index after
    the escape (octal digits, a letter of ESCAPES, or the character)."""
    j = i + 1
    while j < len(s) and j < i + 4 and s[j] in "01234567":
        j += 1
    if j > i + 1:
        return chr(int(s[i + 1:j], 8)), j
    return ESCAPES.get(s[i + 1], s[i + 1]), i + 2


def read_literal(s):
    """The value of the SQL literal starting at s's first quote (or the E
    before it), and the rest of s after it."""
    i = s.index("'")
    out = []
    i += 1
    while True:
        c = s[i]
        if c == "'" and s[i + 1:i + 2] == "'":
            out.append("'")
            i += 2
        elif c == "'":
            return "".join(out), s[i + 1:]
        elif c == "\\":
            ch, i = unescape(s, i)
            out.append(ch)
        else:
            out.append(c)
            i += 1


def read_element(s, opening, closing):
    """The one item of an array ({...}) or record ((...)) text."""
    assert s[0] == opening and s[-1] == closing, s
    body, out, i = s[1:-1], [], 0
    quoted = body.startswith('"')
    if quoted:
        i = 1
    while i < len(body):
        c = body[i]
        if c == "\\":
            out.append(body[i + 1])
            i += 2
        elif quoted and c == '"' and body[i + 1:i + 2] == '"':
            out.append('"')
            i += 2
        elif quoted and c == '"':
            assert i == len(body) - 1, s
            break
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_copy_field(s):
    assert s.endswith("\n") and "\t" not in s, s
    s, out, i = s[:-1], [], 0
    while i < len(s):
        if s[i] == "\\":
            ch, i = unescape(s, i)
            out.append(ch)
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def read_bytea_output(data):
    """The bytes of bytea's output (octal escapes, doubled backslashes)."""
    out, i = bytearray(), 0
    while i < len(data):
        if data[i:i + 2] == b"\\\\":
            out.append(0x5C)
            i += 2
        elif data[i] == 0x5C:
            out.append(int(data[i + 1:i + 4], 8))
            i += 4
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


def clipped_name(v, encoding):
    """The bytes of v the server keeps as a name: whole characters, at
    most NAMEDATALEN - 1 bytes."""
    out = b""
    for ch in v:
        b = ch.encode(textgen.CODECS[encoding])
        if len(out) + len(b) > NAMEDATALEN - 1:
            break
        out += b
    return out


def unquoted(v):
    """An unquoted name made of the characters of v that are no ASCII, with
    capital letters between them; the name as the server folds it."""
    chars = [ch for ch in v if ord(ch) > 0x7F]
    return "Q" + "Z".join(chars), "q" + "z".join(chars)


class ClientCharacters(ClusterTest):
    maxDiff = None

    def setUp(self):
        self.start()
        self.su.query("CREATE DATABASE sa ENCODING 'SQL_ASCII' TEMPLATE template0")
        setup = self.connect("sa")
        setup.query("CREATE TYPE rt AS (f text); CREATE TABLE c (v text)")

    # ---- One statement, answered in raw bytes ----

    def answer(self, session, sql):
        """The replies to sql (a str, sent in the session's encoding): one
        statement, no error; (column names, values) as bytes."""
        session.send_query(sql.encode(self.codec))
        msgs = session.replies()
        errors = [m.fields() for m in msgs if m.type == "E"]
        self.assertEqual(errors, [], sql)
        self.assertEqual(len([m for m in msgs if m.type == "C"]), 1, sql)
        names, values = [], []
        for m in msgs:
            if m.type == "T":
                names.append(m.body[2:m.body.index(b"\0", 2)])
            elif m.type == "D":
                length = int.from_bytes(m.body[2:6], "big", signed=True)
                values.append(m.body[6:6 + length])
        return names, values

    def value(self, session, sql):
        names, values = self.answer(session, sql)
        self.assertEqual(len(values), 1, sql)
        return values[0]

    def text(self, session, sql):
        return self.value(session, sql).decode(self.codec)

    # ---- The slots: (what the server made of v, what it must be) ----

    def literal_forms(self, s, v):
        forms = [literal(v), plain_literal(v)]
        if "$$" not in v and not v.endswith("$"):
            forms.append("$$" + v + "$$")
        return [(self.value(s, "SELECT " + f), v.encode(self.codec)) for f in forms]

    def quoted_name(self, s, v):
        """v, v repeated past the longest name, and its multibyte
        characters so (whose 63rd byte is never a character's last)."""
        out = []
        multibyte = "".join(ch for ch in v if ord(ch) > 0x7F)
        for name in (v, v * 9, multibyte * 40):
            names, _ = self.answer(s, "SELECT 1 AS " + quoted_name(name))
            out.append((names[0], clipped_name(name, self.encoding)))
        return out

    def unquoted_name(self, s, v):
        name, folded = unquoted(v)
        names, _ = self.answer(s, "SELECT 1 AS " + name)
        return [(names[0], clipped_name(folded, self.encoding))]

    def quote_literal(self, s, v):
        written = self.text(s, "SELECT quote_literal(%s)" % literal(v))
        self.assertEqual(read_literal(written)[1], "", written)
        return [(read_literal(written)[0], v),
                (self.value(s, "SELECT " + written), v.encode(self.codec))]

    def view_definition(self, s, v):
        s.query("BEGIN")
        try:
            self.answer(s, "CREATE VIEW vw AS SELECT %s::text AS x" % literal(v))
            written = self.text(s, "SELECT zq_get_viewdef('vw'::regclass)")
        finally:
            s.query("ROLLBACK")
        return [(read_literal(written)[0], v)]

    def array(self, s, v):
        written = self.text(s, "SELECT ARRAY[%s]" % literal(v))
        return [(read_element(written, "{", "}"), v),
                (self.value(s, "SELECT (%s::text[])[1]" % literal(array_literal(v))),
                 v.encode(self.codec))]

    def record(self, s, v):
        written = self.text(s, "SELECT ROW(%s)" % literal(v))
        return [(read_element(written, "(", ")"), v),
                (self.value(s, "SELECT (%s::rt).f" % literal(record_literal(v))),
                 v.encode(self.codec))]

    def bytea_escape(self, s, v):
        b = v.encode(self.codec)
        escaped = literal(v.replace("\\", "\\\\"))
        written = self.text(s, "SELECT encode(%s::bytea, 'escape')" % escaped)
        return [(read_bytea_output(self.value(s, "SELECT %s::bytea" % escaped)), b),
                (read_bytea_output(self.value(s, "SELECT decode(%s, 'escape')" % escaped)), b),
                (written.replace("\\\\", "\\").encode(self.codec), b)]

    def replacement(self, s, v):
        sql = "SELECT regexp_replace('x', 'x', %s)" % literal(v.replace("\\", "\\\\"))
        return [(self.value(s, sql), v.encode(self.codec))]

    def copy(self, s, v):
        self.answer(s, "INSERT INTO c VALUES (%s)" % literal(v))
        out = zqwire.copy_out(s, "COPY c TO STDOUT")
        s.query("DELETE FROM c")
        lines = [m.body for m in out if m.type == "d"]
        self.assertEqual(len(lines), 1, out)
        _, rest = zqwire.copy_in(s, "COPY c FROM STDIN",
                                 [(copy_field(v) + "\n").encode(self.codec)])
        self.assertEqual([m.type for m in rest], ["C", "Z"], rest)
        loaded = self.value(s, "SELECT v FROM c")
        s.query("DELETE FROM c")
        return [(read_copy_field(lines[0].decode(self.codec)), v), (loaded, v.encode(self.codec))]

    SLOTS = ("literal_forms", "quoted_name", "unquoted_name", "quote_literal", "view_definition",
             "array", "record", "bytea_escape", "replacement", "copy")

    def test_text_of_the_client_encoding_reads_back(self):
        rng = random.Random(seed())
        for encoding in textgen.EMBEDS_ASCII:
            self.encoding, self.codec = encoding, textgen.CODECS[encoding]
            session = self.srv.unix().login("u", "sa", extra=[("client_encoding", encoding)])
            for ch in characters(encoding, rng):
                for v in hostile(ch):
                    for slot in self.SLOTS:
                        with self.subTest(encoding=encoding, slot=slot, value=v,
                                          bytes=v.encode(self.codec)):
                            for got, expected in getattr(self, slot)(session, v):
                                self.assertEqual(got, expected)
        self.assertEqual(self.connect("sa").query(
            "SELECT count(*) FROM zq_class WHERE relname = 'injected'")[1], [["0"]])


if __name__ == "__main__":
    main()
