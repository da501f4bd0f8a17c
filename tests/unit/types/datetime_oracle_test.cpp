// The date/time routines against Python's datetime and zoneinfo on
// generated cases (tests/unit/types/datetime_oracle.py, run by the build):
// the calendar,
// timestamptz input and output, wall-clock times across changes of offset,
// shifting by intervals in zones with daylight-saving time, date arithmetic
// and ISO 8601 weeks.
#include <cmath>
#include <vector>

#include "server/foundation/fmgrprotos.h"
#include "server/types/date.h"
#include "tests/unit/types/datetime_test.h"

namespace
{

using DateTimeOracle = DateTimeTest;

// The oracle's cases of one kind, one vector of fields per line (the kind
// itself dropped).
std::vector<std::vector<std::string>> oracle(const char *kind)
{
    std::vector<std::vector<std::string>> cases;
    for (const std::vector<std::string> &fields : oracle_lines(ZQ_DATETIME_ORACLE_DATA))
        if (fields[0] == kind)
            cases.emplace_back(fields.begin() + 1, fields.end());
    EXPECT_FALSE(cases.empty()) << kind;
    return cases;
}

// Stored timestamptz of a count of seconds since 1970.
TimestampTz from_unix(double seconds)
{
    return seconds - 946684800.0;
}

TEST_F(DateTimeOracle, Calendar)
{
    for (const auto &c : oracle("calendar")) {
        int y = std::stoi(c[0]), m = std::stoi(c[1]), d = std::stoi(c[2]);
        int jd = std::stoi(c[3]);
        ASSERT_EQ(date2j(y, m, d), jd) << c[0] << "-" << c[1] << "-" << c[2];
        int y2, m2, d2;
        j2date(jd, &y2, &m2, &d2);
        ASSERT_EQ(std::vector<int>({y2, m2, d2}), std::vector<int>({y, m, d})) << jd;
        ASSERT_EQ(j2day(jd), std::stoi(c[4])) << jd;
    }
}

TEST_F(DateTimeOracle, TimestampWithZoneInput)
{
    for (const auto &c : oracle("input")) {
        TimestampTz v = DatumGetTimestampTz(input(timestamptz_in, c[0].c_str()));
        long long us = std::stoll(c[1]) - 946684800000000LL;
        ASSERT_EQ((long long)rint(v * 1e6), us) << c[0];
    }
}

TEST_F(DateTimeOracle, TimestampWithZoneOutput)
{
    for (const auto &c : oracle("output")) {
        use_zone(c[0].c_str());
        double us = std::stod(c[1]);
        Datum v = TimestampTzGetDatum(from_unix(us / 1e6));
        ASSERT_EQ(text_of(timestamptz_out, v), c[2]) << c[0] << " " << c[1];
    }
}

TEST_F(DateTimeOracle, WallClockTimesAcrossChangesOfOffset)
{
    for (const auto &c : oracle("local")) {
        use_zone(c[0].c_str());
        Datum local = input(timestamp_in, c[1].c_str());
        TimestampTz instant =
            DatumGetTimestampTz(DirectFunctionCall1(timestamp_timestamptz, local));
        ASSERT_EQ(instant, from_unix(std::stod(c[2]))) << c[0] << " " << c[1];
        // Read as timestamptz text without an offset, the same instant.
        ASSERT_EQ(DatumGetTimestampTz(input(timestamptz_in, c[1].c_str())), instant)
            << c[0] << " " << c[1];
    }
}

TEST_F(DateTimeOracle, ShiftingInZones)
{
    for (const auto &c : oracle("shift")) {
        use_zone(c[0].c_str());
        Datum start = TimestampTzGetDatum(from_unix(std::stod(c[1])));
        Datum span = input(interval_in, c[2].c_str());
        TimestampTz end =
            DatumGetTimestampTz(DirectFunctionCall2(timestamptz_pl_interval, start, span));
        ASSERT_EQ(end, from_unix(std::stod(c[3]))) << c[0] << " " << c[1] << " + " << c[2];
        // Subtracting the negated span lands on the same instant.
        Datum negated = DirectFunctionCall1(interval_um, span);
        ASSERT_EQ(DatumGetTimestampTz(DirectFunctionCall2(timestamptz_mi_interval, start, negated)),
                  end);
    }
}

TEST_F(DateTimeOracle, DateArithmetic)
{
    for (const auto &c : oracle("dateadd")) {
        Datum d = input(date_in, c[0].c_str());
        Datum days = Int32GetDatum(std::stoi(c[1]));
        Datum sum = DirectFunctionCall2(date_pli, d, days);
        ASSERT_EQ(text_of(date_out, sum), c[2]) << c[0] << " + " << c[1];
        ASSERT_EQ(DatumGetDate(DirectFunctionCall2(date_mii, sum, days)), DatumGetDate(d));
        ASSERT_EQ(DatumGetInt32(DirectFunctionCall2(date_mi, sum, d)), std::stoi(c[1]));
    }
}

TEST_F(DateTimeOracle, IsoWeeks)
{
    for (const auto &c : oracle("isoweek")) {
        int y = std::stoi(c[0]), m = std::stoi(c[1]), d = std::stoi(c[2]);
        std::string day = c[0] + "-" + c[1] + "-" + c[2];
        ASSERT_EQ(date2isoweek(y, m, d), std::stoi(c[3])) << day;
        ASSERT_EQ(date2isoyear(y, m, d), std::stoi(c[4])) << day;
        Datum ts = input(timestamp_in, day.c_str());
        ASSERT_EQ(DatumGetFloat8(DirectFunctionCall2(timestamp_part, make_text("week"), ts)),
                  std::stoi(c[3]))
            << day;
        Datum monday = DirectFunctionCall2(timestamp_trunc, make_text("week"), ts);
        ASSERT_EQ(text_of(timestamp_out, monday), c[5] + " 00:00:00") << day;
    }
}

} // namespace
