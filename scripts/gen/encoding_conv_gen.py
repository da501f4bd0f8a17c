#!/usr/bin/env python3
"""Generate the UTF-8 conversion modules and conversion_create.sql.

For every encoding whose map Python's own codecs hold, one module
utf8_and_<name> with the two conversion procedures <name>_to_utf8 and
utf8_to_<name>, whose maps are built here by decoding every possible local
character and encoding every decoded one back (so the UTF-8 to local map
holds the codec's canonical choice), then encoding every character of the
basic multilingual plane (for what the codec writes but does not read back
alone).  Nothing is downloaded.

  encoding_conv_gen.py --out DIR --list        print the module names
  encoding_conv_gen.py --out DIR --module NAME write DIR/NAME.cpp
  encoding_conv_gen.py --out DIR --sql FILE    write conversion_create.sql
  encoding_conv_gen.py --out DIR --all [--sql FILE]  all of the above at once

The MIC-based modules (server/modules/*_and_mic.cpp) are written by hand;
their SQL declarations come from HAND_CONVERSIONS below.
"""

import argparse
import os
import sys

SS2, SS3 = 0x8E, 0x8F

# (id, canonical name, python codec, family)
# family: 'single' (one byte), 'euc_jp', 'euc2' (high-bit pairs), 'sjis',
#         'dbcs' (lead 81-FE + trail 40-FE), 'gb18030'
ENCODINGS = [
    (1, 'EUC_JP', 'euc_jp', 'euc_jp'),
    (7, 'MULE_INTERNAL', None, 'mule'),
    (2, 'EUC_CN', 'gb2312', 'euc2'),
    (3, 'EUC_KR', 'euc_kr', 'euc2'),
    (5, 'JOHAB', 'johab', 'dbcs'),
    (8, 'LATIN1', 'iso8859_1', 'single'),
    (9, 'LATIN2', 'iso8859_2', 'single'),
    (10, 'LATIN3', 'iso8859_3', 'single'),
    (11, 'LATIN4', 'iso8859_4', 'single'),
    (12, 'LATIN5', 'iso8859_9', 'single'),
    (13, 'LATIN6', 'iso8859_10', 'single'),
    (14, 'LATIN7', 'iso8859_13', 'single'),
    (15, 'LATIN8', 'iso8859_14', 'single'),
    (16, 'LATIN9', 'iso8859_15', 'single'),
    (17, 'LATIN10', 'iso8859_16', 'single'),
    (18, 'WIN1256', 'cp1256', 'single'),
    (19, 'WIN1258', 'cp1258', 'single'),
    (20, 'WIN866', 'cp866', 'single'),
    (21, 'WIN874', 'cp874', 'single'),
    (22, 'KOI8', 'koi8_r', 'single'),
    (23, 'WIN1251', 'cp1251', 'single'),
    (24, 'WIN1252', 'cp1252', 'single'),
    (25, 'ISO_8859_5', 'iso8859_5', 'single'),
    (26, 'ISO_8859_6', 'iso8859_6', 'single'),
    (27, 'ISO_8859_7', 'iso8859_7', 'single'),
    (28, 'ISO_8859_8', 'iso8859_8', 'single'),
    (29, 'WIN1250', 'cp1250', 'single'),
    (30, 'SJIS', 'shift_jis', 'sjis'),
    (31, 'BIG5', 'big5', 'dbcs'),
    (32, 'GBK', 'gbk', 'dbcs'),
    (33, 'UHC', 'cp949', 'dbcs'),
    (34, 'GB18030', 'gb18030', 'gb18030'),
]

# Hand-written modules: (module, function, source name, target name).
HAND_CONVERSIONS = [
    ('ascii_and_mic', 'ascii_to_mic', 'SQL_ASCII', 'MULE_INTERNAL'),
    ('ascii_and_mic', 'mic_to_ascii', 'MULE_INTERNAL', 'SQL_ASCII'),
    ('latin_and_mic', 'latin1_to_mic', 'LATIN1', 'MULE_INTERNAL'),
    ('latin_and_mic', 'mic_to_latin1', 'MULE_INTERNAL', 'LATIN1'),
    ('latin_and_mic', 'latin2_to_mic', 'LATIN2', 'MULE_INTERNAL'),
    ('latin_and_mic', 'mic_to_latin2', 'MULE_INTERNAL', 'LATIN2'),
    ('latin_and_mic', 'latin3_to_mic', 'LATIN3', 'MULE_INTERNAL'),
    ('latin_and_mic', 'mic_to_latin3', 'MULE_INTERNAL', 'LATIN3'),
    ('latin_and_mic', 'latin4_to_mic', 'LATIN4', 'MULE_INTERNAL'),
    ('latin_and_mic', 'mic_to_latin4', 'MULE_INTERNAL', 'LATIN4'),
    ('euc_jp_and_mic', 'euc_jp_to_mic', 'EUC_JP', 'MULE_INTERNAL'),
    ('euc_jp_and_mic', 'mic_to_euc_jp', 'MULE_INTERNAL', 'EUC_JP'),
    ('euc_cn_and_mic', 'euc_cn_to_mic', 'EUC_CN', 'MULE_INTERNAL'),
    ('euc_cn_and_mic', 'mic_to_euc_cn', 'MULE_INTERNAL', 'EUC_CN'),
    ('euc_kr_and_mic', 'euc_kr_to_mic', 'EUC_KR', 'MULE_INTERNAL'),
    ('euc_kr_and_mic', 'mic_to_euc_kr', 'MULE_INTERNAL', 'EUC_KR'),
    ('euc_tw_and_mic', 'euc_tw_to_mic', 'EUC_TW', 'MULE_INTERNAL'),
    ('euc_tw_and_mic', 'mic_to_euc_tw', 'MULE_INTERNAL', 'EUC_TW'),
]


def mblen(family, b):
    """Byte length of the character starting with bytes b (the server's rule)."""
    c = b[0]
    if c < 0x80:
        return 1
    if family == 'single':
        return 1
    if family == 'euc_jp':
        return 3 if c == SS3 else 2
    if family in ('euc2', 'dbcs'):
        return 2
    if family == 'sjis':
        return 1 if 0xA1 <= c <= 0xDF else 2
    if family == 'gb18030':
        return 4 if len(b) > 1 and 0x30 <= b[1] <= 0x39 else 2
    raise ValueError(family)


def candidates(family):
    hi = range(0x80, 0x100)
    if family == 'single':
        for c in hi:
            yield bytes([c])
    elif family == 'euc_jp':
        for t in range(0xA1, 0xE0):
            yield bytes([SS2, t])
        for a in range(0xA1, 0xFF):
            for b in range(0xA1, 0xFF):
                yield bytes([a, b])
                yield bytes([SS3, a, b])
    elif family == 'euc2':
        for a in range(0xA1, 0xFF):
            for b in range(0xA1, 0xFF):
                yield bytes([a, b])
    elif family in ('dbcs', 'sjis', 'gb18030'):
        if family == 'sjis':
            for c in range(0xA1, 0xE0):
                yield bytes([c])
        # Second bytes from 0x30: JOHAB's symbols and Hanja use 0x31-0x3F.
        for a in range(0x81, 0xFF):
            for b in range(0x30, 0xFF):
                yield bytes([a, b])
        if family == 'gb18030':
            # Four-byte forms of the basic multilingual plane.
            for a in range(0x81, 0x85):
                for b in range(0x30, 0x3A):
                    for c in range(0x81, 0xFF):
                        for d in range(0x30, 0x3A):
                            yield bytes([a, b, c, d])


def pack(bs):
    v = 0
    for x in bs:
        v = (v << 8) | x
    return v


def bmp_characters():
    """Every character of the basic multilingual plane above ASCII (no
    surrogates): the characters the encode pass offers each codec."""
    for cp in range(0x80, 0x10000):
        if not 0xD800 <= cp < 0xE000:
            yield chr(cp)


def encode_one(ch, codec, family):
    """The local bytes of ch when the codec writes it as one high-bit
    character of the family, else None."""
    try:
        b = ch.encode(codec)
    except UnicodeEncodeError:
        return None
    return b if b[0] >= 0x80 and mblen(family, b) == len(b) else None


def build_maps(codec, family):
    """Both maps of a codec: a decode pass over every local character (the
    decoded character, and the codec's canonical bytes for it), then an
    encode pass over every character, which adds what the codec writes but
    does not read back alone (EUC_KR A4D4 is U+3164, the start of Python's
    composed Hangul sequences)."""
    local_to_utf = {}
    utf_to_local = {}
    for cand in candidates(family):
        if mblen(family, cand) != len(cand):
            continue
        try:
            ch = cand.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(ch) != 1 or ord(ch) < 0x80:
            continue
        u = ch.encode('utf-8')
        local_to_utf.setdefault(pack(cand), pack(u))
        back = encode_one(ch, codec, family)
        if back is not None:
            utf_to_local.setdefault(pack(u), pack(back))
    for ch in bmp_characters():
        back = encode_one(ch, codec, family)
        if back is not None:
            u = pack(ch.encode('utf-8'))
            utf_to_local.setdefault(u, pack(back))
            local_to_utf.setdefault(pack(back), u)
    return sorted(utf_to_local.items()), sorted(local_to_utf.items())


# MULE_INTERNAL charsets whose characters Python can name: (charset byte,
# codec, bytes of the character in that codec from its MULE trailing bytes).
MULE_CHARSETS = [
    (0x81, 'iso8859_1'), (0x82, 'iso8859_2'), (0x83, 'iso8859_3'), (0x84, 'iso8859_4'),
    (0x86, 'iso8859_7'), (0x87, 'iso8859_6'), (0x88, 'iso8859_8'), (0x8b, 'koi8_r'),
    (0x8c, 'iso8859_5'), (0x8d, 'iso8859_9'),
]
# Two trailing bytes, EUC form.  A character several sets hold is written,
# from UTF-8, in the first set listed.
MULE_CHARSETS_2 = [
    (0x92, 'euc_jp', b''), (0x91, 'gb2312', b''), (0x93, 'euc_kr', b''),
    (0x94, 'euc_jp', b'\x8f'),
]


def build_mule_maps():
    """MULE_INTERNAL <-> UTF-8 through the national character sets it carries."""
    local_to_utf = {}
    utf_to_local = {}

    def add(mule, ch):
        u = ch.encode('utf-8')
        local_to_utf.setdefault(pack(mule), pack(u))
        utf_to_local.setdefault(pack(u), pack(mule))

    for lc, codec in MULE_CHARSETS:
        for b in range(0xA0, 0x100):
            try:
                ch = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(ch) == 1 and ord(ch) >= 0x80:
                add(bytes([lc, b]), ch)
    # Half-width katakana of JIS X 0201.
    for b in range(0xA1, 0xE0):
        add(bytes([0x89, b]), bytes([SS2, b]).decode('euc_jp'))
    for lc, codec, prefix in MULE_CHARSETS_2:
        for a in range(0xA1, 0xFF):
            for b in range(0xA1, 0xFF):
                try:
                    ch = (prefix + bytes([a, b])).decode(codec)
                except UnicodeDecodeError:
                    continue
                if len(ch) == 1 and ord(ch) >= 0x80:
                    add(bytes([lc, a, b]), ch)
        # What the set's codec writes but does not read back alone.
        for ch in bmp_characters():
            try:
                b = ch.encode(codec)
            except UnicodeEncodeError:
                continue
            if len(b) == len(prefix) + 2 and b.startswith(prefix) and \
                    all(0xA1 <= x <= 0xFE for x in b[len(prefix):]):
                add(bytes([lc]) + b[len(prefix):], ch)
    return sorted(utf_to_local.items()), sorted(local_to_utf.items())


def write_if_changed(path, text):
    """Writes text to path, creating its folder, unless the file already holds
    it (so that an unchanged module is not rebuilt)."""
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def pair_rows(pairs):
    """C initialiser rows of (from, to) code pairs."""
    return ['    {0x%x, 0x%x},\n' % p for p in pairs]


def module_name(name):
    return 'utf8_and_' + name.lower()


def func_names(name):
    n = name.lower()
    return '%s_to_utf8' % n, 'utf8_to_%s' % n


def write_module(out_dir, enc):
    ident, name, codec, family = enc
    if family == 'mule':
        ul, lu = build_mule_maps()
    else:
        ul, lu = build_maps(codec, family)
    to_utf, from_utf = func_names(name)
    source = ('the %s codec' % codec) if codec else \
        'the codecs of the character sets it carries'
    lines = ['/* Generated by scripts/gen/encoding_conv_gen.py from %s. */\n' % source,
             '#include "server/foundation/mb_conversion.h"\n\n',
             'static const zq_utf_to_local ULmap[] = {\n']
    lines += pair_rows(ul)
    lines.append('};\n\nstatic const zq_local_to_utf LUmap[] = {\n')
    lines += pair_rows(lu)
    lines.append('};\n\n')
    lines.append('ZQ_FUNCTION_INFO_V1(%s)\nZQ_FUNCTION_INFO_V1(%s)\n\n' % (to_utf, from_utf))
    lines.append('''/* (source id, target id, source, target buffer, source length) */
extern "C" Datum %(to_utf)s(ZQ_FUNCTION_ARGS)
{
    const unsigned char *src = (const unsigned char *)ZQ_GETARG_CSTRING(2);
    unsigned char *dest = (unsigned char *)ZQ_GETARG_CSTRING(3);
    int len = ZQ_GETARG_INT32(4);
    LocalToUtf(src, dest, LUmap, (int)lengthof(LUmap), %(id)d, len);
    ZQ_RETURN_VOID();
}

extern "C" Datum %(from_utf)s(ZQ_FUNCTION_ARGS)
{
    const unsigned char *src = (const unsigned char *)ZQ_GETARG_CSTRING(2);
    unsigned char *dest = (unsigned char *)ZQ_GETARG_CSTRING(3);
    int len = ZQ_GETARG_INT32(4);
    UtfToLocal(src, dest, ULmap, (int)lengthof(ULmap), %(id)d, len);
    ZQ_RETURN_VOID();
}
''' % {'to_utf': to_utf, 'from_utf': from_utf, 'id': ident})
    write_if_changed(os.path.join(out_dir, module_name(name) + '.cpp'), ''.join(lines))


def sql_block(module, func, src, dst):
    return ('-- %s --> %s\n'
            'CREATE OR REPLACE FUNCTION %s (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) '
            "RETURNS VOID AS '$libdir/%s', '%s' LANGUAGE C STRICT;\n"
            'DROP CONVERSION zq_catalog.%s;\n'
            "CREATE DEFAULT CONVERSION zq_catalog.%s FOR '%s' TO '%s' FROM %s;\n\n"
            % (src, dst, func, module, func, func, func, src, dst, func))


def write_sql(path):
    out = ['-- Encoding conversions: one function and one default conversion per\n',
           '-- encoding pair.  Generated by scripts/gen/encoding_conv_gen.py.\n\n']
    for module, func, src, dst in HAND_CONVERSIONS:
        out.append(sql_block(module, func, src, dst))
    for func, src, dst, _ in SJIS_FUNCS:
        out.append(sql_block('euc_jp_and_sjis', func, src, dst))
    for (ia, na, ca), (ib, nb, cb) in cyrillic_pairs():
        out.append(sql_block('cyrillic_and_mic', '%s_to_%s' % (na.lower(), nb.lower()), na, nb))
    for low, name, lc in CYRILLIC_MIC:
        out.append(sql_block('cyrillic_and_mic', '%s_to_mic' % low, name, 'MULE_INTERNAL'))
        out.append(sql_block('cyrillic_and_mic', 'mic_to_%s' % low, 'MULE_INTERNAL', name))
    for ident, name, codec, family in ENCODINGS:
        to_utf, from_utf = func_names(name)
        out.append(sql_block(module_name(name), to_utf, name, 'UTF8'))
        out.append(sql_block(module_name(name), from_utf, 'UTF8', name))
    write_if_changed(path, ''.join(out))


# The functions of euc_jp_and_sjis: (name, from, to, the code map it uses).
SJIS_FUNCS = [('sjis_to_euc_jp', 'SJIS', 'EUC_JP', 'sjis_to_euc_map'),
              ('euc_jp_to_sjis', 'EUC_JP', 'SJIS', 'euc_to_sjis_map'),
              ('sjis_to_mic', 'SJIS', 'MULE_INTERNAL', 'sjis_to_euc_map'),
              ('mic_to_sjis', 'MULE_INTERNAL', 'SJIS', 'euc_to_sjis_map')]

# Cyrillic single-byte encodings converted directly among themselves.
CYRILLIC = [(22, 'KOI8', 'koi8_r'), (23, 'WIN1251', 'cp1251'), (20, 'WIN866', 'cp866'),
            (25, 'ISO_8859_5', 'iso8859_5')]
CYRILLIC_MIC = [('koi8', 'KOI8', 'LC_KOI8_R'), ('iso_8859_5', 'ISO_8859_5', 'LC_ISO8859_5')]


def cyrillic_pairs():
    for a in CYRILLIC:
        for b in CYRILLIC:
            if a is not b:
                yield a, b


def sb_table(src_codec, dst_codec):
    """Byte b (0x80-0xFF) of src -> byte of dst, 0 when it has no equivalent."""
    tab = []
    for b in range(0x80, 0x100):
        try:
            out = bytes([b]).decode(src_codec).encode(dst_codec)
            tab.append(out[0] if len(out) == 1 and out[0] >= 0x80 else 0)
        except (UnicodeDecodeError, UnicodeEncodeError):
            tab.append(0)
    return tab


def write_cyrillic(out_dir):
    lines = ['/* Generated by scripts/gen/encoding_conv_gen.py from Python\'s codecs.\n',
             ' * Cyrillic single-byte encodings: direct conversions among KOI8, WIN1251,\n',
             ' * WIN866 and ISO_8859_5, and KOI8 and ISO_8859_5 <-> MULE_INTERNAL. */\n',
             '#include "server/modules/conv_common.h"\n\n',
             """/* Byte-to-byte conversion; a byte without equivalent is an ERROR. */
static void convert_sb(const unsigned char *src, unsigned char *dest, int len,
                       const unsigned char *tab, int from, int to)
{
    while (len > 0 && *src) {
        unsigned char c = *src;
        if (c & 0x80) {
            unsigned char d = tab[c - 0x80];
            if (d == 0)
                zq_report_untranslatable(from, to, src, 1);
            *dest++ = d;
        } else {
            *dest++ = c;
        }
        src++;
        len--;
    }
    *dest = '\\0';
}

"""]
    for (ia, na, ca), (ib, nb, cb) in cyrillic_pairs():
        fn = '%s_to_%s' % (na.lower(), nb.lower())
        tab = sb_table(ca, cb)
        lines.append('static const unsigned char tab_%s[128] = {\n' % fn)
        for i in range(0, 128, 16):
            lines.append('    ' + ', '.join('0x%02x' % x for x in tab[i:i + 16]) + ',\n')
        lines.append('};\n')
        lines.append('ZQ_FUNCTION_INFO_V1(%s)\n' % fn)
        lines.append('extern "C" Datum %s(ZQ_FUNCTION_ARGS)\n{\n'
                     '    convert_sb(CONV_SRC, CONV_DEST, CONV_LEN, tab_%s, %d, %d);\n'
                     '    ZQ_RETURN_VOID();\n}\n\n' % (fn, fn, ia, ib))
    for low, name, lc in CYRILLIC_MIC:
        lines.append('ZQ_FUNCTION_INFO_V1(%s_to_mic)\nZQ_FUNCTION_INFO_V1(mic_to_%s)\n' % (low, low))
        lines.append('extern "C" Datum %s_to_mic(ZQ_FUNCTION_ARGS)\n{\n'
                     '    latin2mic(CONV_SRC, CONV_DEST, CONV_LEN, %s);\n'
                     '    ZQ_RETURN_VOID();\n}\n\n' % (low, lc))
        lines.append('extern "C" Datum mic_to_%s(ZQ_FUNCTION_ARGS)\n{\n'
                     '    mic2latin(CONV_SRC, CONV_DEST, CONV_LEN, %s, CONV_TO_ENC);\n'
                     '    ZQ_RETURN_VOID();\n}\n\n' % (low, lc))
    write_if_changed(os.path.join(out_dir, 'cyrillic_and_mic.cpp'), ''.join(lines))


def write_sjis(out_dir):
    """SJIS <-> EUC_JP (and SJIS <-> MULE_INTERNAL through EUC_JP's charsets):
    a map of packed codes built by decoding every SJIS character and encoding
    it as EUC_JP."""
    pairs = {}
    for cand in candidates('sjis'):
        if mblen('sjis', cand) != len(cand):
            continue
        try:
            ch = cand.decode('shift_jis')
            euc = ch.encode('euc_jp')
        except (UnicodeDecodeError, UnicodeEncodeError):
            continue
        if len(ch) != 1 or ord(ch) < 0x80 or euc[0] < 0x80:
            continue
        pairs.setdefault(pack(cand), pack(euc))
    s2e = sorted(pairs.items())
    e2s = sorted({v: k for k, v in reversed(s2e)}.items())
    lines = ['/* Generated by scripts/gen/encoding_conv_gen.py from Python\'s codecs.\n',
             ' * SJIS <-> EUC_JP, and SJIS <-> MULE_INTERNAL through the EUC_JP\n',
             ' * character sets.  A character without equivalent is an ERROR (22P05). */\n',
             '#include "server/modules/conv_common.h"\n\n',
             'typedef struct { uint32 from; uint32 to; } code_pair;\n\n',
             'static const code_pair sjis_to_euc_map[] = {\n']
    lines += pair_rows(s2e)
    lines.append('};\n\nstatic const code_pair euc_to_sjis_map[] = {\n')
    lines += pair_rows(e2s)
    lines.append('};\n\n')
    lines.append(r"""static int compare_pair(const void *key, const void *elem)
{
    uint32 k = *(const uint32 *)key;
    uint32 v = ((const code_pair *)elem)->from;
    return k > v ? 1 : (k == v ? 0 : -1);
}

/* The code map pairs with code; an ERROR naming from and to when it has
 * none, for the character of l bytes at src that code stands for. */
static uint32 lookup(const code_pair *map, size_t size, uint32 code, const unsigned char *src,
                     int l, int from, int to)
{
    const code_pair *p = (const code_pair *)bsearch(&code, map, size, sizeof(*map),
                                                    compare_pair);
    if (p == nullptr)
        zq_report_untranslatable(from, to, src, l);
    return p->to;
}

/* Writes a packed code's bytes (one to three). */
static unsigned char *store(unsigned char *dest, uint32 code)
{
    if (code & 0xff0000)
        *dest++ = (unsigned char)(code >> 16);
    if (code & 0xff00)
        *dest++ = (unsigned char)(code >> 8);
    *dest++ = (unsigned char)code;
    return dest;
}

/* The high-bit character of encoding at src (len bytes left), packed; its
 * length goes to *l. */
static uint32 next_char(int encoding, const unsigned char *src, int len, int *l)
{
    *l = zq_encoding_mblen(encoding, (const char *)src);
    if (!conv_have_bytes(src, len, *l))
        report_invalid_source(encoding, src, len);
    uint32 code = 0;
    for (int i = 0; i < *l; i++)
        code = (code << 8) | src[i];
    return code;
}

/* The EUC_JP code of the high-bit MULE character at mic (len bytes left), as
 * in euc_jp_and_mic; its length goes to *l.  A character of no JIS charset,
 * or one cut short, has no equivalent in encoding to. */
static uint32 next_mic_char(const unsigned char *mic, int len, int to, int *l)
{
    *l = zq_mic_mblen(mic);
    if (mic[0] == LC_JISX0201K && conv_have_bytes(mic, len, 2))
        return 0x8e00 | mic[1];
    if (mic[0] == LC_JISX0212 && conv_have_bytes(mic, len, 3))
        return 0x8f0000 | (uint32)mic[1] << 8 | mic[2];
    if (mic[0] == LC_JISX0208 && conv_have_bytes(mic, len, 3))
        return (uint32)mic[1] << 8 | mic[2];
    zq_report_untranslatable(ZQ_MULE_INTERNAL, to, mic, *l < len ? *l : len);
}

/* Writes the MULE form of an EUC_JP code. */
static unsigned char *store_mic(unsigned char *dest, uint32 euc)
{
    if ((euc >> 16) == 0x8f) {
        *dest++ = LC_JISX0212;
        *dest++ = (unsigned char)(euc >> 8);
    } else if ((euc >> 8) == 0x8e) {
        *dest++ = LC_JISX0201K;
    } else {
        *dest++ = LC_JISX0208;
        *dest++ = (unsigned char)(euc >> 8);
    }
    *dest++ = (unsigned char)euc;
    return dest;
}

/*
 * Converts character by character through map, between SJIS and EUC_JP, or
 * between SJIS and MULE_INTERNAL, whose characters are read and written in
 * their EUC_JP form.
 */
static void convert_jp(const unsigned char *src, unsigned char *dest, int len, int from, int to,
                       const code_pair *map, size_t size)
{
    while (len > 0 && *src) {
        if (!(*src & 0x80)) {
            *dest++ = *src++;
            len--;
            continue;
        }
        int l;
        uint32 code = from == ZQ_MULE_INTERNAL ? next_mic_char(src, len, to, &l)
                                               : next_char(from, src, len, &l);
        uint32 out = lookup(map, size, code, src, l, from, to);
        dest = to == ZQ_MULE_INTERNAL ? store_mic(dest, out) : store(dest, out);
        src += l;
        len -= l;
    }
    *dest = '\0';
}

""")
    lines += ['ZQ_FUNCTION_INFO_V1(%s)\n' % fn for fn, _, _, _ in SJIS_FUNCS]
    for fn, src, dst, tab in SJIS_FUNCS:
        lines.append('\nextern "C" Datum %s(ZQ_FUNCTION_ARGS)\n{\n'
                     '    convert_jp(CONV_SRC, CONV_DEST, CONV_LEN, ZQ_%s, ZQ_%s, %s,\n'
                     '               lengthof(%s));\n'
                     '    ZQ_RETURN_VOID();\n}\n' % (fn, src, dst, tab, tab))
    write_if_changed(os.path.join(out_dir, 'euc_jp_and_sjis.cpp'), ''.join(lines))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True)
    ap.add_argument('--list', action='store_true')
    ap.add_argument('--module')
    ap.add_argument('--sql')
    ap.add_argument('--all', action='store_true', help='write every generated module')
    args = ap.parse_args()
    if args.all:
        for e in ENCODINGS:
            write_module(args.out, e)
        write_cyrillic(args.out)
        write_sjis(args.out)
        if args.sql:
            write_sql(args.sql)
        return 0
    if args.list:
        print(';'.join(module_name(e[1]) for e in ENCODINGS))
        return 0
    if args.module == 'euc_jp_and_sjis':
        write_sjis(args.out)
        return 0
    if args.module == 'cyrillic_and_mic':
        write_cyrillic(args.out)
        return 0
    if args.module:
        for e in ENCODINGS:
            if module_name(e[1]) == args.module:
                write_module(args.out, e)
                return 0
        print('encoding_conv_gen: unknown module %s' % args.module, file=sys.stderr)
        return 1
    if args.sql:
        write_sql(args.sql)
        return 0
    return 0


if __name__ == '__main__':
    sys.exit(main())
