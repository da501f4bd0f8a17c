/*
 * The general-purpose 32-bit hash of a byte string, used by the hash index
 * method, the dynamic hash tables and the per-type hash functions.
 */
#ifndef ZQ_ACCESS_HASH_HASHFUNC_H
#define ZQ_ACCESS_HASH_HASHFUNC_H

#include <cstddef>
#include <cstdint>

/* One mixing round of hash_any's three-word state. */
// clang-format off
inline void hash_mix(uint32_t &a, uint32_t &b, uint32_t &c)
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

/* A little-endian 32-bit word at k. */
inline uint32_t hash_le32(const unsigned char *k)
{
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

/* Hash of keylen bytes at k.  Bytes are assembled little-endian whatever the
 * machine, so the value is the same everywhere (hash indexes store it). */
uint32_t hash_any(const unsigned char *k, int keylen);

/* hash_any over the keysize bytes of a fixed-size key (a hash-table hash
 * function). */
uint32_t tag_hash(const void *key, size_t keysize);

/* hash_any of a 16-byte key, the same value computed inline: one round over
 * the first 12 bytes, then the length and the last word (the shared buffer
 * table's tags, looked up on every buffer hit); always inlined, which the
 * compiler would not do by itself. */
[[gnu::always_inline]] inline uint32_t hash_any_16(const unsigned char *k)
{
    uint32_t a = 0x9e3779b9u + hash_le32(k), b = 0x9e3779b9u + hash_le32(k + 4),
             c = 3923095u + hash_le32(k + 8);
    hash_mix(a, b, c);
    c += 16;
    a += hash_le32(k + 12);
    hash_mix(a, b, c);
    return c;
}

#endif
