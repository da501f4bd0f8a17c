#include "port/zq_crc.h"

namespace {

struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v()
    {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[i] = c;
        }
    }
};

constexpr CrcTable table;
static_assert(table.v[1] == 0x77073096u);

} // namespace

const uint32_t zq_crc32_table[256] = {
#define ROW(i) table.v[i], table.v[i + 1], table.v[i + 2], table.v[i + 3]
#define ROW16(i) ROW(i), ROW(i + 4), ROW(i + 8), ROW(i + 12)
    ROW16(0),   ROW16(16),  ROW16(32),  ROW16(48),  ROW16(64),  ROW16(80),  ROW16(96),  ROW16(112),
    ROW16(128), ROW16(144), ROW16(160), ROW16(176), ROW16(192), ROW16(208), ROW16(224), ROW16(240),
#undef ROW16
#undef ROW
};

uint32_t zq_crc32(const void *data, size_t len)
{
    uint32_t crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, data, len);
    FIN_CRC32(crc);
    return crc;
}
