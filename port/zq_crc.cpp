/*
 * CRC-32 of the WAL, the control file and the two-phase state files (see
 * zq_crc.h for the variant).
 *
 * One step of the CRC is linear in the state, so eight bytes can be folded
 * in at once from eight tables ("slicing"): table k gives the effect of a
 * byte followed by k zero bytes.  Table 0 is zq_crc32_table itself.  The
 * result is the same as stepping byte by byte; the WAL computes this CRC for
 * every record, where the byte-at-a-time chain of dependent table lookups
 * dominated the cost of an insertion.
 */
#include "port/zq_crc.h"

namespace {

constexpr uint32_t NSLICES = 8;

struct CrcTables {
    uint32_t v[NSLICES][256];
    constexpr CrcTables() : v()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[0][i] = c;
        }
        /* One more byte step over a zero byte. */
        for (uint32_t k = 1; k < NSLICES; k++)
            for (uint32_t i = 0; i < 256; i++)
                v[k][i] = v[0][v[k - 1][i] >> 24] ^ (v[k - 1][i] << 8);
    }
};

constexpr CrcTables tables;
static_assert(tables.v[0][1] == 0x77073096u);

} // namespace

const uint32_t zq_crc32_table[256] = {
#define ROW(i) tables.v[0][i], tables.v[0][i + 1], tables.v[0][i + 2], tables.v[0][i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
#undef ROW
};

uint32_t zq_crc32_update(uint32_t crc, const void *data, size_t len)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    const auto &t = tables.v;
    while (len >= NSLICES) {
        /* The first four bytes meet the state; the next four enter with a
         * zero state. */
        uint32_t x = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                            uint32_t(p[3]));
        crc = t[7][x >> 24] ^ t[6][(x >> 16) & 0xFF] ^ t[5][(x >> 8) & 0xFF] ^ t[4][x & 0xFF] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += NSLICES;
        len -= NSLICES;
    }
    /* The tail (WAL records are mostly short pieces): four bytes, then two,
     * then one, each in one step whose table look-ups do not wait on one
     * another. */
    if (len >= 4) {
        uint32_t x = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                            uint32_t(p[3]));
        crc = t[3][x >> 24] ^ t[2][(x >> 16) & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[0][x & 0xFF];
        p += 4;
        len -= 4;
    }
    if (len >= 2) {
        crc = (crc << 16) ^ t[1][((crc >> 24) ^ p[0]) & 0xFF] ^ t[0][((crc >> 16) ^ p[1]) & 0xFF];
        p += 2;
        len -= 2;
    }
    if (len > 0)
        crc = t[0][((crc >> 24) ^ *p) & 0xFF] ^ (crc << 8);
    return crc;
}

uint32_t zq_crc32(const void *data, size_t len)
{
    uint32_t crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, data, len);
    FIN_CRC32(crc);
    return crc;
}
