// to_char of timestamps, timestamps with time zone and intervals, and the
// readers to_date and to_timestamp, called through the function manager by
// their catalog rows with the session in UTC.
#include <cstring>
#include <string>

#include "server/types/date.h"
#include "tests/unit/types/datetime_test.h"
#include "tests/unit/types/formatting_test.h"

namespace
{

using FormattingDateTime = DateTimeTest;

// The value goes through its type's input function first, so cases can be written as text. A null
// result comes back as the text NULL, which the tables below expect for an empty template or an
// infinite timestamp.
std::string ts_char(const char *ts, const std::string &fmt)
{
    return format_with(timestamp_to_char, input(timestamp_in, ts), fmt);
}

std::string tstz_char(const char *ts, const std::string &fmt)
{
    return format_with(timestamptz_to_char, input(timestamptz_in, ts), fmt);
}

std::string interval_char(const char *iv, const std::string &fmt)
{
    return format_with(interval_to_char, input(interval_in, iv), fmt);
}

// date_out prints years before 1 AD with a BC suffix, which is why dates built without a year end
// in "BC".
std::string date_of(const char *text, const char *fmt)
{
    return read_with(to_date, date_out, text, fmt);
}

// timestamptz_out adds the offset of the session's zone, so the expected strings end in +00 unless
// a test switches the zone.
std::string timestamp_of(const char *text, const char *fmt)
{
    return read_with(to_timestamp, timestamptz_out, text, fmt);
}

TEST_F(FormattingDateTime, TimestampKeywords)
{
    // Day 34 of its year and a Saturday, which is 7 because D counts from Sunday as 1. SSSS is
    // 4*3600 + 5*60 + 6 = 14706, and WW is (34 - 1) / 7 + 1 = 5.
    const char *ts = "2001-02-03 04:05:06.789";
    // ISO years can differ from calendar years: 2005-01-01 still belongs to week 53 of 2004, and
    // 2008-12-29 opens week 1 of 2009. CC is year / 100 + 1 in integer division, so 2000 already
    // gives 21 and 10000 gives 101. The case of an era or AM/PM keyword and its dots set the
    // style, while the value decides which word is written.
    const struct {
        const char *value;
        const char *fmt;
        const char *expected;
    } cases[] = {
        {ts, "YYYY-MM-DD HH24:MI:SS.MS", "2001-02-03 04:05:06.789"},
        {ts, "US SSSS J j", "789000 14706 2451944 2451944"},
        {ts, "DDD D WW W Q", "034 7 05 1 1"},
        {ts, "Y,YYY YYY YY Y", "2,001 001 01 1"},
        {ts, "IYYY IYY IY I IW", "2001 001 01 1 05"},
        {"2005-01-01", "IYYY-IW", "2004-53"},
        {"2008-12-29", "IYYY-IW YYYY", "2009-01 2008"},
        // month and weekday names in every case, padded to nine unless FM
        {ts, "MONTH|Month|month|MON|Mon|mon", "FEBRUARY |February |february |FEB|Feb|feb"},
        {ts, "FMMONTH|FMMonth|FMmonth", "FEBRUARY|February|february"},
        {ts, "DAY|Day|day|DY|Dy|dy", "SATURDAY |Saturday |saturday |SAT|Sat|sat"},
        {"2001-02-07", "FMDAY|FMDay|FMday", "WEDNESDAY|Wednesday|wednesday"},
        {ts, "FMDD FMMonth", "3 February"},
        {ts, "FMDD Month|", "3 February |"}, // fill mode is per keyword
        {ts, "FMHH24:FMMI FMDDD FMMM", "4:5 34 2"},
        {"2001-03-01", "RM|rm|FMRM", "III |iii |III"},
        {"2001-12-01", "RM|FMrm", "XII |xii"},
        // ordinals, after the next-to-last digit 1 always "th"
        {"2001-01-01", "DDth DDTH", "01st 01ST"},
        {"2001-01-02", "DDth", "02nd"},
        {"2001-01-03", "DDth", "03rd"},
        {"2001-01-11", "DDth FMDDth", "11th 11th"},
        {"2001-01-12", "DDth", "12th"},
        {"2001-01-13", "DDth", "13th"},
        {"2001-01-21", "DDth FMDDth", "21st 21st"},
        {"2001-01-22", "DDth", "22nd"},
        {"2001-01-01 01:00", "HH12TH", "01ST"},
        {"2001-01-01 00:30", "HH HH12 AM A.M. pm p.m.", "12 12 AM A.M. am a.m."},
        {"2001-01-01 12:30", "HH AM a.m.", "12 PM p.m."},
        {"2001-01-01 23:30", "HH24 HH PM", "23 11 PM"},
        // eras: year -43 is 44 BC
        {"0044-03-15 BC", "YYYY BC B.C. ad a.d.", "0044 BC B.C. bc b.c."},
        {"0044-03-15 BC", "YY CC Y,YYY", "44 01 0,044"},
        {ts, "AD A.D. bc b.c.", "AD A.D. ad a.d."},
        {"2000-06-01", "CC", "21"},
        {"2001-06-01", "CC", "21"},
        {"1999-06-01", "CC", "20"},
        {"10000-01-01", "YYYY CC", "10000 101"},
        {"2000-01-01", "J", "2451545"},
        // no zone: "TZ" writes nothing
        {ts, "TZ", ""},
        // literals, quoted keywords and characters that are no keyword
        {ts, "\"YYYY is\" YYYY", "YYYY is 2001"},
        {ts, "<>-+ !", "<>-+ !"},
        {ts, "\\\"YYYY\\\"", "\"2001\""},
        {ts, "", "NULL"},
        {"infinity", "YYYY", "NULL"},
        {"-infinity", "YYYY", "NULL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ts_char(c.value, c.fmt), c.expected) << c.value << " / " << c.fmt;
}

TEST_F(FormattingDateTime, LongTemplatesAreParsedEachTime)
{
    // More than 128 bytes is parsed on each call and gives what the cached
    // parse of its pieces gives.
    std::string piece = "YYYY-MM-DD HH24:MI:SS ";
    std::string fmt, expected;
    for (int i = 0; i < 8; i++) {
        // Eight pieces of 22 bytes make 176, well above the limit of 128.
        fmt += piece;
        expected += "2001-02-03 04:05:06 ";
    }
    ASSERT_GT(fmt.size(), 128u);
    EXPECT_EQ(ts_char("2001-02-03 04:05:06", fmt), expected);
    EXPECT_EQ(ts_char("2001-02-03 04:05:06", piece), expected.substr(0, 20));
    // The long template runs again after the short one, so a result that depended on what an
    // earlier parse left behind would show up here.
    EXPECT_EQ(ts_char("2001-02-03 04:05:06", fmt), expected);
}

TEST_F(FormattingDateTime, TimestampWithTimeZone)
{
    use_zone("America/New_York");
    // In winter the zone is five hours behind UTC, so 04:05 becomes 23:05 of the day before. In
    // July it is four hours behind, which gives hour 00 and EDT.
    EXPECT_EQ(tstz_char("2001-02-03 04:05:06+00", "YYYY-MM-DD HH24:MI TZ tz"),
              "2001-02-02 23:05 EST est");
    EXPECT_EQ(tstz_char("2001-07-03 04:05:06+00", "HH24 TZ"), "00 EDT");
    EXPECT_EQ(tstz_char("infinity", "TZ"), "NULL");
}

TEST_F(FormattingDateTime, LongZoneAbbreviationIsWrittenWhole)
{
    // A zone whose abbreviation is far longer than nine bytes per template
    // byte: the output grows to hold it.
    TimeZoneRecord *zone = palloc_object(TimeZoneRecord);
    *zone = *zq_tzset("UTC");
    std::string abbrev(300, 'Z');
    // Distinct first and last letters reveal an output that was cut or shifted.
    abbrev[0] = 'A';
    abbrev[299] = 'B';
    // The terminating zero is copied too, and charcnt counts it.
    memcpy(zone->state.chars, abbrev.c_str(), abbrev.size() + 1);
    zone->state.charcnt = (int)abbrev.size() + 1;
    // Points the abbreviation of each local time type at offset 0, where the new string starts; an
    // old offset would select only a tail of it.
    for (int i = 0; i < zone->state.typecnt; i++)
        zone->state.ttis[i].tt_abbrind = 0;
    global_timezone = zone;
    EXPECT_EQ(tstz_char("2001-02-03 04:05:06+00", "TZ"), abbrev);
    std::string twice = tstz_char("2001-02-03 04:05:06+00", "TZ-tz");
    // 300 bytes, one hyphen and 300 bytes make 601. The second copy therefore runs from index 301
    // to 600, in lower case because of "tz".
    ASSERT_EQ(twice.size(), 601u);
    EXPECT_EQ(twice.substr(0, 300), abbrev);
    EXPECT_EQ(twice[301], 'a');
    EXPECT_EQ(twice[600], 'b');
    // The zone must be switched before the record is freed, or global_timezone would point to
    // released memory.
    use_zone("UTC");
    pfree(zone);
}

TEST_F(FormattingDateTime, IntervalKeywords)
{
    const char *iv = "1 year 2 months 3 days 04:05:06.5";
    // DDD counts a year as 360 days and a month as 30: 360 + 2*30 + 3 = 423. CC is the plain
    // quotient here, so 250 years give 02 and not 03 as for a date. Hours are not carried into
    // days: 30 hours print as 30 under HH24 and as 06 under HH. A minus sign takes up part of the
    // width, as in -002.
    const struct {
        const char *value;
        const char *fmt;
        const char *expected;
    } cases[] = {
        {iv, "YYYY MM DD HH24 MI SS DDD", "0001 02 03 04 05 06 423"},
        {iv, "CC HH12 AM MS", "00 04 AM 500"},
        {"250 years", "CC YYYY", "02 0250"},
        {"-2 years -3 months", "YYYY MM", "-002 -3"},
        {"30 hours", "HH24 HH SSSS", "30 06 108000"},
        {iv, "", "NULL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(interval_char(c.value, c.fmt), c.expected) << c.value << " / " << c.fmt;

    // Keywords that name calendar things are refused.
    for (const char *fmt : {"Month", "MON", "Day", "DY", "BC", "a.d.", "TZ"}) {
        // The error is caught by hand because the hint is compared as well as the message and
        // code.
        ErrorData *e = zq_catch_error([&] { interval_char(iv, fmt); });
        ASSERT_NE(e, nullptr) << fmt;
        EXPECT_STREQ(e->message, "invalid format specification for an interval value");
        EXPECT_STREQ(e->hint, "Intervals are not tied to specific calendar dates.");
        EXPECT_EQ(e->sqlerrcode, ERRCODE_INVALID_DATETIME_FORMAT);
        FreeErrorData(e);
    }
}

// Fields that the text does not supply fall back to year 0, month 1 and day 1. Year 0 is printed
// as 1 BC, which explains the result for an empty text or template.
TEST_F(FormattingDateTime, ToDate)
{
    // Excess days and months carry over: February 30 becomes March 1 in the leap year 2000 and
    // March 2 in 2001, and month 15 becomes March of the next year. Two-digit years up to 69
    // belong to the 2000s, from 70 to the 1900s. CC with YY gives (21 - 1) * 100 + 5 = 2005. WW 2
    // starts on day (2 - 1) * 7 + 1 = 8, and Q 3 in month (3 - 1) * 3 + 1 = 7.
    const struct {
        const char *text;
        const char *fmt;
        const char *expected;
    } cases[] = {
        {"05 Dec 2000", "DD Mon YYYY", "2000-12-05"},
        {"05 dEC 2000", "DD MON YYYY", "2000-12-05"},
        {"2000-12-05", "YYYY-MM-DD", "2000-12-05"},
        {"20001205", "YYYYMMDD", "2000-12-05"},
        {"2000-1-5", "YYYY-MM-DD", "2000-01-05"},
        {"2000-02-30", "YYYY-MM-DD", "2000-03-01"},
        {"2001-02-30", "YYYY-MM-DD", "2001-03-02"},
        {"2000-13-01", "YYYY-MM-DD", "2001-01-01"},
        {"2000-15-01", "YYYY-MM-DD", "2001-03-01"},
        {"2000-01-00", "FMYYYY-MM-DD", "2000-01-01"}, // a day of 0 is not given
        {"01", "YY", "2001-01-01"},
        {"69", "YY", "2069-01-01"},
        {"70", "YY", "1970-01-01"},
        {"099", "YYY", "2099-01-01"},
        {"100", "YYY", "1100-01-01"},
        {"5", "Y", "2005-01-01"},
        {"2,005", "Y,YYY", "2005-01-01"},
        {"21 05", "CC YY", "2005-01-01"},
        {"20 99", "CC YY", "1999-01-01"},
        {"21 5", "CC Y", "2005-01-01"},
        {"21", "CC", "2000-01-01"},
        {"2000 050", "YYYY DDD", "2000-02-19"},
        {"2001 365", "YYYY DDD", "2001-12-31"},
        {"2000 366", "YYYY DDD", "2000-12-31"},
        {"2451545", "J", "2000-01-01"},
        {"2451545", "j", "2000-01-01"},
        {"0044 BC", "YYYY BC", "0044-01-01 BC"},
        {"0044 b.c.", "YYYY b.c.", "0044-01-01 BC"},
        {"0044 AD", "YYYY BC", "0044-01-01"},
        {"2005 3", "YYYY Q", "2005-07-01"},
        {"2005 02", "YYYY WW", "2005-01-08"},
        {"2005 01 2", "YYYY MM W", "2005-01-08"},
        {"2004 53", "IYYY IW", "2004-12-27"},
        {"2005 iii", "YYYY RM", "2005-03-01"},
        {"2005 VIII", "YYYY rm", "2005-08-01"},
        {"xii 2005", "FMRM YYYY", "2005-12-01"},
        {"Saturday 2001-02-03", "FMDay YYYY-MM-DD", "2001-02-03"},
        {"wEdNeSdAy 2001-02-07", "Day YYYY-MM-DD", "2001-02-07"},
        {"January 5 2005", "FMMonth DD YYYY", "2005-01-05"},
        // "Month" takes nine characters (through the 5): DD reads 2005
        {"January 5 2005", "Month DD YYYY", "0005-06-27"},
        {"5th Dec 2000", "DDth Mon YYYY", "2000-12-05"},
        {"2000  12   05", "YYYY MM DD", "2000-12-05"},
        {"2000-12-05 garbage", "YYYY-MM-DD", "2000-12-05"},
        {"2000", "YYYY-MM-DD", "2000-01-01"},
        {"", "YYYY", "0001-01-01 BC"},
        {"2000-12-05", "", "0001-01-01 BC"},
    };
    // In the "Month DD YYYY" row no year is left to read, so day 2005 is counted from the start of
    // year 0. Years 0 to 4 take 1827 days, and day 178 of year 5 is June 27.
    for (const auto &c : cases)
        EXPECT_EQ(date_of(c.text, c.fmt), c.expected) << c.text << " / " << c.fmt;
}

TEST_F(FormattingDateTime, ToTimestamp)
{
    // MS and US read their digits as a decimal fraction: .5 is 500 milliseconds, .05 is 50. With
    // an AM/PM marker hour 12 becomes 0 before noon and stays 12 after it. SSSS 3661 is 01:01:01,
    // and hour 25 carries into the next day.
    const struct {
        const char *text;
        const char *fmt;
        const char *expected;
    } cases[] = {
        {"2001-02-03 04:05:06", "YYYY-MM-DD HH24:MI:SS", "2001-02-03 04:05:06+00"},
        {"10:30 PM 2005-01-02", "HH:MI AM YYYY-MM-DD", "2005-01-02 22:30:00+00"},
        {"12:15 a.m. 2005-01-02", "HH12:MI a.m. YYYY-MM-DD", "2005-01-02 00:15:00+00"},
        {"12:15 P.M. 2005-01-02", "HH12:MI P.M. YYYY-MM-DD", "2005-01-02 12:15:00+00"},
        {"2005 3661", "YYYY SSSS", "2005-01-01 01:01:01+00"},
        {"2005 12:00:00.5", "YYYY HH24:MI:SS.MS", "2005-01-01 12:00:00.50+00"},
        {"2005 12:00:00.05", "YYYY HH24:MI:SS.MS", "2005-01-01 12:00:00.05+00"},
        {"2005 12:00:00.123", "YYYY HH24:MI:SS.MS", "2005-01-01 12:00:00.123+00"},
        {"2005 12:00:00.000123", "YYYY HH24:MI:SS.US", "2005-01-01 12:00:00.000123+00"},
        {"2005 12:00:00.5", "YYYY HH24:MI:SS.US", "2005-01-01 12:00:00.50+00"},
        {"2005 25:00", "YYYY HH24:MI", "2005-01-02 01:00:00+00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timestamp_of(c.text, c.fmt), c.expected) << c.text << " / " << c.fmt;

    // The record is a local time of the session's zone.
    use_zone("America/New_York");
    // The clock time is kept as read and only the offset changes: New York is four hours behind
    // UTC in July.
    EXPECT_EQ(timestamp_of("2005-07-01 12:00", "YYYY-MM-DD HH24:MI"), "2005-07-01 12:00:00-04");
}

TEST_F(FormattingDateTime, ReadingErrors)
{
    const int FORMAT = ERRCODE_INVALID_DATETIME_FORMAT;
    // Month names must be complete under "Month", so "Jan" fails there. An AM/PM marker must match
    // the case of its keyword, and it limits the hour to 1 to 12 even under HH24. DDD needs a
    // year, because the month and day it stands for depend on leap years. Century 42949673 times
    // 100 is 4294967300, just past 2^32, so 32-bit arithmetic would wrap to a small number that
    // looks valid.
    const struct {
        ZQFunction fn;
        const char *text;
        const char *fmt;
        int sqlstate;
        const char *message;
    } cases[] = {
        {to_date, "05 Dex 2000", "DD Mon YYYY", FORMAT, "invalid value for MON/Mon/mon"},
        {to_date, "Jamuary", "Month", FORMAT, "invalid value for MONTH/Month/month"},
        {to_date, "Jan", "Month", FORMAT, "invalid value for MONTH/Month/month"},
        {to_date, "Funday", "Day", FORMAT, "invalid value for DAY/Day/day"},
        {to_date, "Fun", "Dy", FORMAT, "invalid value for DY/Dy/dy"},
        {to_date, "2005 ABC", "YYYY RM", FORMAT, "invalid value for RM"},
        {to_date, "2005 abc", "YYYY rm", FORMAT, "invalid value for rm"},
        {to_date, "366", "DDD", FORMAT, "cannot calculate day of year without year information"},
        {to_date, "0000 BC", "YYYY BC", FORMAT, "inconsistent use of year 0000 and \"BC\""},
        {to_date, "2000 TZ", "YYYY TZ", ERRCODE_FEATURE_NOT_SUPPORTED,
         "\"TZ\"/\"tz\" not supported"},
        {to_timestamp, "2000 UTC", "YYYY tz", ERRCODE_FEATURE_NOT_SUPPORTED,
         "\"TZ\"/\"tz\" not supported"},
        {to_timestamp, "13:00 PM", "HH24:MI PM", FORMAT, "AM/PM hour must be between 1 and 12"},
        {to_timestamp, "13:00 PM", "HH12:MI PM", FORMAT, "AM/PM hour must be between 1 and 12"},
        {to_timestamp, "00:00 am", "HH12:MI am", FORMAT, "AM/PM hour must be between 1 and 12"},
        {to_timestamp, "10:30 XM", "HH:MI AM", FORMAT, "invalid AM/PM string"},
        {to_timestamp, "10:30 pm", "HH:MI AM", FORMAT, "invalid AM/PM string"},
        // far outside the supported range, and arithmetic that would wrap
        {to_date, "9999999 12 31", "YYYY MM DD", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
         "date out of range"},
        {to_date, "42949673", "FMCC", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "date out of range"},
        {to_date, "2147483647", "J", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "date out of range"},
        {to_date, "2000 2147483647", "YYYY FMDDD", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
         "date out of range"},
        {to_timestamp, "6000000", "FMYYYY", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
         "timestamp out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.fmt);
        // The output function has to match the type the reader returns, because a Datum carries no
        // type of its own; the error is expected before any output is made.
        EXPECT_ZQ_ERROR(
            read_with(c.fn, c.fn == to_date ? date_out : timestamptz_out, c.text, c.fmt),
            c.sqlstate, c.message);
    }
}

} // namespace
