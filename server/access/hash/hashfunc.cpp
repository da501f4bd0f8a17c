/*
 * hash_any: Bob Jenkins' 1996 hash (lookup2) on unsigned 32-bit words.  The
 * state starts as a = b = the golden ratio and c = 3923095; the input is
 * consumed 12 bytes at a time, then the length and the 0..11 remaining bytes
 * are folded in and the state is mixed once more.
 *
 * The per-type hash functions (support procedure 1 of the hash operator
 * classes) follow.  Values that compare equal must hash equally: integers of
 * every width hash to the complement of their sign-extended 32-bit value
 * (and an int8 that fits 32 bits to the same), zero floats of either sign
 * hash to 0, and a name stops at its terminator.  Fixed-width integers never
 * call hash_any; only a compressed or out-of-line text value is copied.
 */
#include "server/access/hash/hashfunc.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "server/catalog/catalog_types.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

uint32_t hash_any(const unsigned char *k, int keylen)
{
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 3923095u;
    uint32_t len = static_cast<uint32_t>(keylen);

    while (len >= 12) {
        a += hash_le32(k);
        b += hash_le32(k + 4);
        c += hash_le32(k + 8);
        hash_mix(a, b, c);
        k += 12;
        len -= 12;
    }

    c += static_cast<uint32_t>(keylen);
    /* The low byte of c already holds the length, so the last bytes go above
     * it; each case falls through to add the bytes below it. */
    // clang-format off
    switch (len) {
    case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
    case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
    // clang-format on
    hash_mix(a, b, c);
    return c;
}

uint32_t tag_hash(const void *key, size_t keysize)
{
    return hash_any(static_cast<const unsigned char *>(key), static_cast<int>(keysize));
}

/* ---- Per-type hash functions ---- */

Datum hashchar(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_UINT32(~(uint32)(int32)(int8)ZQ_GETARG_CHAR(0));
}

Datum hashint2(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_UINT32(~(uint32)(int32)ZQ_GETARG_INT16(0));
}

Datum hashint4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_UINT32(~ZQ_GETARG_UINT32(0));
}

/* The halves are folded so that a value within the int4 range hashes as
 * hashint4 does: for a negative value the high half is all ones, and its
 * complement is 0. */
Datum hashint8(ZQ_FUNCTION_ARGS)
{
    int64 val = ZQ_GETARG_INT64(0);
    uint32 lo = (uint32)val;
    uint32 hi = (uint32)((uint64)val >> 32);
    lo ^= val >= 0 ? hi : ~hi;
    ZQ_RETURN_UINT32(~lo);
}

Datum hashoid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_UINT32(~ZQ_GETARG_OID(0));
}

Datum hashfloat4(ZQ_FUNCTION_ARGS)
{
    float4 key = ZQ_GETARG_FLOAT4(0);
    if (key == (float4)0)
        ZQ_RETURN_UINT32(0);
    /* All NaNs compare equal, so they must hash alike whatever their bits. */
    if (std::isnan(key))
        key = std::numeric_limits<float4>::quiet_NaN();
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)&key, sizeof(key)));
}

Datum hashfloat8(ZQ_FUNCTION_ARGS)
{
    float8 key = ZQ_GETARG_FLOAT8(0);
    if (key == (float8)0)
        ZQ_RETURN_UINT32(0);
    if (std::isnan(key))
        key = std::numeric_limits<float8>::quiet_NaN();
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)&key, sizeof(key)));
}

Datum hashoidvector(ZQ_FUNCTION_ARGS)
{
    oidvector *key = (oidvector *)ZQ_GETARG_VARLENA_P(0);
    uint32 h = hash_any((const unsigned char *)key->values, key->dim1 * (int)sizeof(Oid));
    ZQ_FREE_IF_COPY(key, 0);
    ZQ_RETURN_UINT32(h);
}

Datum hashint2vector(ZQ_FUNCTION_ARGS)
{
    int2vector *key = (int2vector *)ZQ_GETARG_VARLENA_P(0);
    uint32 h = hash_any((const unsigned char *)key->values, key->dim1 * (int)sizeof(int16));
    ZQ_FREE_IF_COPY(key, 0);
    ZQ_RETURN_UINT32(h);
}

Datum hashname(ZQ_FUNCTION_ARGS)
{
    const char *key = NameStr(*ZQ_GETARG_NAME(0));
    int keylen = (int)strnlen(key, NAMEDATALEN);
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)key, keylen));
}

Datum hashvarlena(ZQ_FUNCTION_ARGS)
{
    struct varlena *key = ZQ_GETARG_VARLENA_P(0);
    uint32 h = hash_any((const unsigned char *)VARDATA(key), (int)VARSIZE(key) - VARHDRSZ);
    ZQ_FREE_IF_COPY(key, 0);
    ZQ_RETURN_UINT32(h);
}

/* Equal texts are equal bytes, so text hashes as any varlena does. */
Datum hashtext(ZQ_FUNCTION_ARGS)
{
    return hashvarlena(fcinfo);
}
