/*
 * Building blocks of the encoding conversion procedures: conversion through
 * the internal multi-language encoding and table-driven conversion to and
 * from UTF-8 (see mb_conversion.h).
 */
#include <cstdio>

#include "server/foundation/mb_conversion.h"

#include <cstdlib>

#include "port/zq_wchar.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"

#define IS_HIGHBIT_SET(c) ((c)&0x80)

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

void zq_print_bogus_char(const unsigned char **mic, unsigned char **p)
{
    char strbuf[16];
    int l = zq_mic_mblen(*mic);

    *(*p)++ = '(';
    while (l-- > 0 && **mic) {
        snprintf(strbuf, sizeof(strbuf), "%02x", **mic);
        *(*p)++ = strbuf[0];
        *(*p)++ = strbuf[1];
        (*mic)++;
    }
    *(*p)++ = ')';
}

void mic2latin(const unsigned char *mic, unsigned char *p, int len, int lc)
{
    while (len > 0 && *mic) {
        int c1 = *mic;
        int l = zq_mic_mblen(mic);
        len -= l;
        if (c1 == lc) {
            mic++;
            *p++ = *mic++;
        } else if (IS_HIGHBIT_SET(c1)) {
            zq_print_bogus_char(&mic, &p);
        } else {
            *p++ = *mic++;
        }
    }
    *p = '\0';
}

void zq_ascii2mic(const unsigned char *l, unsigned char *p, int len)
{
    while (len-- > 0 && *l)
        *p++ = (*l++ & 0x7f);
    *p = '\0';
}

void zq_mic2ascii(const unsigned char *mic, unsigned char *p, int len)
{
    while (len-- > 0 && *mic) {
        if (IS_HIGHBIT_SET(*mic))
            zq_print_bogus_char(&mic, &p);
        else
            *p++ = *mic++;
    }
    *p = '\0';
}

void latin2mic_with_table(const unsigned char *l, unsigned char *p, int len, int lc,
                          const unsigned char *tab)
{
    while (len > 0 && *l) {
        unsigned char c1 = *l;
        if (IS_HIGHBIT_SET(c1)) {
            unsigned char c2 = tab[c1 - 0x80];
            if (c2) {
                *p++ = (unsigned char)lc;
                *p++ = c2;
            } else {
                *p++ = ' ';
            }
        } else {
            *p++ = c1;
        }
        l++;
        len--;
    }
    *p = '\0';
}

void mic2latin_with_table(const unsigned char *mic, unsigned char *p, int len, int lc,
                          const unsigned char *tab)
{
    while (len > 0 && *mic) {
        unsigned char c1 = *mic;
        if (c1 == lc && mic[1] != '\0') {
            unsigned char c2 = tab[mic[1] - 0x80];
            *p++ = c2 ? c2 : ' ';
            mic += 2;
            len -= 2;
        } else if (IS_HIGHBIT_SET(c1)) {
            *p++ = ' ';
            mic++;
            len--;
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

[[noreturn]] static void report_untranslatable(int src_encoding, int dest_encoding, uint32 code)
{
    ereport(ERROR, (errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
                    errmsg("character 0x%04x of encoding \"%s\" has no equivalent in \"%s\"", code,
                           zq_encoding_to_char(src_encoding), zq_encoding_to_char(dest_encoding))));
    abort();
}

extern "C" void UtfToLocal(const unsigned char *utf, unsigned char *iso, const zq_utf_to_local *map,
                           int size, int encoding, int len)
{
    while (len > 0 && *utf) {
        int l = zq_utf_mblen(utf);
        if (l == 1) {
            *iso++ = *utf++;
            len--;
            continue;
        }
        if (l > 4 || l > len) {
            /* Not one of the forms that can be packed, or cut short: there is
             * no character to look up. */
            report_untranslatable(ZQ_UTF8, encoding, *utf);
        }
        uint32 code = 0;
        for (int i = 0; i < l; i++) {
            if (utf[i] == '\0')
                report_untranslatable(ZQ_UTF8, encoding, *utf);
            code = (code << 8) | utf[i];
        }
        const zq_utf_to_local *p =
            (const zq_utf_to_local *)bsearch(&code, map, size, sizeof(*map), compare_utf);
        if (p == nullptr)
            report_untranslatable(ZQ_UTF8, encoding, code);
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
            report_untranslatable(encoding, ZQ_UTF8, *iso);
        uint32 code = 0;
        for (int i = 0; i < l; i++) {
            if (iso[i] == '\0')
                report_untranslatable(encoding, ZQ_UTF8, *iso);
            code = (code << 8) | iso[i];
        }
        const zq_local_to_utf *p =
            (const zq_local_to_utf *)bsearch(&code, map, size, sizeof(*map), compare_local);
        if (p == nullptr)
            report_untranslatable(encoding, ZQ_UTF8, code);
        utf = store_code(utf, p->utf);
        iso += l;
        len -= l;
    }
    *utf = '\0';
}
