/*
 * Network address types inet and cidr: the stored value, the conversions
 * between address text and address bytes, and the entry points the planner
 * uses to turn a containment test into an index range.
 *
 * Stored value (variable length, no padding): the length word (11 for
 * IPv4, 23 for IPv6), the family (ZQ_AF_INET or ZQ_AF_INET6, the system's
 * own codes, not the platform's socket constants), the prefix length in
 * bits, the type (0 inet, 1 cidr) and the address bytes in network order.
 * A cidr value has no bit set to the right of its prefix.  The types are
 * stored plain (storage 'p'), so their functions read values in place.
 */
#ifndef ZQ_TYPES_NETWORK_H
#define ZQ_TYPES_NETWORK_H

#include "server/foundation/c.h"

#define ZQ_AF_INET 2
#define ZQ_AF_INET6 3

struct inet_struct {
    unsigned char family;
    unsigned char bits;
    unsigned char type; /* 0 inet, 1 cidr */
    unsigned char ipaddr[16];
};

struct inet {
    int32 vl_len; /* 7 + the address size */
    inet_struct inet_data;
};

static_assert(offsetof(inet, inet_data) == 4 && offsetof(inet_struct, ipaddr) == 3);

/* Bytes of the address of a family: 4, 16, or 0 for an unknown one. */
inline int ip_family_addrsize(int family)
{
    return family == ZQ_AF_INET ? 4 : family == ZQ_AF_INET6 ? 16 : 0;
}

/* The longest prefix of a family. */
inline int ip_family_maxbits(int family)
{
    return family == ZQ_AF_INET ? 32 : 128;
}

/* ---- Address text (network_pton.cpp, network_ntop.cpp) ----
 *
 * Failures set errno and return -1 or null: ENOENT for text that is not an
 * address, EMSGSIZE when the result does not fit, EINVAL for a prefix
 * length a formatter cannot write, EAFNOSUPPORT for another family.
 */

/* The prefix length of the address text, its bytes in dst.  size -1 reads
 * a host address (inet); any other size reads a network (cidr) with room
 * for that many bytes, filling the bytes and prefix the text leaves out. */
int inet_net_pton(int family, const char *src, unsigned char *dst, int size);
/* The whole address, with "/bits" unless bits is the family's maximum (or
 * -1 for IPv6). */
char *inet_net_ntop(int family, const unsigned char *src, int bits, char *dst, size_t size);
/* Only the part of a network its prefix covers, and "/bits". */
char *inet_cidr_ntop(int family, const unsigned char *src, int bits, char *dst, size_t size);

/* ---- For the planner ---- */

/* The first address of a network, as a cidr value. */
Datum network_scan_first(Datum in);
/* The last address of a network with the full prefix length. */
Datum network_scan_last(Datum in);

#endif
