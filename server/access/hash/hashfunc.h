/*
 * The general-purpose 32-bit hash of a byte string, used by the hash index
 * method, the dynamic hash tables and the per-type hash functions.
 */
#ifndef ZQ_ACCESS_HASH_HASHFUNC_H
#define ZQ_ACCESS_HASH_HASHFUNC_H

#include <cstddef>
#include <cstdint>

/* Hash of keylen bytes at k.  Bytes are assembled little-endian whatever the
 * machine, so the value is the same everywhere (hash indexes store it). */
uint32_t hash_any(const unsigned char *k, int keylen);

/* hash_any over the keysize bytes of a fixed-size key (a hash-table hash
 * function). */
uint32_t tag_hash(const void *key, size_t keysize);

#endif
