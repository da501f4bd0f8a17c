// interval: text input (the interval decoder) and output, the type
// modifier, binary form, comparison and hashing, arithmetic, shifting
// timestamps, and age.
#include <climits>
#include <cmath>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/array.h"
#include "tests/unit/types/datetime_test.h"

namespace
{

using IntervalTest = DateTimeTest;

// A typmod of -1 applies no modifier, so the value comes back with its fields and fraction
// unchanged. Other values are built with INTERVAL_TYPMOD and go straight to interval_in.
Datum iv(const char *text, int32 typmod = -1)
{
    return input(interval_in, text, typmod);
}
std::string iv_text(Datum d)
{
    return text_of(interval_out, d);
}
// Copies the struct out of the Datum, so tests can look at month, day and time separately instead
// of going through the printed form.
Interval iv_value(const char *text)
{
    return DatumGetInterval(iv(text));
}

// Each text is parsed once and printed in two styles. The ISO form is then parsed again to prove
// that nothing was lost on the way out.
TEST_F(IntervalTest, TextInputAndOutput)
{
    // A fraction of a week or month goes into the time part, not into days: 1.5 weeks is 7 days
    // plus 3.5 days, kept as 84 hours, and 1.5 months is 1 month plus 15 days, kept as 360 hours.
    // Half a year becomes 6 months. A bare 5 means seconds, but a bare -5 means hours, while -5.5
    // means seconds again. The last two rows sit at the integer limits: 178956970 * 12 + 7 =
    // 2147483647 months, and the magnitude of -2147483648 days does not fit a signed 32-bit
    // integer.
    const struct {
        const char *text;
        const char *iso;
        const char *verbose;
    } cases[] = {
        {"1 day 2 hours", "1 day 02:00:00", "@ 1 day 2 hours"},
        {"2 hours 1 day", "1 day 02:00:00", "@ 1 day 2 hours"},
        {"1 day 1 day", "2 days", "@ 2 days"},
        {"1 week 1 day", "8 days", "@ 8 days"},
        {"1 year 1 decade", "11 years", "@ 11 years"},
        {"1.5 weeks", "7 days 84:00:00", "@ 7 days 84 hours"},
        {"1.5 months", "1 mon 360:00:00", "@ 1 mon 360 hours"},
        {"1.5 years", "1 year 6 mons", "@ 1 year 6 mons"},
        {"-1.5 hours", "-01:30:00", "@ 1 hour 30 mins ago"},
        {"@ 1 day ago", "-1 days", "@ 1 day ago"},
        {"5", "00:00:05", "@ 5 secs"},
        {"-5", "-05:00:00", "@ 5 hours ago"},
        {"-5.5", "-00:00:05.50", "@ 5.50 secs ago"},
        {"1 day -02:03:04", "1 day -02:03:04", "@ 1 day -2 hours -3 mins -4 secs"},
        {"1 day 02:03:04.5", "1 day 02:03:04.50", "@ 1 day 2 hours 3 mins 4.50 secs"},
        {"0.000001 seconds", "00:00:00.000001", "@ 0.00 secs"},
        {"1500 milliseconds", "00:00:01.50", "@ 1.50 secs"},
        {"1 second 500 ms 250000 us", "00:00:01.75", "@ 1.75 secs"},
        {"1 day 25:00:00", "1 day 25:00:00", "@ 1 day 25 hours"},
        {"90 minutes", "01:30:00", "@ 1 hour 30 mins"},
        {"1 century 2 millennia", "2100 years", "@ 2100 years"},
        {"-1 mon", "-1 mons", "@ 1 mon ago"},
        {"1 mon -30 days", "1 mon -30 days", "@ 1 mon -30 days"},
        {"178956970 years 7 mons", "178956970 years 7 mons", "@ 178956970 years 7 mons"},
        {"-2147483648 days", "-2147483648 days", "@ 2147483648 days ago"},
    };
    for (const auto &c : cases) {
        // DateStyle is a global read at output time, so it has to be set before each printing. The
        // same parsed value serves both styles.
        DateStyle = USE_ISO_DATES;
        Datum v = iv(c.text);
        EXPECT_EQ(iv_text(v), c.iso) << c.text;
        DateStyle = USE_ZEQUANTO_DATES;
        EXPECT_EQ(iv_text(v), c.verbose) << c.text;
        // The output reads back as the same value.
        DateStyle = USE_ISO_DATES;
        Interval back = iv_value(c.iso), orig = DatumGetInterval(v);
        // The fields are compared one by one because interval equality is too loose here: it would
        // accept 30 days in place of 1 month.
        EXPECT_EQ(back.month, orig.month) << c.text;
        EXPECT_EQ(back.day, orig.day) << c.text;
        // The time part is a floating-point number of seconds, so the check allows a microsecond
        // of difference instead of asking for exact equality.
        EXPECT_NEAR(back.time, orig.time, 1e-6) << c.text;
    }
}

TEST_F(IntervalTest, TextInputErrors)
{
    const int SYNTAX = ERRCODE_INVALID_DATETIME_FORMAT;
    // Repeated units are accepted for days, which add up, but a second hour count is a syntax
    // error. The overflow rows go just past a limit: 306783379 * 7 = 2147483653, six more than the
    // largest 32-bit integer, and "-2147483648 days ago" has to negate a number with no positive
    // counterpart. The last row has a year count that fits by itself, but 178956971 * 12 =
    // 2147483652 months does not, and it reports a different error code.
    const struct {
        const char *text;
        int sqlstate;
        const char *message;
    } cases[] = {
        {"1 hour 1 hour", SYNTAX, "invalid input syntax for type interval: \"1 hour 1 hour\""},
        {"1 ago", SYNTAX, "invalid input syntax for type interval: \"1 ago\""},
        {"", SYNTAX, "invalid input syntax for type interval: \"\""},
        {"1-2", SYNTAX, "invalid input syntax for type interval: \"1-2\""},
        {"1 fortnight", SYNTAX, "invalid input syntax for type interval: \"1 fortnight\""},
        {"1.5.5 days", SYNTAX, "invalid input syntax for type interval: \"1.5.5 days\""},
        {"invalid", ERRCODE_FEATURE_NOT_SUPPORTED,
         "date/time value \"invalid\" is no longer supported"},
        {"1 day 2147483648 seconds", ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"1 day 2147483648 seconds\""},
        // counts that would wrap are overflows too
        {"2147483647 days 1 day", ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"2147483647 days 1 day\""},
        {"306783379 weeks", ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"306783379 weeks\""},
        {"-2147483648 days ago", ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"-2147483648 days ago\""},
        {"2147483647 millennia", ERRCODE_INTERVAL_FIELD_OVERFLOW,
         "interval field value out of range: \"2147483647 millennia\""},
        {"12:60", ERRCODE_INTERVAL_FIELD_OVERFLOW, "interval field value out of range: \"12:60\""},
        // more years than months fit
        {"178956971 years", ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_ZQ_ERROR(iv(c.text), c.sqlstate, c.message);
    }
}

TEST_F(IntervalTest, TypeModifier)
{
    // Each constant is a mask with one bit per field. They are joined with | to form the range
    // half of the modifier, while the first argument of INTERVAL_TYPMOD is the number of decimals.
    constexpr int YEAR = FIELD_BIT(CLASS_YEAR), MONTH = FIELD_BIT(CLASS_MONTH),
                  DAY = FIELD_BIT(CLASS_DAY), HOUR = FIELD_BIT(CLASS_HOUR),
                  MINUTE = FIELD_BIT(CLASS_MINUTE), SECOND = FIELD_BIT(CLASS_SECOND);
    // With this precision the seconds are not rounded, so .789 survives in the rows below.
    const int P = INTERVAL_FULL_PRECISION;
    const char *full = "1 year 11 mons 3 days 04:05:06.789";
    // A range picks out fields and drops the rest, larger ones included. MONTH turns 1 year 11
    // months into 11 months, not 23, and MINUTE turns 04:05:06.789 into 5 minutes. Cutting goes
    // toward zero, so -04:05:06 gives -00:05:00. Range and precision can act together: minutes and
    // seconds with one decimal give 00:05:06.80.
    const struct {
        const char *text;
        int32 typmod;
        const char *expected;
    } cases[] = {
        {"1.5 seconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE), "00:00:02"},
        {"2.5 seconds", INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE), "00:00:02"}, // halves to even
        {"1.23456789 seconds", INTERVAL_TYPMOD(6, INTERVAL_FULL_RANGE), "00:00:01.234568"},
        {"1 day 2 hours", INTERVAL_TYPMOD(P, HOUR | MINUTE), "02:00:00"},
        {"1 year 11 months", INTERVAL_TYPMOD(P, YEAR), "1 year"},
        {"1 year 11 months", INTERVAL_TYPMOD(P, MONTH), "11 mons"},
        {"1 hour 2 minutes 3.5 seconds", INTERVAL_TYPMOD(P, SECOND), "00:00:03.50"},
        {full, INTERVAL_TYPMOD(P, YEAR | MONTH), "1 year 11 mons"},
        {full, INTERVAL_TYPMOD(P, DAY), "3 days"},
        {full, INTERVAL_TYPMOD(P, HOUR), "04:00:00"},
        {full, INTERVAL_TYPMOD(P, MINUTE), "00:05:00"},
        {full, INTERVAL_TYPMOD(P, DAY | HOUR), "3 days 04:00:00"},
        {full, INTERVAL_TYPMOD(P, DAY | HOUR | MINUTE), "3 days 04:05:00"},
        {full, INTERVAL_TYPMOD(P, DAY | HOUR | MINUTE | SECOND), "3 days 04:05:06.789"},
        {full, INTERVAL_TYPMOD(P, HOUR | MINUTE | SECOND), "04:05:06.789"},
        {full, INTERVAL_TYPMOD(1, MINUTE | SECOND), "00:05:06.80"},
        {"-04:05:06", INTERVAL_TYPMOD(P, MINUTE), "-00:05:00"},
        {full, -1, full},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(iv_text(iv(c.text, c.typmod)), c.expected) << c.text << " " << c.typmod;
        // interval_scale applies the modifier to a value that already exists. It must agree with
        // interval_in, or a cast and a direct input would give different results for the same
        // type.
        EXPECT_EQ(iv_text(DirectFunctionCall2(interval_scale, iv(c.text), Int32GetDatum(c.typmod))),
                  c.expected);
    }
    // The limit is six decimals, so 7 is refused with an error rather than lowered to 6.
    EXPECT_ZQ_ERROR(iv("1 second", INTERVAL_TYPMOD(7, INTERVAL_FULL_RANGE)),
                    ERRCODE_INVALID_PARAMETER_VALUE,
                    "interval(7) precision must be between 0 and 6");
    // Year and day without month between them is not a range the type knows. The error reports the
    // whole packed modifier, so the expected text is built from the same number.
    int32 bad = INTERVAL_TYPMOD(P, YEAR | DAY);
    EXPECT_ZQ_ERROR(iv("1 second", bad), ERRCODE_INTERNAL_ERROR,
                    ("unrecognized interval typmod: " + std::to_string(bad)).c_str());
}

TEST_F(IntervalTest, BinaryForm)
{
    Datum v = iv("-3 mons 2 days 1.5 seconds");
    std::string bytes = sent_bytes(interval_send, v);
    // Sixteen bytes, each number with its highest byte first: the time as an 8-byte float, then
    // days, then months. 0x3FF8 followed by zeros is 1.5, and -3 is 0xFFFFFFFD in two's
    // complement.
    const unsigned char expected[] = {0x3F, 0xF8, 0,    0,   0, 0, 0, 0, /* 1.5 */
                                      0,    0,    0,    2,               /* days */
                                      0xFF, 0xFF, 0xFF, 0xFD};           /* -3 months */
    // The length is passed explicitly because the data contains zero bytes. Building the string
    // from the pointer alone would stop at the first of them.
    EXPECT_EQ(bytes, std::string((const char *)expected, sizeof(expected)));
    Datum back = DirectFunctionCall3(interval_recv, PointerGetDatum(message_of(bytes)),
                                     ObjectIdGetDatum(0), Int32GetDatum(-1));
    // A positive field that follows a negative one is printed with a plus sign, so +2 days cannot
    // be taken for part of the negative months. The time follows positive days and needs no sign.
    EXPECT_EQ(iv_text(back), "-3 mons +2 days 00:00:01.50");
    // The modifier is applied on receipt as well: with no decimals, 1.5 seconds rounds to 2, while
    // months and days stay as sent.
    Datum rounded =
        DirectFunctionCall3(interval_recv, PointerGetDatum(message_of(bytes)), ObjectIdGetDatum(0),
                            Int32GetDatum(INTERVAL_TYPMOD(0, INTERVAL_FULL_RANGE)));
    EXPECT_EQ(iv_text(rounded), "-3 mons +2 days 00:00:02");
    // Twelve bytes hold the time and the days but not the months, so reading must fail at the
    // third field instead of returning a partial value.
    EXPECT_ZQ_ERROR(DirectFunctionCall3(interval_recv,
                                        PointerGetDatum(message_of(bytes.substr(0, 12))),
                                        ObjectIdGetDatum(0), Int32GetDatum(-1)),
                    ERRCODE_PROTOCOL_VIOLATION, "insufficient data left in message");
}

// Output functions get a bare address as their Datum, so they have to cope with one that is a
// multiple of 4 but not of 8.
TEST_F(IntervalTest, StoredValuesAtFourAlignedAddresses)
{
    // Stored rows align 8-byte values to 4 only.
    alignas(8) char row[24];
    Interval span = make_interval(14, 3, 4.5);
    // Copied with memcpy because storing through an Interval pointer at this address would itself
    // be undefined. The arguments are months, days and seconds, so 14 months print as 1 year 2
    // mons.
    memcpy(row + 4, &span, sizeof(span));
    EXPECT_EQ(iv_text(PointerGetDatum(row + 4)), "1 year 2 mons 3 days 00:00:04.50");
    // A timestamp here is a count of seconds from 2000-01-01: 86400 is one full day, and the rest
    // is the quarter second.
    double t = 86400.25;
    memcpy(row + 4, &t, sizeof(t));
    EXPECT_EQ(text_of(timestamp_out, PointerGetDatum(row + 4)), "2000-01-02 00:00:00.25");
}

// For ordering, a month counts as 30 days and a day as 24 hours. So 1 year equals 360 days, and 1
// mon -1 day equals 29 days, although the stored fields differ.
TEST_F(IntervalTest, ComparisonAndHash)
{
    const struct {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"1 mon", "30 days", 0},   {"1 day", "24 hours", 0},   {"1 mon", "31 days", -1},
        {"1 year", "360 days", 0}, {"-1 day", "1 second", -1}, {"1 mon -1 day", "29 days", 0},
    };
    for (const auto &c : cases) {
        Datum a = iv(c.a), b = iv(c.b);
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(interval_cmp, a, b)), c.cmp) << c.a;
        // Swapping the arguments must flip the sign exactly; sorting relies on both orders telling
        // the same story. The six operators below must then agree with that result.
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(interval_cmp, b, a)), -c.cmp) << c.a;
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_eq, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_ne, a, b)), c.cmp != 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_lt, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_le, a, b)), c.cmp <= 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_gt, a, b)), c.cmp > 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(interval_ge, a, b)), c.cmp >= 0);
        // Values that compare equal must hash alike although their fields differ, or a hash lookup
        // for 30 days would miss a stored 1 month.
        if (c.cmp == 0) {
            EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(interval_hash, a)),
                      DatumGetUInt32(DirectFunctionCall1(interval_hash, b)))
                << c.a << " = " << c.b;
        }
    }
    // Unequal values may share a hash in general. This pair checks that the extra day really
    // enters the hash.
    EXPECT_NE(DatumGetUInt32(DirectFunctionCall1(interval_hash, iv("1 mon"))),
              DatumGetUInt32(DirectFunctionCall1(interval_hash, iv("31 days"))));

    // -0 and +0, and NaN spans, which sort above everything.
    Interval zero = make_interval(0, 0, 0.0), negzero = make_interval(0, 0, -0.0);
    // The two NaN spans differ in sign and in months, yet must compare equal and hash alike: once
    // the time is NaN, the other fields no longer matter.
    Interval nan1 = make_interval(0, 0, NAN), nan2 = make_interval(1, 0, -NAN);
    // Both counts are at their maximum and the time is enormous, yet this span still sorts below
    // NaN. Plain floating-point comparison would report neither greater nor less.
    Interval huge = make_interval(INT_MAX, INT_MAX, 1e300);
    EXPECT_EQ(interval_cmp_internal(&zero, &negzero), 0);
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(interval_hash, IntervalGetDatum(zero))),
              DatumGetUInt32(DirectFunctionCall1(interval_hash, IntervalGetDatum(negzero))));
    EXPECT_EQ(interval_cmp_internal(&nan1, &huge), 1);
    EXPECT_EQ(interval_cmp_internal(&huge, &nan1), -1);
    EXPECT_EQ(interval_cmp_internal(&nan1, &nan2), 0);
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(interval_hash, IntervalGetDatum(nan1))),
              DatumGetUInt32(DirectFunctionCall1(interval_hash, IntervalGetDatum(nan2))));

    // min/max support returns an argument itself; ties give the second.
    Datum a = iv("1 mon"), b = iv("30 days"), c = iv("1 day");
    // Intervals are passed by reference, so comparing the Datums compares addresses. That shows
    // which argument came back, which comparing values could not do for a tie such as 1 mon and 30
    // days.
    EXPECT_EQ(DirectFunctionCall2(interval_smaller, a, b), b);
    EXPECT_EQ(DirectFunctionCall2(interval_larger, a, b), b);
    EXPECT_EQ(DirectFunctionCall2(interval_smaller, c, a), c);
    EXPECT_EQ(DirectFunctionCall2(interval_larger, c, a), a);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(interval_finite, a)));
}

TEST_F(IntervalTest, TextCastsAndUnprintableValues)
{
    EXPECT_EQ(string_of_text(DirectFunctionCall1(interval_text, iv("1 day"))), "1 day");
    EXPECT_EQ(iv_text(DirectFunctionCall1(text_interval, make_text("2 hours"))), "02:00:00");
    // Five characters and 47 spaces make 52. The text is refused although its first five
    // characters are a valid interval, and the message quotes it with all its padding.
    std::string t52 = "1 day" + std::string(47, ' ');
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_interval, make_text(t52)),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    ("invalid input syntax for type interval: \"" + t52 + "\"").c_str());

    // Hours that do not fit the record cannot be printed.
    for (double t : {1e20, (double)NAN}) {
        Datum v = IntervalGetDatum(make_interval(0, 0, t));
        EXPECT_ZQ_ERROR(iv_text(v), ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range");
    }
    // A negative fraction that rounds to a whole second is not carried.
    BrokenDownTime tm;
    fsec_t fsec;
    // Splitting -1.9999999 gives -1 whole second and a fraction of -0.9999999, which rounds to
    // -1.0 at six decimals. The two parts stay apart instead of becoming -2 and 0. ASSERT stops
    // the test on failure, before the fields are read.
    ASSERT_EQ(interval2tm(make_interval(0, 0, -1.9999999), &tm, &fsec), 0);
    EXPECT_EQ(tm.tm_sec, -1);
    EXPECT_EQ(fsec, -1.0);
}

// ---- Arithmetic ----

std::string binary(ZQFunction fn, const char *a, const char *b)
{
    // Printing the result keeps the fields visible, so 1 mon -1 days is not mistaken for the equal
    // 29 days.
    return iv_text(DirectFunctionCall2(fn, iv(a), iv(b)));
}
std::string scaled(ZQFunction fn, const char *a, double f)
{
    return iv_text(DirectFunctionCall2(fn, iv(a), Float8GetDatum(f)));
}

// Adding, subtracting and negating work field by field and do not carry between months, days and
// time. Multiplying and dividing pass fractions down to the next smaller field.
TEST_F(IntervalTest, Arithmetic)
{
    EXPECT_EQ(iv_text(DirectFunctionCall1(interval_um, iv("1 mon -2 days 03:00"))),
              "-1 mons +2 days -03:00:00");
    EXPECT_EQ(binary(interval_pl, "1 mon 1 day", "1 day 01:00"), "1 mon 2 days 01:00:00");
    EXPECT_EQ(binary(interval_mi, "1 mon", "1 day"), "1 mon -1 days");

    // A fraction of a month becomes days at 30 to the month, and a fraction of a day becomes time.
    // Half of a negated 1 mon 1 day is therefore -15 days and -12 hours, and 2 mons / 4 is half a
    // month, or 15 days. This differs from text input, where 1.5 months puts the fraction into
    // hours.
    const struct {
        ZQFunction fn;
        const char *span;
        double factor;
        const char *expected;
    } cases[] = {
        {interval_mul, "1 mon", 1.5, "1 mon 15 days"},
        {interval_mul, "1 day", 1.5, "1 day 12:00:00"},
        {interval_mul, "1 mon 1 day", -0.5, "-15 days -12:00:00"},
        {interval_mul, "1 mon", 0.1, "3 days"},
        {interval_div, "2 mons", 4, "15 days"},
        {interval_div, "1 day", 3, "08:00:00"},
        {interval_div, "3 mons", 2, "1 mon 15 days"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scaled(c.fn, c.span, c.factor), c.expected) << c.span << " " << c.factor;
    // Here the factor comes first. The result must match the first row of the table, since the
    // order of the operands does not matter.
    EXPECT_EQ(iv_text(DirectFunctionCall2(mul_d_interval, Float8GetDatum(1.5), iv("1 mon"))),
              "1 mon 15 days");

    EXPECT_ZQ_ERROR(scaled(interval_div, "1 day", 0), ERRCODE_DIVISION_BY_ZERO, "division by zero");
    // Each pair starts at a 32-bit limit and moves one step past it: 178956970 years 7 mons is
    // 2147483647 months. A wrapped count would come back with the opposite sign, so an error is
    // required.
    const struct {
        ZQFunction fn;
        const char *a, *b;
    } overflows[] = {
        {interval_pl, "2147483647 days", "1 day"},
        {interval_mi, "-2147483648 days", "1 day"},
        {interval_pl, "178956970 years 7 mons", "1 mon"},
    };
    for (const auto &c : overflows)
        EXPECT_ZQ_ERROR(binary(c.fn, c.a, c.b), ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
                        "interval out of range");
    // The smallest 32-bit integer has no positive counterpart, so negation can overflow even with
    // a single operand.
    EXPECT_ZQ_ERROR(iv_text(DirectFunctionCall1(interval_um, iv("-2147483648 days"))),
                    ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range");
    // The casts give every element the type double, because NAN and INFINITY are float constants
    // and the list must have one type. 1e300 is finite, but the month count it produces fits no
    // integer.
    for (double f : {(double)NAN, (double)INFINITY, 1e300})
        EXPECT_ZQ_ERROR(scaled(interval_mul, "1 mon", f), ERRCODE_DATETIME_VALUE_OUT_OF_RANGE,
                        "interval out of range");
    // The product 1e308 * 10 overflows to infinity. This span has zero months and zero days, and
    // the error must still be raised.
    EXPECT_ZQ_ERROR(scaled(interval_mul, "1 second", 1e308 * 10),
                    ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range");
}

TEST_F(IntervalTest, Justify)
{
    // justify_hours moves whole days out of the time, and justify_days moves whole 30-day months
    // out of the days: 65 days is 2 * 30 + 5. Both cut toward zero, so -25 hours is -1 day and -1
    // hour. Neither evens out mixed signs, as 1 day -1 hour shows, and justify_days leaves 48
    // hours in the time part.
    const struct {
        ZQFunction fn;
        const char *in, *out;
    } cases[] = {
        {interval_justify_hours, "50 hours", "2 days 02:00:00"},
        {interval_justify_hours, "-25 hours", "-1 days -01:00:00"},
        {interval_justify_hours, "1 day -1 hour", "1 day -01:00:00"},
        {interval_justify_hours, "1 mon 24:00:00.5", "1 mon 1 day 00:00:00.50"},
        {interval_justify_days, "65 days", "2 mons 5 days"},
        {interval_justify_days, "-35 days", "-1 mons -5 days"},
        {interval_justify_days, "29 days 48:00", "29 days 48:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iv_text(DirectFunctionCall1(c.fn, iv(c.in))), c.out) << c.in;
    // The 24 hours become one more day on top of the largest day count, so the carry itself has to
    // be checked for overflow.
    EXPECT_ZQ_ERROR(
        iv_text(DirectFunctionCall1(interval_justify_hours, iv("2147483647 days 24:00:00"))),
        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "interval out of range");
}

// ---- Shifting timestamps ----

std::string shifted(ZQFunction fn, ZQFunction infn, ZQFunction outfn, const char *ts,
                    const char *span)
{
    // The input and output functions are parameters, so the same helper serves timestamps with and
    // without a zone.
    return text_of(outfn, DirectFunctionCall2(fn, input(infn, ts), iv(span)));
}

TEST_F(IntervalTest, ShiftingFollowsTheCalendar)
{
    // Months are applied first, and a day past the end of the target month is pulled back to its
    // last day. Days and time follow. So 2001-01-31 plus 1 mon -1 day goes to February 28 and then
    // to the 27th. Going back 13 months from January has to cross two year boundaries. Infinite
    // timestamps stay as they are.
    const struct {
        const char *ts, *span;
        bool minus;
        const char *expected;
    } cases[] = {
        {"2001-01-31", "1 month", false, "2001-02-28 00:00:00"},
        {"2000-01-31", "1 month", false, "2000-02-29 00:00:00"},
        {"2001-03-31", "1 month", true, "2001-02-28 00:00:00"},
        {"2001-12-15", "1 month", false, "2002-01-15 00:00:00"},
        {"2001-01-15", "13 months", true, "1999-12-15 00:00:00"},
        {"2001-01-15", "12 months", true, "2000-01-15 00:00:00"},
        {"2001-01-15", "1 mon 1 day 1 hour", false, "2001-02-16 01:00:00"},
        {"2001-01-31", "1 mon -1 day", false, "2001-02-27 00:00:00"},
        {"infinity", "1 year", false, "infinity"},
        {"-infinity", "1 year", true, "-infinity"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shifted(c.minus ? timestamp_mi_interval : timestamp_pl_interval, timestamp_in,
                          timestamp_out, c.ts, c.span),
                  c.expected)
            << c.ts << (c.minus ? " - " : " + ") << c.span;

    // The first two rows step one day past each end of the calendar. The other two use the largest
    // month count and the smallest day count, where the intermediate sums could wrap.
    const struct {
        const char *ts, *span;
    } out_of_range[] = {
        {"5874897-12-31", "1 day"},
        {"4714-11-24 BC", "-1 day"},
        {"2001-01-01", "2147483647 mons"},
        {"2001-01-01", "-2147483648 days"},
    };
    for (const auto &c : out_of_range)
        EXPECT_ZQ_ERROR(shifted(timestamp_pl_interval, timestamp_in, timestamp_out, c.ts, c.span),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "timestamp out of range");
}

TEST_F(IntervalTest, ShiftingTimestampWithZoneKeepsWallClockForDays)
{
    use_zone("America/New_York");
    // Clocks went forward on 2005-04-03. One day keeps noon as noon, while 24 hours counts elapsed
    // time and gives 13:00. The local time 02:30 did not exist that day and comes out as 03:30 at
    // -04, the same instant as 02:30 at -05. On 2005-10-30 the time 01:30 occurred twice, and the
    // result is the one at standard time, -05.
    const struct {
        const char *ts, *span;
        bool minus;
        const char *expected;
    } cases[] = {
        {"2005-04-02 12:00", "1 day", false, "2005-04-03 12:00:00-04"},
        {"2005-04-02 12:00", "24 hours", false, "2005-04-03 13:00:00-04"},
        {"2005-04-03 12:00", "1 day", true, "2005-04-02 12:00:00-05"},
        {"2005-03-03 02:30", "1 mon", false, "2005-04-03 03:30:00-04"}, // into the gap
        {"2005-10-29 01:30", "1 day", false, "2005-10-30 01:30:00-05"}, // the repeated hour
    };
    for (const auto &c : cases)
        EXPECT_EQ(shifted(c.minus ? timestamptz_mi_interval : timestamptz_pl_interval,
                          timestamptz_in, timestamptz_out, c.ts, c.span),
                  c.expected)
            << c.ts << (c.minus ? " - " : " + ") << c.span;
}

// ---- age ----

// The average's state: {sum, count in the time of the second}.
ArrayValue *average_state(const char *sum, double count)
{
    // The count is stored as seconds so that both elements have the same type and fit one array:
    // three rows are stored as 00:00:03.
    Datum elems[2] = {iv(sum), IntervalGetDatum(make_interval(0, 0, count))};
    return construct_array(elems, 2, INTERVALOID, sizeof(Interval), false, 'd');
}

TEST_F(IntervalTest, Average)
{
    // Each step builds a new state; the inputs are left as they were.
    ArrayValue *state = average_state("0", 0);
    // No rows: null.
    FunctionCallInfoData fcinfo;
    // The call record is built by hand because the test must read isnull afterwards, which the
    // plain result of DirectFunctionCall1 does not show. The state argument itself is not null;
    // its zero count makes the average null.
    InitFunctionCallInfoData(fcinfo, nullptr, 1, nullptr, nullptr);
    fcinfo.arg[0] = PointerGetDatum(state);
    fcinfo.argnull[0] = false;
    interval_avg(&fcinfo);
    EXPECT_TRUE(fcinfo.isnull);

    for (const char *value : {"1 day", "2 days", "1 mon 3 hours"}) {
        Datum next = DirectFunctionCall2(interval_accum, PointerGetDatum(state), iv(value));
        // A different address shows that the step did not write its result into the state it was
        // given.
        EXPECT_NE(DatumGetPointer(next), (Pointer)state);
        state = (ArrayValue *)DatumGetPointer(next);
    }
    Datum *elems;
    int n;
    deconstruct_array(state, INTERVALOID, sizeof(Interval), false, 'd', &elems, &n);
    ASSERT_EQ(n, 2);
    // The sum is kept by field: 1 and 2 days add to 3, and the month and the 3 hours stay
    // separate.
    EXPECT_EQ(iv_text(elems[0]), "1 mon 3 days 03:00:00");
    Interval count = DatumGetInterval(elems[1]);
    // The step adds one second for each value. Days and months of the counter must stay zero,
    // since the count is held in the time alone.
    EXPECT_EQ(count.time, 3);
    EXPECT_EQ(count.day, 0);
    EXPECT_EQ(count.month, 0);
    // 1 mon 3 days 03:00 / 3: the month's third becomes 10 days.
    EXPECT_EQ(iv_text(DirectFunctionCall1(interval_avg, PointerGetDatum(state))),
              "11 days 01:00:00");
    Datum two = DirectFunctionCall2(
        interval_accum,
        DirectFunctionCall2(interval_accum, PointerGetDatum(average_state("0", 0)), iv("1 day")),
        iv("2 days"));
    // The sum of 3 days over 2 is 1.5 days, and the half day moves into the time as 12 hours.
    EXPECT_EQ(iv_text(DirectFunctionCall1(interval_avg, two)), "1 day 12:00:00");

    // Anything but two intervals is refused.
    Datum three[3] = {iv("1 day"), iv("1 day"), iv("1 day")};
    ArrayValue *wrong = construct_array(three, 3, INTERVALOID, sizeof(Interval), false, 'd');
    Datum floats[2] = {Float8GetDatum(1), Float8GetDatum(2)};
    ArrayValue *wrong_type = construct_array(floats, 2, FLOAT8OID, 8, false, 'd');
    for (ArrayValue *bad : {wrong, wrong_type}) {
        EXPECT_ZQ_ERROR(DirectFunctionCall2(interval_accum, PointerGetDatum(bad), iv("1 day")),
                        ERRCODE_INTERNAL_ERROR, "expected 2-element interval array");
        EXPECT_ZQ_ERROR(DirectFunctionCall1(interval_avg, PointerGetDatum(bad)),
                        ERRCODE_INTERNAL_ERROR, "expected 2-element interval array");
    }
}

TEST_F(IntervalTest, Age)
{
    // Fields are subtracted in turn, and a negative one borrows from the next larger. A borrowed
    // month has the length of the earlier date's month: for 2001-03-01 and 2001-01-31, 2 months
    // and -30 days become 1 month and -30 + 31 = 1 day. In the first row, 44 years, -2 months and
    // -3 days become 43 years, 9 months and 27 days, with June giving 30. Swapped arguments negate
    // every field.
    const struct {
        const char *a, *b, *expected;
    } cases[] = {
        {"2001-04-10", "1957-06-13", "43 years 9 mons 27 days"},
        {"1957-06-13", "2001-04-10", "-43 years -9 mons -27 days"},
        {"2001-03-01", "2001-02-28", "1 day"},
        {"2001-03-01", "2001-01-31", "1 mon 1 day"},
        {"2001-01-01 00:00:01.2", "2001-01-01 00:00:00.5", "00:00:00.70"},
        {"2001-01-01 00:00:00.5", "2001-01-01 00:00:01", "-00:00:00.50"},
        {"2001-01-01", "2001-01-01", "00:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iv_text(DirectFunctionCall2(timestamp_age, input(timestamp_in, c.a),
                                              input(timestamp_in, c.b))),
                  c.expected)
            << c.a << " - " << c.b;

    // The fraction is not borrowed into: 1 second and -0.3.
    Interval span = DatumGetInterval(
        DirectFunctionCall2(timestamp_age, input(timestamp_in, "2001-01-01 00:00:01.2"),
                            input(timestamp_in, "2001-01-01 00:00:00.5")));
    // 1.2 and 0.5 give a fraction that is not exact in binary, so the sum is compared with a
    // tolerance.
    EXPECT_NEAR(span.time, 0.7, 1e-9);

    // Local fields of the current zone; the change of offset is not counted.
    use_zone("America/New_York");
    // Only 47 hours passed between these instants, because an hour was skipped on April 3. Both
    // local times are noon, so the age is exactly 2 days.
    EXPECT_EQ(
        iv_text(DirectFunctionCall2(timestamptz_age, input(timestamptz_in, "2005-04-04 12:00"),
                                    input(timestamptz_in, "2005-04-02 12:00"))),
        "2 days");
    // An infinite timestamp has no year, month or day to subtract, so the call reports an error
    // instead of returning a made-up span.
    EXPECT_ZQ_ERROR(iv_text(DirectFunctionCall2(timestamp_age, input(timestamp_in, "infinity"),
                                                input(timestamp_in, "2001-01-01"))),
                    ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "timestamp out of range");
}

} // namespace
