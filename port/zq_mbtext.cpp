/*
 * Character-wise checking and escaping of text (see zq_mbtext.h).
 *
 * A character is valid when its length rule (zq_wchar.cpp, the rule the
 * server's conversions cut text by) finds all its bytes before the end,
 * and its later bytes are ones the encoding allows there: UTF-8 by the
 * full well-formedness check, the EUCs and MULE_INTERNAL high-bit bytes
 * only, JOHAB from 0x31, the other double-byte encodings a lead from 0x81
 * to 0xFE and a trail from 0x40 to 0xFE but 0x7F, GB18030's four-byte
 * form digits in its second and fourth byte.  Every byte of the
 * single-byte encodings but NUL is a character, and so is every ASCII
 * byte of every encoding (no lead byte is ASCII).
 *
 * Invariant: a character's length is between 1 and ZQ_MB_LONGEST.
 */
#include "port/zq_mbtext.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "port/zq_encnames.h"
#include "port/zq_wchar.h"

namespace
{

bool isHighBit(unsigned char c)
{
    return (c & 0x80) != 0;
}

/* A lead or trail byte of the double-byte encodings. */
bool dbcsLead(unsigned char c)
{
    return c >= 0x81 && c <= 0xfe;
}

bool dbcsTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xfe && c != 0x7f;
}

bool digit(unsigned char c)
{
    return c >= 0x30 && c <= 0x39;
}

int knownEncoding(int encoding)
{
    return ZQ_VALID_ENCODING(encoding) ? encoding : ZQ_SQL_ASCII;
}

/* Whether the l bytes at s (all present, none NUL) form a valid character
 * of a multibyte encoding. */
bool validMultibyte(int encoding, const unsigned char *s, int l)
{
    switch (encoding) {
    case ZQ_UTF8:
        return zq_utf8_islegal(s, l);
    case ZQ_JOHAB:
        return s[1] >= 0x31;
    case ZQ_SJIS:
    case ZQ_BIG5:
    case ZQ_GBK:
    case ZQ_UHC:
        return dbcsLead(s[0]) && dbcsTrail(s[1]);
    case ZQ_GB18030:
        if (l == 4)
            return dbcsLead(s[0]) && digit(s[1]) && dbcsLead(s[2]) && digit(s[3]);
        return dbcsLead(s[0]) && dbcsTrail(s[1]);
    default: /* the EUCs, MULE_INTERNAL */
        for (int i = 1; i < l; i++)
            if (!isHighBit(s[i]))
                return false;
        return true;
    }
}

/* The length rule's answer for the character whose first bytes are b0
 * and b1 (NUL when missing: the rules read at most two bytes). */
int ruleLength(int encoding, unsigned char b0, unsigned char b1)
{
    char head[3] = {(char)b0, (char)b1, '\0'};
    int l = zq_encoding_mblen(encoding, head);
    assert(l >= 1 && (size_t)l <= ZQ_MB_LONGEST);
    return l;
}

/* zq_mb_verify_char for a known encoding and a first byte with the high
 * bit set. */
int verifyHighBitChar(int encoding, const unsigned char *s, size_t len)
{
    int l = ruleLength(encoding, s[0], len > 1 ? s[1] : '\0');
    if (l == 1)
        return encoding == ZQ_UTF8 && !zq_utf8_islegal(s, 1) ? -1 : 1;
    if ((size_t)l > len || memchr(s, '\0', (size_t)l) != nullptr)
        return -1;
    return validMultibyte(encoding, s, l) ? l : -1;
}

} // namespace

int zq_mb_verify_char(int encoding, const char *str, size_t len)
{
    const unsigned char *s = (const unsigned char *)str;
    if (len == 0 || s[0] == '\0')
        return -1;
    if (!isHighBit(s[0]))
        return 1;
    return verifyHighBitChar(knownEncoding(encoding), s, len);
}

int zq_mb_char_length(int encoding, const char *str, size_t len)
{
    const unsigned char *s = (const unsigned char *)str;
    if (len == 0)
        return 1;
    int l = ruleLength(knownEncoding(encoding), s[0], len > 1 ? s[1] : '\0');
    int i = 1;
    while (i < l && (size_t)i < len && s[i] != '\0')
        i++;
    return i;
}

size_t zq_mb_valid_prefix(int encoding, const char *str, size_t len)
{
    const unsigned char *s = (const unsigned char *)str;
    encoding = knownEncoding(encoding);
    size_t i = 0;
    while (i < len) {
        /* ASCII, most of most text, needs no rule. */
        if (s[i] != '\0' && !isHighBit(s[i])) {
            i++;
            continue;
        }
        if (s[i] == '\0')
            break;
        int l = verifyHighBitChar(encoding, s + i, len - i);
        if (l < 0)
            break;
        i += (size_t)l;
    }
    return i;
}

ZqMbByte zq_mb_step(ZqMbStep *st, int encoding, unsigned char c)
{
    encoding = knownEncoding(encoding);
    if (st->taken == 0) {
        st->bytes[0] = c;
        st->length = ruleLength(encoding, c, '\0');
        if (st->length == 1)
            return zq_mb_verify_char(encoding, (const char *)&c, 1) < 0 ? ZQ_MB_INVALID
                                                                        : ZQ_MB_FIRST;
        st->taken = 1;
        return ZQ_MB_FIRST;
    }
    assert(st->taken < st->length && (size_t)st->length <= ZQ_MB_LONGEST);
    st->bytes[st->taken++] = c;
    if (st->taken == 2)
        st->length = ruleLength(encoding, st->bytes[0], c);
    /* A NUL ends the text inside the character. */
    if (c == '\0')
        return ZQ_MB_INVALID;
    if (st->taken < st->length)
        return ZQ_MB_LATER;
    int l = zq_mb_verify_char(encoding, (const char *)st->bytes, (size_t)st->taken);
    if (l != st->taken)
        return ZQ_MB_INVALID;
    st->taken = 0;
    return ZQ_MB_LATER;
}

bool zq_mb_step_pending(const ZqMbStep *st)
{
    return st->taken > 0;
}

size_t zq_mb_check_piece(ZqMbStep *st, int encoding, const char *s, size_t len)
{
    size_t i = 0;
    for (;;) {
        /* Byte by byte within a character, and at one that is not valid
         * (its bytes may go on in the next piece); else whole runs. */
        while (i < len && zq_mb_step_pending(st))
            if (zq_mb_step(st, encoding, (unsigned char)s[i++]) == ZQ_MB_INVALID)
                return i - 1;
        if (i == len)
            return len;
        i += zq_mb_valid_prefix(encoding, s + i, len - i);
        if (i == len)
            return len;
        if (zq_mb_step(st, encoding, (unsigned char)s[i++]) == ZQ_MB_INVALID)
            return i - 1;
    }
}

void zq_mb_invalid_message(int encoding, const char *str, size_t len, char *buf)
{
    const unsigned char *s = (const unsigned char *)str;
    encoding = knownEncoding(encoding);
    size_t n = len == 0 ? 0 : (size_t)ruleLength(encoding, s[0], len > 1 ? s[1] : '\0');
    if (n > len)
        n = len;
    if (n > 8)
        n = 8;
    /* The bytes up to a NUL, which ends the text, and the NUL itself. */
    const void *nul = memchr(s, '\0', n);
    if (nul != nullptr)
        n = (size_t)((const unsigned char *)nul - s) + 1;
    int used = snprintf(buf, ZQ_MB_MESSAGE_SIZE, "invalid byte sequence for encoding \"%s\": 0x",
                        zq_encoding_to_char(encoding));
    for (size_t i = 0; i < n && used > 0 && (size_t)used < ZQ_MB_MESSAGE_SIZE; i++)
        used += snprintf(buf + used, ZQ_MB_MESSAGE_SIZE - (size_t)used, "%02x", s[i]);
}

void zq_mb_step_message(const ZqMbStep *st, int encoding, char *buf)
{
    int taken = st->taken > 0 ? st->taken : 1;
    zq_mb_invalid_message(encoding, (const char *)st->bytes, (size_t)taken, buf);
}

long zq_mb_escape_quotes(int encoding, char *to, const char *from, size_t len, size_t *bad)
{
    size_t n = strnlen(from, len);
    char *target = to;
    size_t i = 0;
    while (i < n) {
        int l = zq_mb_verify_char(encoding, from + i, n - i);
        if (l < 0) {
            *to = '\0';
            *bad = i;
            return -1;
        }
        if (l == 1 && (from[i] == '\'' || from[i] == '\\'))
            *target++ = from[i];
        memcpy(target, from + i, (size_t)l);
        target += l;
        i += (size_t)l;
    }
    *target = '\0';
    return (long)(target - to);
}

bool zq_mb_client_only(int encoding)
{
    return ZQ_VALID_FE_ENCODING(encoding) && !ZQ_VALID_BE_ENCODING(encoding);
}

bool zq_mb_embeds_ascii(int encoding)
{
    return encoding == ZQ_JOHAB || zq_mb_client_only(encoding);
}

bool zq_mb_database_encoding(int encoding)
{
    return ZQ_VALID_BE_ENCODING(encoding) && !zq_mb_embeds_ascii(encoding);
}

bool zq_mb_text_reads_alike(int database_encoding, int text_encoding)
{
    if (zq_mb_embeds_ascii(database_encoding))
        return text_encoding == ZQ_SQL_ASCII;
    if (database_encoding == ZQ_SQL_ASCII)
        return !zq_mb_embeds_ascii(text_encoding);
    return true;
}

bool zq_mb_text_by_client_characters(int database_encoding, int client_encoding)
{
    return database_encoding == ZQ_SQL_ASCII && zq_mb_embeds_ascii(client_encoding);
}

int zq_mb_text_step(int encoding, const char *s, size_t len)
{
    assert(len > 0);
    int l = zq_mb_verify_char(encoding, s, len);
    return l > 0 ? l : 1;
}
