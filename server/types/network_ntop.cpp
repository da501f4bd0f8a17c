/*
 * Address bytes and prefix length to text, for inet and cidr.
 *
 * inet_net_ntop writes the whole address; inet_cidr_ntop writes only the
 * octets or groups its prefix covers ("10.1/16", "2001:db8/32").  IPv6
 * text compresses the longest run of zero groups (the first of equally long
 * runs; for a whole address only a run of at least two) to "::", and
 * writes the last four bytes in dotted decimal for the IPv4-compatible and
 * IPv4-mapped forms.  The text is built
 * in a local buffer and copied out only when it fits, NUL included;
 * failures set errno (see network.h) and return null.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/types/network.h"

namespace
{

constexpr int NS_IN6ADDRSZ = 16;
constexpr int NS_INT16SZ = 2;
constexpr int IN6_GROUPS = NS_IN6ADDRSZ / NS_INT16SZ;

char *fail(int err)
{
    errno = err;
    return nullptr;
}

/* Copies the finished text out when it and its NUL fit. */
char *finish(const char *text, char *dst, size_t size)
{
    size_t len = strlen(text);
    if (len + 1 > size)
        return fail(EMSGSIZE);
    memcpy(dst, text, len + 1);
    return dst;
}

/* The dotted octets of an IPv4 address: all four, or with a prefix only
 * the whole octets it covers and the masked partial one.  Each octet needs
 * 6 bytes of room and a "/bits" suffix 5, as the callers' buffers allow. */
char *write_ipv4(const unsigned char *src, int noctets, int partial_bits, int suffix_bits,
                 char *dst, size_t size)
{
    char *tp = dst;
    size_t left = size;
    auto octet = [&](unsigned int value) {
        if (left < 6)
            return false;
        int n = snprintf(tp, left, "%s%u", tp == dst ? "" : ".", value);
        tp += n;
        left -= (size_t)n;
        return true;
    };
    for (int i = 0; i < noctets; i++)
        if (!octet(src[i]))
            return fail(EMSGSIZE);
    if (partial_bits > 0 && !octet(src[noctets] & (0xff00 >> partial_bits) & 0xff))
        return fail(EMSGSIZE);
    if (tp == dst) {
        if (left < 2)
            return fail(EMSGSIZE);
        *tp++ = '0';
        left--;
    }
    if (suffix_bits >= 0) {
        if (left < 5)
            return fail(EMSGSIZE);
        tp += snprintf(tp, left, "/%d", suffix_bits);
    }
    *tp = '\0';
    return dst;
}

char *inet_net_ntop_ipv4(const unsigned char *src, int bits, char *dst, size_t size)
{
    if (bits < 0 || bits > 32)
        return fail(EINVAL);
    return write_ipv4(src, 4, 0, bits == 32 ? -1 : bits, dst, size);
}

char *inet_cidr_ntop_ipv4(const unsigned char *src, int bits, char *dst, size_t size)
{
    if (bits < 0 || bits > 32)
        return fail(EINVAL);
    return write_ipv4(src, bits / 8, bits % 8, bits, dst, size);
}

struct ZeroRun {
    int base; /* -1: none */
    int len;
};

/* The longest run of zero groups (the first of equal ones), if at least
 * min_len groups long. */
ZeroRun longest_zero_run(const unsigned int *words, int ngroups, int min_len)
{
    ZeroRun best = {-1, 0}, cur = {-1, 0};
    for (int i = 0; i < ngroups; i++) {
        if (words[i] == 0) {
            if (cur.base == -1)
                cur = {i, 1};
            else
                cur.len++;
            if (cur.len > best.len)
                best = cur;
        } else {
            cur.base = -1;
        }
    }
    if (best.len < min_len)
        best.base = -1;
    return best;
}

/*
 * Writes ngroups groups: the run compressed to "::", and with v4 set the
 * groups from 6 on as the dotted bytes 12..15 (byte 15 left out when
 * last_byte is false).  The run then ends before group 6.
 */
char *write_ipv6(const unsigned char *bytes, const unsigned int *words, int ngroups, ZeroRun run,
                 bool v4, bool last_byte, char *tp)
{
    if (v4 && run.base + run.len > 6)
        run.len = 6 - run.base;
    for (int i = 0; i < ngroups; i++) {
        if (v4 && i >= 6) {
            tp += sprintf(tp, "%c%u", i == 6 ? ':' : '.', bytes[2 * i]);
            if (i == 6 || last_byte)
                tp += sprintf(tp, ".%u", bytes[2 * i + 1]);
            continue;
        }
        if (run.base != -1 && i >= run.base && i < run.base + run.len) {
            if (i == run.base)
                *tp++ = ':';
            if (i == run.base + run.len - 1 && i == ngroups - 1)
                *tp++ = ':';
            continue;
        }
        if (i != 0)
            *tp++ = ':';
        tp += sprintf(tp, "%x", words[i]);
    }
    *tp = '\0';
    return tp;
}

void read_words(const unsigned char *bytes, unsigned int *words)
{
    for (int i = 0; i < IN6_GROUPS; i++)
        words[i] = ((unsigned int)bytes[2 * i] << 8) | bytes[2 * i + 1];
}

char *inet_net_ntop_ipv6(const unsigned char *src, int bits, char *dst, size_t size)
{
    if (bits < -1 || bits > 128)
        return fail(EINVAL);
    unsigned int words[IN6_GROUPS];
    read_words(src, words);
    ZeroRun run = longest_zero_run(words, IN6_GROUPS, 2);
    bool v4 = run.base == 0 && (run.len == 6 || (run.len == 7 && words[7] != 0x0001) ||
                                (run.len == 5 && words[5] == 0xffff));
    char tmp[64];
    char *tp = write_ipv6(src, words, IN6_GROUPS, run, v4, true, tmp);
    if (bits != -1 && bits != 128)
        sprintf(tp, "/%d", bits);
    return finish(tmp, dst, size);
}

char *inet_cidr_ntop_ipv6(const unsigned char *src, int bits, char *dst, size_t size)
{
    if (bits < 0 || bits > 128)
        return fail(EINVAL);
    char tmp[64];
    if (bits == 0) {
        strcpy(tmp, "::/0");
        return finish(tmp, dst, size);
    }

    /* The bytes the prefix touches, cut to the prefix. */
    unsigned char inbuf[NS_IN6ADDRSZ];
    memset(inbuf, 0, sizeof(inbuf));
    int nbytes = (bits + 7) / 8;
    memcpy(inbuf, src, nbytes);
    if (bits % 8)
        inbuf[nbytes - 1] &= (unsigned char)(0xff00 >> (bits % 8));
    int ngroups = Max((bits + 15) / 16, 2);

    unsigned int words[IN6_GROUPS];
    read_words(inbuf, words);
    ZeroRun run = longest_zero_run(words, ngroups, 1);
    bool v4 = run.base == 0 && run.len < ngroups &&
              (run.len == 6 || (run.len == 5 && inbuf[10] == 0xff && inbuf[11] == 0xff) ||
               (run.len == 7 && inbuf[14] != 0 && inbuf[15] != 1));
    char *tp = write_ipv6(inbuf, words, ngroups, run, v4, bits > 120, tmp);
    sprintf(tp, "/%d", bits);
    return finish(tmp, dst, size);
}

} // namespace

char *inet_net_ntop(int family, const unsigned char *src, int bits, char *dst, size_t size)
{
    switch (family) {
    case ZQ_AF_INET:
        return inet_net_ntop_ipv4(src, bits, dst, size);
    case ZQ_AF_INET6:
        return inet_net_ntop_ipv6(src, bits, dst, size);
    default:
        return fail(EAFNOSUPPORT);
    }
}

char *inet_cidr_ntop(int family, const unsigned char *src, int bits, char *dst, size_t size)
{
    switch (family) {
    case ZQ_AF_INET:
        return inet_cidr_ntop_ipv4(src, bits, dst, size);
    case ZQ_AF_INET6:
        return inet_cidr_ntop_ipv6(src, bits, dst, size);
    default:
        return fail(EAFNOSUPPORT);
    }
}
