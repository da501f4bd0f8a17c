// Helpers shared by the time zone tests: the system's zone directory, a
// scratch directory for hand-made zone files, and a builder of such files.
#ifndef ZQ_TESTS_UNIT_TZ_FIXTURE_H
#define ZQ_TESTS_UNIT_TZ_FIXTURE_H

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "server/foundation/tz/tz_internal.h"

// The system's time zone database (installed with tzdata).
constexpr const char *kSystemZoneDir = "/usr/share/zoneinfo";

// A fresh empty directory, removed with everything in it at destruction.
class ScratchDir
{
  public:
    ScratchDir();
    ~ScratchDir();
    const std::string &path() const { return path_; }
    void write(const std::string &name, const std::vector<uint8_t> &bytes) const;

  private:
    std::string path_;
};

// One local time type of a hand-made zone file.
struct FileType {
    int32_t gmtoff;
    uint8_t isdst;
    uint8_t abbrind;
};

// The fields of a zone file's data block; counts are taken from the vectors
// unless overridden (to make malformed files).
struct ZoneFileLayout {
    std::vector<int64_t> times; // written in 32 or 64 bits by the block
    std::vector<uint8_t> types;
    std::vector<FileType> ttis;
    std::string chars; // abbreviations, NUL-separated (without the final NUL)
    std::vector<std::pair<int64_t, int32_t>> leaps;
    bool with_indicators = true;
    long timecnt = -1, typecnt = -1, charcnt = -1; // -1: use the real size
};

std::vector<uint8_t> make_zone_file(const ZoneFileLayout &layout);
// A version 2 file: the 32-bit block v1, the 64-bit block v2 and the footer
// rule between newlines.
std::vector<uint8_t> make_zone_file_v2(const ZoneFileLayout &v1, const ZoneFileLayout &v2,
                                       const std::string &footer);

// A zone loaded into a heap record, outside the cache.
std::unique_ptr<TimeZoneRecord> load_zone(const char *name);
std::unique_ptr<TimeZoneRecord> parse_zone(const char *rule);

// Seconds since the epoch of a UTC calendar time.
zq_time_t utc(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0);

#endif
