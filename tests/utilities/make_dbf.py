"""Writes xBase table files (".dbf", the dBASE III layout) byte by byte,
for the tests of the xBase module (tests/clients/dbf_test.cpp) and of
xbaseload (test_xbaseload.py).

    python3 make_dbf.py DIR

writes into DIR the files of FILES below, and for each readable one a
NAME.expected with one line per record: what reading it must give, the
code (32 valid, 42 deleted) and then, for a valid record, each field's
value, tab-separated, with backslash, tab, newline and carriage return
written as \\\\, \\t, \\n and \\r.  The values are those a reader keeps in the
C locale: a C value without its trailing unprintable bytes (NULs), any
other value without its leading ones.

Layout: a 32-byte header (type byte, date, record count, header length,
record length), a 32-byte descriptor per field (name, type letter,
length, decimals), the terminator 0x0D, the records (a flag byte, blank
or "*", then each field's bytes), and the end mark 0x1A.
"""
import os
import struct
import sys


def descriptor(name, kind, length, decimals=0):
    return (name.encode().ljust(11, b"\0") + kind.encode() + bytes(4)
            + bytes([length, decimals]) + bytes(14))


def dbf(fields, records, type_byte=0x03, header_length=None, record_length=None, count=None,
        terminator=True):
    """fields: (name, type, length, decimals); records: (flag, [bytes...])
    with each value exactly its field's length."""
    body = b"".join(descriptor(*f) for f in fields)
    if terminator:
        body += b"\r"
    if header_length is None:
        header_length = 32 + len(body)
    if record_length is None:
        record_length = 1 + sum(f[2] for f in fields)
    head = struct.pack("<BBBBIHH20x", type_byte, 126, 12, 17,
                       len(records) if count is None else count, header_length, record_length)
    rows = b""
    for flag, values in records:
        for f, v in zip(fields, values):
            assert len(v) == f[2], (f, v)
        rows += flag + b"".join(values)
    return head + body + rows + b"\x1a"


def left(text, length, pad=b" "):
    return text.ljust(length, pad)


def right(text, length, pad=b" "):
    return text.rjust(length, pad)


# NAME (C 20), AGE (N 3 0), PRICE (N 8 2), BORN (D), OK (L), NOTE (M),
# FLAG (C 1).
PEOPLE_FIELDS = [("NAME", "C", 20), ("AGE", "N", 3), ("PRICE", "N", 8, 2), ("BORN", "D", 8),
                 ("OK", "L", 1), ("NOTE", "M", 10), ("FLAG", "C", 1)]
PEOPLE_RECORDS = [
    # Trailing blanks of a C value stay; leading blanks of a number stay.
    (b" ", [left(b"Alice", 20), right(b"42", 3), right(b"12.50", 8), b"19991231", b"T",
            right(b"1234", 10), b"y"]),
    # Tab, backslash, newline, carriage return and quotes inside a value;
    # trailing NULs dropped; leading NULs of a number skipped; an empty
    # date, number and memo.
    (b" ", [left(b"a\tb\\c\nd\re'\"", 20, b"\0"), b"\0\x007", bytes(8), bytes(8), b"F",
            bytes(10), b"\0"]),
    (b"*", [left(b"Deleted", 20), right(b"1", 3), right(b"1.00", 8), b"20000101", b"T",
            bytes(10), b"n"]),
    (b" ", [left(b"Bob", 20, b"\0"), right(b"7", 3, b"\0"), right(b"0.25", 8, b"\0"),
            b"20240229", b"?", right(b"9", 10), b"N"]),
]
PEOPLE = dbf(PEOPLE_FIELDS, PEOPLE_RECORDS)

# Every type letter the layout lists, and one it does not (X).
ALL_TYPES_FIELDS = [("C", "C", 4), ("N0", "N", 4), ("N2", "N", 6, 2), ("D", "D", 8), ("L", "L", 1),
                    ("M", "M", 10), ("X", "X", 3)]
ALL_TYPES_RECORDS = [
    (b" ", [b"ab  ", b"  12", b"  3.50", b"20010203", b"T", right(b"17", 10), b"\0xy"])]
ALL_TYPES = dbf(ALL_TYPES_FIELDS, ALL_TYPES_RECORDS)

# Empty numbers and dates as xBase programs write them: blanks.
BLANKS_FIELDS = [("NAME", "C", 5), ("AGE", "N", 3), ("PRICE", "N", 6, 2), ("BORN", "D", 8)]
BLANKS = dbf(BLANKS_FIELDS, [
    (b" ", [b"Ann  ", b"   ", b"      ", b"        "]),
    (b" ", [b"Ben  ", b" 30", b"  1.50", b"20010203"]),
    (b" ", [b"Cy   ", b" 31", b"      ", b"        "]),
])

# Records 0-29 numbered in N, record 14 deleted (the block tests).
NUMBERS = dbf([("N", "N", 4)], [(b"*" if i == 14 else b" ", [right(str(i).encode(), 4)])
                                for i in range(30)])

FILES = {
    "people.dbf": PEOPLE,
    "alltypes.dbf": ALL_TYPES,
    "numbers.dbf": NUMBERS,
    # No fields: the header and the terminator only.
    "empty.dbf": dbf([], []),
    # Damaged headers.
    "type30.dbf": dbf(PEOPLE_FIELDS, PEOPLE_RECORDS, type_byte=0x30),
    "shortheader.dbf": dbf([], [], header_length=32),
    "overlong.dbf": dbf(PEOPLE_FIELDS, PEOPLE_RECORDS, record_length=20),
    "fields256.dbf": dbf([("F%d" % i, "C", 1) for i in range(256)], []),
    "blanks.dbf": BLANKS,
    # Cut inside its third record: records 0 and 1 are whole.
    "cut.dbf": PEOPLE[:32 + 32 * len(PEOPLE_FIELDS) + 1 + 2 * 52 + 20],
    # A header that claims far more records than the file holds (two).
    "overclaim.dbf": dbf([("N", "N", 4)], [(b" ", [b"   1"]), (b" ", [b"   2"])],
                         count=100000),
}


def read_value(kind, raw):
    """What a reader keeps of a field's bytes (C locale)."""
    printable = set(range(0x20, 0x7f))
    if kind == "C":
        while raw and raw[-1] not in printable:
            raw = raw[:-1]
    else:
        while raw and raw[0] not in printable:
            raw = raw[1:]
    return raw.split(b"\0")[0]


def escape(raw):
    return (raw.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n")
            .replace(b"\r", b"\\r"))


def expected(fields, records):
    lines = []
    for flag, values in records:
        if flag == b"*":
            lines.append(b"42")
        else:
            lines.append(b"\t".join([b"32"] + [escape(read_value(f[1], v))
                                               for f, v in zip(fields, values)]))
    return b"\n".join(lines) + b"\n"


EXPECTED = {
    "people.expected": expected(PEOPLE_FIELDS, PEOPLE_RECORDS),
    "alltypes.expected": expected(ALL_TYPES_FIELDS, ALL_TYPES_RECORDS),
}


def write_all(directory):
    for name, data in list(FILES.items()) + list(EXPECTED.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_dbf.py DIR")
    write_all(sys.argv[1])
