/*
 * Character-wise checking and escaping of client text (see zq_mbtext.h).
 *
 * A character is valid when its length rule (zq_wchar.cpp, the rule the
 * server's conversions cut text by) finds all its bytes before the end,
 * and its later bytes are ones the encoding allows there: UTF-8 by the
 * full well-formedness check, the EUCs and MULE_INTERNAL high-bit bytes
 * only, JOHAB from 0x31 (as the server checks its text), the other
 * double-byte encodings a lead from 0x81 to 0xFE and a trail from 0x40 to
 * 0xFE but 0x7F, GB18030's four-byte form digits in its second and fourth
 * byte.  Every byte of the single-byte encodings is a character.
 */
#include "port/zq_mbtext.h"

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

/* The length rule's answer for the character at s with len bytes left.
 * The rules read at most two bytes; a NUL stands in for a missing one. */
int ruleLength(int encoding, const unsigned char *s, size_t len)
{
    char head[3] = {(char)s[0], len > 1 ? (char)s[1] : '\0', '\0'};
    return zq_encoding_mblen(encoding, head);
}

} // namespace

int zq_mb_verify_char(int encoding, const char *str, size_t len)
{
    const unsigned char *s = (const unsigned char *)str;
    if (len == 0 || s[0] == '\0')
        return -1;
    if (!ZQ_VALID_ENCODING(encoding))
        encoding = ZQ_SQL_ASCII;
    if (encoding == ZQ_UTF8 && !isHighBit(s[0]))
        return 1;
    int l = ruleLength(encoding, s, len);
    if (l == 1)
        return encoding == ZQ_UTF8 && !zq_utf8_islegal(s, 1) ? -1 : 1;
    if ((size_t)l > len || memchr(s, '\0', (size_t)l) != nullptr)
        return -1;
    return validMultibyte(encoding, s, l) ? l : -1;
}

int zq_mb_char_length(int encoding, const char *str, size_t len)
{
    const unsigned char *s = (const unsigned char *)str;
    if (len == 0)
        return 1;
    if (!ZQ_VALID_ENCODING(encoding))
        encoding = ZQ_SQL_ASCII;
    int l = ruleLength(encoding, s, len);
    int i = 1;
    while (i < l && (size_t)i < len && s[i] != '\0')
        i++;
    return i;
}

size_t zq_mb_valid_prefix(int encoding, const char *s, size_t len)
{
    size_t i = 0;
    while (i < len) {
        int l = zq_mb_verify_char(encoding, s + i, len - i);
        if (l < 0)
            break;
        i += (size_t)l;
    }
    return i;
}

bool zq_mb_client_only(int encoding)
{
    return ZQ_VALID_FE_ENCODING(encoding) && !ZQ_VALID_BE_ENCODING(encoding);
}

bool zq_mb_embeds_ascii(int encoding)
{
    return encoding == ZQ_JOHAB || zq_mb_client_only(encoding);
}

bool zq_mb_copy_by_characters(int client_encoding, int server_encoding)
{
    if (zq_mb_client_only(client_encoding))
        return true;
    bool converted = ZQ_VALID_BE_ENCODING(server_encoding) && server_encoding != ZQ_SQL_ASCII &&
                     client_encoding != ZQ_SQL_ASCII && client_encoding != server_encoding;
    return converted && zq_mb_embeds_ascii(client_encoding);
}

bool zq_mb_copy_reads_byte_escaped(int client_encoding, int server_encoding)
{
    return zq_mb_copy_by_characters(client_encoding, server_encoding) &&
           !zq_mb_client_only(client_encoding);
}

void zq_mb_invalid_message(int encoding, const char *str, size_t len, char *buf)
{
    const unsigned char *s = (const unsigned char *)str;
    if (!ZQ_VALID_ENCODING(encoding))
        encoding = ZQ_SQL_ASCII;
    size_t n = len == 0 ? 0 : (size_t)ruleLength(encoding, s, len);
    if (n > len)
        n = len;
    /* The bytes up to a NUL, which ends the text, and the NUL itself. */
    const void *nul = memchr(s, '\0', n);
    if (nul != nullptr)
        n = (size_t)((const unsigned char *)nul - s) + 1;
    int used =
        snprintf(buf, ZQ_MB_MESSAGE_SIZE,
                 "invalid byte sequence for encoding \"%s\":", zq_encoding_to_char(encoding));
    for (size_t i = 0; i < n && used > 0 && (size_t)used < ZQ_MB_MESSAGE_SIZE; i++)
        used += snprintf(buf + used, ZQ_MB_MESSAGE_SIZE - (size_t)used, " 0x%02x", s[i]);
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
