/*
 * MD5 message digest (RFC 1321) and the salted password form built on it.
 *
 * Used by the server (stored role passwords, the md5 authentication exchange,
 * the SQL md5 function) and by the client library, so it lives in port/ and
 * allocates with the C allocator.
 */
#ifndef ZQ_PORT_MD5_H
#define ZQ_PORT_MD5_H

#include <cstddef>

/* Length of the hex digest without its NUL, and of the "md5" + hex form. */
constexpr size_t MD5_HEX_LEN = 32;
constexpr size_t MD5_PASSWD_LEN = 35;

/* Writes the MD5 of `len` bytes of `buff` as 32 lowercase hex digits plus a
 * NUL into `hexsum` (33 bytes).  False only when memory for the padded copy
 * cannot be had. */
bool zq_md5_hash(const void *buff, size_t len, char *hexsum);

/* Writes "md5" followed by the hex MD5 of passwd's bytes (without its NUL)
 * followed by `salt_len` bytes of salt, plus a NUL, into `buf` (36 bytes).
 * False when memory runs out. */
bool zq_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf);

#endif
