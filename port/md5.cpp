/*
 * MD5 (RFC 1321).  The message is copied into a buffer padded to a multiple of
 * 64 bytes (one 0x80 byte, zeros, the 64-bit little-endian bit length), and the
 * 64-byte blocks are run through the four rounds of 16 steps.  Words are read
 * and the digest written little-endian explicitly, independent of the host.
 */
#include "port/md5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/typed_alloc.h"

namespace {

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

/* Per-step additive constants: floor(abs(sin(i + 1)) * 2^32). */
constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

/* Left-rotation amounts, four per round. */
constexpr int S[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void md5_block(uint32_t state[4], const unsigned char *block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
               uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + K[i] + x[g], S[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

/* Digest of len bytes into 16 bytes; false when the padded copy cannot be
 * allocated (or its size would overflow). */
bool md5_digest(const void *buff, size_t len, unsigned char digest[16])
{
    /* Room for the 0x80 byte and the 8-byte length, rounded up to 64. */
    if (len > SIZE_MAX - 72)
        return false;
    size_t padded = (len + 8) / 64 * 64 + 64;
    unsigned char *msg = malloc_array<unsigned char>(padded);
    if (msg == nullptr)
        return false;
    if (len > 0)
        memcpy(msg, buff, len);
    msg[len] = 0x80;
    memset(msg + len + 1, 0, padded - len - 1);
    uint64_t bits = uint64_t(len) * 8;
    for (int i = 0; i < 8; i++)
        msg[padded - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));

    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < padded; off += 64)
        md5_block(state, msg + off);
    /* The message may be a password: don't leave it in freed memory. */
    explicit_bzero(msg, padded);
    free(msg);

    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (8 * j));
    return true;
}

void bytes_to_hex(const unsigned char digest[16], char *out)
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 0x0F];
    }
    out[32] = '\0';
}

} // namespace

bool zq_md5_hash(const void *buff, size_t len, char *hexsum)
{
    unsigned char digest[16];
    if (!md5_digest(buff, len, digest))
        return false;
    bytes_to_hex(digest, hexsum);
    return true;
}

bool zq_md5_encrypt(const char *passwd, const char *salt, size_t salt_len, char *buf)
{
    size_t passwd_len = strlen(passwd);
    if (salt_len > SIZE_MAX - passwd_len - 1)
        return false;
    /* +1 so that an empty password with an empty salt still gets a buffer. */
    char *crypt_buf = static_cast<char *>(malloc(passwd_len + salt_len + 1));
    if (crypt_buf == nullptr)
        return false;
    memcpy(crypt_buf, passwd, passwd_len);
    if (salt_len > 0)
        memcpy(crypt_buf + passwd_len, salt, salt_len);

    strcpy(buf, "md5");
    bool ok = zq_md5_hash(crypt_buf, passwd_len + salt_len, buf + 3);
    explicit_bzero(crypt_buf, passwd_len + salt_len + 1);
    free(crypt_buf);
    return ok;
}
