// date: text and binary forms, the supported range, arithmetic (checked
// against the range), comparisons with the timestamp types and casts.
#include <climits>

#include "server/foundation/fmgrprotos.h"
#include "server/types/date.h"
#include "tests/unit/types/datetime_test.h"
#include "tests/unit/types/text_call.h"

namespace
{

using DateTest = DateTimeTest;

// An input error is raised while this call is evaluated, so the error tests pass the whole call to
// EXPECT_ZQ_ERROR.
Datum date(const char *text)
{
    return input(date_in, text);
}
std::string date_shown(Datum d)
{
    return text_of(date_out, d);
}

TEST_F(DateTest, TextInputAndStoredValues)
{
    // The stored value counts days from 2000-01-01, negative before it. 1970-01-01 lies 30 years
    // earlier with 7 leap days between, 30 * 365 + 7 = 10957, and 1999-01-08 is 365 - 7 = 358 days
    // before. The day 2000-01-01 is itself Julian day 2451545, hence the first supported date
    // stores -2451545.
    const struct {
        const char *text;
        Date stored;
        const char *iso;
    } cases[] = {
        {"2000-01-01", 0, "2000-01-01"},
        {"4714-11-24 BC", -2451545, "4714-11-24 BC"}, // Julian day 0
        {"5874897-12-31", DATE_MAX, "5874897-12-31"},
        {"epoch", -10957, "1970-01-01"},
        {"2000-01-01 23:59:59+05", 0, "2000-01-01"}, // time and zone ignored
        {"January 8, 1999", -358, "1999-01-08"},
        {"1999-01-08 04:05:06 PST", -358, "1999-01-08"},
        {"0001-01-01 BC", -730485, "0001-01-01 BC"},
    };
    for (const auto &c : cases) {
        Datum v = date(c.text);
        EXPECT_EQ(DatumGetDate(v), c.stored) << c.text;
        EXPECT_EQ(date_shown(v), c.iso) << c.text;
    }
    // Ties the calendar routine to the upper limit: the Julian number of the last supported day
    // must be the constant, just as its stored form is DATE_MAX above.
    EXPECT_EQ(date2j(5874897, 12, 31), DATE_LAST_JULIAN);

    // The output styles and field orders.
    Datum v = date("2001-02-16");
    // Day 16 cannot be a month, so swapped fields would show at once. Of these styles only the SQL
    // one is tried in both orders; the German row is day first even though the order is MDY.
    const struct {
        int style, order;
        const char *expected;
    } styles[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "2001-02-16"},
        {USE_SQL_DATES, DATEORDER_MDY, "02/16/2001"},
        {USE_SQL_DATES, DATEORDER_DMY, "16/02/2001"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "16.02.2001"},
        {USE_ZEQUANTO_DATES, DATEORDER_MDY, "02-16-2001"},
    };
    for (const auto &s : styles) {
        // Both settings are globals that date_out reads. The value was parsed before the loop, so
        // changing them affects only the output.
        DateStyle = s.style;
        DateOrder = s.order;
        EXPECT_EQ(date_shown(v), s.expected) << s.style << " " << s.order;
    }
}

TEST_F(DateTest, TextInputErrors)
{
    // The first two rows are one day outside either end of the range. A date has no infinite value
    // and a time alone names no day, so both are syntax errors, while February 30 is well formed
    // and fails as a field overflow.
    const struct {
        const char *text;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"4714-11-23 BC", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
         "date out of range: \"4714-11-23 BC\""},
        {"5874898-01-01", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
         "date out of range: \"5874898-01-01\""},
        {"infinity", ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type date: \"infinity\""},
        {"current", ERRCODE_FEATURE_NOT_SUPPORTED,
         "date/time value \"current\" is no longer supported"},
        {"12:00", ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type date: \"12:00\""},
        {"2001-02-30", ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"2001-02-30\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(date(c.text), c.sqlstate, c.message);
    }
}

TEST_F(DateTest, BinaryFormStaysInRange)
{
    // The wire form is a four-byte integer, most significant byte first. The explicit length is
    // needed because a string built from the bare literal would stop at its first zero byte.
    EXPECT_EQ(sent_bytes(date_send, date("2000-01-02")), std::string("\0\0\0\1", 4));
    // The first supported day is still accepted: FFDA97A7 is -2451545 in two's complement.
    EXPECT_EQ(DatumGetDate(received(date_recv, std::string("\xFF\xDA\x97\xA7", 4))), -2451545);
    // These are the largest int, the day just before the first supported one (-2451546) and the
    // smallest int. They are valid four-byte integers, so only a range check on receipt can refuse
    // them.
    const char *out_of_range[] = {"\x7F\xFF\xFF\xFF", "\xFF\xDA\x97\xA6", "\x80\0\0\0"};
    for (const char *bytes : out_of_range)
        EXPECT_ZQ_ERROR(received(date_recv, std::string(bytes, 4)),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "date out of range");
    // A message one byte short fails as a protocol violation, not as a range error.
    EXPECT_ZQ_ERROR(received(date_recv, std::string("\0\0\0", 3)), ERRCODE_PROTOCOL_VIOLATION,
                    "insufficient data left in message");
}

TEST_F(DateTest, ArithmeticIsChecked)
{
    // Each row gives a function, its arguments as pairs of input function and text, the output
    // function and the expected text. The widest difference, 2147483493, still fits an int4, so
    // date_mi cannot overflow for dates in range. Subtracting -366 days from 2000-01-01 crosses
    // the whole leap year 2000. Adding a month to January 31 stops at February 28 before the hour
    // is added.
    expect_calls({
        {date_mi, {{date_in, "2000-03-01"}, {date_in, "2000-02-01"}}, int4out, "29"},
        {date_mi, {{date_in, "2000-02-01"}, {date_in, "2000-03-01"}}, int4out, "-29"},
        {date_mi, {{date_in, "5874897-12-31"}, {date_in, "4714-11-24 BC"}}, int4out, "2147483493"},
        {date_pli, {{date_in, "2000-02-28"}, {int4in, "1"}}, date_out, "2000-02-29"},
        {date_pli, {{date_in, "5874897-12-30"}, {int4in, "1"}}, date_out, "5874897-12-31"},
        {date_mii, {{date_in, "2000-03-01"}, {int4in, "1"}}, date_out, "2000-02-29"},
        {date_mii, {{date_in, "2000-01-01"}, {int4in, "-366"}}, date_out, "2001-01-01"},
        {date_pl_interval,
         {{date_in, "2001-01-31"}, {interval_in, "1 mon 1 hour"}},
         timestamp_out,
         "2001-02-28 01:00:00"},
        {date_mi_interval,
         {{date_in, "2001-03-01"}, {interval_in, "1 day"}},
         timestamp_out,
         "2001-02-28 00:00:00"},
        {date_larger, {{date_in, "2001-03-01"}, {date_in, "2001-02-01"}}, date_out, "2001-03-01"},
        {date_smaller, {{date_in, "2001-03-01"}, {date_in, "2001-02-01"}}, date_out, "2001-02-01"},
        {datetime_timestamp,
         {{date_in, "2001-03-01"}, {time_in, "13:30"}},
         timestamp_out,
         "2001-03-01 13:30:00"},
    });
    // The results of the first three rows fit in an int but lie outside the date range, so an
    // overflow test alone would miss them. In the last row 0 - (-2147483648) exceeds even the int
    // range, and it must report the same error.
    const struct {
        ZQFunction fn;
        const char *date;
        const char *days;
    } out_of_range[] = {
        {date_pli, "5874897-12-31", "1"},
        {date_pli, "2000-01-01", "2147483647"},
        {date_mii, "4714-11-24 BC", "1"},
        {date_mii, "2000-01-01", "-2147483648"},
    };
    for (const auto &c : out_of_range) {
        SCOPED_TRACE(c.date);
        EXPECT_ZQ_ERROR(DirectFunctionCall2(c.fn, date(c.date), value_of(int4in, c.days)),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "date out of range");
    }
}

TEST_F(DateTest, ComparisonsWithTimestamps)
{
    // A date is midnight of its day: plain for timestamp, local for
    // timestamptz (here three hours east of UTC).
    use_fixed_offset(-3 * 3600);
    // This is stored day 0. It is read once and reused under the zone settings below, since a date
    // itself carries no zone.
    Datum d = date("2000-01-01");
    EXPECT_EQ(text_of(timestamptz_out, DirectFunctionCall1(date_timestamptz, d)),
              "2000-01-01 00:00:00+03");
    use_zone("UTC");
    // Offsets count seconds west of UTC, so -3 * 3600 means +03. It is set again after the named
    // zone, and the rest of the test depends on it being in force.
    use_fixed_offset(-3 * 3600);
    // The text carries its own +00, so the session's offset does not shift it; 21:00 UTC is
    // midnight at +03.
    Datum instant = input(timestamptz_in, "1999-12-31 21:00:00+00");
    EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall1(date_timestamptz, d)),
              DatumGetTimestampTz(instant));

    // The expected sign is that of left against right. At +03, 22:00 UTC is 01:00 on January 1,
    // later than the date's midnight, and 20:00 UTC is 23:00 the evening before, so earlier. An
    // infinite timestamp sorts after even the last supported date.
    const struct {
        ZQFunction cmp;
        ZQFunction left_in, right_in;
        const char *left, *right;
        int expected;
    } cases[] = {
        {date_cmp, date_in, date_in, "2000-01-01", "2000-01-02", -1},
        {date_cmp, date_in, date_in, "2000-01-02", "2000-01-02", 0},
        {date_cmp_timestamp, date_in, timestamp_in, "2000-01-01", "2000-01-01 00:00:00", 0},
        {date_cmp_timestamp, date_in, timestamp_in, "2000-01-01", "2000-01-01 00:00:01", -1},
        {timestamp_cmp_date, timestamp_in, date_in, "2000-01-01 00:00:01", "2000-01-01", 1},
        {timestamp_cmp_date, timestamp_in, date_in, "infinity", "5874897-12-31", 1},
        // local midnight of 2000-01-01 at +03 is 21:00 UTC the day before
        {date_cmp_timestamptz, date_in, timestamptz_in, "2000-01-01", "1999-12-31 21:00+00", 0},
        {date_cmp_timestamptz, date_in, timestamptz_in, "2000-01-01", "1999-12-31 22:00+00", -1},
        {timestamptz_cmp_date, timestamptz_in, date_in, "1999-12-31 20:00+00", "2000-01-01", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        // The operands may be of different types, so each is parsed by the input function named in
        // its row.
        Datum l = input(c.left_in, c.left), r = input(c.right_in, c.right);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(c.cmp, l, r)), c.expected);
    }
    // The same instant as the date's local midnight, so equality and >= must hold and < must not.
    Datum t = input(timestamptz_in, "1999-12-31 21:00+00");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(date_eq_timestamptz, d, t)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(date_lt_timestamptz, d, t)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timestamptz_ge_date, t, d)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(date_ne, d, date("2000-01-02"))));
}

TEST_F(DateTest, Casts)
{
    use_zone("America/New_York");
    // Infinite timestamps have no date, and the cast yields null, written here as "NULL", instead
    // of an error. For the zone rows, 04:59 UTC is 23:59 the previous evening in New York and
    // 05:00 UTC is midnight, so one minute changes the day.
    expect_calls({
        {date_timestamp, {{date_in, "2000-01-01"}}, timestamp_out, "2000-01-01 00:00:00"},
        {timestamp_date, {{timestamp_in, "2000-01-01 23:59:59"}}, date_out, "2000-01-01"},
        {timestamp_date, {{timestamp_in, "infinity"}}, date_out, "NULL"},
        {timestamp_date, {{timestamp_in, "-infinity"}}, date_out, "NULL"},
        {timestamptz_date, {{timestamptz_in, "infinity"}}, date_out, "NULL"},
        // the day in the session's zone (five hours west in winter)
        {timestamptz_date, {{timestamptz_in, "2000-01-01 23:30+00"}}, date_out, "2000-01-01"},
        {timestamptz_date, {{timestamptz_in, "2000-01-02 04:59+00"}}, date_out, "2000-01-01"},
        {timestamptz_date, {{timestamptz_in, "2000-01-02 05:00+00"}}, date_out, "2000-01-02"},
        {abstime_date, {{abstimein, "2000-01-02 03:00+00"}}, date_out, "2000-01-01"},
        {date_text, {{date_in, "2000-01-01"}}, textout, "2000-01-01"},
        {text_date, {{textin, " 2000-01-01 "}}, date_out, "2000-01-01"},
    });
    // One hour east of UTC, 23:30 becomes 00:30 on the next day, so the cast moves forward where
    // New York moved it back.
    use_fixed_offset(-3600);
    EXPECT_EQ(date_shown(DirectFunctionCall1(timestamptz_date,
                                             input(timestamptz_in, "2000-01-01 23:30+00"))),
              "2000-01-02");

    for (const char *reserved : {"invalid", "infinity", "-infinity"})
        EXPECT_ZQ_ERROR(DirectFunctionCall1(abstime_date, input(abstimein, reserved)),
                        ERRCODE_FEATURE_NOT_SUPPORTED,
                        "cannot convert reserved abstime value to date");

    // A text of 52 bytes or more is refused before it is parsed.
    std::string padded = "2000-01-01" + std::string(42, ' ');
    // Ten characters of date and 42 blanks make exactly 52 bytes, the shortest text refused.
    // Blanks alone are no fault, as the padded text_date row above shows, and the message repeats
    // the text with all its blanks.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_date, make_text(padded)),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    ("invalid input syntax for type date: \"" + padded + "\"").c_str());
}

} // namespace
