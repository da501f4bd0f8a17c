/*
 * Address text to address bytes and prefix length, for inet and cidr.
 *
 * Two readers per family.  The network (cidr) readers accept abbreviated
 * IPv4 networks ("10", "192.168", "0x0A01") and infer a missing prefix from
 * the classful address ranges, widened to cover every byte given; the host
 * (inet) readers want a whole address unless a prefix says how much of it
 * is given.  Only "C" locale character classes matter here, so the digit
 * tests are written out.  Failures set errno (see network.h) and return -1.
 */
#include <cerrno>
#include <cstring>

#include "server/types/network.h"

namespace
{

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* The value of a hexadecimal digit of either case, or -1. */
int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int fail(int err)
{
    errno = err;
    return -1;
}

/* Decimal digits to the end of the text: the value (saturated far above
 * any prefix length), or -1 when a non-digit comes first. */
int read_prefix(const char *s)
{
    int bits = 0;
    for (; *s; s++) {
        if (!is_digit(*s))
            return -1;
        bits = bits * 10 + (*s - '0');
        if (bits > 1000)
            bits = 1000;
    }
    return bits;
}

/* Dotted decimal octets of an IPv4 text, up to the end or a "/": stores at
 * most room of them (EMSGSIZE beyond).  *s is left at the end or the "/". */
int read_octets(const char **s, unsigned char *dst, int room, int *stored)
{
    const char *p = *s;
    *stored = 0;
    if (!is_digit(*p))
        return fail(ENOENT);
    for (;;) {
        int octet = 0;
        while (is_digit(*p)) {
            octet = octet * 10 + (*p++ - '0');
            if (octet > 255)
                return fail(ENOENT);
        }
        if (*stored >= room)
            return fail(EMSGSIZE);
        dst[(*stored)++] = (unsigned char)octet;
        if (*p == '\0' || *p == '/')
            break;
        if (*p != '.' || !is_digit(p[1]))
            return fail(ENOENT);
        p++;
    }
    *s = p;
    return 0;
}

/* "0x" and hexadecimal digits, two to a byte; a last lone digit is the
 * high half of its byte. */
int read_hex_bytes(const char **s, unsigned char *dst, int room, int *stored)
{
    const char *p = *s + 2;
    *stored = 0;
    if (room <= 0)
        return fail(EMSGSIZE);
    int pending = -1;
    for (int v; (v = hex_value(*p)) >= 0; p++) {
        if (pending < 0) {
            pending = v;
            continue;
        }
        if (*stored >= room)
            return fail(EMSGSIZE);
        dst[(*stored)++] = (unsigned char)(pending << 4 | v);
        pending = -1;
    }
    if (pending >= 0) {
        if (*stored >= room)
            return fail(EMSGSIZE);
        dst[(*stored)++] = (unsigned char)(pending << 4);
    }
    *s = p;
    return 0;
}

/* The prefix a network without one gets: by the class of its first byte,
 * at least the bytes given; class D's "224" alone is 224/4. */
int inferred_prefix(const unsigned char *dst, int stored)
{
    int bits;
    if (dst[0] >= 240)
        bits = 32;
    else if (dst[0] >= 224)
        bits = 8;
    else if (dst[0] >= 192)
        bits = 24;
    else if (dst[0] >= 128)
        bits = 16;
    else
        bits = 8;
    if (bits < stored * 8)
        bits = stored * 8;
    if (bits == 8 && dst[0] == 224)
        bits = 4;
    return bits;
}

/* What may end an IPv4 text after its bytes: "/" and a prefix of at most
 * 32 (*bits; -1 without one), then nothing.  0, or -1 with errno set. */
int read_ipv4_end(const char *s, int *bits)
{
    *bits = -1;
    if (*s == '/' && is_digit(s[1])) {
        *bits = read_prefix(s + 1);
        if (*bits < 0)
            return fail(ENOENT);
        if (*bits > 32)
            return fail(EMSGSIZE);
        return 0;
    }
    return *s == '\0' ? 0 : fail(ENOENT);
}

int inet_cidr_pton_ipv4(const char *src, unsigned char *dst, int size)
{
    int stored;
    const char *s = src;
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_value(s[2]) >= 0;
    if ((hex ? read_hex_bytes(&s, dst, size, &stored) : read_octets(&s, dst, size, &stored)) < 0)
        return -1;

    int bits;
    if (stored == 0)
        return fail(ENOENT);
    if (read_ipv4_end(s, &bits) < 0)
        return -1;
    if (bits == -1)
        bits = inferred_prefix(dst, stored);

    /* Zero bytes up to the prefix. */
    while (bits > stored * 8) {
        if (stored >= size)
            return fail(EMSGSIZE);
        dst[stored++] = 0;
    }
    return bits;
}

int inet_net_pton_ipv4(const char *src, unsigned char *dst)
{
    unsigned char tmp[4] = {0, 0, 0, 0};
    int stored;
    const char *s = src;
    if (read_octets(&s, tmp, 4, &stored) < 0)
        return -1;

    int bits;
    if (read_ipv4_end(s, &bits) < 0)
        return -1;
    if (bits == -1) {
        if (stored != 4)
            return fail(ENOENT);
        bits = 32;
    } else if (bits / 8 > stored) {
        return fail(ENOENT);
    }
    memcpy(dst, tmp, 4);
    return bits;
}

/* A prefix after "/" in an IPv6 text: digits to the end, no leading zero,
 * at most 128. */
bool getbits(const char *s, int *bitsp)
{
    if (!is_digit(*s) || (s[0] == '0' && s[1] != '\0'))
        return false;
    int bits = read_prefix(s);
    if (bits < 0 || bits > 128)
        return false;
    *bitsp = bits;
    return true;
}

/* An IPv4 address ending an IPv6 text: at most 4 octets without leading
 * zeros, missing ones zero, and optionally "/" and a prefix. */
bool getv4(const char *s, unsigned char *dst, int *bitsp)
{
    int noctets = 0;
    memset(dst, 0, 4);
    for (;;) {
        if (!is_digit(*s) || noctets == 4)
            return false;
        if (s[0] == '0' && is_digit(s[1]))
            return false;
        int octet = 0;
        while (is_digit(*s)) {
            octet = octet * 10 + (*s++ - '0');
            if (octet > 255)
                return false;
        }
        dst[noctets++] = (unsigned char)octet;
        if (*s == '\0')
            return true;
        if (*s == '/')
            return getbits(s + 1, bitsp);
        if (*s != '.')
            return false;
        s++;
    }
}

int inet_cidr_pton_ipv6(const char *src, unsigned char *dst, int size)
{
    constexpr int NS_IN6ADDRSZ = 16;
    if (size < NS_IN6ADDRSZ)
        return fail(EMSGSIZE);

    unsigned char tmp[NS_IN6ADDRSZ];
    memset(tmp, 0, sizeof(tmp));
    int tp = 0;   /* bytes stored */
    int gap = -1; /* where "::" was, in bytes */
    int bits = -1;
    const char *s = src;

    if (*s == ':' && *++s != ':')
        return fail(ENOENT);

    const char *curtok = s;
    bool saw_xdigit = false;
    int ndigits = 0;
    unsigned int val = 0;
    for (char ch; (ch = *s++) != '\0';) {
        int v = hex_value(ch);
        if (v >= 0) {
            if (++ndigits > 4)
                return fail(ENOENT);
            val = (val << 4) | (unsigned int)v;
            saw_xdigit = true;
            continue;
        }
        if (ch == ':') {
            curtok = s;
            if (!saw_xdigit) {
                if (gap >= 0)
                    return fail(ENOENT);
                gap = tp;
                continue;
            }
            if (*s == '\0' || tp + 2 > NS_IN6ADDRSZ)
                return fail(ENOENT);
            tmp[tp++] = (unsigned char)(val >> 8);
            tmp[tp++] = (unsigned char)val;
            saw_xdigit = false;
            ndigits = 0;
            val = 0;
            continue;
        }
        if (ch == '.' && tp + 4 <= NS_IN6ADDRSZ && getv4(curtok, tmp + tp, &bits)) {
            tp += 4;
            saw_xdigit = false;
            break;
        }
        if (ch == '/' && getbits(s, &bits))
            break;
        return fail(ENOENT);
    }
    if (saw_xdigit) {
        if (tp + 2 > NS_IN6ADDRSZ)
            return fail(ENOENT);
        tmp[tp++] = (unsigned char)(val >> 8);
        tmp[tp++] = (unsigned char)val;
    }
    if (bits == -1)
        bits = 128;

    if (gap >= 0) {
        /* Move what followed "::" to the end; zeros fill the gap. */
        if (tp == NS_IN6ADDRSZ)
            return fail(ENOENT);
        int tail = tp - gap;
        memmove(tmp + NS_IN6ADDRSZ - tail, tmp + gap, tail);
        memset(tmp + gap, 0, NS_IN6ADDRSZ - tail - gap);
    } else if (tp != NS_IN6ADDRSZ) {
        return fail(ENOENT);
    }
    memcpy(dst, tmp, NS_IN6ADDRSZ);
    return bits;
}

int inet_net_pton_ipv6(const char *src, unsigned char *dst)
{
    return inet_cidr_pton_ipv6(src, dst, 16);
}

} // namespace

int inet_net_pton(int family, const char *src, unsigned char *dst, int size)
{
    switch (family) {
    case ZQ_AF_INET:
        return size == -1 ? inet_net_pton_ipv4(src, dst)
                          : inet_cidr_pton_ipv4(src, dst, size);
    case ZQ_AF_INET6:
        return size == -1 ? inet_net_pton_ipv6(src, dst)
                          : inet_cidr_pton_ipv6(src, dst, size);
    default:
        errno = EAFNOSUPPORT;
        return -1;
    }
}
