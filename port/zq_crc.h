/*
 * CRC-32 of the WAL, the control file and the two-phase state files.
 *
 * The table is the usual reflected table of polynomial 0xEDB88320, but it is
 * applied most-significant-byte first, so the result differs from the common
 * CRC-32 ("abc" gives 0x01DB4402).  Stored files depend on this exact variant.
 */
#ifndef ZQ_PORT_CRC_H
#define ZQ_PORT_CRC_H

#include <cstddef>
#include <cstdint>

extern const uint32_t zq_crc32_table[256];

inline void INIT_CRC32(uint32_t &crc) { crc = 0xFFFFFFFFu; }

/* Folds len bytes into crc: for each byte b,
 * crc = zq_crc32_table[((crc >> 24) ^ b) & 0xFF] ^ (crc << 8). */
uint32_t zq_crc32_update(uint32_t crc, const void *data, size_t len);

inline void COMP_CRC32(uint32_t &crc, const void *data, size_t len)
{
    crc = zq_crc32_update(crc, data, len);
}

inline void FIN_CRC32(uint32_t &crc) { crc ^= 0xFFFFFFFFu; }

/* CRC of one contiguous buffer: init, compute, finish. */
uint32_t zq_crc32(const void *data, size_t len);

#endif
