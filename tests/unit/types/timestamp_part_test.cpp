// Field extraction (date_part), truncation (date_trunc), ISO weeks and
// AT TIME ZONE for timestamps, timestamps with time zone and intervals.
#include <cmath>

#include "server/foundation/fmgrprotos.h"
#include "tests/unit/types/datetime_test.h"
#include "tests/unit/types/text_call.h"

namespace
{

using FieldTest = DateTimeTest;

// The value is parsed under the session zone in force at the time of the call, so a zone change
// must come before it. The unit is the first argument of the SQL function.
double part(ZQFunction fn, ZQFunction in, const char *units, const char *value)
{
    return DatumGetFloat8(DirectFunctionCall2(fn, make_text(units), input(in, value)));
}

TEST_F(FieldTest, ExtractionFromTimestamps)
{
    // There is no year 0: 1 BC gives -1 for both year and century, and a century starts with year
    // 1, so 2000 is still in the 20th. A decade is just the year divided by ten. Julian days count
    // from midnight, so noon adds 0.5. An infinite value gives 0 before the unit is checked, which
    // is why even an unknown unit passes.
    const struct {
        const char *units, *value;
        double expected;
    } cases[] = {
        {"year", "0001-01-01 BC", -1},
        {"year", "2001-02-16", 2001},
        {"century", "2000-12-31", 20},
        {"century", "2001-01-01", 21},
        {"century", "0001-01-01 BC", -1},
        {"millennium", "2000-12-31", 2},
        {"millennium", "2001-01-01", 3},
        {"decade", "2005-06-01", 200},
        {"quarter", "2001-05-15", 2},
        {"month", "2001-05-15", 5},
        {"week", "2005-01-01", 53}, // ISO year 2004
        {"week", "2007-12-31", 1},  // ISO year 2008
        {"week", "2001-02-16", 7},
        {"dow", "2001-02-16", 5},
        {"doy", "2001-12-31", 365},
        {"doy", "2000-12-31", 366},
        {"day", "2001-02-16 20:38:40", 16},
        {"hour", "2001-02-16 20:38:40", 20},
        {"Minutes", "2001-02-16 20:38:40", 38},
        {"second", "2001-02-16 20:38:40.5", 40.5},
        {"milliseconds", "2001-02-16 20:38:40.5", 40500},
        {"microseconds", "2001-02-16 20:38:40.5", 40500000},
        {"julian", "2000-01-01 12:00", 2451545.5},
        {"j", "2000-01-01", 2451545},
        {"epoch", "1970-01-01 00:00", 0},
        {"epoch", "2001-02-16 20:38:40", 982355920},
        {"year", "infinity", 0},
        {"nonsense", "-infinity", 0},
    };
    // One expected number serves both types because the session offset is zero at this point.
    // Under another zone the epoch rows would no longer match.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.value);
        EXPECT_DOUBLE_EQ(part(timestamp_part, timestamp_in, c.units, c.value), c.expected);
        EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, c.units, c.value), c.expected);
    }

    // The epoch of a timestamp reads it as local time; the zone fields
    // exist only with a zone.
    use_fixed_offset(5 * 3600 + 1800); // five and a half hours west
    // Midnight at five and a half hours west is 05:30 UTC, 19800 seconds after the epoch. The next
    // value names its zone, so the session offset does not touch it.
    EXPECT_DOUBLE_EQ(part(timestamp_part, timestamp_in, "epoch", "1970-01-01 00:00"), 19800);
    EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, "epoch", "1970-01-01 00:00+00"), 0);
    // The setting counts west as positive, but the field counts east, so 19800 comes back as
    // -19800. It splits into -5 hours and -30 minutes, both with the sign.
    EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, "timezone", "2001-01-01"), -19800);
    EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, "timezone_h", "2001-01-01"), -5);
    EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, "timezone_minute", "2001-01-01"), -30);
    use_zone("America/New_York");
    // The offset now comes from the date: five hours in January, 18000 seconds, and four in July,
    // so 12:00 UTC reads as 8.
    EXPECT_DOUBLE_EQ(part(timestamp_part, timestamp_in, "epoch", "1970-01-01 00:00"), 18000);
    EXPECT_DOUBLE_EQ(part(timestamptz_part, timestamptz_in, "hour", "2001-07-01 12:00+00"), 8);

    // Some words are known but name no field that can be extracted here, and these are not
    // supported; the others are not recognized. Both messages quote the unit in lower case, unlike
    // those for time and interval.
    const struct {
        ZQFunction fn, in;
        const char *units;
        int sqlstate;
        const char *message;
    } errors[] = {
        {timestamp_part, timestamp_in, "timezone_h", ERRCODE_FEATURE_NOT_SUPPORTED,
         "timestamp units \"timezone_h\" not supported"},
        {timestamp_part, timestamp_in, "Today", ERRCODE_FEATURE_NOT_SUPPORTED,
         "timestamp units \"today\" not supported"},
        {timestamp_part, timestamp_in, "Fortnight", ERRCODE_INVALID_PARAMETER_VALUE,
         "timestamp units \"fortnight\" not recognized"},
        {timestamp_part, timestamp_in, "jan", ERRCODE_INVALID_PARAMETER_VALUE,
         "timestamp units \"jan\" not recognized"},
        {timestamptz_part, timestamptz_in, "Fortnight", ERRCODE_INVALID_PARAMETER_VALUE,
         "timestamp with time zone units \"fortnight\" not recognized"},
        {timestamptz_part, timestamptz_in, "now", ERRCODE_FEATURE_NOT_SUPPORTED,
         "timestamp with time zone units \"now\" not supported"},
    };
    for (const auto &e : errors) {
        SCOPED_TRACE(e.units);
        // The value must be finite, since an infinite one would return 0 without looking at the
        // unit.
        EXPECT_ZQ_ERROR(part(e.fn, e.in, e.units, "2001-02-16"), e.sqlstate, e.message);
    }
}

TEST_F(FieldTest, ExtractionFromIntervals)
{
    // For the epoch a year counts as 365.25 days, 31557600 seconds, and a leftover month as 30
    // days. Months carry into years, so 2 years 14 mons is 3 years and 2 months, but hours do not
    // carry into days. 100000 days are 8640000000 seconds, more than 32 bits hold. Centuries are
    // plain division, 250 / 100 = 2, unlike those of a timestamp. A negative time gives negative
    // minutes and seconds.
    const struct {
        const char *units, *value;
        double expected;
    } cases[] = {
        {"epoch", "1 year", 31557600},
        {"epoch", "1 mon", 2592000},
        {"epoch", "30 days", 2592000},
        {"epoch", "100000 days", 8640000000.0},
        {"epoch", "1 year 1 mon -1 day 00:00:01.5", 31557600 + 2592000 - 86400 + 1.5},
        {"year", "2 years 14 mons", 3},
        {"month", "2 years 14 mons", 2},
        {"quarter", "5 mons", 2},
        {"decade", "25 years", 2},
        {"century", "250 years", 2},
        {"millennium", "2500 years", 2},
        {"day", "40 days 30 hours", 40},
        {"hour", "40 days 30 hours", 30},
        {"minute", "-01:30:15.25", -30},
        {"second", "-01:30:15.25", -15.25},
        {"ms", "00:00:15.25", 15250},
        {"us", "00:00:15.25", 15250000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.value);
        EXPECT_DOUBLE_EQ(part(interval_part, interval_in, c.units, c.value), c.expected);
    }
    // Both interval messages quote the unit as written.
    EXPECT_ZQ_ERROR(part(interval_part, interval_in, "Week", "1 day"),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "interval units \"Week\" not supported");
    EXPECT_ZQ_ERROR(part(interval_part, interval_in, "julian", "1 day"),
                    ERRCODE_FEATURE_NOT_SUPPORTED, "interval units \"julian\" not supported");
    // This unit is valid for a timestamp but counts as unknown here, whereas week and julian are
    // known and not supported.
    EXPECT_ZQ_ERROR(part(interval_part, interval_in, "DOW", "1 day"),
                    ERRCODE_INVALID_PARAMETER_VALUE, "interval units \"DOW\" not recognized");
}

TEST_F(FieldTest, TruncationOfTimestamps)
{
    // A week goes back to its Monday, even into the year before: Saturday 2005-01-01 gives
    // 2004-12-27. Centuries and millennia start with year 1, so 2000 falls back to 1901 and 1001.
    // Before Christ the years count on through 0: 5 BC is year -4, whose decade starts at -10,
    // which is 11 BC. Infinity passes through unchanged.
    const struct {
        const char *units, *value, *expected;
    } cases[] = {
        {"week", "2005-01-01 10:00", "2004-12-27 00:00:00"},
        {"week", "2007-12-31 10:00", "2007-12-31 00:00:00"},
        {"week", "2008-12-30", "2008-12-29 00:00:00"},
        {"week", "2010-01-03", "2009-12-28 00:00:00"},
        {"quarter", "2001-05-15 10:00", "2001-04-01 00:00:00"},
        {"century", "2000-06-01", "1901-01-01 00:00:00"},
        {"century", "2001-06-01", "2001-01-01 00:00:00"},
        {"millennium", "2000-06-01", "1001-01-01 00:00:00"},
        {"millennium", "0001-06-01 BC", "1000-01-01 00:00:00 BC"},
        {"decade", "2005-06-01", "2000-01-01 00:00:00"},
        {"decade", "0005-06-01 BC", "0011-01-01 00:00:00 BC"},
        {"year", "2001-05-15 10:00", "2001-01-01 00:00:00"},
        {"month", "2001-05-15 10:00", "2001-05-01 00:00:00"},
        {"day", "2001-05-15 10:11:12.5", "2001-05-15 00:00:00"},
        {"hour", "2001-05-15 10:11:12.5", "2001-05-15 10:00:00"},
        {"minute", "2001-05-15 10:11:12.5", "2001-05-15 10:11:00"},
        {"second", "2001-05-15 10:11:12.5", "2001-05-15 10:11:12"},
        {"milliseconds", "2001-05-15 10:11:12.123456", "2001-05-15 10:11:12.123"},
        {"microseconds", "2001-05-15 10:11:12.1234567", "2001-05-15 10:11:12.123457"},
        {"year", "infinity", "infinity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.value);
        Datum r =
            DirectFunctionCall2(timestamp_trunc, make_text(c.units), input(timestamp_in, c.value));
        EXPECT_EQ(text_of(timestamp_out, r), c.expected);
    }
    // A week is refused for this BC date, although the decade and millennium rows above accept
    // such years.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_trunc, make_text("week"),
                                        input(timestamp_in, "0001-06-01 BC")),
                    ERRCODE_INVALID_PARAMETER_VALUE,
                    "cannot calculate week number without year information");
    // An epoch can be extracted but is not a unit to cut to, so here it counts as unknown.
    EXPECT_ZQ_ERROR(
        DirectFunctionCall2(timestamp_trunc, make_text("Epoch"), input(timestamp_in, "2001-01-01")),
        ERRCODE_INVALID_PARAMETER_VALUE, "timestamp units \"epoch\" not recognized");
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamptz_trunc, make_text("timezone"),
                                        input(timestamptz_in, "2001-01-01")),
                    ERRCODE_FEATURE_NOT_SUPPORTED,
                    "timestamp with time zone units \"timezone\" not supported");

    // A day starts at local midnight, with that midnight's offset; finer
    // units keep the value's own offset.
    use_zone("America/New_York");
    // In 2001 New York moved to summer time on April 1 at 02:00. Noon that day is at -04 but
    // midnight was at -05, so the offset has to be looked up again after cutting to the day.
    // Keeping -04 would give 23:00 of the day before.
    expect_calls({
        {timestamptz_trunc,
         {{textin, "day"}, {timestamptz_in, "2001-04-01 12:00"}},
         timestamptz_out,
         "2001-04-01 00:00:00-05"},
        {timestamptz_trunc,
         {{textin, "hour"}, {timestamptz_in, "2001-04-01 12:30"}},
         timestamptz_out,
         "2001-04-01 12:00:00-04"},
        {timestamptz_trunc,
         {{textin, "month"}, {timestamptz_in, "2001-07-15 12:30"}},
         timestamptz_out,
         "2001-07-01 00:00:00-04"},
    });
}

TEST_F(FieldTest, TruncationOfIntervals)
{
    // Fields below the unit become zero and those above stay, so cutting to the hour keeps the 3
    // days. The cut goes toward zero and does not round: -04:05:06 gives -04:05:00 and 6.75
    // seconds give 6. Quarters are blocks of three months from 0, so 5 months leave 3.
    const struct {
        const char *units, *value, *expected;
    } cases[] = {
        {"month", "1 year 2 months 3 days 04:05", "1 year 2 mons"},
        {"quarter", "5 months", "3 mons"},
        {"year", "1 year 11 months", "1 year"},
        {"decade", "25 years", "20 years"},
        {"century", "250 years", "200 years"},
        {"millennium", "2500 years", "2000 years"},
        {"day", "3 days 04:05:06", "3 days"},
        {"hour", "3 days 04:05:06", "3 days 04:00:00"},
        {"minute", "-04:05:06", "-04:05:00"},
        {"second", "00:00:06.75", "00:00:06"},
        {"milliseconds", "00:00:06.1234", "00:00:06.123"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.value);
        Datum r =
            DirectFunctionCall2(interval_trunc, make_text(c.units), input(interval_in, c.value));
        EXPECT_EQ(text_of(interval_out, r), c.expected);
    }
    // This message has the unit in lower case, while the one for an unknown unit below quotes it
    // as written, so the expected texts differ in case.
    EXPECT_ZQ_ERROR(
        DirectFunctionCall2(interval_trunc, make_text("Week"), input(interval_in, "1 day")),
        ERRCODE_FEATURE_NOT_SUPPORTED, "interval units \"week\" not supported");
    EXPECT_ZQ_ERROR(
        DirectFunctionCall2(interval_trunc, make_text("Epoch"), input(interval_in, "1 day")),
        ERRCODE_INVALID_PARAMETER_VALUE, "interval units \"Epoch\" not recognized");
}

TEST_F(FieldTest, IsoWeeks)
{
    // An ISO week belongs to the year that holds its Thursday. For 2005-01-01 that is 2004-12-30,
    // so the day is in week 53 of 2004. For 2008-12-29 it is 2009-01-01, which makes it week 1 of
    // 2009.
    const struct {
        int y, m, d;
        int week, iso_year;
    } cases[] = {
        {2005, 1, 1, 53, 2004},  {2005, 1, 3, 1, 2005},  {2007, 12, 31, 1, 2008},
        {2008, 12, 29, 1, 2009}, {2010, 1, 3, 53, 2009}, {2004, 12, 31, 53, 2004},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(date2isoweek(c.y, c.m, c.d), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(date2isoyear(c.y, c.m, c.d), c.iso_year) << c.y << "-" << c.m << "-" << c.d;
    }
    // The variable y goes in as the ISO year, while m and d are only filled by the call. The
    // result is the Monday that starts the week.
    int y = 2004, m, d;
    isoweek2date(53, &y, &m, &d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({2004, 12, 27}));
}

TEST_F(FieldTest, AtTimeZone)
{
    // With the session in UTC, printed instants end in +00 and show the conversion alone.
    use_zone("UTC");
    // A timestamp is read as local time in the named zone and becomes an instant; a timestamptz
    // goes the other way and becomes local time there. So 12:00 EST is 17:00 UTC, and 17:00 UTC is
    // 12:00 EST. In January edt still means -04 and gives 13:00 where New York gives 12:00. Days
    // in an interval are ignored. An infinite value returns before the zone is looked up, so the
    // unknown name raises no error.
    expect_calls({
        {timestamp_zone,
         {{textin, "EST"}, {timestamp_in, "2001-02-03 12:00"}},
         timestamptz_out,
         "2001-02-03 17:00:00+00"},
        {timestamptz_zone,
         {{textin, "EST"}, {timestamptz_in, "2001-02-03 17:00+00"}},
         timestamp_out,
         "2001-02-03 12:00:00"},
        // a library zone gives the offset the date has there
        {timestamp_zone,
         {{textin, "America/New_York"}, {timestamp_in, "2001-07-01 12:00"}},
         timestamptz_out,
         "2001-07-01 16:00:00+00"},
        {timestamptz_zone,
         {{textin, "America/New_York"}, {timestamptz_in, "2001-01-01 17:00+00"}},
         timestamp_out,
         "2001-01-01 12:00:00"},
        // an abbreviation has its fixed offset all year
        {timestamptz_zone,
         {{textin, "edt"}, {timestamptz_in, "2001-01-01 17:00+00"}},
         timestamp_out,
         "2001-01-01 13:00:00"},
        {timestamp_izone,
         {{interval_in, "05:30"}, {timestamp_in, "2001-01-01 12:00"}},
         timestamptz_out,
         "2001-01-01 06:30:00+00"},
        {timestamptz_izone,
         {{interval_in, "-08:00"}, {timestamptz_in, "2001-01-01 12:00+00"}},
         timestamp_out,
         "2001-01-01 04:00:00"},
        {timestamptz_izone,
         {{interval_in, "1 day 02:00"}, {timestamptz_in, "2001-01-01 12:00+00"}},
         timestamp_out,
         "2001-01-01 14:00:00"},
        {timestamp_zone,
         {{textin, "Mars/Olympus"}, {timestamp_in, "infinity"}},
         timestamptz_out,
         "infinity"},
    });

    // 'SAT' is a zone (+09:30) only with the Australian setting.
    Datum noon = input(timestamptz_in, "2001-01-01 00:00+00");
    // This must run before the setting is switched on below, because the lookup depends on it.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamptz_zone, make_text("SAT"), noon),
                    ERRCODE_INVALID_PARAMETER_VALUE, "time zone \"SAT\" not recognized");
    set_australian(true);
    // The value called noon is 00:00 UTC, so an offset of +09:30 shows as 09:30.
    EXPECT_EQ(text_of(timestamp_out, DirectFunctionCall2(timestamptz_zone, make_text("SAT"), noon)),
              "2001-01-01 09:30:00");

    // The same name passed with infinity above; only a finite value reaches the lookup and its
    // error.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_zone, make_text("Mars/Olympus"),
                                        input(timestamp_in, "2001-01-01")),
                    ERRCODE_INVALID_PARAMETER_VALUE, "time zone \"Mars/Olympus\" not recognized");
    // A month has no fixed number of seconds, so it cannot serve as an offset. The wording differs
    // from that of the timetz function.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_izone, input(interval_in, "1 mon"),
                                        input(timestamp_in, "2001-01-01")),
                    ERRCODE_INVALID_PARAMETER_VALUE,
                    "interval time zone \"1 mon\" must not specify month");
    // Names are cut to 255 bytes before they are looked up.
    std::string longname(300, 'x');
    // The message quotes the name after the cut, so 255 of the 300 characters are expected in it.
    EXPECT_ZQ_ERROR(
        DirectFunctionCall2(timestamp_zone, make_text(longname), input(timestamp_in, "2001-01-01")),
        ERRCODE_INVALID_PARAMETER_VALUE,
        ("time zone \"" + longname.substr(0, 255) + "\" not recognized").c_str());
}

} // namespace
