// timestamp and timestamp with time zone: splitting and joining, the clock,
// text and binary forms, the precision modifier, comparisons, casts,
// OVERLAPS and the difference of two timestamps.
#include <climits>
#include <cmath>
#include <ctime>
#include <optional>

#include "server/foundation/fmgrprotos.h"
#include "server/transam/xact.h"
#include "tests/unit/types/datetime_test.h"

namespace
{

using TimestampTest = DateTimeTest;

// Checks date-and-time values held as double seconds counted from 2000-01-01 00:00:00, with and
// without a time zone. Most tests build a Datum from text, pass it through one server function and
// compare the printed result, while a few feed raw doubles to reach NaN, infinities and
// out-of-range values. The zone, DateStyle and DateOrder are shared settings which the input and
// output functions read at the moment of the call, so the order of a setting and the conversion
// after it decides the expected text. Where a test changes a setting partway, the checks below it
// depend on that change.
std::string ts_text(Datum d)
{
    return text_of(timestamp_out, d);
}
// The text depends on the zone and DateStyle in force now, not on those in force when d was made,
// so one Datum prints differently after use_zone().
std::string tstz_text(Datum d)
{
    return text_of(timestamptz_out, d);
}
Datum ts(const char *text)
{
    return input(timestamp_in, text);
}
// Text without an offset is read in the current zone: "2001-02-03 04:05:06" means 09:05:06 UTC
// under America/New_York but 04:05:06 UTC under UTC. Choose the zone before calling this.
Datum tstz(const char *text)
{
    return input(timestamptz_in, text);
}

TEST_F(TimestampTest, SplitAndJoin)
{
    // The fraction is rounded to six digits before the fields are final. 86399.9999996 rounds up
    // to 86400 and so carries through seconds, minutes and hours into January 2, while 1.0000004
    // simply loses its tail. For -0.5 the split goes down to the earlier second, leaving 23:59:59
    // and a positive fraction of 0.5.
    const struct {
        Timestamp value;
        std::vector<int> fields; // year month day hour minute second
        double fsec;
    } cases[] = {
        {0, {2000, 1, 1, 0, 0, 0}, 0},
        {-0.5, {1999, 12, 31, 23, 59, 59}, 0.5},
        {86399.9999996, {2000, 1, 2, 0, 0, 0}, 0}, // the rounded fraction carries
        {59.9999999, {2000, 1, 1, 0, 1, 0}, 0},
        {1.0000004, {2000, 1, 1, 0, 0, 1}, 0},
    };
    for (const auto &c : cases) {
        BrokenDownTime tm;
        fsec_t fsec;
        ASSERT_EQ(timestamp2tm(c.value, nullptr, &tm, &fsec, nullptr, nullptr), 0) << c.value;
        EXPECT_EQ(
            std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}),
            c.fields)
            << c.value;
        EXPECT_DOUBLE_EQ(fsec, c.fsec) << c.value;
        // With no tz pointer passed no zone is applied, and -1 marks daylight saving as
        // undetermined.
        EXPECT_EQ(tm.tm_isdst, -1);
    }

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    // A non-null starting value, so that the later check for nullptr proves the call itself reset
    // the pointer.
    const char *tzn = "unset";
    // NaN and a finite value far beyond the calendar are reported through the return code -1
    // rather than as a raised error.
    EXPECT_EQ(timestamp2tm(NAN, nullptr, &tm, &fsec, nullptr, nullptr), -1);
    EXPECT_EQ(timestamp2tm(1e300, nullptr, &tm, &fsec, nullptr, nullptr), -1);

    // A fixed offset five hours west.
    use_fixed_offset(18000);
    ASSERT_EQ(timestamp2tm(0, &tz, &tm, &fsec, &tzn, nullptr), 0);
    EXPECT_EQ(std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour}),
              std::vector<int>({1999, 12, 31, 19}));
    // Offsets count seconds west of UTC as positive: 18000 is five hours, which moves midnight on
    // January 1 back to 19:00 on December 31. A fixed offset has no abbreviation, hence the null
    // tzn.
    EXPECT_EQ(tz, 18000);
    EXPECT_EQ(tm.tm_isdst, 0);
    EXPECT_EQ(tzn, nullptr);

    // A zone from the library: offset and abbreviation.
    use_zone("America/New_York");
    ASSERT_EQ(timestamp2tm(0, &tz, &tm, &fsec, &tzn, nullptr), 0);
    EXPECT_EQ(tm.tm_hour, 19);
    EXPECT_EQ(tz, 18000);
    EXPECT_STREQ(tzn, "EST");
    // ... or another zone than the current one.
    ASSERT_EQ(timestamp2tm(0, &tz, &tm, &fsec, &tzn, zq_tzset("Asia/Kolkata")), 0);
    // East of UTC is negative: 5 h 30 min is 19800 seconds. The zone passed as last argument wins
    // over America/New_York, which is still the current one.
    EXPECT_EQ(tz, -19800);
    EXPECT_STREQ(tzn, "IST");
    // Without any zone the value is shown as UTC without a zone.
    global_timezone = nullptr;
    ASSERT_EQ(timestamp2tm(0, &tz, &tm, &fsec, &tzn, nullptr), 0);
    EXPECT_EQ(tm.tm_isdst, -1);
    EXPECT_EQ(tzn, nullptr);
    // The text output follows the same rule, so the usual "+00" suffix is absent here.
    EXPECT_EQ(tstz_text(TimestampTzGetDatum(0)), "2000-01-01 00:00:00");

    // The first and last dates that can be joined, each with its neighbour one day outside.
    // tm2timestamp returns 0 on success, which is what ok is compared with.
    const struct {
        std::vector<int> date;
        bool ok;
    } joins[] = {
        {{-4713, 11, 23}, false},
        {{-4713, 11, 24}, true},
        {{5874897, 12, 31}, true},
        {{5874898, 1, 1}, false},
    };
    for (const auto &c : joins) {
        // Zero-initialised, so the time of day is midnight and just the date decides whether the
        // join succeeds.
        BrokenDownTime r{};
        r.tm_year = c.date[0];
        r.tm_mon = c.date[1];
        r.tm_mday = c.date[2];
        Timestamp result;
        EXPECT_EQ(tm2timestamp(&r, 0, nullptr, &result) == 0, c.ok) << c.date[0];
    }
}

TEST_F(TimestampTest, EpochAndClock)
{
    // The Unix epoch lies 10957 days before 2000-01-01, and 10957 * 86400 = 946684800 seconds,
    // hence the negative sign.
    EXPECT_EQ(SetEpochTimestamp(), -946684800.0);
    EXPECT_EQ(time_t_to_timestamptz(0), -946684800.0);
    EXPECT_EQ(time_t_to_timestamptz(4102444800LL), 4102444800.0 - 946684800.0); // beyond 2038
    // time() drops the fraction of the second, so this is a lower bound for the clock read next.
    // The 60 seconds allowed above it leave room for a slow machine.
    TimestampTz before = (TimestampTz)time(nullptr) - 946684800.0;
    TimestampTz now_ts = GetCurrentTimestamp();
    EXPECT_GE(now_ts, before);
    EXPECT_LT(now_ts, before + 60);

    // now() is the transaction's start time: the same at every call.
    TimestampTz start = GetCurrentTransactionStartTimestamp();
    EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall1(now, 0)), start);
    EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall1(now, 0)), start);
    ZqStartTime = 12345.5;
    EXPECT_EQ(DatumGetTimestampTz(DirectFunctionCall1(zqsql_zequhub_start_time, 0)), 12345.5);

    // 'now', 'today' and friends read the transaction start.
    BrokenDownTime tm;
    fsec_t fsec;
    // The expected date comes from splitting the transaction start instead of reading the clock
    // again, so the check still holds if midnight passes while the test runs.
    ASSERT_EQ(timestamp2tm(start, nullptr, &tm, &fsec, nullptr, nullptr), 0);
    char today[MAXDATELEN + 1];
    EncodeDateOnly(&tm, USE_ISO_DATES, today, sizeof(today));
    EXPECT_EQ(ts_text(ts("today")), std::string(today) + " 00:00:00");
    // Compared within a microsecond, the precision of the split fields, because the start time may
    // hold a finer fraction.
    EXPECT_NEAR(DatumGetTimestamp(ts("now")), start, 1e-6);
    Timestamp yesterday = DatumGetTimestamp(ts("yesterday"));
    Timestamp tomorrow = DatumGetTimestamp(ts("tomorrow"));
    // Both words give midnight without a zone, so the distance is exactly two days of 86400
    // seconds, with no daylight saving shift to allow for.
    EXPECT_EQ(tomorrow - yesterday, 2 * 86400.0);
}

TEST_F(TimestampTest, FiniteAndSpecialValues)
{
    for (const char *word : {"infinity", "-infinity"}) {
        // The infinities have no calendar fields to arrange, so the word must come back unchanged
        // in each of these styles.
        for (int style : {USE_ISO_DATES, USE_SQL_DATES, USE_GERMAN_DATES, USE_ZEQUANTO_DATES}) {
            DateStyle = style;
            EXPECT_EQ(ts_text(ts(word)), word);
            EXPECT_EQ(tstz_text(tstz(word)), word);
        }
        EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(timestamp_finite, ts(word))));
    }
    // The loop above leaves the last style set, and the epoch check below expects ISO text.
    DateStyle = USE_ISO_DATES;
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(timestamp_finite, ts("epoch"))));
    EXPECT_EQ(tstz_text(tstz("epoch")), "1970-01-01 00:00:00+00");
}

TEST_F(TimestampTest, OutputInTheCurrentZoneAndStyle)
{
    use_zone("America/New_York");
    // The instant is 09:05:06.5 UTC. It is parsed once and then printed under different settings,
    // so the later lines test output alone.
    Datum v = tstz("2001-02-03 04:05:06.5-05");
    const struct {
        int style, order;
        const char *expected;
    } cases[] = {
        {USE_ISO_DATES, DATEORDER_MDY, "2001-02-03 04:05:06.50-05"},
        {USE_SQL_DATES, DATEORDER_MDY, "02/03/2001 04:05:06.50 EST"},
        {USE_SQL_DATES, DATEORDER_DMY, "03/02/2001 04:05:06.50 EST"},
        {USE_GERMAN_DATES, DATEORDER_MDY, "03.02.2001 04:05:06.50 EST"},
        {USE_ZEQUANTO_DATES, DATEORDER_MDY, "Sat Feb 03 04:05:06.50 2001 EST"},
    };
    for (const auto &c : cases) {
        DateStyle = c.style;
        DateOrder = c.order;
        EXPECT_EQ(tstz_text(v), c.expected);
    }
    DateStyle = USE_ISO_DATES;
    use_zone("Asia/Kolkata");
    EXPECT_EQ(tstz_text(v), "2001-02-03 14:35:06.50+05:30");
    // 1800 seconds west is half an hour behind UTC, which gives 08:35:06.50. The hour part of the
    // offset is zero, so the minus sign must survive in "-00:30".
    use_fixed_offset(1800);
    EXPECT_EQ(tstz_text(v), "2001-02-03 08:35:06.50-00:30");
    DateStyle = USE_SQL_DATES;
    // SQL style printed an abbreviation above, but a fixed offset has none, so the numeric offset
    // takes its place.
    EXPECT_EQ(tstz_text(v), "02/03/2001 08:35:06.50-00:30");
}

TEST_F(TimestampTest, PrecisionModifier)
{
    // The modifier is the number of fraction digits kept, with rounding: .4 goes down and .6 goes
    // up to the next second. -1 means no modifier, and infinity passes through untouched.
    const struct {
        const char *text;
        int32 typmod;
        const char *expected;
    } cases[] = {
        {"2001-02-03 04:05:06.4", 0, "2001-02-03 04:05:06"},
        {"2001-02-03 04:05:06.6", 0, "2001-02-03 04:05:07"},
        {"2001-02-03 04:05:06.123456", 3, "2001-02-03 04:05:06.123"},
        {"2001-02-03 04:05:06.123456", 6, "2001-02-03 04:05:06.123456"},
        {"2001-02-03 04:05:06.123456", -1, "2001-02-03 04:05:06.123456"},
        {"infinity", 0, "infinity"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(round_trip(timestamp_in, timestamp_out, c.text, c.typmod), c.expected)
            << c.text << " " << c.typmod;
        Datum scaled =
            DirectFunctionCall2(timestamptz_scale, tstz(c.text), Int32GetDatum(c.typmod));
        // The zone suffix follows the expected text, so only a prefix of that length is compared.
        EXPECT_EQ(tstz_text(scaled).substr(0, strlen(c.expected)), c.expected);
    }
    // The values just outside the accepted set: 7 exceeds six digits, and -2 is used because -1
    // stands for no modifier. Input and the scaling function must give the same message.
    for (int32 bad : {7, -2}) {
        std::string msg =
            "timestamp(" + std::to_string(bad) + ") precision must be between 0 and 6";
        EXPECT_ZQ_ERROR(input(timestamp_in, "2001-02-03", bad), ERRCODE_INVALID_PARAMETER_VALUE,
                        msg.c_str());
        EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_scale, ts("2001-02-03"), Int32GetDatum(bad)),
                        ERRCODE_INVALID_PARAMETER_VALUE, msg.c_str());
    }
}

TEST_F(TimestampTest, BinaryForm)
{
    Datum v = ts("2001-02-03 04:05:06.5");
    std::string bytes = sent_bytes(timestamp_send, v);
    ASSERT_EQ(bytes.size(), 8u);
    // The float8 in network byte order.
    double d = DatumGetTimestamp(v);
    // Shifting the integer image takes the bytes from the most significant down, by 56 for i = 0
    // and by 0 for i = 7, so the check does not depend on the host's byte order.
    uint64 bits;
    memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ((unsigned char)bytes[i], (unsigned char)(bits >> (56 - 8 * i))) << i;

    auto recv = [](ZQFunction fn, const std::string &b, int32 typmod = -1) {
        return DirectFunctionCall3(fn, PointerGetDatum(message_of(b)), ObjectIdGetDatum(0),
                                   Int32GetDatum(typmod));
    };
    EXPECT_EQ(ts_text(recv(timestamp_recv, bytes)), "2001-02-03 04:05:06.50");
    // Precision 0 applies on receive too. The exact half of 6.5 comes out as 6, unlike the .6 in
    // the precision test, which goes up.
    EXPECT_EQ(ts_text(recv(timestamp_recv, bytes, 0)), "2001-02-03 04:05:06");
    EXPECT_EQ(tstz_text(recv(timestamptz_recv, sent_bytes(timestamptz_send, tstz("infinity")))),
              "infinity");

    // Sending does not check the value, so it can produce these byte strings; the range check
    // belongs to receiving. Infinity is accepted, as the check above shows.
    for (double bad : {(double)NAN, 1e300}) {
        std::string b = sent_bytes(timestamp_send, TimestampGetDatum(bad));
        EXPECT_ZQ_ERROR(recv(timestamp_recv, b), ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
                        "timestamp out of range");
        EXPECT_ZQ_ERROR(recv(timestamptz_recv, b), ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
                        "timestamp out of range");
    }
    // Four bytes where a float8 needs eight.
    EXPECT_ZQ_ERROR(recv(timestamp_recv, "1234"), ERRCODE_PROTOCOL_VIOLATION,
                    "insufficient data left in message");
}

TEST_F(TimestampTest, TextCasts)
{
    EXPECT_EQ(string_of_text(DirectFunctionCall1(timestamp_text, ts("2001-02-03 04:05"))),
              "2001-02-03 04:05:00");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(timestamptz_text, tstz("2001-02-03 04:05+01"))),
              "2001-02-03 03:05:00+00");

    // 51 characters pass; 52 are refused by the cast although input takes them.
    std::string t51 = "2001-02-03 04:05:06" + std::string(32, ' ');
    std::string t52 = t51 + " ";
    EXPECT_EQ(ts_text(DirectFunctionCall1(text_timestamp, make_text(t51))), "2001-02-03 04:05:06");
    EXPECT_EQ(ts_text(ts(t52.c_str())), "2001-02-03 04:05:06");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_timestamp, make_text(t52)),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    ("invalid input syntax for type timestamp: \"" + t52 + "\"").c_str());
    EXPECT_ZQ_ERROR(
        DirectFunctionCall1(text_timestamptz, make_text(t52)), ERRCODE_INVALID_DATETIME_FORMAT,
        ("invalid input syntax for type timestamp with time zone: \"" + t52 + "\"").c_str());
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_timestamptz, make_text("soon")),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type timestamp with time zone: \"soon\"");
}

TEST_F(TimestampTest, ComparisonOrdersNaNLast)
{
    const double inf = INFINITY;
    // Equality here treats NaN as equal to itself and greater than infinity, which plain double
    // comparison does not do. This gives a total order.
    const struct {
        double a, b;
        int cmp;
    } cases[] = {
        {1, 2, -1},         {2, 1, 1},     {1, 1, 0},      {inf, 1e300, 1},
        {-inf, -1e300, -1}, {NAN, inf, 1}, {inf, NAN, -1}, {NAN, NAN, 0},
    };
    const struct {
        ZQFunction fn;
        // Says whether the operator should be true for a given three-way result, so one table
        // serves the six operators.
        bool (*holds)(int);
    } ops[] = {
        {timestamp_eq, [](int c) { return c == 0; }}, {timestamp_ne, [](int c) { return c != 0; }},
        {timestamp_lt, [](int c) { return c < 0; }},  {timestamp_le, [](int c) { return c <= 0; }},
        {timestamp_gt, [](int c) { return c > 0; }},  {timestamp_ge, [](int c) { return c >= 0; }},
    };
    for (const auto &c : cases) {
        Datum a = TimestampGetDatum(c.a), b = TimestampGetDatum(c.b);
        EXPECT_EQ(timestamp_cmp_internal(c.a, c.b), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamp_cmp, a, b)), c.cmp);
        for (const auto &op : ops)
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(op.fn, a, b)), op.holds(c.cmp));
        double smaller = DatumGetTimestamp(DirectFunctionCall2(timestamp_smaller, a, b));
        double larger = DatumGetTimestamp(DirectFunctionCall2(timestamp_larger, a, b));
        // Compared through timestamp_cmp_internal because == would fail when the chosen value is
        // NaN. On a tie either argument will do.
        EXPECT_EQ(timestamp_cmp_internal(smaller, c.cmp < 0 ? c.a : c.b), 0);
        EXPECT_EQ(timestamp_cmp_internal(larger, c.cmp > 0 ? c.a : c.b), 0);
    }
}

TEST_F(TimestampTest, AcrossTheTwoTypesInTheCurrentZone)
{
    use_zone("America/New_York");
    Datum local = ts("2001-02-03 04:05:06");
    // Read in New York, this is stored as 09:05:06 UTC, whereas local keeps just its wall-clock
    // reading. Comparing the two types converts local by the zone current at that time.
    Datum instant = tstz("2001-02-03 04:05:06");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timestamp_eq_timestamptz, local, instant)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timestamptz_eq_timestamp, instant, local)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamp_cmp_timestamptz, local, instant)), 0);
    use_zone("UTC");
    // The same wall-clock time is five hours earlier in UTC.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(timestamp_eq_timestamptz, local, instant)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timestamp_lt_timestamptz, local, instant)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timestamptz_gt_timestamp, instant, local)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timestamptz_cmp_timestamp, instant, local)), 1);

    use_zone("America/New_York");
    // In 2005 clocks went from 02:00 to 03:00 on April 3. Taking 02:30 at the standard offset of
    // five hours gives 07:30 UTC, the same instant as 03:30 at four hours. On October 30, 01:30
    // occurs twice, and the standard reading gives 06:30 UTC rather than 05:30.
    const struct {
        const char *local;
        const char *utc;
    } casts[] = {
        {"2005-04-03 01:30", "2005-04-03 06:30:00+00"},
        {"2005-04-03 02:30", "2005-04-03 07:30:00+00"}, // the nonexistent hour: standard time
        {"2005-04-03 03:30", "2005-04-03 07:30:00+00"},
        {"2005-10-30 01:30", "2005-10-30 06:30:00+00"}, // the repeated hour: standard time
        {"infinity", "infinity"},
    };
    for (const auto &c : casts) {
        Datum z = DirectFunctionCall1(timestamp_timestamptz, ts(c.local));
        // The cast above needs New York, the printed form needs UTC, and the next row needs New
        // York again.
        use_zone("UTC");
        EXPECT_EQ(tstz_text(z), c.utc) << c.local;
        use_zone("America/New_York");
    }
    EXPECT_EQ(ts_text(DirectFunctionCall1(timestamptz_timestamp, tstz("2005-07-01 12:00+00"))),
              "2005-07-01 08:00:00");
    EXPECT_EQ(ts_text(DirectFunctionCall1(timestamptz_timestamp, tstz("-infinity"))), "-infinity");
}

// OVERLAPS with each argument possibly null (nullopt).
std::optional<bool> overlaps(std::optional<double> s1, std::optional<double> e1,
                             std::optional<double> s2, std::optional<double> e2)
{
    // The call frame is filled by hand so that each argument's null flag can be set and the
    // result's null flag read back.
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, 4, nullptr, nullptr);
    std::optional<double> args[] = {s1, e1, s2, e2};
    for (int i = 0; i < 4; i++) {
        fcinfo.argnull[i] = !args[i].has_value();
        fcinfo.arg[i] = args[i] ? TimestampGetDatum(*args[i]) : (Datum)0;
    }
    Datum result = overlaps_timestamp(&fcinfo);
    // The flag must be looked at first, as a null result carries no boolean to decode.
    if (fcinfo.isnull)
        return std::nullopt;
    return DatumGetBool(result);
}

TEST_F(TimestampTest, OverlapsWithNulls)
{
    const auto N = std::nullopt;
    // Null means the known ends cannot settle the answer. {5, N, 1, 6} is true because 5 lies
    // inside 1..6 wherever the other end is. {5, N, 1, 4} stays null, since ends may be given
    // backwards and the missing one could be 2. {1, N, 1, 2} shows that equal starts are not
    // enough when an end is missing.
    const struct {
        std::optional<double> s1, e1, s2, e2;
        std::optional<bool> expected;
    } cases[] = {
        {1, 3, 2, 4, true},  {1, 2, 2, 3, false}, // touching ranges do not overlap
        {3, 1, 2, 4, true},                       // given backwards
        {1, 1, 1, 1, true},                       // equal starts, both ends known
        {1, N, 2, 3, N},     {N, N, 1, 2, N},     {N, 2, 1, 3, true},
        {5, N, 1, 6, true},  {5, N, 1, 4, N},     {1, 2, 5, N, N},
        {1, 2, 5, 6, false}, {1, N, 1, 2, N},     {2, 3, 1, N, N},
    };
    for (const auto &c : cases) {
        auto r = overlaps(c.s1, c.e1, c.s2, c.e2);
        // A missing expected value equals only a missing result, so null and false are told apart.
        // In the failure text -1 stands for null; no row uses it as a value.
        EXPECT_EQ(r, c.expected) << (c.s1 ? *c.s1 : -1) << " " << (c.e1 ? *c.e1 : -1) << " "
                                 << (c.s2 ? *c.s2 : -1) << " " << (c.e2 ? *c.e2 : -1);
    }
}

TEST_F(TimestampTest, DifferenceIsDaysAndTime)
{
    // The result is split into whole days and a remainder, with no months: January 1 to March 4 is
    // 31 + 28 + 3 = 62 days. For a negative difference both parts are negative, so -26 hours gives
    // -1 day and -2 hours.
    const struct {
        const char *a, *b, *expected;
    } cases[] = {
        {"2001-02-04 06:00", "2001-02-03 04:00", "1 day 02:00:00"},
        {"2001-02-03 04:00", "2001-02-04 06:00", "-1 days -02:00:00"},
        {"2001-03-04 00:00", "2001-01-01 00:00", "62 days"},
        {"2001-01-01 00:00:00.5", "2001-01-01 00:00:00", "00:00:00.50"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(interval_out, DirectFunctionCall2(timestamp_mi, ts(c.a), ts(c.b))),
                  c.expected)
            << c.a << " - " << c.b;
    // An infinity is refused on either side of the subtraction, whichever its sign.
    for (const char *inf : {"infinity", "-infinity"}) {
        EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_mi, ts(inf), ts("2001-01-01")),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "cannot subtract infinite timestamps");
        EXPECT_ZQ_ERROR(DirectFunctionCall2(timestamp_mi, ts("2001-01-01"), ts(inf)),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "cannot subtract infinite timestamps");
    }
}

} // namespace
