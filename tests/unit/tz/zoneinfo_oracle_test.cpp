// The system's zone files as Python's zoneinfo reads them (both read the
// 64-bit data and the footer rule): offset and abbreviation agree over
// 1900..2100, at steps of 19 days and an hour and on both sides of every
// change zq_next_dst_boundary reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/tz/tz_fixture.h"

namespace
{

// Reads lines "zone instant" from the file argv[1] and prints "offset
// abbreviation" for each.
const char *const kPythonZoneinfo = R"(
import sys, datetime, zoneinfo
utc = datetime.timezone.utc
for line in open(sys.argv[1]):
    name, t = line.split()
    d = datetime.datetime.fromtimestamp(int(t), utc).astimezone(zoneinfo.ZoneInfo(name))
    print(int(d.utcoffset().total_seconds()), d.tzname())
)";

// Python's answers for the instants of each zone, one "offset abbreviation"
// each, from one run of python3 (whose start is slow).
std::vector<std::string>
python_answers(const std::vector<std::pair<const char *, std::vector<zq_time_t>>> &zones)
{
    ScratchDir dir;
    std::string script = dir.path() + "/zi.py", input = dir.path() + "/times";
    std::ofstream(script) << kPythonZoneinfo;
    {
        std::ofstream out(input);
        for (const auto &[zone, times] : zones)
            for (zq_time_t t : times)
                out << zone << " " << t << "\n";
    }
    std::string cmd = "python3 " + script + " " + input;
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return lines;
    char buf[256];
    while (fgets(buf, sizeof(buf), p) != nullptr) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        lines.push_back(l);
    }
    pclose(p);
    return lines;
}

// The instants tried in a zone: steps of 19 days and an hour, and the second
// before and at every change from 1900 to 2100.
std::vector<zq_time_t> probe_times(const TimeZoneRecord *zone, int *changes)
{
    const zq_time_t from = utc(1900, 1, 1), to = utc(2100, 12, 31);
    std::vector<zq_time_t> times;
    for (zq_time_t t = from; t < to; t += 19 * 86400 + 3607)
        times.push_back(t);
    *changes = 0;
    for (zq_time_t t = from; t < to;) {
        long before_off, after_off;
        int before_dst, after_dst;
        zq_time_t boundary;
        if (zq_next_dst_boundary(&t, &before_off, &before_dst, &boundary, &after_off, &after_dst,
                                 zone) != 1 ||
            boundary >= to)
            break;
        times.push_back(boundary - 1);
        times.push_back(boundary);
        ++*changes;
        t = boundary + 1;
    }
    return times;
}

} // namespace

TEST(ZoneinfoOracle, OffsetsAndAbbreviationsAgreeFrom1900To2100)
{
    zq_set_TZDIR(kSystemZoneDir);
    struct {
        const char *zone;
        int min_changes; // changes 1900..2100 at least (footer rules keep going)
    } zones[] = {
        {"America/New_York", 300},    {"Europe/London", 300},    {"Europe/Dublin", 300},
        {"Australia/Lord_Howe", 200}, {"America/Santiago", 200}, {"America/Nuuk", 150},
        {"Asia/Jerusalem", 150},      {"Pacific/Chatham", 150},  {"Africa/Casablanca", 50},
        {"Asia/Tehran", 20},          {"Asia/Kolkata", 3},       {"Etc/GMT+5", 0},
    };
    std::vector<std::unique_ptr<TimeZoneRecord>> loaded;
    std::vector<std::pair<const char *, std::vector<zq_time_t>>> probes;
    for (const auto &z : zones) {
        loaded.push_back(load_zone(z.zone));
        ASSERT_NE(loaded.back(), nullptr) << z.zone;
        int changes;
        probes.push_back({z.zone, probe_times(loaded.back().get(), &changes)});
        EXPECT_GE(changes, z.min_changes) << z.zone;
    }
    std::vector<std::string> expected = python_answers(probes);
    size_t total = 0;
    for (const auto &p : probes)
        total += p.second.size();
    ASSERT_EQ(expected.size(), total) << "python3 with zoneinfo did not answer";

    size_t line = 0;
    for (size_t z = 0; z < probes.size(); z++) {
        int mismatches = 0;
        for (zq_time_t t : probes[z].second) {
            BrokenDownTime *tm = zq_localtime(&t, loaded[z].get());
            ASSERT_NE(tm, nullptr);
            std::string ours = std::to_string(tm->tm_gmtoff) + " " + tm->tm_zone;
            if (ours != expected[line++] && ++mismatches <= 5)
                ADD_FAILURE() << probes[z].first << " at " << t << ": " << ours << ", Python says "
                              << expected[line - 1];
        }
    }
}

// The footer's rule keeps daylight time going after 2037, and a file whose
// 32-bit data is empty (as slim files are) still has its changes.
TEST(ZoneinfoOracle, DaylightTimeAfter2037)
{
    zq_set_TZDIR(kSystemZoneDir);
    auto ny = load_zone("America/New_York");
    ASSERT_NE(ny, nullptr);
    struct {
        zq_time_t t;
        long gmtoff;
        const char *abbrev;
    } cases[] = {
        {utc(2040, 1, 15), -18000, "EST"},    {utc(2040, 7, 1), -14400, "EDT"},
        {utc(2099, 7, 1), -14400, "EDT"},     {utc(2040, 3, 11, 6, 59, 59), -18000, "EST"},
        {utc(2040, 3, 11, 7), -14400, "EDT"}, {utc(2040, 11, 4, 5, 59, 59), -14400, "EDT"},
        {utc(2040, 11, 4, 6), -18000, "EST"},
    };
    for (const auto &c : cases) {
        BrokenDownTime *tm = zq_localtime(&c.t, ny.get());
        ASSERT_NE(tm, nullptr);
        EXPECT_EQ(tm->tm_gmtoff, c.gmtoff) << c.t;
        EXPECT_STREQ(tm->tm_zone, c.abbrev) << c.t;
    }
    long before, after;
    int bdst, adst;
    zq_time_t boundary, t = utc(2040, 6, 1);
    ASSERT_EQ(zq_next_dst_boundary(&t, &before, &bdst, &boundary, &after, &adst, ny.get()), 1);
    EXPECT_EQ(boundary, utc(2040, 11, 4, 6));
    EXPECT_EQ(before, -14400);
    EXPECT_EQ(bdst, 1);
    EXPECT_EQ(after, -18000);
    EXPECT_EQ(adst, 0);
}
