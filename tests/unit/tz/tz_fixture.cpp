/*
 * Builds time zone files byte by byte and stores them in throwaway directories, so tests can feed
 * the zone loader data of their choosing. A ZoneFileLayout goes through make_block, which emits
 * big-endian fields with put32 and put64; ScratchDir::write then saves the bytes under a zone
 * name. load_zone and parse_zone fill records that the caller owns and return null when tzload or
 * tzparse fails, while utc supplies instants to compare against.
 */
#include "tests/unit/tz/tz_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/zq_tz_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir()
{
    // With an error_code, remove_all reports filesystem errors through ec instead of throwing; an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::string &name, const std::vector<uint8_t> &bytes) const
{
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

static void put32(std::vector<uint8_t> &out, int64_t v)
{
    // The conversion is modulo 2^32, so negative values come out in two's complement: -18000 gives
    // FF FF B9 B0.
    uint32_t u = (uint32_t)v;
    out.push_back((uint8_t)(u >> 24));
    out.push_back((uint8_t)(u >> 16));
    out.push_back((uint8_t)(u >> 8));
    out.push_back((uint8_t)u);
}

static void put64(std::vector<uint8_t> &out, int64_t v)
{
    put32(out, v >> 32);
    put32(out, v & 0xFFFFFFFF);
}

// One data block, times of timesize bytes, after a header of version ver.
static std::vector<uint8_t> make_block(const ZoneFileLayout &s, int timesize, uint8_t ver)
{
    std::vector<uint8_t> out = {'T', 'Z', 'i', 'f', ver};
    out.resize(20, 0);
    long typecnt = s.typecnt >= 0 ? s.typecnt : (long)s.ttis.size();
    long indicators = s.with_indicators ? (long)s.ttis.size() : 0;
    put32(out, indicators); // UT indicators
    put32(out, indicators); // standard-time indicators
    put32(out, (long)s.leaps.size());
    put32(out, s.timecnt >= 0 ? s.timecnt : (long)s.times.size());
    put32(out, typecnt);
    // The extra 1 counts the NUL appended after chars below. An override changes only the header's
    // count, not the bytes written, so the two can be made to disagree.
    put32(out, s.charcnt >= 0 ? s.charcnt : (long)s.chars.size() + 1);
    auto put_time = [&](int64_t t) { timesize == 4 ? put32(out, t) : put64(out, t); };
    for (int64_t t : s.times)
        put_time(t);
    for (uint8_t t : s.types)
        out.push_back(t);
    for (const FileType &t : s.ttis) {
        put32(out, t.gmtoff);
        out.push_back(t.isdst);
        out.push_back(t.abbrind);
    }
    out.insert(out.end(), s.chars.begin(), s.chars.end());
    out.push_back(0);
    for (auto [when, corr] : s.leaps) {
        put_time(when);
        put32(out, corr);
    }
    for (long i = 0; i < indicators; ++i)
        out.push_back(0);
    for (long i = 0; i < indicators; ++i)
        out.push_back(0);
    return out;
}

std::vector<uint8_t> make_zone_file(const ZoneFileLayout &s)
{
    return make_block(s, 4, 0);
}

std::vector<uint8_t> make_zone_file_v2(const ZoneFileLayout &v1, const ZoneFileLayout &v2,
                                       const std::string &footer)
{
    std::vector<uint8_t> out = make_block(v1, 4, '2');
    std::vector<uint8_t> block = make_block(v2, 8, '2');
    out.insert(out.end(), block.begin(), block.end());
    out.push_back('\n');
    out.insert(out.end(), footer.begin(), footer.end());
    out.push_back('\n');
    return out;
}

std::unique_ptr<TimeZoneRecord> load_zone(const char *name)
{
    auto z = std::make_unique<TimeZoneRecord>();
    snprintf(z->TZname, sizeof(z->TZname), "%s", name);
    if (tzload(name, &z->state) != 0)
        return nullptr;
    return z;
}

std::unique_ptr<TimeZoneRecord> parse_zone(const char *rule)
{
    auto z = std::make_unique<TimeZoneRecord>();
    snprintf(z->TZname, sizeof(z->TZname), "%s", rule);
    if (tzparse(rule, &z->state, false) != 0)
        return nullptr;
    return z;
}

zq_time_t utc(int year, int mon, int mday, int hour, int min, int sec)
{
    // Days from civil (proleptic Gregorian), independent of the code tested.
    int64_t y = year - (mon <= 2);
    // Division truncates toward zero, so negative years are shifted by 399 first: y = -1 gives era
    // -1 and yoe 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Years start in March here, so 1970-01-01 has y 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 584388 + 135080 - 719468 is 0.
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + min * 60 + sec;
}
