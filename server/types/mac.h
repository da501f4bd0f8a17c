/*
 * macaddr: a 48-bit Ethernet hardware address, six bytes in the order
 * written, fixed length, passed by reference.
 */
#ifndef ZQ_TYPES_MAC_H
#define ZQ_TYPES_MAC_H

#include "server/foundation/c.h"

struct macaddr {
    unsigned char a, b, c, d, e, f;
};

static_assert(sizeof(macaddr) == 6);

#endif
