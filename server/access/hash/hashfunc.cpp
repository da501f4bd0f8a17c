/*
 * hash_any: Bob Jenkins' 1996 hash (lookup2) on unsigned 32-bit words.  The
 * state starts as a = b = the golden ratio and c = 3923095; the input is
 * consumed 12 bytes at a time, then the length and the 0..11 remaining bytes
 * are folded in and the state is mixed once more.
 */
#include "server/access/hash/hashfunc.h"

namespace {

// clang-format off
inline void mix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}
// clang-format on

inline uint32_t le32(const unsigned char *k)
{
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

} // namespace

uint32_t hash_any(const unsigned char *k, int keylen)
{
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 3923095u;
    uint32_t len = static_cast<uint32_t>(keylen);

    while (len >= 12) {
        a += le32(k);
        b += le32(k + 4);
        c += le32(k + 8);
        mix(a, b, c);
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
    mix(a, b, c);
    return c;
}

uint32_t tag_hash(const void *key, size_t keysize)
{
    return hash_any(static_cast<const unsigned char *>(key), static_cast<int>(keysize));
}
