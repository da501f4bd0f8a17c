/*
 * Column values inside stored rows and index entries: alignment, length,
 * reading a value into a Datum and writing a by-value Datum back.
 *
 * Alignment codes: 'c' none, 's' 2, 'i' and 'd' 4 (the maximum alignment of
 * stored data is 4, so 8-byte values sit at 4-aligned offsets).  Lengths:
 * attlen > 0 fixed, -1 a varlena (its length word, flag bits masked), -2 a
 * C string with its terminator.  By-value values have length 1, 2 or 4 and
 * are zero-extended in a Datum; stored data may be unaligned for the host,
 * so every read and write goes through memcpy.
 */
#ifndef ZQ_ACCESS_COMMON_TUPMACS_H
#define ZQ_ACCESS_COMMON_TUPMACS_H

#include <cstring>

#include "server/foundation/c.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"

/* Whether column attnum (0-based) is null in a bitmap: a clear bit. */
static inline bool att_isnull(int attnum, const bits8 *bits)
{
    return (bits[attnum >> 3] & (1 << (attnum & 0x07))) == 0;
}

/* The offset rounded up to the column's alignment. */
static inline uint32 att_align(uint32 off, char attalign)
{
    switch (attalign) {
    case 'c':
        return off;
    case 's':
        return (uint32)SHORTALIGN(off);
    default:
        return (uint32)INTALIGN(off);
    }
}

/* Bytes a present value takes; value is the value's first byte. */
static inline uint32 att_value_length(int16 attlen, const char *value)
{
    if (attlen > 0)
        return (uint32)attlen;
    if (attlen == -1)
        return VARSIZE(value);
    Assert(attlen == -2);
    return (uint32)strlen(value) + 1;
}

/* The Datum of the value stored at p: by-value zero-extended, else a
 * pointer to its first byte. */
static inline Datum fetch_att(const char *p, bool attbyval, int16 attlen)
{
    if (!attbyval)
        return PointerGetDatum(p);
    switch (attlen) {
    case 1:
        return (Datum)(uint8)*p;
    case 2: {
        uint16 v;
        memcpy(&v, p, sizeof(v));
        return (Datum)v;
    }
    default: {
        Assert(attlen == 4);
        uint32 v;
        memcpy(&v, p, sizeof(v));
        return (Datum)v;
    }
    }
}

/* Stores a by-value Datum in its column's width. */
static inline void store_att_byval(char *p, Datum value, int16 attlen)
{
    switch (attlen) {
    case 1:
        *p = (char)(uint8)value;
        break;
    case 2: {
        uint16 v = (uint16)value;
        memcpy(p, &v, sizeof(v));
        break;
    }
    case 4: {
        uint32 v = (uint32)value;
        memcpy(p, &v, sizeof(v));
        break;
    }
    default:
        elog(ERROR, "unsupported byval length: %d", attlen);
    }
}

#endif
