/*
 * Display width and UTF-8 validation.  Widths: U+0000 is 0 wide; C0 and C1
 * controls and values above U+10FFFF have no width (-1); the combining and
 * format characters of the table below are 0 wide; the East Asian wide
 * blocks are 2 wide; everything else 1.  Validation keeps only well-formed
 * sequences of 1 to 4 bytes (no overlong forms, no surrogates, no code
 * points beyond U+10FFFF, no noncharacters ending in FFFE or FFFF).
 */
#include "clients/common/mbprint.h"

#include <cstdint>
#include <cstring>

namespace
{

struct Interval {
    uint16_t first;
    uint16_t last;
};

/* Zero-width characters: combining marks and format controls. */
constexpr Interval combining[] = {
    {0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05A1},
    {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43},
    {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF},
    {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E}, {0x18A9, 0x18A9},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};
static_assert(sizeof combining / sizeof combining[0] == 100, "the zero-width table has 100 ranges");

/* Whether ucs lies in one of the sorted ranges table[0..max]. */
bool mbbisearch(unsigned int ucs, const Interval *table, int max)
{
    if (ucs < table[0].first || ucs > table[max].last)
        return false;
    int min = 0;
    while (max >= min) {
        int mid = (min + max) / 2;
        if (ucs > table[mid].last)
            min = mid + 1;
        else if (ucs < table[mid].first)
            max = mid - 1;
        else
            return true;
    }
    return false;
}

/* The code point of the character at c (by its lead byte), or a value
 * beyond U+10FFFF for a byte that cannot lead a character. */
unsigned int utf2ucs(const unsigned char *c)
{
    if ((c[0] & 0x80) == 0)
        return c[0];
    if ((c[0] & 0xe0) == 0xc0)
        return ((c[0] & 0x1f) << 6) | (c[1] & 0x3f);
    if ((c[0] & 0xf0) == 0xe0)
        return ((c[0] & 0x0f) << 12) | ((c[1] & 0x3f) << 6) | (c[2] & 0x3f);
    if ((c[0] & 0xf8) == 0xf0)
        return ((c[0] & 0x07) << 18) | ((c[1] & 0x3f) << 12) | ((c[2] & 0x3f) << 6) | (c[3] & 0x3f);
    return 0xffffffff;
}

/* Byte length of the character at c by its lead byte (1 for a stray byte). */
int utfCharLength(unsigned char c)
{
    if ((c & 0x80) == 0)
        return 1;
    if ((c & 0xe0) == 0xc0)
        return 2;
    if ((c & 0xf0) == 0xe0)
        return 3;
    if ((c & 0xf8) == 0xf0)
        return 4;
    return 1;
}

unsigned mb_utf_wcswidth(const unsigned char *pwcs, size_t len)
{
    unsigned width = 0;
    while (len > 0 && *pwcs != '\0') {
        size_t l = (size_t)utfCharLength(*pwcs);
        if (l > len)
            break;
        int w = ucs_wcwidth(utf2ucs(pwcs));
        if (w < 0)
            break;
        width += (unsigned)w;
        pwcs += l;
        len -= l;
    }
    return width;
}

/* Length of the valid sequence at c, or -1. */
int utf_charcheck(const unsigned char *c)
{
    if ((*c & 0x80) == 0)
        return 1;
    if (*c >= 0xc2 && *c <= 0xdf)
        return (c[1] & 0xc0) == 0x80 ? 2 : -1;
    if ((*c & 0xf0) == 0xe0) {
        if ((c[1] & 0xc0) != 0x80 || (c[2] & 0xc0) != 0x80)
            return -1;
        if (*c == 0xe0 && c[1] < 0xa0)
            return -1; /* overlong */
        if (*c == 0xed && c[1] >= 0xa0)
            return -1; /* UTF-16 surrogate */
        if (*c == 0xef && c[1] == 0xbf && (c[2] == 0xbe || c[2] == 0xbf))
            return -1; /* U+FFFE, U+FFFF */
        return 3;
    }
    if (*c >= 0xf0 && *c <= 0xf7) {
        if ((c[1] & 0xc0) != 0x80 || (c[2] & 0xc0) != 0x80 || (c[3] & 0xc0) != 0x80)
            return -1;
        unsigned int ucs = utf2ucs(c);
        if (ucs < 0x10000 || ucs > 0x10ffff || (ucs & 0xfffe) == 0xfffe)
            return -1;
        return 4;
    }
    return -1;
}

void mb_utf_validate(unsigned char *pwcs)
{
    unsigned char *p = pwcs;
    while (*pwcs != '\0') {
        int len = utf_charcheck(pwcs);
        if (len > 0) {
            if (p != pwcs)
                memmove(p, pwcs, (size_t)len);
            p += len;
            pwcs += len;
        } else {
            pwcs++; /* drop the byte */
        }
    }
    *p = '\0';
}

} // namespace

int ucs_wcwidth(unsigned int ucs)
{
    if (ucs == 0)
        return 0;
    if (ucs < 0x20 || (ucs >= 0x7f && ucs < 0xa0) || ucs > 0x0010ffff)
        return -1;
    if (mbbisearch(ucs, combining, sizeof combining / sizeof combining[0] - 1))
        return 0;
    bool wide = (ucs >= 0x1100 && ucs <= 0x115f) || /* Hangul Jamo */
                (ucs >= 0x2e80 && ucs <= 0xa4cf && (ucs & ~0x0011) != 0x300a &&
                 ucs != 0x303f) ||                  /* CJK ... Yi */
                (ucs >= 0xac00 && ucs <= 0xd7a3) || /* Hangul syllables */
                (ucs >= 0xf900 && ucs <= 0xfaff) || /* CJK compatibility */
                (ucs >= 0xfe30 && ucs <= 0xfe6f) || /* CJK compatibility forms */
                (ucs >= 0xff00 && ucs <= 0xff5f) || /* fullwidth forms */
                (ucs >= 0xffe0 && ucs <= 0xffe6) ||
                (ucs >= 0x20000 && ucs <= 0x2ffff);
    return wide ? 2 : 1;
}

unsigned zq_wcswidth(const char *text, size_t len, int encoding)
{
    if (encoding == ZQ_CLIENT_UTF8)
        return mb_utf_wcswidth((const unsigned char *)text, len);
    return (unsigned)len;
}

char *mbvalidate(char *text, int encoding)
{
    if (encoding == ZQ_CLIENT_UTF8)
        mb_utf_validate((unsigned char *)text);
    return text;
}
