#!/usr/bin/env python3
"""Expected results of the generated conversion maps, taken from Python.

Independent of the map generator: this asks Python's codecs directly what
every character becomes, so a character the generator misses (or the
server's length rules cut wrongly) shows up in the round-trip test.

For every conversion procedure whose map is generated, writes a block

    FUNCTION MODULE SOURCE TARGET
    <source bytes in hex> <expected target bytes in hex>
    ...

with one line per character: every character of the basic multilingual
plane the source side writes as one character (encode), and every local
character the codec reads back (decode).  Characters a codec writes as
ASCII bytes (shift_jis writes U+00A5 as 0x5C) are left out: ASCII passes
through every conversion unchanged.

Usage: python_charmaps.py OUTFILE
"""
import os
import sys

# Encoding name -> Python codec, for every UTF-8 conversion module.
CODECS = [
    ('EUC_JP', 'euc_jp'), ('EUC_CN', 'gb2312'), ('EUC_KR', 'euc_kr'), ('JOHAB', 'johab'),
    ('LATIN1', 'iso8859_1'), ('LATIN2', 'iso8859_2'), ('LATIN3', 'iso8859_3'),
    ('LATIN4', 'iso8859_4'), ('LATIN5', 'iso8859_9'), ('LATIN6', 'iso8859_10'),
    ('LATIN7', 'iso8859_13'), ('LATIN8', 'iso8859_14'), ('LATIN9', 'iso8859_15'),
    ('LATIN10', 'iso8859_16'), ('WIN1256', 'cp1256'), ('WIN1258', 'cp1258'),
    ('WIN866', 'cp866'), ('WIN874', 'cp874'), ('KOI8', 'koi8_r'), ('WIN1251', 'cp1251'),
    ('WIN1252', 'cp1252'), ('ISO_8859_5', 'iso8859_5'), ('ISO_8859_6', 'iso8859_6'),
    ('ISO_8859_7', 'iso8859_7'), ('ISO_8859_8', 'iso8859_8'), ('WIN1250', 'cp1250'),
    ('SJIS', 'shift_jis'), ('BIG5', 'big5'), ('GBK', 'gbk'), ('UHC', 'cp949'),
    ('GB18030', 'gb18030'),
]

# MULE_INTERNAL charsets: charset byte and the codec of its characters, in
# the order that decides which charset UTF-8 text goes to when several hold
# a character.  One-byte sets first, then JIS X 0201 katakana (0x89, from
# EUC_JP's SS2 form), then the two-byte sets (from their EUC forms; JIS X
# 0212 from EUC_JP's SS3 form).
MULE_ONE_BYTE = [(0x81, 'iso8859_1'), (0x82, 'iso8859_2'), (0x83, 'iso8859_3'),
                 (0x84, 'iso8859_4'), (0x86, 'iso8859_7'), (0x87, 'iso8859_6'),
                 (0x88, 'iso8859_8'), (0x8B, 'koi8_r'), (0x8C, 'iso8859_5'),
                 (0x8D, 'iso8859_9')]
MULE_TWO_BYTE = [(0x92, 'euc_jp', b''), (0x91, 'gb2312', b''), (0x93, 'euc_kr', b''),
                 (0x94, 'euc_jp', b'\x8f')]

CYRILLIC = [('KOI8', 'koi8_r'), ('WIN1251', 'cp1251'), ('WIN866', 'cp866'),
            ('ISO_8859_5', 'iso8859_5')]


def bmp():
    for cp in range(0x80, 0x10000):
        if not 0xD800 <= cp < 0xE000:
            yield chr(cp)


def encode(ch, codec):
    """The bytes of ch as one character of codec (at most 4 bytes, not
    ASCII), else None."""
    try:
        b = ch.encode(codec)
    except UnicodeEncodeError:
        return None
    return b if 1 <= len(b) <= 4 and b[0] >= 0x80 else None


def decode(b, codec):
    """The one character b stands for, else None."""
    try:
        ch = b.decode(codec)
    except UnicodeDecodeError:
        return None
    return ch if len(ch) == 1 and ord(ch) >= 0x80 else None


def local_chars(codec):
    """(bytes, character) of every local character the codec reads: one
    byte, two bytes (second byte from 0x30), EUC_JP's three-byte SS3 forms
    and GB18030's four-byte forms of the basic multilingual plane.  A byte
    that is a character alone starts no longer one."""
    for a in range(0x80, 0x100):
        ch = decode(bytes([a]), codec)
        if ch is not None:
            yield bytes([a]), ch
            continue
        for b in range(0x30, 0x100):
            two = bytes([a, b])
            ch = decode(two, codec)
            if ch is not None:
                yield two, ch
            elif a == 0x8F and b >= 0xA1:
                for c in range(0xA1, 0xFF):
                    three = two + bytes([c])
                    ch = decode(three, codec)
                    if ch is not None:
                        yield three, ch
            elif 0x81 <= a <= 0x84 and b <= 0x39:
                for c in range(0x81, 0xFF):
                    for d in range(0x30, 0x3A):
                        four = two + bytes([c, d])
                        ch = decode(four, codec)
                        if ch is not None:
                            yield four, ch


def utf8_pairs(codec):
    """(UTF-8 -> local) and (local -> UTF-8) pairs of one codec."""
    to_local, to_utf = {}, {}
    for ch in bmp():
        b = encode(ch, codec)
        if b is not None:
            to_local[ch.encode()] = b
            back = decode(b, codec)
            # A character the codec writes but does not read back alone
            # (EUC_KR A4D4) reads as the first character written so.
            to_utf.setdefault(b, (back or ch).encode())
    for b, ch in local_chars(codec):
        to_utf[b] = ch.encode()
    return to_local, to_utf


def mule_pairs():
    """UTF-8 <-> MULE_INTERNAL through the charsets it carries."""
    to_mule, to_utf = {}, {}

    def add(mule, ch):
        to_mule.setdefault(ch.encode(), mule)
        to_utf.setdefault(mule, ch.encode())

    for lc, codec in MULE_ONE_BYTE:
        for x in range(0xA0, 0x100):
            ch = decode(bytes([x]), codec)
            if ch is not None:
                add(bytes([lc, x]), ch)
    for x in range(0xA1, 0xE0):
        add(bytes([0x89, x]), bytes([0x8E, x]).decode('euc_jp'))
    for lc, codec, prefix in MULE_TWO_BYTE:
        for ch in bmp():
            b = encode(ch, codec)
            if b is not None and len(b) == len(prefix) + 2 and b.startswith(prefix) and \
                    all(0xA1 <= x <= 0xFE for x in b[len(prefix):]):
                add(bytes([lc]) + b[len(prefix):], decode(b, codec) or ch)
        for a in range(0xA1, 0xFF):
            for x in range(0xA1, 0xFF):
                ch = decode(prefix + bytes([a, x]), codec)
                if ch is not None:
                    add(bytes([lc, a, x]), ch)
    return to_mule, to_utf


def local_pairs(codec_a, codec_b, to_b=lambda b: b):
    """Local A -> local B for every character of A that B holds, as A reads
    it; to_b turns B's bytes into the target's form."""
    pairs = {}
    for b, ch in local_chars(codec_a):
        out = encode(ch, codec_b)
        if out is not None:
            pairs[b] = to_b(out)
    return pairs


def euc_jp_to_mule(b):
    if b[0] == 0x8E:
        return bytes([0x89, b[1]])
    if b[0] == 0x8F:
        return bytes([0x94]) + b[1:]
    return bytes([0x92]) + b


def mule_to_euc_jp(m):
    if m[0] == 0x89:
        return bytes([0x8E, m[1]])
    if m[0] == 0x94:
        return bytes([0x8F]) + m[1:]
    return m[1:]


def blocks():
    for name, codec in CODECS:
        low = name.lower()
        module = 'utf8_and_' + low
        to_local, to_utf = utf8_pairs(codec)
        yield 'utf8_to_' + low, module, 'UTF8', name, to_local
        yield low + '_to_utf8', module, name, 'UTF8', to_utf
    to_mule, to_utf = mule_pairs()
    yield 'utf8_to_mule_internal', 'utf8_and_mule_internal', 'UTF8', 'MULE_INTERNAL', to_mule
    yield 'mule_internal_to_utf8', 'utf8_and_mule_internal', 'MULE_INTERNAL', 'UTF8', to_utf
    for na, ca in CYRILLIC:
        for nb, cb in CYRILLIC:
            if na != nb:
                yield ('%s_to_%s' % (na.lower(), nb.lower()), 'cyrillic_and_mic', na, nb,
                       local_pairs(ca, cb))
    yield ('sjis_to_euc_jp', 'euc_jp_and_sjis', 'SJIS', 'EUC_JP',
           local_pairs('shift_jis', 'euc_jp'))
    yield ('euc_jp_to_sjis', 'euc_jp_and_sjis', 'EUC_JP', 'SJIS',
           local_pairs('euc_jp', 'shift_jis'))
    yield ('sjis_to_mic', 'euc_jp_and_sjis', 'SJIS', 'MULE_INTERNAL',
           local_pairs('shift_jis', 'euc_jp', euc_jp_to_mule))
    mic_to_sjis = {euc_jp_to_mule(e): s
                   for e, s in local_pairs('euc_jp', 'shift_jis').items()}
    yield 'mic_to_sjis', 'euc_jp_and_sjis', 'MULE_INTERNAL', 'SJIS', mic_to_sjis


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = []
    for func, module, src, dst, pairs in blocks():
        out.append('%s %s %s %s\n' % (func, module, src, dst))
        out += ['%s %s\n' % (a.hex(), b.hex()) for a, b in sorted(pairs.items())]
    tmp = argv[1] + '.tmp'
    with open(tmp, 'w') as fh:
        fh.writelines(out)
    os.replace(tmp, argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
