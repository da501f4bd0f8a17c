/*
 * Building blocks of the encoding conversion procedures: conversion through
 * the internal multi-language encoding, table-driven conversion to and from
 * UTF-8, and the one ERROR every conversion raises for a character the target
 * encoding lacks (see mb_conversion.h).
 */
#include "server/foundation/mb_conversion.h"

#include <cstdlib>

#include "port/zq_wchar.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/mbutils.h"

#define IS_HIGHBIT_SET(c) ((c)&0x80)

extern "C" void zq_report_untranslatable(int src_encoding, int dest_encoding,
                                         const unsigned char *mbstr, int len)
{
    zq_on_conversion_failure();
    uint32 code = 0;
    for (int i = 0; i < len && i < 4 && mbstr[i] != '\0'; i++)
        code = (code << 8) | mbstr[i];
    ereport(ERROR, (errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
                    errmsg("character 0x%04x of encoding \"%s\" has no equivalent in \"%s\"", code,
                           zq_encoding_to_char(src_encoding), zq_encoding_to_char(dest_encoding))));
    abort();
}

/* The MULE character at mic, of which len bytes remain, has no equivalent in
 * encoding: report its bytes, no more than are there. */
[[noreturn]] static void report_mic_char(const unsigned char *mic, int len, int encoding)
{
    int l = zq_mic_mblen(mic);
    zq_report_untranslatable(ZQ_MULE_INTERNAL, encoding, mic, l < len ? l : len);
}

extern "C" {

void latin2mic(const unsigned char *l, unsigned char *p, int len, int lc)
{
    while (len > 0 && *l) {
        if (IS_HIGHBIT_SET(*l))
            *p++ = (unsigned char)lc;
        *p++ = *l++;
        len--;
    }
    *p = '\0';
}

void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding)
{
    while (len > 0 && *mic) {
        int c1 = *mic;
        if (c1 == lc && len >= 2 && mic[1] != '\0') {
            *p++ = mic[1];
            mic += 2;
            len -= 2;
        } else if (IS_HIGHBIT_SET(c1)) {
            /* Another charset, or this one's character cut short. */
            report_mic_char(mic, len, encoding);
        } else {
            *p++ = *mic++;
            len--;
        }
    }
    *p = '\0';
}

void zq_ascii2mic(const unsigned char *l, unsigned char *p, int len)
{
    while (len > 0 && *l) {
        /* A byte above 0x7f means nothing in SQL_ASCII, so no MULE charset
         * can hold it. */
        if (IS_HIGHBIT_SET(*l))
            zq_report_untranslatable(ZQ_SQL_ASCII, ZQ_MULE_INTERNAL, l, 1);
        *p++ = *l++;
        len--;
    }
    *p = '\0';
}

void zq_mic2ascii(const unsigned char *mic, unsigned char *p, int len)
{
    while (len > 0 && *mic) {
        if (IS_HIGHBIT_SET(*mic))
            report_mic_char(mic, len, ZQ_SQL_ASCII);
        *p++ = *mic++;
        len--;
    }
    *p = '\0';
}

void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc, int encoding,
                          const unsigned char *tab)
{
    while (len > 0 && *l) {
        unsigned char c1 = *l;
        if (IS_HIGHBIT_SET(c1)) {
            unsigned char c2 = tab[c1 - 0x80];
            if (c2 == 0)
                zq_report_untranslatable(encoding, ZQ_MULE_INTERNAL, l, 1);
            *p++ = (unsigned char)lc;
            *p++ = c2;
        } else {
            *p++ = c1;
        }
        l++;
        len--;
    }
    *p = '\0';
}

void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc, int encoding,
                          const unsigned char *tab)
{
    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        unsigned char c2 = 0;
        if (c1 == lc && len >= 2 && IS_HIGHBIT_SET(mic[1]))
            c2 = tab[mic[1] - 0x80];
        if (c2 != 0) {
            *p++ = c2;
            mic += 2;
            len -= 2;
        } else if (IS_HIGHBIT_SET(c1)) {
            /* Another charset, a character the table lacks, or one cut short. */
            report_mic_char(mic, len, encoding);
        } else {
            *p++ = c1;
            mic++;
            len--;
        }
    }
    *p = '\0';
}

} /* extern "C" */

static int compare_utf(const void *p1, const void *p2)
{
    uint32 v1 = *(const uint32 *)p1;
    uint32 v2 = ((const zq_utf_to_local *)p2)->utf;
    return (v1 > v2) ? 1 : ((v1 == v2) ? 0 : -1);
}

static int compare_local(const void *p1, const void *p2)
{
    uint32 v1 = *(const uint32 *)p1;
    uint32 v2 = ((const zq_local_to_utf *)p2)->code;
    return (v1 > v2) ? 1 : ((v1 == v2) ? 0 : -1);
}

/* Writes code's bytes from the most significant non-zero one down. */
static unsigned char *store_code(unsigned char *out, uint32 code)
{
    if (code & 0xff000000)
        *out++ = (unsigned char)(code >> 24);
    if (code & 0x00ff0000)
        *out++ = (unsigned char)((code >> 16) & 0xff);
    if (code & 0x0000ff00)
        *out++ = (unsigned char)((code >> 8) & 0xff);
    if (code & 0x000000ff)
        *out++ = (unsigned char)(code & 0xff);
    return out;
}

extern "C" void UtfToLocal(const unsigned char *utf, unsigned char *iso, const zq_utf_to_local *map,
                           int size, int encoding, int len)
{
    while (len > 0 && *utf) {
        int l = zq_utf_mblen(utf);
        /* A stray continuation byte, 0xFE or 0xFF, a form longer than four
         * bytes, a character cut short (by the length or a NUL), an overlong
         * form or a surrogate: not text at all, so not copied or looked up. */
        if (l > len || !zq_utf8_islegal(utf, l))
            report_invalid_encoding(ZQ_UTF8, (const char *)utf, (size_t)len);
        if (l == 1) {
            *iso++ = *utf++;
            len--;
            continue;
        }
        uint32 code = 0;
        for (int i = 0; i < l; i++)
            code = (code << 8) | utf[i];
        const zq_utf_to_local *p =
            (const zq_utf_to_local *)bsearch(&code, map, size, sizeof(*map), compare_utf);
        if (p == nullptr)
            zq_report_untranslatable(ZQ_UTF8, encoding, utf, l);
        iso = store_code(iso, p->code);
        utf += l;
        len -= l;
    }
    *iso = '\0';
}

extern "C" void LocalToUtf(const unsigned char *iso, unsigned char *utf, const zq_local_to_utf *map,
                           int size, int encoding, int len)
{
    if (!ZQ_VALID_ENCODING(encoding))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid encoding number: %d", encoding)));

    while (len > 0 && *iso) {
        if (!IS_HIGHBIT_SET(*iso)) {
            *utf++ = *iso++;
            len--;
            continue;
        }
        int l = zq_encoding_mblen(encoding, (const char *)iso);
        if (l > 4 || l > len)
            zq_report_untranslatable(encoding, ZQ_UTF8, iso, 1);
        uint32 code = 0;
        for (int i = 0; i < l; i++) {
            if (iso[i] == '\0')
                zq_report_untranslatable(encoding, ZQ_UTF8, iso, 1);
            code = (code << 8) | iso[i];
        }
        const zq_local_to_utf *p =
            (const zq_local_to_utf *)bsearch(&code, map, size, sizeof(*map), compare_local);
        if (p == nullptr)
            zq_report_untranslatable(encoding, ZQ_UTF8, iso, l);
        utf = store_code(utf, p->utf);
        iso += l;
        len -= l;
    }
    *utf = '\0';
}
