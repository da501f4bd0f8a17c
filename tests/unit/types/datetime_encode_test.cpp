// Date/time text output: the four styles of dates, times and timestamps,
// zone offsets and names, fractions, BC years, and both interval layouts.
#include <climits>

#include "tests/unit/types/datetime_test.h"

namespace
{

using DateTimeEncode = DateTimeTest;

// Takes the fields by value, so a caller can encode the same ones repeatedly. A null tz asks for
// output without a zone. The order goes into the global DateOrder and stays there after the call.
std::string encode_timestamp(BrokenDownTime tm, fsec_t fsec, const int *tz, const char *tzn,
                             int style, int order = DATEORDER_MDY)
{
    DateOrder = order;
    char buf[MAXDATELEN + 1];
    // EncodeDateTime is given a pointer to this local copy, because the caller's offset is const.
    // A null tz is passed on as null, and the 0 is then unused.
    int tzcopy = tz ? *tz : 0;
    EncodeDateTime(&tm, fsec, tz ? &tzcopy : nullptr, &tzn, style, buf, sizeof(buf));
    return buf;
}

TEST_F(DateTimeEncode, TimestampStyles)
{
    // Offsets are seconds west of UTC, so the printed sign is reversed: 18000 gives -05 and -19800
    // gives +05:30. HALF_WEST checks that the minus sign survives when the hour part is zero, as
    // in -00:30.
    const int EST = 18000, INDIA = -19800, HALF_WEST = 1800, UTC = 0;
    const BrokenDownTime t = broken_down(2001, 2, 3, 4, 5, 6);
    // A fraction keeps at least two decimals and up to six here. ISO prints the numeric offset
    // even when a name is given; the other styles prefer the name and fall back to the offset. A
    // zone name is cut to ten characters, and the German style stays day first even under YMD.
    const struct {
        int style, order;
        fsec_t fsec;
        const int *tz;
        const char *tzn;
        const char *expected;
    } cases[] = {
        {USE_ISO_DATES, DATEORDER_MDY, 0.5, nullptr, nullptr, "2001-02-03 04:05:06.50"},
        {USE_ISO_DATES, DATEORDER_MDY, 0.5, &EST, "EST", "2001-02-03 04:05:06.50-05"},
        {USE_ISO_DATES, DATEORDER_MDY, 0, &INDIA, "IST", "2001-02-03 04:05:06+05:30"},
        {USE_ISO_DATES, DATEORDER_MDY, 0, &HALF_WEST, nullptr, "2001-02-03 04:05:06-00:30"},
        {USE_ISO_DATES, DATEORDER_MDY, 0, &UTC, "UTC", "2001-02-03 04:05:06+00"},
        {USE_ISO_DATES, DATEORDER_MDY, 0.000001, nullptr, nullptr, "2001-02-03 04:05:06.000001"},
        {USE_ISO_DATES, DATEORDER_MDY, 0.1, nullptr, nullptr, "2001-02-03 04:05:06.10"},
        {USE_ZEQUANTO_DATES, DATEORDER_MDY, 0, &EST, "EST", "Sat Feb 03 04:05:06 2001 EST"},
        {USE_ZEQUANTO_DATES, DATEORDER_DMY, 0, &EST, "EST", "Sat 03 Feb 04:05:06 2001 EST"},
        {USE_ZEQUANTO_DATES, DATEORDER_MDY, 0, &EST, nullptr, "Sat Feb 03 04:05:06 2001 -05"},
        {USE_ZEQUANTO_DATES, DATEORDER_MDY, 0, nullptr, nullptr, "Sat Feb 03 04:05:06 2001"},
        {USE_SQL_DATES, DATEORDER_MDY, 0.5, &EST, "EST", "02/03/2001 04:05:06.50 EST"},
        {USE_SQL_DATES, DATEORDER_DMY, 0.5, &EST, "EST", "03/02/2001 04:05:06.50 EST"},
        {USE_SQL_DATES, DATEORDER_MDY, 0, &EST, nullptr, "02/03/2001 04:05:06-05"},
        {USE_SQL_DATES, DATEORDER_MDY, 0, &EST, "LONGZONENAMEX", "02/03/2001 04:05:06 LONGZONENA"},
        {USE_GERMAN_DATES, DATEORDER_MDY, 0, &EST, "EST", "03.02.2001 04:05:06 EST"},
        {USE_GERMAN_DATES, DATEORDER_YMD, 0, nullptr, nullptr, "03.02.2001 04:05:06"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encode_timestamp(t, c.fsec, c.tz, c.tzn, c.style, c.order), c.expected)
            << c.expected;

    // Year 0 is 1 BC, shown without a fraction and with the era at the end.
    BrokenDownTime bc = broken_down(0, 2, 3, 4, 5, 6);
    // The 0.5 passed here must not appear in the text.
    EXPECT_EQ(encode_timestamp(bc, 0.5, nullptr, nullptr, USE_ISO_DATES), "0001-02-03 04:05:06 BC");
    EXPECT_EQ(encode_timestamp(bc, 0, &EST, "EST", USE_SQL_DATES), "02/03/0001 04:05:06 EST BC");
    // No zone when the conversion found none.
    BrokenDownTime unknown = broken_down(2001, 2, 3, 4, 5, 6, -1);
    // The trailing -1 in the broken-down time suppresses the zone, although an offset and a name
    // are both passed.
    EXPECT_EQ(encode_timestamp(unknown, 0, &EST, "EST", USE_ISO_DATES), "2001-02-03 04:05:06");
}

TEST_F(DateTimeEncode, DatesAndTimes)
{
    // Years of 0 or less are shown as 1 - year with BC, so -99 becomes 0100 BC. The product style
    // follows DateOrder as the SQL style does.
    const struct {
        int year, style, order;
        const char *expected;
    } dates[] = {
        {2001, USE_ISO_DATES, DATEORDER_DMY, "2001-02-03"},
        {0, USE_ISO_DATES, DATEORDER_MDY, "0001-02-03 BC"},
        {2001, USE_SQL_DATES, DATEORDER_MDY, "02/03/2001"},
        {2001, USE_SQL_DATES, DATEORDER_DMY, "03/02/2001"},
        {-99, USE_SQL_DATES, DATEORDER_MDY, "02/03/0100 BC"},
        {2001, USE_GERMAN_DATES, DATEORDER_MDY, "03.02.2001"},
        {0, USE_GERMAN_DATES, DATEORDER_MDY, "03.02.0001 BC"},
        {2001, USE_ZEQUANTO_DATES, DATEORDER_MDY, "02-03-2001"},
        {2001, USE_ZEQUANTO_DATES, DATEORDER_DMY, "03-02-2001"},
        {0, USE_ZEQUANTO_DATES, DATEORDER_MDY, "02-03-0001 BC"},
    };
    for (const auto &c : dates) {
        DateOrder = c.order;
        BrokenDownTime tm = broken_down(c.year, 2, 3);
        char buf[MAXDATELEN + 1];
        // EncodeDateOnly returns 1 on success and -1 for fields it refuses, so the result is
        // checked along with the text.
        EXPECT_EQ(EncodeDateOnly(&tm, c.style, buf, sizeof(buf)), 1);
        EXPECT_STREQ(buf, c.expected);
    }
    char buf[MAXDATELEN + 1];
    BrokenDownTime bad = broken_down(2001, 13, 3);
    // Month 13 is reported through the return value; no error is raised.
    EXPECT_EQ(EncodeDateOnly(&bad, USE_ISO_DATES, buf, sizeof(buf)), -1);

    BrokenDownTime t = broken_down(2001, 2, 3, 4, 5, 6);
    // A time keeps all nine decimals of this fraction.
    EXPECT_EQ(EncodeTimeOnly(&t, 0.123456789, nullptr, USE_ISO_DATES, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "04:05:06.123456789");
    int india = -19800;
    // Even in the SQL style a time shows its zone as a numeric offset.
    EXPECT_EQ(EncodeTimeOnly(&t, 0, &india, USE_SQL_DATES, buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "04:05:06+05:30");
    t.tm_hour = 25;
    EXPECT_EQ(EncodeTimeOnly(&t, 0, nullptr, USE_ISO_DATES, buf, sizeof(buf)), -1);
}

TEST_F(DateTimeEncode, IntervalLayouts)
{
    // In the ISO layout a positive field after a negative one gets an explicit plus, as in "-1
    // mons +3 days". The verbose layout takes its sign from the first nonzero field: when that is
    // negative, "ago" is added and the signs are flipped, so the same value reads "1 mon -3 days
    // ago". Verbose seconds have two decimals, which turns 0.000001 into 0.00.
    const struct {
        BrokenDownTime tm;
        fsec_t fsec;
        const char *iso;
        const char *verbose;
    } cases[] = {
        {broken_down(1, 2, 3, 4, 5, 6), 0, "1 year 2 mons 3 days 04:05:06",
         "@ 1 year 2 mons 3 days 4 hours 5 mins 6 secs"},
        {broken_down(0, 0, 0, 0, 0, 0), 0, "00:00:00", "@ 0"},
        {broken_down(0, 0, 0, 0, 0, 1), 0.5, "00:00:01.50", "@ 1.50 secs"},
        {broken_down(0, -1, 3, 0, 0, 0), 0, "-1 mons +3 days", "@ 1 mon -3 days ago"},
        {broken_down(0, 0, -1, -2, 0, 0), 0, "-1 days -02:00:00", "@ 1 day 2 hours ago"},
        {broken_down(0, 0, 1, -2, 0, 0), 0, "1 day -02:00:00", "@ 1 day -2 hours"},
        {broken_down(-1, 0, 0, 0, 0, 0), 0, "-1 years", "@ 1 year ago"},
        {broken_down(0, 0, 0, 0, 0, 0), -0.25, "-00:00:00.25", "@ 0.25 secs ago"},
        {broken_down(0, 0, 0, 0, -1, -1), -0.5, "-00:01:01.50", "@ 1 min 1.50 secs ago"},
        {broken_down(0, 0, 0, 0, 0, 0), 0.000001, "00:00:00.000001", "@ 0.00 secs"},
    };
    for (const auto &c : cases) {
        char buf[MAXINTERVALLEN + 1];
        // The table row is const, so a copy is passed. It serves all four calls, so the expected
        // texts also rely on one call not spoiling the fields for the next.
        BrokenDownTime tm = c.tm;
        // Success is 0 here, unlike the 1 returned by the date and time encoders.
        EXPECT_EQ(EncodeInterval(&tm, c.fsec, USE_ISO_DATES, buf, sizeof(buf)), 0);
        EXPECT_STREQ(buf, c.iso);
        // The three styles other than ISO share the verbose layout.
        for (int style : {USE_ZEQUANTO_DATES, USE_SQL_DATES, USE_GERMAN_DATES}) {
            EXPECT_EQ(EncodeInterval(&tm, c.fsec, style, buf, sizeof(buf)), 0);
            EXPECT_STREQ(buf, c.verbose) << style;
        }
    }

    // The longest counts fit the interval buffer in both layouts.
    BrokenDownTime longest = broken_down(-178956970, -8, INT_MIN, -INT_MAX, -59, -59);
    char buf[MAXINTERVALLEN + 1];
    EXPECT_EQ(EncodeInterval(&longest, -0.999999, USE_ISO_DATES, buf, sizeof(buf)), 0);
    EXPECT_EQ(EncodeInterval(&longest, -0.999999, USE_SQL_DATES, buf, sizeof(buf)), 0);
    // Rounded to two decimals, 59.999999 seconds shows as 60.00 and is not carried into the
    // minutes.
    EXPECT_STREQ(buf, "@ 178956970 years 8 mons 2147483648 days 2147483647 hours 59 mins "
                      "60.00 secs ago");
}

TEST_F(DateTimeEncode, TextThatDoesNotFitIsAnErrorNotAnOverrun)
{
    BrokenDownTime t = broken_down(2001, 2, 3, 4, 5, 6);
    // The ISO text "2001-02-03 04:05:06" needs 19 characters and a terminator, so 12 bytes cannot
    // hold it.
    char small[12];
    EXPECT_ZQ_ERROR(EncodeDateTime(&t, 0, nullptr, nullptr, USE_ISO_DATES, small, sizeof(small)),
                    ERRCODE_INTERNAL_ERROR, "date/time text does not fit in 12 bytes");
}

TEST_F(DateTimeEncode, TrimTrailingZeros)
{
    // Zeros are removed only down to two decimals, so "06.10" stays as it is and a whole second
    // still ends in ".00".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"06.500000", "06.50"},
        {"06.000001", "06.000001"},
        {"06.000000", "06.00"},
        {"06.10", "06.10"},
        {"00:00:01.000000000", "00:00:01.00"},
    };
    for (const auto &c : cases) {
        char buf[32];
        // The trimming works in place and needs a writable buffer; the longest input, 18
        // characters and its terminator, fits in 32 bytes.
        strcpy(buf, c.in);
        TrimTrailingZeros(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

} // namespace
