/*
 * Per-encoding character rules.
 *
 * Each encoding family has three routines (wide-character conversion, byte
 * length, display width).  The length rules look only at the first byte (and
 * for GB18030 the second), so they never need to know how much of the string
 * remains; the wide-character converters do, and a character that would run
 * past the given length is taken as a single byte.
 */
#include "port/zq_wchar.h"

#include <cstddef>

#define SS2 0x8e
#define SS3 0x8f
#define IS_HIGHBIT_SET(c) (((unsigned char)(c)) & 0x80)

/* SQL_ASCII */
static int zq_ascii2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    int cnt = 0;
    while (len > 0 && *from) {
        *to++ = *from++;
        len--;
        cnt++;
    }
    *to = 0;
    return cnt;
}

static int zq_ascii_mblen(const unsigned char *)
{
    return 1;
}
static int zq_ascii_dsplen(const unsigned char *)
{
    return 1;
}

/*
 * The wide-character loop of the encodings whose wide character is the bytes
 * of the character packed big-endian (the EUCs).  char_len(s, len) gives the
 * byte length of the character at s with len bytes left; a character that
 * would run past them counts as a single byte.
 */
template <typename CharLen>
static int packed2wchar_with_len(const unsigned char *from, zq_wchar *to, int len, CharLen char_len)
{
    int cnt = 0;
    while (len > 0 && *from) {
        int n = char_len(from, len);
        zq_wchar w = 0;
        for (int i = 0; i < n; i++)
            w = (w << 8) | *from++;
        *to++ = w;
        len -= n;
        cnt++;
    }
    *to = 0;
    return cnt;
}

/* Shared EUC rules (EUC_JP, EUC_KR; JOHAB's display width). */
static int zq_euc2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return packed2wchar_with_len(from, to, len, [](const unsigned char *s, int left) {
        if (*s == SS2 && left >= 2)
            return 2;
        if (*s == SS3 && left >= 3)
            return 3;
        if (IS_HIGHBIT_SET(*s) && left >= 2)
            return 2;
        return 1;
    });
}

static int zq_euc_mblen(const unsigned char *s)
{
    if (*s == SS2)
        return 2;
    if (*s == SS3)
        return 3;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

static int zq_euc_dsplen(const unsigned char *s)
{
    if (*s == SS2)
        return 2;
    if (*s == SS3)
        return 2;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

/* EUC_JP */
static int zq_eucjp2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return zq_euc2wchar_with_len(from, to, len);
}

static int zq_eucjp_mblen(const unsigned char *s)
{
    return zq_euc_mblen(s);
}

static int zq_eucjp_dsplen(const unsigned char *s)
{
    if (*s == SS2)
        return 1;
    if (*s == SS3)
        return 2;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

/* EUC_KR */
static int zq_euckr2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return zq_euc2wchar_with_len(from, to, len);
}
static int zq_euckr_mblen(const unsigned char *s)
{
    return zq_euc_mblen(s);
}
static int zq_euckr_dsplen(const unsigned char *s)
{
    return zq_euc_dsplen(s);
}

/* JOHAB: unlike the EUCs it has no single-shift bytes; 0x8E and 0x8F lead
 * two-byte Hangul syllables like every other byte with the high bit set. */
static int zq_johab2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return packed2wchar_with_len(from, to, len, [](const unsigned char *s, int left) {
        return IS_HIGHBIT_SET(*s) && left >= 2 ? 2 : 1;
    });
}
static int zq_johab_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_johab_dsplen(const unsigned char *s)
{
    return zq_euc_dsplen(s);
}

/* EUC_CN */
static int zq_euccn2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return packed2wchar_with_len(from, to, len, [](const unsigned char *s, int left) {
        if ((*s == SS2 || *s == SS3) && left >= 3)
            return 3;
        if (IS_HIGHBIT_SET(*s) && left >= 2)
            return 2;
        return 1;
    });
}

static int zq_euccn_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_euccn_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

/* EUC_TW */
static int zq_euctw2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return packed2wchar_with_len(from, to, len, [](const unsigned char *s, int left) {
        if (*s == SS2 && left >= 4)
            return 4;
        if (*s == SS3 && left >= 3)
            return 3;
        if (IS_HIGHBIT_SET(*s) && left >= 2)
            return 2;
        return 1;
    });
}

static int zq_euctw_mblen(const unsigned char *s)
{
    if (*s == SS2)
        return 4;
    if (*s == SS3)
        return 3;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}

static int zq_euctw_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

/*
 * UTF8.  Sequences of 2, 3 and 4 bytes decode into their code points (4-byte
 * characters are needed for pattern matching on valid text outside the
 * basic multilingual plane).  Any other lead byte of 0xE0 or more (a 4-byte
 * lead with only 3 bytes left, or one of 0xF8-0xFF, which validated text
 * never holds) takes the 3-byte form.
 */
static int zq_utf2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    int cnt = 0;
    while (len > 0 && *from) {
        unsigned char c1 = *from;
        if ((c1 & 0xe0) == 0xc0 && len >= 2) {
            *to = ((zq_wchar)(c1 & 0x1f) << 6) | (from[1] & 0x3f);
            from += 2;
            len -= 2;
        } else if ((c1 & 0xf8) == 0xf0 && len >= 4) {
            *to = ((zq_wchar)(c1 & 0x07) << 18) | ((zq_wchar)(from[1] & 0x3f) << 12) |
                  ((zq_wchar)(from[2] & 0x3f) << 6) | (from[3] & 0x3f);
            from += 4;
            len -= 4;
        } else if (c1 >= 0xe0 && len >= 3) {
            *to = ((zq_wchar)(c1 & 0x0f) << 12) | ((zq_wchar)(from[1] & 0x3f) << 6) |
                  (from[2] & 0x3f);
            from += 3;
            len -= 3;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

int zq_utf_mblen(const unsigned char *s)
{
    if ((*s & 0x80) == 0)
        return 1;
    if ((*s & 0xe0) == 0xc0)
        return 2;
    if ((*s & 0xf0) == 0xe0)
        return 3;
    if ((*s & 0xf8) == 0xf0)
        return 4;
    if ((*s & 0xfc) == 0xf8)
        return 5;
    if ((*s & 0xfe) == 0xfc)
        return 6;
    return 1;
}

static int zq_utf_dsplen(const unsigned char *)
{
    return 1;
}

/* MULE_INTERNAL */
#define IS_LC1(c) ((unsigned char)(c) >= 0x81 && (unsigned char)(c) <= 0x8d)
#define IS_LCPRV1(c) ((unsigned char)(c) == 0x9a || (unsigned char)(c) == 0x9b)
#define IS_LC2(c) ((unsigned char)(c) >= 0x90 && (unsigned char)(c) <= 0x99)
#define IS_LCPRV2(c) ((unsigned char)(c) == 0x9c || (unsigned char)(c) == 0x9d)

static int zq_mule2wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    int cnt = 0;
    while (len > 0 && *from) {
        if (IS_LC1(*from) && len >= 2) {
            *to = *from++ << 16;
            *to |= *from++;
            len -= 2;
        } else if (IS_LCPRV1(*from) && len >= 3) {
            from++;
            *to = *from++ << 16;
            *to |= *from++;
            len -= 3;
        } else if (IS_LC2(*from) && len >= 3) {
            *to = *from++ << 16;
            *to |= *from++ << 8;
            *to |= *from++;
            len -= 3;
        } else if (IS_LCPRV2(*from) && len >= 4) {
            from++;
            *to = *from++ << 16;
            *to |= *from++ << 8;
            *to |= *from++;
            len -= 4;
        } else {
            *to = *from++;
            len--;
        }
        to++;
        cnt++;
    }
    *to = 0;
    return cnt;
}

static int zq_mule_mblen(const unsigned char *s)
{
    if (IS_LC1(*s))
        return 2;
    if (IS_LCPRV1(*s) || IS_LC2(*s))
        return 3;
    if (IS_LCPRV2(*s))
        return 4;
    return 1;
}

static int zq_mule_dsplen(const unsigned char *)
{
    return 1;
}

int zq_mic_mblen(const unsigned char *mbstr)
{
    return zq_mule_mblen(mbstr);
}

/* ISO 8859 and the single-byte code pages */
static int zq_latin12wchar_with_len(const unsigned char *from, zq_wchar *to, int len)
{
    return zq_ascii2wchar_with_len(from, to, len);
}
static int zq_latin1_mblen(const unsigned char *)
{
    return 1;
}
static int zq_latin1_dsplen(const unsigned char *)
{
    return 1;
}

/* SJIS: 0xA1-0xDF are one-byte half-width kana. */
static int zq_sjis_mblen(const unsigned char *s)
{
    if (*s >= 0xa1 && *s <= 0xdf)
        return 1;
    if (IS_HIGHBIT_SET(*s))
        return 2;
    return 1;
}
static int zq_sjis_dsplen(const unsigned char *s)
{
    return zq_sjis_mblen(s);
}

/* BIG5, GBK, UHC: a high-bit byte leads a two-byte character. */
static int zq_big5_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_big5_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_gbk_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_gbk_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_uhc_mblen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}
static int zq_uhc_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

/* GB18030: a digit as second byte makes a four-byte character. */
static int zq_gb18030_mblen(const unsigned char *s)
{
    if (!IS_HIGHBIT_SET(*s))
        return 1;
    if (s[1] >= 0x30 && s[1] <= 0x39)
        return 4;
    return 2;
}
static int zq_gb18030_dsplen(const unsigned char *s)
{
    return IS_HIGHBIT_SET(*s) ? 2 : 1;
}

#define LATIN1_ROW                                                                                 \
    {                                                                                              \
        zq_latin12wchar_with_len, zq_latin1_mblen, zq_latin1_dsplen, 1                             \
    }

const EncodingRoutines zq_wchar_table[] = {
    {zq_ascii2wchar_with_len, zq_ascii_mblen, zq_ascii_dsplen, 1}, /* SQL_ASCII */
    {zq_eucjp2wchar_with_len, zq_eucjp_mblen, zq_eucjp_dsplen, 3}, /* EUC_JP */
    {zq_euccn2wchar_with_len, zq_euccn_mblen, zq_euccn_dsplen, 3}, /* EUC_CN */
    {zq_euckr2wchar_with_len, zq_euckr_mblen, zq_euckr_dsplen, 3}, /* EUC_KR */
    {zq_euctw2wchar_with_len, zq_euctw_mblen, zq_euctw_dsplen, 4}, /* EUC_TW */
    {zq_johab2wchar_with_len, zq_johab_mblen, zq_johab_dsplen, 3}, /* JOHAB */
    {zq_utf2wchar_with_len, zq_utf_mblen, zq_utf_dsplen, 4},       /* UTF8 */
    {zq_mule2wchar_with_len, zq_mule_mblen, zq_mule_dsplen, 4},    /* MULE_INTERNAL */
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW, /* LATIN1..LATIN5 */
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW, /* LATIN6..LATIN10 */
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW, /* WIN1256..WIN874 */
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW, /* KOI8, WIN1251, WIN1252 */
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,
    LATIN1_ROW,                                        /* ISO_8859_5..8 */
    LATIN1_ROW,                                        /* WIN1250 */
    {nullptr, zq_sjis_mblen, zq_sjis_dsplen, 2},       /* SJIS */
    {nullptr, zq_big5_mblen, zq_big5_dsplen, 2},       /* BIG5 */
    {nullptr, zq_gbk_mblen, zq_gbk_dsplen, 2},         /* GBK */
    {nullptr, zq_uhc_mblen, zq_uhc_dsplen, 2},         /* UHC */
    {nullptr, zq_gb18030_mblen, zq_gb18030_dsplen, 4}, /* GB18030 */
};
static_assert(sizeof(zq_wchar_table) / sizeof(zq_wchar_table[0]) == ZQ_NUM_ENCODINGS);

int zq_encoding_mblen(int encoding, const char *mbstr)
{
    const unsigned char *s = (const unsigned char *)mbstr;
    return ZQ_VALID_ENCODING(encoding) ? zq_wchar_table[encoding].mblen(s)
                                       : zq_wchar_table[ZQ_SQL_ASCII].mblen(s);
}

int zq_encoding_dsplen(int encoding, const char *mbstr)
{
    const unsigned char *s = (const unsigned char *)mbstr;
    return ZQ_VALID_ENCODING(encoding) ? zq_wchar_table[encoding].dsplen(s)
                                       : zq_wchar_table[ZQ_SQL_ASCII].dsplen(s);
}

int zq_encoding_max_length(int encoding)
{
    return zq_wchar_table[encoding].maxmblen;
}

bool zq_utf8_islegal(const unsigned char *source, int length)
{
    unsigned char a;
    switch (length) {
    default:
        return false;
    case 4:
        a = source[3];
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        a = source[2];
        if (a < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        a = source[1];
        switch (*source) {
        case 0xE0:
            if (a < 0xA0 || a > 0xBF)
                return false;
            break;
        case 0xED:
            if (a < 0x80 || a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90 || a > 0xBF)
                return false;
            break;
        case 0xF4:
            if (a < 0x80 || a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80 || a > 0xBF)
                return false;
            break;
        }
        [[fallthrough]];
    case 1:
        a = *source;
        if (a >= 0x80 && a < 0xC2)
            return false;
        if (a > 0xF4)
            return false;
        break;
    }
    return true;
}

size_t zq_wchar_strlen(const zq_wchar *str)
{
    const zq_wchar *s = str;
    while (*s)
        s++;
    return (size_t)(s - str);
}

int zq_wchar_strncmp(const zq_wchar *s1, const zq_wchar *s2, size_t n)
{
    if (n == 0)
        return 0;
    do {
        if (*s1 != *s2)
            return (int)(*s1 - *s2);
        if (*s1 == 0)
            break;
        s1++;
        s2++;
    } while (--n != 0);
    return 0;
}

int zq_char_and_wchar_strncmp(const char *s1, const zq_wchar *s2, size_t n)
{
    if (n == 0)
        return 0;
    do {
        zq_wchar c1 = (unsigned char)*s1;
        if (c1 != *s2)
            return (int)(c1 - *s2);
        if (c1 == 0)
            break;
        s1++;
        s2++;
    } while (--n != 0);
    return 0;
}

int zq_char_and_wchar_strcmp(const char *s1, const zq_wchar *s2)
{
    /* A byte with the high bit set is compared sign-extended, so it never
     * equals a wide character; the difference uses its unsigned value. */
    while ((zq_wchar)(int)(signed char)*s1 == *s2) {
        if (*s1 == 0)
            return 0;
        s1++;
        s2++;
    }
    /* The unsigned difference is 0 for a high-bit byte whose value equals
     * the wide character; the strings still differ, so say so. */
    int diff = (int)((zq_wchar)(unsigned char)*s1 - *s2);
    return diff != 0 ? diff : 1;
}
