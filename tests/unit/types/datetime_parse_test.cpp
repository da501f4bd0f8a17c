// The shared date/time parser: keyword tables and their lookups, the
// calendar, the field splitter and field decoders, and the date-time and
// time-of-day decoders (checked through timestamp input where a type shows
// the result).
#include <cstring>
#include <vector>

#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "tests/unit/types/datetime_test.h"

namespace
{

using DateTimeParse = DateTimeTest;

// ---- Keyword tables ----

TEST_F(DateTimeParse, DecodeSpecialAndDecodeUnitsReadTheirTables)
{
    // Zone values are minutes west of UTC, so est is 300 and a zone east of it is negative. The
    // -60 of dst is a change added to the zone before it, as in the MET DST row of
    // ZonesInTimestampText.
    const struct {
        const char *word;
        int type;
        int value;
    } special[] = {
        {"est", CLASS_ZONE, 300},
        {"edt", CLASS_DST_ZONE, 240},
        {"acsst", CLASS_DST_ZONE, -630},
        {"dst", CLASS_DST_MODIFIER, -60},
        {"sat", CLASS_DOW, 6},
        {"east", CLASS_ZONE, 360},
        {"dec", CLASS_MONTH, 12},
        {"m", CLASS_UNITS, CODE_MONTH},
        {"mm", CLASS_UNITS, CODE_MINUTE},
        {"infinity", CLASS_RESERVED, CODE_LATE},
        {"-infinity", CLASS_RESERVED, CODE_EARLY},
        {"at", CLASS_IGNORE, 0},
        {"t", CLASS_ISO_TIME, CODE_TIME},
        {"bc", CLASS_ERA, BC},
        {"pm", CLASS_AMPM, PM},
        {"nosuch", CLASS_UNRECOGNIZED, 0},
        {"thursdays", CLASS_UNRECOGNIZED, 0}, // longer than a short row
        {"EST", CLASS_UNRECOGNIZED, 0},       // callers lower-case first
    };
    for (const auto &c : special) {
        // Starting at -1 shows whether the lookup stored anything: a word that is not found must
        // still set the value to 0, as the nosuch row expects.
        int val = -1;
        EXPECT_EQ(DecodeSpecial(1, c.word, &val), c.type) << c.word;
        EXPECT_EQ(val, c.value) << c.word;
    }
    // Here dec is a decade and m a minute, where DecodeSpecial gives December and month. Words
    // longer than ten characters still match, such as microseconds with twelve, so a stored row
    // can hold just the start of its word.
    const struct {
        const char *word;
        int type;
        int value;
    } units[] = {
        {"dec", CLASS_UNITS, CODE_DECADE},
        {"m", CLASS_UNITS, CODE_MINUTE},
        {"mm", CLASS_UNRECOGNIZED, 0},
        {"microseconds", CLASS_UNITS, CODE_MICROSEC}, // matches its 10-character row
        {"milliseconds", CLASS_UNITS, CODE_MILLISEC},
        {"timezone_hour", CLASS_UNITS, CODE_TZ_HOUR},
        {"ago", CLASS_AGO, 0},
        {"@", CLASS_IGNORE, 0},
        {"undefined", CLASS_RESERVED, CODE_INVALID},
    };
    for (const auto &c : units) {
        int val = -1;
        EXPECT_EQ(DecodeUnits(2, c.word, &val), c.type) << c.word;
        EXPECT_EQ(val, c.value) << c.word;
    }
}

// Looks each word up with the setting off, on and off again. set_australian calls ClearDateCache
// before it changes the flag; without that step a row cached at position 3 could outlive the
// setting it was found under.
TEST_F(DateTimeParse, AustralianSettingShadowsFiveWordsAlsoAtCachedPositions)
{
    // With the setting on, each word is a plain zone east of UTC: est is -600 minutes, or ten
    // hours, and sat is -570, or nine and a half. sat also changes class, from weekday to zone, so
    // type and value are both compared.
    const struct {
        const char *word;
        int off_type, off_value, on_type, on_value;
    } cases[] = {
        {"est", CLASS_ZONE, 300, CLASS_ZONE, -600},      {"sat", CLASS_DOW, 6, CLASS_ZONE, -570},
        {"east", CLASS_ZONE, 360, CLASS_ZONE, -600},     {"cst", CLASS_ZONE, 360, CLASS_ZONE, -630},
        {"acst", CLASS_DST_ZONE, 240, CLASS_ZONE, -570},
    };
    for (const auto &c : cases) {
        int val;
        // The same position each time, so the second lookup meets a cached row.
        set_australian(false);
        EXPECT_EQ(DecodeSpecial(3, c.word, &val), c.off_type) << c.word;
        EXPECT_EQ(val, c.off_value) << c.word;
        set_australian(true);
        EXPECT_EQ(DecodeSpecial(3, c.word, &val), c.on_type) << c.word;
        EXPECT_EQ(val, c.on_value) << c.word;
        set_australian(false);
        EXPECT_EQ(DecodeSpecial(3, c.word, &val), c.off_type) << c.word;
    }

    // Through timestamp input, where 'EST' is the third field both times.
    const char *text = "2001-02-03 04:05:06 EST";
    // EST is 300 minutes west, so 04:05:06 becomes 09:05:06 UTC. With the setting on it is 600
    // minutes east, and the same text falls at 18:05:06 on the day before.
    EXPECT_EQ(round_trip(timestamptz_in, timestamptz_out, text), "2001-02-03 09:05:06+00");
    set_australian(true);
    EXPECT_EQ(round_trip(timestamptz_in, timestamptz_out, text), "2001-02-02 18:05:06+00");
    set_australian(false);
    EXPECT_EQ(round_trip(timestamptz_in, timestamptz_out, text), "2001-02-03 09:05:06+00");
}

TEST_F(DateTimeParse, TokenTablesAreOrderedAndDisorderIsReported)
{
    EXPECT_TRUE(CheckDateTokenTables());

    // Of the four neighbouring pairs only "a" before "microsecon" is in order. The equal pair of
    // "b" rows is an error as well, so the order has to be strictly ascending.
    const DateToken bad[] = {
        {"a", CLASS_IGNORE, 0}, {"microsecon", CLASS_IGNORE, 0}, {"b", CLASS_IGNORE, 0},
        {"b", CLASS_IGNORE, 0}, {"abcdefghij", CLASS_IGNORE, 0},
    };
    // As the supervisor runs it: LOG reaches the server log.
    bool saved_env = IsZequhubEnvironment;
    DestKind saved_dest = whereToSendOutput;
    IsZequhubEnvironment = true;
    whereToSendOutput = DestNone;
    testing::internal::CaptureStderr();
    bool ok = CheckDateTokenTable("test", bad, 5);
    std::string log = testing::internal::GetCapturedStderr();
    // Both globals are process-wide and the fixture's TearDown does not restore them, so they are
    // put back here as soon as the log has been read.
    IsZequhubEnvironment = saved_env;
    whereToSendOutput = saved_dest;
    EXPECT_FALSE(ok);
    // Every pair out of order is reported, not just the first.
    EXPECT_NE(log.find("ordering error in test table: \"microsecon\" >= \"b\""), std::string::npos)
        << log;
    EXPECT_NE(log.find("ordering error in test table: \"b\" >= \"b\""), std::string::npos) << log;
    EXPECT_NE(log.find("ordering error in test table: \"b\" >= \"abcdefghij\""), std::string::npos)
        << log;
}

// ---- Calendar ----

TEST_F(DateTimeParse, JulianDays)
{
    // Years count through zero: year 0 is 1 BC and -4713 is 4714 BC, whose November 24 is day 0.
    // 2000-01-01 lies 2451545 - 2440588 = 10957 days after 1970-01-01.
    EXPECT_EQ(date2j(2000, 1, 1), 2451545);
    EXPECT_EQ(date2j(1970, 1, 1), 2440588);
    EXPECT_EQ(date2j(-4713, 11, 24), 0);
    int y, m, d;
    j2date(0, &y, &m, &d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({-4713, 11, 24}));
    EXPECT_EQ(j2day(2451545), 6); // a Saturday
    EXPECT_TRUE(isleap(0));
    EXPECT_FALSE(isleap(1900));
    EXPECT_TRUE(isleap(2000));
    // The first index is the leap flag and the second the month less one, so [1][1] is February of
    // a leap year.
    EXPECT_EQ(day_tab[isleap(0)][1], 29);

    // Inverse over the supported range.
    for (int64 jd = 0; jd <= date2j(5874897, 12, 31); jd += 99991) {
        // The loop counts in 64 bits because its last step goes from 2147406716 to 2147506707,
        // beyond what an int holds. Values that pass the loop test do fit, so the cast loses
        // nothing.
        j2date((int)jd, &y, &m, &d);
        ASSERT_EQ(date2j(y, m, d), jd) << jd;
        ASSERT_TRUE(IS_VALID_JULIAN(y, m, d)) << jd;
    }
    // Just outside both ends: the day before day 0, and a date in the year after 5874897.
    // DetermineTimeZoneOffset answers 0 for these same two dates.
    EXPECT_FALSE(IS_VALID_JULIAN(-4713, 11, 23));
    EXPECT_FALSE(IS_VALID_JULIAN(5874898, 1, 1));
}

TEST_F(DateTimeParse, ParseErrorsByCode)
{
    const struct {
        int code;
        int sqlstate;
        const char *message;
    } cases[] = {
        {PARSE_FIELD_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"x\""},
        {PARSE_MD_FIELD_OVERFLOW, ERRCODE_DATETIME_FIELD_OVERFLOW,
         "date/time field value out of range: \"x\""},
        {PARSE_INTERVAL_OVERFLOW, ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"x\""},
        {PARSE_TZDISP_OVERFLOW, ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE,
         "time zone displacement out of range: \"x\""},
        {PARSE_BAD_FORMAT, ERRCODE_INVALID_DATETIME_FORMAT,
         "invalid input syntax for type sometype: \"x\""},
        {1, ERRCODE_INVALID_DATETIME_FORMAT, "invalid input syntax for type sometype: \"x\""},
    };
    for (const auto &c : cases) {
        ErrorData *e = zq_catch_error([&] { DateTimeParseError(c.code, "x", "sometype"); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, c.message) << c.code;
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), zq_sqlstate_text(c.sqlstate)) << c.code;
        // PARSE_MD_FIELD_OVERFLOW shares its message and state with PARSE_FIELD_OVERFLOW, so the
        // hint is what tells them apart. For the other codes the hint must be absent.
        if (c.code == PARSE_MD_FIELD_OVERFLOW) {
            EXPECT_STREQ(e->hint, "Perhaps you need a different \"datestyle\" setting.");
        } else {
            EXPECT_EQ(e->hint, nullptr) << c.code;
        }
        FreeErrorData(e);
    }
}

TEST_F(DateTimeParse, ZoneOffsetOfLocalTimesPrefersStandardTime)
{
    use_zone("America/New_York");
    // Offsets are seconds west: 18000 is five hours, standard time, and 14400 is four. The clocks
    // skipped 02:30 on April 3 and showed 01:30 twice on October 30; both take 18000 with isdst 0.
    const struct {
        BrokenDownTime tm;
        int offset, isdst;
    } cases[] = {
        {broken_down(2005, 1, 10, 12, 0), 18000, 0},
        {broken_down(2005, 7, 10, 12, 0), 14400, 1},
        {broken_down(2005, 4, 3, 1, 59, 59), 18000, 0}, // just before spring forward
        {broken_down(2005, 4, 3, 2, 30), 18000, 0},     // in the gap
        {broken_down(2005, 4, 3, 3, 0), 14400, 1},
        {broken_down(2005, 10, 30, 0, 59), 14400, 1},
        {broken_down(2005, 10, 30, 1, 30), 18000, 0}, // in the overlap
        {broken_down(2005, 10, 30, 2, 0), 18000, 0},
        {broken_down(-4713, 11, 23, 0, 0), 0, 0}, // outside the range: UTC
        {broken_down(5874898, 1, 1, 0, 0), 0, 0},
    };
    // Each row is copied because DetermineTimeZoneOffset also writes tm_isdst into the record it
    // is given, and the table is const.
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.tm.tm_year << "-" << c.tm.tm_mon << "-" << c.tm.tm_mday
                                        << " " << c.tm.tm_hour << ":" << c.tm.tm_min);
        EXPECT_EQ(DetermineTimeZoneOffset(&c.tm, global_timezone), c.offset);
        EXPECT_EQ(c.tm.tm_isdst, c.isdst);
    }

    BrokenDownTime tm = broken_down(2005, 7, 10, 12, 0);
    use_zone("Asia/Kolkata"); // no daylight-saving rules
    EXPECT_EQ(DetermineTimeZoneOffset(&tm, global_timezone), -19800);
    // use_fixed_offset leaves global_timezone at Asia/Kolkata, so the answer moves from -19800 to
    // -3600 through HasCTZSet and CTimeZone although the argument is the same zone.
    use_fixed_offset(-3600);
    EXPECT_EQ(DetermineTimeZoneOffset(&tm, global_timezone), -3600);
    EXPECT_EQ(tm.tm_isdst, 0);
    // The fixed offset is the current zone's; another zone is asked directly.
    EXPECT_EQ(DetermineTimeZoneOffset(&tm, zq_tzset("America/New_York")), 14400);
}

// ---- Splitter ----

// "kind:text" of each field, blank-separated, or the error code.
std::string split(const char *text, size_t buflen = MAXDATEWORKLEN)
{
    // The fields point to text in this buffer, so the result string has to be built before it goes
    // out of scope. A small buflen lets a test reach the splitter's limit.
    std::vector<char> workbuf(buflen);
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf;
    int dterr = ParseDateTime(text, workbuf.data(), buflen, field, ftype, MAXDATEFIELDS, &nf);
    if (dterr != 0)
        return "error " + std::to_string(dterr);
    std::string out;
    for (int i = 0; i < nf; i++)
        out += (i ? " " : "") + std::to_string(ftype[i]) + ":" + field[i];
    return out;
}

TEST_F(DateTimeParse, SplitterFieldsAndKinds)
{
    // The leading digit is the kind: in these rows 0 is a number, 1 a word, 2 a date, 3 a time, 4
    // a signed offset and 6 a signed word. Text comes out in lower case, which the keyword lookups
    // need. One dot keeps 2001.360 a number, while a second one makes 2001.12.31 a date.
    const struct {
        const char *text;
        const char *fields;
    } cases[] = {
        {"2001.360", "0:2001.360"},
        {"2001.12.31", "2:2001.12.31"},
        {"12-JAN-2001", "2:12-jan-2001"},
        {"Jan-12-2001", "2:jan-12-2001"},
        {"jan 12 2001", "1:jan 0:12 0:2001"},
        {"Jan 1, 2001", "1:jan 0:1 0:2001"},
        {"+ 05:30", "4:+05:30"},
        {"America/New_York", "2:america/ 1:new 1:york"},
        {"-Infinity", "6:-infinity"},
        {"04:05:06.5", "3:04:05:06.5"},
        {".5", "0:.5"},
        {"20011225T040506", "0:20011225 1:t 0:040506"},
        {"  ", ""},
        {"+!", "error -1"},
        {"12\x01", "error -1"},
        {"12 \xe9t\xe9", "error -1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(split(c.text), c.fields) << c.text;

    // At most 25 fields.
    std::string fields25, fields26;
    for (int i = 0; i < 25; i++)
        fields25 += "1 ";
    fields26 = fields25 + "1";
    EXPECT_EQ(split(fields25.c_str()).substr(0, 4), "0:1 ");
    EXPECT_EQ(split(fields26.c_str()), "error -1");

    // Each field needs its characters and a terminator in the work buffer.
    EXPECT_EQ(split("ab cd", 6), "1:ab 1:cd");
    // Two words of two letters take 3 + 3 bytes with their terminators and fill the six exactly;
    // the third letter of "cde" needs a seventh.
    EXPECT_EQ(split("ab cde", 6), "error -1");
}

// ---- Field decoders ----

TEST_F(DateTimeParse, ClockTimes)
{
    // A second of 60 passes while a minute of 60 does not. 2147483648 is one more than an int
    // holds and must be reported as overflow, not wrap to a negative hour. A fraction needs
    // seconds before it, so 12:30.5 is a format error.
    const struct {
        const char *text;
        int result;
        int hour = 0, min = 0, sec = 0;
        double fsec = 0;
    } cases[] = {
        {"24:00:00", 0, 24, 0, 0, 0}, // the caller limits the hour
        {"12:30:60.5", 0, 12, 30, 60, 0.5},
        {"12:30", 0, 12, 30, 0, 0},
        {"12:60", PARSE_FIELD_OVERFLOW},
        {"12:30:61", PARSE_FIELD_OVERFLOW},
        {"2147483648:00", PARSE_FIELD_OVERFLOW},
        {"12", PARSE_BAD_FORMAT},
        {"12:30:45x", PARSE_BAD_FORMAT},
        {"12:30.5", PARSE_BAD_FORMAT},
    };
    for (const auto &c : cases) {
        char buf[32];
        strcpy(buf, c.text);
        BrokenDownTime tm{};
        fsec_t fsec = 0;
        int tmask;
        EXPECT_EQ(DecodeTime(buf, 0, &tmask, &tm, &fsec), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(tmask, TIME_BITS);
            EXPECT_EQ(std::vector<int>({tm.tm_hour, tm.tm_min, tm.tm_sec}),
                      std::vector<int>({c.hour, c.min, c.sec}))
                << c.text;
            EXPECT_DOUBLE_EQ(fsec, c.fsec) << c.text;
        }
    }
}

TEST_F(DateTimeParse, NumericZones)
{
    // Written offsets count east as positive, stored ones count west: +05:30 is -(5 * 3600 + 30 *
    // 60) = -19800. Without a colon the last two of three or four digits are minutes, so +530
    // reads the same. After a zone name the sign works the other way: est+3 is 18000 + 10800 =
    // 28800.
    const struct {
        int (*decode)(char *, int *);
        const char *text;
        int result;
        int offset; // seconds west, when stored
    } cases[] = {
        {DecodeTimezone, "+05:30", 0, -19800},
        {DecodeTimezone, "+0530", 0, -19800},
        {DecodeTimezone, "+530", 0, -19800},
        {DecodeTimezone, "-08", 0, 28800},
        {DecodeTimezone, "+13:59", 0, -50340},
        {DecodeTimezone, "+14", PARSE_TZDISP_OVERFLOW, 0},
        {DecodeTimezone, "+05:60", PARSE_TZDISP_OVERFLOW, 0},
        {DecodeTimezone, "+05:30x", PARSE_BAD_FORMAT, -19800}, // stored, then refused
        {DecodeTimezone, "+99x", PARSE_TZDISP_OVERFLOW, 0},    // the range is tested first
        {DecodeTimezone, "+2147483648", PARSE_TZDISP_OVERFLOW, 0},
        {DecodeTimezone, "+", PARSE_BAD_FORMAT, 0},
        {DecodeTimezone, "05", PARSE_BAD_FORMAT, 0},
        {DecodePosixTimezone, "est", 0, 18000},
        {DecodePosixTimezone, "est+3", 0, 28800}, // three hours further west
        {DecodePosixTimezone, "est-3", 0, 7200},
        {DecodePosixTimezone, "edt", 0, 14400},
        {DecodePosixTimezone, "jan", PARSE_BAD_FORMAT, 0},
        {DecodePosixTimezone, "xyz", PARSE_BAD_FORMAT, 0},
        {DecodePosixTimezone, "est+14", PARSE_TZDISP_OVERFLOW, 0},
    };
    for (const auto &c : cases) {
        char buf[32];
        strcpy(buf, c.text);
        // tz is compared after errors too. Starting from 0 shows that the refused texts leave no
        // offset behind, except +05:30x, which has stored its -19800 before the trailing letter is
        // met.
        int tz = 0;
        EXPECT_EQ(c.decode(buf, &tz), c.result) << c.text;
        EXPECT_EQ(tz, c.offset) << c.text;
    }
}

TEST_F(DateTimeParse, RunTogetherNumbers)
{
    // fmask tells which fields were read before, and it decides what the digits mean: 040506 is a
    // date when nothing is known, a time once the date is there, and an error when both are. A
    // fraction makes it a time even without a date.
    const struct {
        const char *text;
        int fmask;
        int result;
        std::vector<int> fields; // year month day, or hour minute second
        double fsec;
        bool is2digits;
    } cases[] = {
        {"20011225", 0, CODE_DATE, {2001, 12, 25}, 0, false},
        {"040506", 0, CODE_DATE, {4, 5, 6}, 0, true},
        {"040506", DATE_BITS, CODE_TIME, {4, 5, 6}, 0, false},
        {"0405", DATE_BITS, CODE_TIME, {4, 5, 0}, 0, false},
        {"040506.789", 0, CODE_TIME, {4, 5, 6}, 0.789, false},
        {"12345", 0, PARSE_BAD_FORMAT, {}, 0, false},
        {"040506", DATE_BITS | TIME_BITS, PARSE_BAD_FORMAT, {}, 0, false},
    };
    for (const auto &c : cases) {
        char buf[32];
        strcpy(buf, c.text);
        BrokenDownTime tm{};
        fsec_t fsec = 0;
        int tmask;
        // Reports a year written with two digits. DecodeNumberField leaves such a year as written,
        // 4 rather than 2004, and the flag tells its caller so.
        bool is2digits = false;
        int result =
            DecodeNumberField((int)strlen(buf), buf, c.fmask, &tmask, &tm, &fsec, &is2digits);
        EXPECT_EQ(result, c.result) << c.text;
        if (result == CODE_DATE) {
            EXPECT_EQ(std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday}), c.fields) << c.text;
        }
        if (result == CODE_TIME) {
            EXPECT_EQ(std::vector<int>({tm.tm_hour, tm.tm_min, tm.tm_sec}), c.fields) << c.text;
        }
        if (result > 0) {
            EXPECT_DOUBLE_EQ(fsec, c.fsec) << c.text;
            EXPECT_EQ(is2digits, c.is2digits) << c.text;
        }
    }
}

// ---- Date-time decoding through timestamp input ----

struct Row {
    const char *text;
    const char *expected; // output text; null for an error
    int sqlstate = 0;
    const char *message = nullptr;
    // Null means that check_rows does not look at the hint, not that there must be none.
    const char *hint = nullptr;
};

// Rows with an expected text go in and out through the type's functions. For the others just the
// input function runs, and the error it raises is compared. The first error text that is wrongly
// accepted ends the run, since the assertion leaves this function.
void check_rows(ZQFunction infn, ZQFunction outfn, const std::vector<Row> &rows)
{
    for (const auto &c : rows) {
        SCOPED_TRACE(c.text);
        if (c.expected != nullptr) {
            EXPECT_EQ(round_trip(infn, outfn, c.text), c.expected);
            continue;
        }
        ErrorData *e = zq_catch_error([&] { input(infn, c.text); });
        ASSERT_NE(e, nullptr) << "accepted";
        EXPECT_STREQ(e->message, c.message);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), zq_sqlstate_text(c.sqlstate));
        if (c.hint != nullptr) {
            EXPECT_STREQ(e->hint, c.hint);
        }
        FreeErrorData(e);
    }
}

const char *const DATESTYLE_HINT = "Perhaps you need a different \"datestyle\" setting.";

TEST_F(DateTimeParse, DateTimeForms)
{
    const int RANGE = ERRCODE_DATETIME_FIELD_OVERFLOW;
    const int SYNTAX = ERRCODE_INVALID_DATETIME_FORMAT;
    // Some rows need working out: day 360 of 2001 is December 26, julian 2451545.5 is half a day
    // after midnight, and 9999 is read as hour 99, minute 99 and refused. In
    // y2001m02d04h05m06s07.5 the first m is the month and the one after h the minute. 4714-11-23
    // BC is the day before Julian day 0.
    check_rows(
        timestamp_in, timestamp_out,
        {
            {"2001-02-03 04:05:06+02", "2001-02-03 04:05:06"}, // the zone is dropped
            {"Feb 3 2001 4:05:06 PM", "2001-02-03 16:05:06"},
            {"12 jan 2001", "2001-01-12 00:00:00"},
            {"jan 12 2001", "2001-01-12 00:00:00"},
            {"12-JAN-2001", "2001-01-12 00:00:00"},
            {"2001.360", "2001-12-26 00:00:00"},
            {"2001-02-03 24:00:00", "2001-02-04 00:00:00"},
            {"2001-02-03 24:00:00.5", "2001-02-04 00:00:00.50"},
            {"2001-02-03 12:30 pm", "2001-02-03 12:30:00"},
            {"2001-02-03 12:30 am", "2001-02-03 00:30:00"},
            {"J2451545", "2000-01-01 00:00:00"},
            {"julian 2451545.5", "2000-01-01 12:00:00"},
            {"20011225T040506", "2001-12-25 04:05:06"},
            {"2001-12-25T04:05:06", "2001-12-25 04:05:06"},
            {"20011225 040506", "2001-12-25 04:05:06"},
            {"y2001m02d04h05m06s07.5", "2001-02-04 05:06:07.50"},
            {"Sat 2001-02-05", "2001-02-05 00:00:00"}, // the weekday is not checked
            {"04:05:06 2001-02-05", "2001-02-05 04:05:06"},
            {"2001 02-05", "2001-02-05 00:00:00"},
            {"0001-01-01 BC", "0001-01-01 00:00:00 BC"},
            {"2001-01-01 AD", "2001-01-01 00:00:00"},
            {"epoch", "1970-01-01 00:00:00"},
            {"Infinity", "infinity"},
            {"-infinity", "-infinity"},
            {"2001-02-29", nullptr, RANGE, "date/time field value out of range: \"2001-02-29\""},
            {"2001-13-01", nullptr, RANGE, "date/time field value out of range: \"2001-13-01\"",
             DATESTYLE_HINT},
            {"2001-02-03 24:00:01", nullptr, RANGE,
             "date/time field value out of range: \"2001-02-03 24:00:01\""},
            {"2001-02-03 13:00 pm", nullptr, RANGE,
             "date/time field value out of range: \"2001-02-03 13:00 pm\""},
            // times read from digits or unit prefixes are checked too
            {"2001-02-03 9999", nullptr, RANGE,
             "date/time field value out of range: \"2001-02-03 9999\""},
            {"y2001m02d04h25", nullptr, RANGE,
             "date/time field value out of range: \"y2001m02d04h25\""},
            {"0000-01-01 BC", nullptr, SYNTAX, "inconsistent use of year 0000 and \"BC\""},
            {"12:00", nullptr, SYNTAX, "invalid input syntax for type timestamp: \"12:00\""},
            {"now 12:00", nullptr, SYNTAX,
             "invalid input syntax for type timestamp: \"now 12:00\""},
            {"t040506 20011225", nullptr, SYNTAX,
             "invalid input syntax for type timestamp: \"t040506 20011225\""},
            {"2001-02-03 04:05:06 DST", nullptr, SYNTAX,
             "invalid input syntax for type timestamp: \"2001-02-03 04:05:06 DST\""},
            {"2001-02-03 4:05 bogus", nullptr, SYNTAX,
             "invalid input syntax for type timestamp: \"2001-02-03 4:05 bogus\""},
            {"y99999999999", nullptr, RANGE,
             "date/time field value out of range: \"y99999999999\""},
            {"invalid", nullptr, ERRCODE_FEATURE_NOT_SUPPORTED,
             "date/time value \"invalid\" is no longer supported"},
            {"current", nullptr, ERRCODE_FEATURE_NOT_SUPPORTED,
             "date/time value \"current\" is no longer supported"},
            {"4714-11-23 BC", nullptr, RANGE, "timestamp out of range: \"4714-11-23 BC\""},
        });
}

TEST_F(DateTimeParse, ZonesInTimestampText)
{
    // With UTC output the zones show as shifts. MET is 60 minutes east and DST adds 60 more, so
    // 04:05:06 becomes 02:05:06. EST +3 is eight hours west and gives 12:05:06; est-3 is two hours
    // west and gives 06:05:06.
    check_rows(
        timestamptz_in, timestamptz_out,
        {
            {"2001-02-03 04:05:06+02", "2001-02-03 02:05:06+00"},
            {"2001-02-03 04:05:06.5+05:30", "2001-02-02 22:35:06.50+00"},
            {"2001-02-03 04:05:06 EST", "2001-02-03 09:05:06+00"},
            {"2001-02-03 04:05:06 EDT", "2001-02-03 08:05:06+00"},
            {"2001-02-03 04:05:06 MET DST", "2001-02-03 02:05:06+00"},
            {"2001-02-03 04:05:06 EST +3", "2001-02-03 12:05:06+00"},
            {"2001-02-03 04:05:06 est-3", "2001-02-03 06:05:06+00"},
            {"20010203T040506-08", "2001-02-03 12:05:06+00"},
            {"2001-02-03 allballs", "2001-02-03 00:00:00+00"},
            {"j2451545-08", "2000-01-01 08:00:00+00"},
            {"2001-02-03 04:05:06 +14", nullptr, ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE,
             "time zone displacement out of range: \"2001-02-03 04:05:06 +14\""},
        });

    // Without a zone in the text, the current zone's offset on that date.
    use_zone("America/New_York");
    // EST keeps its own five hours even in July: 04:05:06 is 09:05:06 UTC, which New York shows as
    // 05:05:06-04.
    check_rows(timestamptz_in, timestamptz_out,
               {
                   {"2001-02-03 04:05:06", "2001-02-03 04:05:06-05"},
                   {"2001-07-03 04:05:06", "2001-07-03 04:05:06-04"},
                   {"2001-07-03 04:05:06 EST", "2001-07-03 05:05:06-04"},
               });
}

TEST_F(DateTimeParse, FieldOrderReadsAmbiguousDates)
{
    // Two-digit years split at 70: 69 is 2069 and 70 is 1970. In YMD order 12-jan-01 starts with
    // the year 2012, but the four digits of 2001 in 12-jan-2001 make 12 the day.
    const struct {
        int order;
        const char *text;
        const char *expected;
    } cases[] = {
        {DATEORDER_MDY, "01/02/03", "2003-01-02 00:00:00"},
        {DATEORDER_DMY, "01/02/03", "2003-02-01 00:00:00"},
        {DATEORDER_YMD, "01/02/03", "2001-02-03 00:00:00"},
        {DATEORDER_DMY, "1/2/2003", "2003-02-01 00:00:00"},
        {DATEORDER_MDY, "01/02/69", "2069-01-02 00:00:00"},
        {DATEORDER_MDY, "01/02/70", "1970-01-02 00:00:00"},
        {DATEORDER_DMY, "001/02/03", "0001-02-03 00:00:00"},   // three digits: a year
        {DATEORDER_YMD, "12-jan-2001", "2001-01-12 00:00:00"}, // DD-MON-YYYY in YMD too
        {DATEORDER_YMD, "12-jan-01", "2012-01-01 00:00:00"},
    };
    for (const auto &c : cases) {
        DateOrder = c.order;
        EXPECT_EQ(round_trip(timestamp_in, timestamp_out, c.text), c.expected)
            << c.text << " order " << c.order;
    }
}

// ---- Time-of-day decoding ----

TEST_F(DateTimeParse, TimeOfDayDecoding)
{
    use_zone("America/New_York");
    // tz is in seconds west, so PST is 28800. Texts with a date but no zone take New York's offset
    // on that date, 18000 in February and 14400 in July. 24:00:00 is the upper limit: half a
    // second more is refused here, though timestamp input accepts it.
    const struct {
        const char *text;
        bool with_zone;
        int result;
        int hour = 0, min = 0, sec = 0;
        double fsec = 0;
        int tz = 0;
    } cases[] = {
        {"04:05:06", false, 0, 4, 5, 6, 0, 0},
        {"4:05 pm", false, 0, 16, 5, 0, 0, 0},
        {"040506", false, 0, 4, 5, 6, 0, 0},
        {"04:05:06.25", false, 0, 4, 5, 6, 0.25, 0},
        {"24:00:00", false, 0, 24, 0, 0, 0, 0},
        {"24:00:00.5", false, PARSE_FIELD_OVERFLOW},
        {"24:00:01", false, PARSE_FIELD_OVERFLOW},
        {"12", false, PARSE_BAD_FORMAT},
        {"04:05:06 PST", false, PARSE_BAD_FORMAT}, // no zone place
        {"04:05:06 PST", true, 0, 4, 5, 6, 0, 28800},
        {"04:05:06-08", true, 0, 4, 5, 6, 0, 28800},
        {"040506-08", true, 0, 4, 5, 6, 0, 28800},
        {"2001-02-03 04:05:06", true, 0, 4, 5, 6, 0, 18000},
        {"2001-07-03 04:05:06", true, 0, 4, 5, 6, 0, 14400},
        {"allballs", true, 0, 0, 0, 0, 0, 0},
        {"jan", false, PARSE_BAD_FORMAT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char workbuf[MAXDATEWORKLEN];
        char *field[MAXDATEFIELDS];
        int ftype[MAXDATEFIELDS];
        // No row expects a tz of -1, so a decoder that succeeds without storing a zone is caught.
        int nf, dtype, tz = -1;
        BrokenDownTime tm{};
        fsec_t fsec;
        // DecodeTimeOnly works on what the splitter stored, so a failed split has to stop the test
        // before field, ftype and nf are used.
        ASSERT_EQ(ParseDateTime(c.text, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf),
                  0);
        // with_zone picks between a place for the offset and a null pointer. With null, 04:05:06
        // PST is a format error, whereas timestamp_in drops a zone it has no use for.
        int result =
            DecodeTimeOnly(field, ftype, nf, &dtype, &tm, &fsec, c.with_zone ? &tz : nullptr);
        EXPECT_EQ(result, c.result);
        // fsec has no value until the decoder stores one, so after an error the remaining
        // comparisons are skipped.
        if (result != 0)
            continue;
        EXPECT_EQ(dtype, CODE_TIME);
        EXPECT_EQ(std::vector<int>({tm.tm_hour, tm.tm_min, tm.tm_sec}),
                  std::vector<int>({c.hour, c.min, c.sec}));
        EXPECT_DOUBLE_EQ(fsec, c.fsec);
        if (c.with_zone) {
            EXPECT_EQ(tz, c.tz);
        }
    }
}

} // namespace
