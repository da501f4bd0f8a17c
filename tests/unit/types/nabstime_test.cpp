// abstime, reltime and tinterval: the 32-bit range and its reserved values,
// text and binary forms, order, casts, arithmetic, the clock functions, and
// tinterval's bracketed form, containment, overlap and length order.
#include <climits>
#include <ctime>

#include "server/foundation/fmgrprotos.h"
#include "server/types/nabstime.h"
#include "tests/unit/types/datetime_test.h"
#include "tests/unit/types/text_call.h"

namespace
{

using AbsTimeTest = DateTimeTest;

Datum abstime(const char *text)
{
    return input(abstimein, text);
}
AbsoluteTime abstime_value(const char *text)
{
    return DatumGetAbsoluteTime(abstime(text));
}
// Takes the stored number, not text, so reserved values and results of arithmetic can be printed
// too.
std::string abstime_shown(AbsoluteTime t)
{
    return text_of(abstimeout, AbsoluteTimeGetDatum(t));
}
Datum tinterval(const char *text)
{
    return input(tintervalin, text);
}

TEST_F(AbsTimeTest, TheThirtyTwoBitRange)
{
    // The stored value counts seconds from 1970-01-01 00:00:00 UTC. The real range ends one short
    // of each infinity: 03:14:04 would be 2147483644 and 20:45:52 would be -2147483648, both
    // reserved, so those times are stored as invalid. In the +02 case the zone is subtracted and
    // the .7 dropped, giving 02:05:06 UTC.
    const struct {
        const char *text;
        AbsoluteTime stored;
        const char *shown;
    } cases[] = {
        {"epoch", 0, "1970-01-01 00:00:00+00"},
        {"1970-01-01 00:00:01+00", 1, "1970-01-01 00:00:01+00"},
        {"2038-01-19 03:14:03+00", 2147483643, "2038-01-19 03:14:03+00"},
        {"2038-01-19 03:14:04+00", INVALID_ABSTIME, "invalid"}, // would be "infinity"
        {"1901-12-13 20:45:53+00", -2147483647, "1901-12-13 20:45:53+00"},
        {"1901-12-13 20:45:52+00", INVALID_ABSTIME, "invalid"}, // would be "-infinity"
        {"1901-12-13 00:00+00", INVALID_ABSTIME, "invalid"},
        {"1900-06-01", INVALID_ABSTIME, "invalid"},
        {"2039-01-01", INVALID_ABSTIME, "invalid"},
        {"2001-02-03 04:05:06.7+02", 981165906, "2001-02-03 02:05:06+00"},
        {"infinity", NOEND_ABSTIME, "infinity"},
        {"-infinity", NOSTART_ABSTIME, "-infinity"},
        {"invalid", INVALID_ABSTIME, "invalid"},
    };
    for (const auto &c : cases) {
        AbsoluteTime t = abstime_value(c.text);
        EXPECT_EQ(t, c.stored) << c.text;
        EXPECT_EQ(abstime_shown(t), c.shown) << c.text;
    }
    // Only text that is no date at all, or names an impossible day, raises an error. A proper date
    // outside the 32-bit range quietly becomes invalid, as in the table above.
    EXPECT_ZQ_ERROR(abstime("yesterday noon"), ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type abstime: \"yesterday noon\"");
    EXPECT_ZQ_ERROR(abstime("2001-02-30"), ERRCODE_DATETIME_FIELD_OVERFLOW,
                    "date/time field value out of range: \"2001-02-30\"");
    // Four bytes, most significant first, in two's complement: -2 is FF FF FF FE.
    EXPECT_EQ(sent_bytes(abstimesend, AbsoluteTimeGetDatum(-2)),
              std::string("\xFF\xFF\xFF\xFE", 4));
    // The third byte counts 256s, so 0 0 1 0 reads as 256. The length is given because the literal
    // starts with a zero byte.
    EXPECT_EQ(DatumGetAbsoluteTime(received(abstimerecv, std::string("\0\0\1\0", 4))), 256);
}

TEST_F(AbsTimeTest, OutputInTheSessionZone)
{
    // The instant is parsed once, with its own offset, before any zone change. Every later line
    // shows this same number, so only the zone and the date style can alter the text.
    AbsoluteTime t = abstime_value("2001-07-01 12:00+00");
    use_zone("America/New_York");
    EXPECT_EQ(abstime_shown(t), "2001-07-01 08:00:00-04");
    DateStyle = USE_ZEQUANTO_DATES;
    EXPECT_EQ(abstime_shown(t), "Sun Jul 01 08:00:00 2001 EDT");
    // Abbreviations are shown cut to ten characters.
    use_zone("<ABCDEFGHIJKL>5");
    // In a POSIX zone string a positive offset lies west of UTC, so 12:00 UTC shows as 07:00. The
    // abbreviation has twelve letters and loses its last two.
    EXPECT_EQ(abstime_shown(t), "Sun Jul 01 07:00:00 2001 ABCDEFGHIJ");
    // A numeric zone shows its fixed offset and no abbreviation.
    use_fixed_offset(3600);
    // The offset is in seconds west of UTC: 3600 turns 12:00 into 11:00 and is shown with the
    // opposite sign, as -01.
    EXPECT_EQ(abstime_shown(t), "Sun Jul 01 11:00:00 2001 -01");
    DateStyle = USE_ISO_DATES;
    EXPECT_EQ(abstime_shown(t), "2001-07-01 11:00:00-01");
    // Input without a zone is read in the session zone, so the text just shown leads back to the
    // same instant.
    EXPECT_EQ(abstime_value("2001-07-01 11:00"), t);
}

TEST_F(AbsTimeTest, OrderPutsInvalidLast)
{
    // Strictly ascending, so the indexes give the expected result. Both infinities sort as
    // ordinary ends of the range, and invalid comes after even infinity.
    const AbsoluteTime order[] = {NOSTART_ABSTIME, -2147483647,   0,
                                  2147483643,      NOEND_ABSTIME, INVALID_ABSTIME};
    const int n = sizeof(order) / sizeof(order[0]);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Datum a = AbsoluteTimeGetDatum(order[i]), b = AbsoluteTimeGetDatum(order[j]);
            // For i == j at the last entry this expects 0: invalid equals itself, unlike a NULL or
            // a floating-point NaN. A btree order needs that.
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btabstimecmp, a, b)), expected) << i << j;
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(abstimelt, a, b)), expected < 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(abstimeeq, a, b)), expected == 0);
        }
    const RelTime rorder[] = {INT_MIN, -1, 0, INT_MAX, INVALID_RELTIME};
    // No 32-bit number exceeds INT_MAX, so a plain integer comparison could never put it below the
    // invalid value. The comparison has to treat invalid specially.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(btreltimecmp, RelativeTimeGetDatum(INT_MAX),
                                                RelativeTimeGetDatum(INVALID_RELTIME))),
              -1);
    // Neighbours are enough to show the ascending order. INT_MIN is an ordinary, very short
    // reltime here, not a reserved value.
    for (int i = 0; i + 1 < 5; i++)
        EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(reltimelt, RelativeTimeGetDatum(rorder[i]),
                                                     RelativeTimeGetDatum(rorder[i + 1]))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(abstime_finite, abstime("infinity"))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(abstime_finite, abstime("epoch"))));
}

TEST_F(AbsTimeTest, CastsToAndFromTimestamps)
{
    use_zone("America/New_York");
    // New York is four hours behind UTC in July, which tells the two timestamp types apart. The
    // cast to timestamp yields local clock time, 08:00, and the cast back reads 08:00 as local
    // time, so it returns to 12:00 UTC. Infinities carry over in both directions, while 2050 lies
    // beyond 32 bits and becomes invalid without an error.
    expect_calls({
        {abstime_timestamptz,
         {{abstimein, "2001-07-01 12:00+00"}},
         timestamptz_out,
         "2001-07-01 08:00:00-04"},
        {abstime_timestamp,
         {{abstimein, "2001-07-01 12:00+00"}},
         timestamp_out,
         "2001-07-01 08:00:00"},
        {abstime_timestamp, {{abstimein, "infinity"}}, timestamp_out, "infinity"},
        {abstime_timestamptz, {{abstimein, "-infinity"}}, timestamptz_out, "-infinity"},
        {timestamp_abstime,
         {{timestamp_in, "2001-07-01 08:00"}},
         abstimeout,
         "2001-07-01 08:00:00-04"},
        {timestamptz_abstime,
         {{timestamptz_in, "2001-07-01 12:00+00"}},
         abstimeout,
         "2001-07-01 08:00:00-04"},
        {timestamptz_abstime, {{timestamptz_in, "2050-01-01"}}, abstimeout, "invalid"},
        {timestamp_abstime, {{timestamp_in, "-infinity"}}, abstimeout, "-infinity"},
        {timestamptz_abstime, {{timestamptz_in, "infinity"}}, abstimeout, "infinity"},
    });
    // Timestamps have infinities but no counterpart to invalid, so both casts must raise an error
    // instead of choosing some value.
    for (ZQFunction fn : {abstime_timestamp, abstime_timestamptz})
        EXPECT_ZQ_ERROR(DirectFunctionCall1(fn, abstime("invalid")), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "cannot convert abstime \"invalid\" to timestamp");
}

TEST_F(AbsTimeTest, TextCasts)
{
    // Already in output form, with bounds in order, so it can serve as both the input and the
    // expected text.
    const char *range = "[\"1999-01-01 00:00:00+00\" \"2000-01-01 00:00:00+00\"]";
    expect_calls({
        {abstime_text, {{abstimein, "epoch"}}, textout, "1970-01-01 00:00:00+00"},
        {text_abstime, {{textin, "infinity"}}, abstimeout, "infinity"},
        {reltime_text, {{reltimein, "1 day"}}, textout, "1 day"},
        {text_reltime, {{textin, "2 hours"}}, reltimeout, "02:00:00"},
        {tinterval_text, {{tintervalin, range}}, textout, range},
        {text_tinterval, {{textin, range}}, tintervalout, range}, // longer than a date
    });
}

TEST_F(AbsTimeTest, RelTime)
{
    // A year counts as 365.25 days (31557600 seconds) and a month as 30 days (2592000). In the
    // fourth case the fraction goes before the day is added: 7384 - 86400 = -79016. Truncating the
    // full sum, -79015.1, would give -79015 instead.
    const struct {
        const char *text;
        RelTime stored;
        const char *shown;
    } cases[] = {
        {"1 year", 31557600, "1 year"},
        {"1 year 1 day", 31644000, "1 year 1 day"},
        {"1 mon", 2592000, "1 mon"},
        {"-1 day 02:03:04.9", -79016, "-21:56:56"}, // the fraction is dropped
        {"@ 3 hours ago", -10800, "-03:00:00"},
        {"68 years", 2145916800, "68 years"},
    };
    for (const auto &c : cases) {
        Datum v = input(reltimein, c.text);
        EXPECT_EQ(DatumGetRelativeTime(v), c.stored) << c.text;
        EXPECT_EQ(text_of(reltimeout, v), c.shown) << c.text;
    }
    // Text that does not fit 32 bits is refused, not wrapped.
    EXPECT_ZQ_ERROR(input(reltimein, "69 years"), ERRCODE_INTERVAL_FIELD_OVERFLOW,
                    "interval field value out of range: \"69 years\"");
    // An unknown unit is a syntax error, unlike a known unit with too large a count.
    EXPECT_ZQ_ERROR(input(reltimein, "1 fortnight"), ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type reltime: \"1 fortnight\"");

    // int4out prints the raw seconds. The third case adds up as 31557600 + 2592000 + 86400 + 1 =
    // 34236001, with the .9 dropped. Unlike text input, this cast does not fail on overflow: 70
    // years in either direction gives the same reserved number, 2147483646. The way back splits
    // the seconds into years, months, days and time, and a negative total such as -86401 keeps the
    // minus sign on both the day and the time.
    expect_calls({
        {interval_reltime, {{interval_in, "1 year"}}, int4out, "31557600"},
        {interval_reltime, {{interval_in, "1 mon"}}, int4out, "2592000"},
        {interval_reltime, {{interval_in, "1 year 1 mon 1 day 00:00:01.9"}}, int4out, "34236001"},
        {interval_reltime, {{interval_in, "70 years"}}, int4out, "2147483646"},
        {interval_reltime, {{interval_in, "-70 years"}}, int4out, "2147483646"},
        {reltime_interval,
         {{reltimein, "1 year 2 mons 3 days 04:05:06"}},
         interval_out,
         "1 year 2 mons 3 days 04:05:06"},
        {reltime_interval, {{reltimein, "-1 day -1 second"}}, interval_out, "-1 days -00:00:01"},
    });
    EXPECT_ZQ_ERROR(DirectFunctionCall1(reltime_interval, RelativeTimeGetDatum(INVALID_RELTIME)),
                    ERRCODE_FEATURE_NOT_SUPPORTED,
                    "cannot convert reltime \"invalid\" to interval");
}

TEST_F(AbsTimeTest, AddingRelTimes)
{
    // The limits are tested from both sides. 2147483000 + 643 is the last real time, and
    // -2147483000 - 647 the first. One second less would be -2147483648, the number of
    // "-infinity", so the result must be invalid. Subtracting INT_MIN is listed because its
    // negation does not fit in 32 bits. Infinite or invalid operands give invalid, whatever the
    // other operand is.
    const struct {
        ZQFunction fn;
        AbsoluteTime t;
        RelTime r;
        AbsoluteTime expected;
    } cases[] = {
        {timepl, 1000, 500, 1500},
        {timemi, 1000, 500, 500},
        {timepl, 2147483000, 643, 2147483643},
        {timepl, 2147483000, 1000, INVALID_ABSTIME},
        {timemi, -2147483000, 647, -2147483647},
        {timemi, -2147483000, 648, INVALID_ABSTIME},
        {timepl, -2147483000, -648, INVALID_ABSTIME},
        {timemi, 2147483000, INT_MIN, INVALID_ABSTIME},
        {timepl, NOEND_ABSTIME, -1, INVALID_ABSTIME},
        {timepl, NOSTART_ABSTIME, 1, INVALID_ABSTIME},
        {timepl, 0, INVALID_RELTIME, INVALID_ABSTIME},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetAbsoluteTime(DirectFunctionCall2(c.fn, AbsoluteTimeGetDatum(c.t),
                                                           RelativeTimeGetDatum(c.r))),
                  c.expected)
            << c.t << " " << c.r;
}

TEST_F(AbsTimeTest, Clock)
{
    // The system clock is read before and after the call, so the result is held between two
    // readings and the test does not depend on speed.
    int64 before = (int64)time(nullptr);
    AbsoluteTime now = DatumGetAbsoluteTime(DirectFunctionCall1(timenow, (Datum)0));
    EXPECT_GE(now, before);
    EXPECT_LE(now, (int64)time(nullptr));
    EXPECT_EQ(GetCurrentAbsoluteTime() >= now, true);

    use_zone("UTC");
    std::string text = string_of_text(DirectFunctionCall1(timeofday, (Datum)0));
    // e.g. "Fri Feb 16 17:32:01.000123 2001 UTC"
    ASSERT_EQ(text.size(), 35u) << text;
    // The text has fixed columns: 19 characters up to the seconds, the point, six digits of
    // microseconds, the year, and the zone from position 32. With the three letters of UTC that
    // makes 35.
    EXPECT_EQ(text[19], '.');
    EXPECT_EQ(text.substr(32), "UTC");

    // A zone any user can set (SET timezone) whose name holds printf
    // directives: they come out as written.
    const char *names[] = {"A%nB5", "<%s%s%s%n>5", "AB%%%d5"};
    // The names without the offset digit and the angle brackets, which only delimit an
    // abbreviation. AB%%%d must keep all three percent signs; a formatting pass over it would
    // merge two of them.
    const char *abbrevs[] = {"A%nB", "%s%s%s%n", "AB%%%d"};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(assign_timezone(names[i], true, GUC_S_SESSION), nullptr) << names[i];
        ASSERT_FALSE(HasCTZSet);
        text = string_of_text(DirectFunctionCall1(timeofday, (Datum)0));
        // Only the tail is compared, since the time before it differs on each run.
        EXPECT_EQ(text.substr(text.size() - strlen(abbrevs[i])), abbrevs[i]) << text;
    }
}

using TIntervalTest = DateTimeTest;

TEST_F(TIntervalTest, TextForm)
{
    const struct {
        const char *text;
        const char *shown;
    } cases[] = {
        {"[\"epoch\" \"infinity\"]", "[\"1970-01-01 00:00:00+00\" \"infinity\"]"},
        {"  [  \"epoch\"   \"infinity\"  ]", "[\"1970-01-01 00:00:00+00\" \"infinity\"]"},
        // bounds given backwards are stored in order
        {"[\"2000-01-01\" \"1999-01-01\"]",
         "[\"1999-01-01 00:00:00+00\" \"2000-01-01 00:00:00+00\"]"},
        {"[\"epoch\" \"invalid\"]", "[\"Undefined Range\"]"},
        {"[\"2050-01-01\" \"epoch\"]", "[\"Undefined Range\"]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(tintervalout, tinterval(c.text)), c.shown) << c.text;

    // Looks at the struct itself, to show that the bounds are swapped when stored and not merely
    // when printed.
    TInterval swapped = DatumGetTInterval(tinterval("[\"2000-01-01\" \"1999-01-01\"]"));
    EXPECT_LT(swapped.start, swapped.end);
    TInterval undefined = DatumGetTInterval(tinterval("[\"epoch\" \"invalid\"]"));
    // One invalid bound spoils the whole range: status becomes 0 and the valid epoch is
    // overwritten too, so undefined ranges do not keep leftovers of their input.
    EXPECT_EQ(undefined.status, 0);
    EXPECT_EQ(undefined.start, INVALID_ABSTIME);
    EXPECT_EQ(undefined.end, INVALID_ABSTIME);

    // The printed form of an undefined range cannot be read back. Blanks may surround the bounds,
    // but a tab is refused, as are text after the bracket, a single bound, a missing bracket and a
    // missing quote.
    const char *refused[] = {
        "[\"Undefined Range\"]",      "[\t\"epoch\" \"infinity\"]",
        "[\"epoch\" \"infinity\"] x", "[\"epoch\"]",
        "\"epoch\" \"infinity\"",     "[\"epoch\" \"infinity\"",
        "[\"epoch \"infinity\"]",     "[epoch infinity]",
    };
    for (const char *text : refused)
        EXPECT_ZQ_ERROR(
            tinterval(text), ERRCODE_INVALID_DATETIME_FORMAT,
            (std::string("invalid input syntax for type tinterval: \"") + text + "\"").c_str());
    // The bounds' own errors come through.
    EXPECT_ZQ_ERROR(tinterval("[\"epoch\" \"soon\"]"), ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type abstime: \"soon\"");
}

TEST_F(TIntervalTest, BinaryForm)
{
    Datum v = tinterval("[\"epoch\" \"1970-01-01 00:01:00+00\"]");
    std::string bytes = sent_bytes(tintervalsend, v);
    // Three four-byte integers, most significant byte first: status 1 for a valid range, start 0,
    // and end 0x3C, which is 60 seconds.
    EXPECT_EQ(bytes, std::string("\0\0\0\1\0\0\0\0\0\0\0\x3C", 12));
    EXPECT_EQ(text_of(tintervalout, received(tintervalrecv, bytes)),
              "[\"1970-01-01 00:00:00+00\" \"1970-01-01 00:01:00+00\"]");
    // An invalid range made here has defined bounds.
    Datum made = DirectFunctionCall2(mktinterval, AbsoluteTimeGetDatum(INVALID_ABSTIME),
                                     AbsoluteTimeGetDatum(0));
    // The second bound was given as 0 but is sent as 7F FF FF FE, the same as the first.
    EXPECT_EQ(sent_bytes(tintervalsend, made),
              std::string("\0\0\0\0\x7F\xFF\xFF\xFE\x7F\xFF\xFF\xFE", 12));
    // Status is 1 for a valid range and 0 for an undefined one; 2 is neither, so the message is
    // refused.
    EXPECT_ZQ_ERROR(received(tintervalrecv, std::string("\0\0\0\2\0\0\0\0\0\0\0\0", 12)),
                    ERRCODE_INVALID_BINARY_REPRESENTATION,
                    "invalid status in external \"tinterval\" value");
}

TEST_F(TIntervalTest, RangesAndLengths)
{
    // day1 and day2 have equal length but do not touch, and week covers both. The checks below
    // rely on these relations.
    Datum day1 = tinterval("[\"2000-01-01\" \"2000-01-02\"]");
    Datum day2 = tinterval("[\"2000-01-05\" \"2000-01-06\"]");
    Datum week = tinterval("[\"2000-01-01\" \"2000-01-08\"]");
    Datum open = tinterval("[\"2000-01-01\" \"infinity\"]");
    Datum undefined = tinterval("[\"epoch\" \"invalid\"]");
    auto b = [](Datum d) { return DatumGetBool(d); };

    // Length order: equal lengths are equal; invalid ranges are the largest.
    EXPECT_TRUE(b(DirectFunctionCall2(tintervaleq, day1, day2)));
    // The equality operator compares lengths only, so two different days are equal to it.
    // tintervalsame compares the bounds.
    EXPECT_FALSE(b(DirectFunctionCall2(tintervalsame, day1, day2)));
    EXPECT_TRUE(
        b(DirectFunctionCall2(tintervalsame, day1, tinterval("[\"2000-01-01\" \"2000-01-02\"]"))));
    EXPECT_TRUE(b(DirectFunctionCall2(tintervallt, day1, week)));
    // The undefined range ranks above even one that ends at infinity.
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalgt, undefined, open)));
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(bttintervalcmp, undefined, undefined)), 0);
    // The longest real range is longer than any shorter one (no wrapping).
    Datum longest = DirectFunctionCall2(mktinterval, AbsoluteTimeGetDatum(-2147483647),
                                        AbsoluteTimeGetDatum(2147483643));
    // Its length is 2147483643 + 2147483647 = 4294967290 seconds, which would wrap to -6 in 32
    // bits and sort below a week.
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalgt, longest, week)));
    // The range is valid, but its length does not fit a reltime, so the result is invalid instead
    // of an error.
    EXPECT_EQ(DatumGetRelativeTime(DirectFunctionCall1(tintervalrel, longest)), INVALID_RELTIME);

    EXPECT_EQ(DatumGetRelativeTime(DirectFunctionCall1(tintervalrel, week)), 7 * 86400);
    EXPECT_EQ(DatumGetRelativeTime(DirectFunctionCall1(tintervalrel, open)), INVALID_RELTIME);
    Datum one_day = RelativeTimeGetDatum(86400);
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalleneq, day1, one_day)));
    EXPECT_TRUE(b(DirectFunctionCall2(tintervallengt, week, one_day)));
    EXPECT_TRUE(b(DirectFunctionCall2(tintervallenle, day1, one_day)));
    // All six operators answer false when either side has no real length, including "not equal".
    // So tintervallenne is not the plain negation of tintervalleneq, and neither may be rewritten
    // as the other.
    for (ZQFunction fn : {tintervalleneq, tintervallenne, tintervallenlt, tintervallengt,
                          tintervallenle, tintervallenge}) {
        EXPECT_FALSE(b(DirectFunctionCall2(fn, open, one_day)));
        EXPECT_FALSE(b(DirectFunctionCall2(fn, undefined, one_day)));
        EXPECT_FALSE(b(DirectFunctionCall2(fn, day1, RelativeTimeGetDatum(INVALID_RELTIME))));
    }

    // Containment and overlap.
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalct, week, day2)));
    EXPECT_FALSE(b(DirectFunctionCall2(tintervalct, day2, week)));
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalov, week, day2)));
    EXPECT_FALSE(b(DirectFunctionCall2(tintervalov, day1, day2)));
    // Ranges include their bounds, so sharing the single instant January 2 counts as overlap.
    EXPECT_TRUE(
        b(DirectFunctionCall2(tintervalov, day1, tinterval("[\"2000-01-02\" \"2000-01-03\"]"))));
    // An undefined range overlaps nothing, not even itself, although the length comparison above
    // calls it equal to itself.
    EXPECT_FALSE(b(DirectFunctionCall2(tintervalov, undefined, undefined)));
    EXPECT_TRUE(b(DirectFunctionCall2(intinterval, abstime("2000-01-01 12:00"), day1)));
    // The end bound belongs to the range, so midnight of January 2 is inside day1.
    EXPECT_TRUE(b(DirectFunctionCall2(intinterval, abstime("2000-01-02"), day1)));
    EXPECT_FALSE(b(DirectFunctionCall2(intinterval, abstime("2000-01-03"), day1)));
    // Invalid sorts after infinity, yet it lies in no range, even one without an upper end.
    EXPECT_FALSE(b(DirectFunctionCall2(intinterval, abstime("invalid"), open)));

    EXPECT_EQ(abstime_shown(DatumGetAbsoluteTime(DirectFunctionCall1(tintervalstart, week))),
              "2000-01-01 00:00:00+00");
    EXPECT_EQ(abstime_shown(DatumGetAbsoluteTime(DirectFunctionCall1(tintervalend, open))),
              "infinity");
    EXPECT_EQ(DatumGetAbsoluteTime(DirectFunctionCall1(tintervalend, undefined)), INVALID_ABSTIME);
    // mktinterval puts reversed bounds in order just as text input does, so the result has the
    // same bounds as week.
    Datum made = DirectFunctionCall2(mktinterval, abstime("2000-01-08"), abstime("2000-01-01"));
    EXPECT_TRUE(b(DirectFunctionCall2(tintervalsame, made, week)));
}

} // namespace
