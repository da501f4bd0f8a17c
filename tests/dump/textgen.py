"""Characters and broken byte strings of every encoding, for the generated
tests of what readers of text agree on (test_text_agreement.py,
test_split_agreement.py).

    pool = CharacterPool(cluster)            # asks the server's conversions
    pool.hard("SJIS")                        # characters whose later bytes are ASCII
    pool.sample("SJIS", rng, 6, database="EUC_JP")
    pool.ending_in("SJIS", rng, b"\\")       # one whose last byte is a backslash
    broken("SJIS")                           # byte strings that are no text of SJIS

The characters are found from Python's codecs (the server's maps are made
from them) and kept only where the server converts them to and from UTF8
as Python does: one convert() per encoding, in a UTF8 database.
"""

# Python's codec of each encoding the tests write text in.
CODECS = {
    "UTF8": "utf-8", "EUC_JP": "euc_jp", "EUC_CN": "gb2312", "EUC_KR": "euc_kr",
    "JOHAB": "johab", "SJIS": "shift_jis", "BIG5": "big5", "GBK": "gbk", "UHC": "cp949",
    "GB18030": "gb18030", "LATIN1": "iso8859_1", "LATIN2": "iso8859_2", "LATIN3": "iso8859_3",
    "LATIN4": "iso8859_4", "LATIN5": "iso8859_9", "LATIN6": "iso8859_10",
    "LATIN7": "iso8859_13", "LATIN8": "iso8859_14", "LATIN9": "iso8859_15",
    "LATIN10": "iso8859_16", "WIN1256": "cp1256", "WIN1258": "cp1258", "WIN866": "cp866",
    "WIN874": "cp874", "KOI8": "koi8_r", "WIN1251": "cp1251", "WIN1252": "cp1252",
    "ISO_8859_5": "iso8859_5", "ISO_8859_6": "iso8859_6", "ISO_8859_7": "iso8859_7",
    "ISO_8859_8": "iso8859_8", "WIN1250": "cp1250",
}

# Encodings whose characters' later bytes may be ASCII bytes.
EMBEDS_ASCII = ("SJIS", "BIG5", "GBK", "UHC", "GB18030", "JOHAB")

# The ASCII bytes a scanner looks at, as a character's later byte: the
# backslash, the quotes, ";" and ":" (zqsh's variables), the back quote,
# the dollar, the digits of GB18030's four-byte form, letters.
SPECIAL_TRAILS = b"\\'\";:`$0123456789AZaz"


def encode(text, encoding):
    if encoding == "SQL_ASCII":
        return text.encode("latin-1")
    return text.encode(CODECS[encoding])


def decode(data, encoding):
    if encoding == "SQL_ASCII":
        return data.decode("latin-1")
    return data.decode(CODECS[encoding])


def _candidates(encoding):
    """Characters of the encoding, the hard ones apart: (hard, plain)."""
    if encoding == "SQL_ASCII":
        return [], [chr(b) for b in range(0x80, 0x100)]
    codec = CODECS[encoding]
    hard, plain = [], []
    if encoding in EMBEDS_ASCII:
        forms = [bytes([lead, trail]) for lead in range(0x81, 0xff) for trail in SPECIAL_TRAILS]
        if encoding == "GB18030":
            forms += [bytes([0x81, d1, lead, d2]) for lead in range(0x81, 0x8a)
                      for d1 in b"0123" for d2 in b"0359"]
        for form in forms:
            try:
                ch = form.decode(codec)
            except UnicodeDecodeError:
                continue
            if len(ch) == 1 and ch.encode(codec) == form:
                hard.append(ch)
    for cp in list(range(0xa0, 0x250)) + list(range(0x391, 0x460)) + list(range(0x3041, 0x30ff)) \
            + list(range(0x4e00, 0x4e40)) + list(range(0xac00, 0xac40)):
        ch = chr(cp)
        try:
            b = ch.encode(codec)
        except UnicodeEncodeError:
            continue
        # One character of the encoding, not an ASCII stand-in or a
        # composition of several.
        if 1 <= len(b) <= 4 and b[0] >= 0x80 and b.decode(codec) == ch and ch not in hard:
            plain.append(ch)
    return hard, plain


class CharacterPool:
    def __init__(self, cluster, database="template1"):
        """cluster: a ProgramCluster whose database `database` is UTF8; its
        conversions confirm each character drawn."""
        self.cluster = cluster
        self.database = database
        self._candidates = {}

    def _converts(self, chars, encoding):
        """Whether the server converts the characters from UTF8 to the
        encoding as Python does (its answer read unconverted)."""
        literal = "".join(chars).replace("'", "''").replace("\\", "\\\\")
        status, out, err = self.cluster.run(
            "zqsh", "-X", "-q", "-A", "-t", "-c",
            "SELECT convert(E'%s', 'UTF8', '%s')" % (literal, encoding), self.database,
            input=b"", env={"ZQCLIENTENCODING": "SQL_ASCII"})
        return status == 0 and out == "".join(chars).encode(CODECS[encoding]) + b"\n"

    def candidates(self, encoding):
        if encoding not in self._candidates:
            self._candidates[encoding] = _candidates(encoding)
        return self._candidates[encoding]

    def hard(self, encoding):
        return self.candidates(encoding)[0]

    def sample(self, encoding, rng, count, also=None):
        """About count characters of the encoding (two thirds of them hard
        ones where there are), each also a character of encoding `also` (a
        database's) when given, and each converted by the server as by
        Python."""
        hard, plain = self.candidates(encoding)

        def fits(ch):
            if also in (None, "UTF8", "SQL_ASCII"):
                return True
            try:
                return ch.encode(CODECS[also]).decode(CODECS[also]) == ch
            except UnicodeError:
                return False
        hard = [c for c in hard if fits(c)]
        plain = [c for c in plain if fits(c)]
        drawn = []
        for i in range(count):
            source = hard if hard and (i % 3 != 2 or not plain) else plain
            if source:
                drawn.append(rng.choice(source))
        if encoding in ("UTF8", "SQL_ASCII") or not drawn or self._converts(drawn, encoding):
            return drawn
        return [ch for ch in drawn if self._converts([ch], encoding)]

    def ending_in(self, encoding, rng, trail):
        """A character of the encoding whose last byte is trail (bytes),
        converted by the server as by Python; None where none is found."""
        chars = [ch for ch in self.hard(encoding) if encode(ch, encoding).endswith(trail)]
        for ch in rng.sample(chars, min(8, len(chars))):
            if self._converts([ch], encoding):
                return ch
        return None


def broken(encoding):
    """Byte strings that are no text of the encoding, each for the end of a
    value or before the ASCII text that follows it: a lead byte alone (or
    before a quote), a character cut short."""
    if encoding == "UTF8":
        return [b"\xe3", b"\xc3", b"\x83"]
    if encoding in ("SJIS", "BIG5", "GBK", "UHC"):
        return [b"\x81", b"\x83"]
    if encoding == "GB18030":
        return [b"\x81", b"\x81\x30\x81"]
    if encoding == "JOHAB":
        return [b"\xdb", b"\x88"]
    if encoding in ("EUC_JP", "EUC_KR", "EUC_CN"):
        return [b"\xa4", b"\xb0"]
    return []
