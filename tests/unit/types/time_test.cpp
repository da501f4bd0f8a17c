// time and time with time zone: text and binary forms, precision, the
// order (timetz: instant, then zone), hashing, arithmetic that wraps at
// midnight, OVERLAPS, casts, fields and conversion to another zone.
#include <cmath>

#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/types/date.h"
#include "tests/unit/types/datetime_test.h"
#include "tests/unit/types/text_call.h"

namespace
{

using TimeTest = DateTimeTest;

// A typmod of -1 sets no precision; 0 and above give the number of fractional digits to keep.
Datum tm_(const char *text, int32 typmod = -1)
{
    return input(time_in, text, typmod);
}
Datum tz_(const char *text, int32 typmod = -1)
{
    return input(timetz_in, text, typmod);
}

// A call with possibly null arguments (null: a null pointer text).
Datum call4(ZQFunction fn, ZQFunction in, const char *const args[4], bool *isnull)
{
    // The call record is filled by hand so that single arguments can be marked null and the null
    // flag of the result can be read back.
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, nullptr, 4, nullptr, nullptr);
    for (int i = 0; i < 4; i++) {
        // A null argument gets both the flag and a zero value. Its text must not reach the input
        // function, which would be handed a null pointer.
        fcinfo.argnull[i] = args[i] == nullptr;
        fcinfo.arg[i] = args[i] == nullptr ? (Datum)0 : input(in, args[i]);
    }
    // The null flag is read only after the call, because fn may set it. Callers must look at it
    // before they use the returned value.
    Datum result = fn(&fcinfo);
    *isnull = fcinfo.isnull;
    return result;
}

TEST_F(TimeTest, TextFormsAndPrecision)
{
    // A time is stored as seconds since midnight: 13:30:15.25 is 46800 + 1800 + 15.25 = 48615.25.
    // The stored number and the printed text are listed separately because printing rounds too, as
    // the last two rows show. 24:00:00 is a value of its own, 86400, and is not folded to 0.
    const struct {
        const char *text;
        int32 typmod;
        double stored;
        const char *shown;
    } cases[] = {
        {"24:00:00", -1, 86400, "24:00:00"},
        {"00:00", -1, 0, "00:00:00"},
        {"13:30:15.25", -1, 48615.25, "13:30:15.25"},
        {"1:30 pm", -1, 48600, "13:30:00"},
        {"13:30:15+05", -1, 48615, "13:30:15"}, // a zone is ignored
        {"2001-02-03 04:05:06", -1, 14706, "04:05:06"},
        {"allballs", -1, 0, "00:00:00"},
        {"12:00:00.5", 0, 43200, "12:00:00"}, // halves round to even
        {"12:00:01.5", 0, 43202, "12:00:02"},
        {"12:00:01.123456789", 3, 43201.123, "12:00:01.123"},
        {"12:00:01.5", 11, 43201.5, "12:00:01.50"}, // no rounding beyond 10
        // a fraction that rounds to a whole second shows the carry
        {"23:59:59.99999999999", -1, 86399.99999999999, "24:00:00"},
        {"12:59:59.999999999999", -1, 46799.999999999999, "13:00:00"},
    };
    for (const auto &c : cases) {
        Datum v = tm_(c.text, c.typmod);
        // The comparison allows a few units in the last place, so a rounded value such as
        // 43201.123 need not match bit for bit.
        EXPECT_DOUBLE_EQ(DatumGetTime(v), c.stored) << c.text;
        EXPECT_EQ(text_of(time_out, v), c.shown) << c.text;
        // Precision can be applied in two ways, by the input function or afterwards by time_scale
        // on the unrounded value. Both must print the same text.
        EXPECT_EQ(text_of(time_out,
                          DirectFunctionCall2(time_scale, tm_(c.text), Int32GetDatum(c.typmod))),
                  c.shown)
            << c.text;
    }
    // 24:00:00 is the last time accepted, so one second more is out of range. A field with an
    // impossible value and a word that is not understood give different error codes.
    const struct {
        const char *text, *message;
        int sqlstate;
    } errors[] = {
        {"24:00:01", "date/time field value out of range: \"24:00:01\"",
         ERRCODE_DATETIME_FIELD_OVERFLOW},
        {"12:60", "date/time field value out of range: \"12:60\"", ERRCODE_DATETIME_FIELD_OVERFLOW},
        {"noon", "invalid input syntax for type time: \"noon\"", ERRCODE_INVALID_DATETIME_FORMAT},
    };
    for (const auto &e : errors)
        EXPECT_ZQ_ERROR(tm_(e.text), e.sqlstate, e.message);

    // The offset prints its minutes only when they are not zero: -05:30 here, but +02 and -08 in
    // the next two checks.
    EXPECT_EQ(text_of(timetz_out, tz_("13:30:15.25-05:30")), "13:30:15.25-05:30");
    // Precision 0 rounds the seconds from 1.5 to 2 and leaves the zone as it was.
    EXPECT_EQ(text_of(timetz_out, tz_("12:00:01.5+02", 0)), "12:00:02+02");
    EXPECT_EQ(text_of(timetz_out, tz_("04:05:06 PST")), "04:05:06-08");
    EXPECT_ZQ_ERROR(tz_("12:00 nowhere"), ERRCODE_INVALID_DATETIME_FORMAT,
                    "invalid input syntax for type time with time zone: \"12:00 nowhere\"");
    // Without a zone, the session's zone on the current date.
    use_fixed_offset(-3600);
    // The session offset is counted in seconds west of Greenwich, so -3600 prints as +01.
    EXPECT_EQ(text_of(timetz_out, tz_("12:00")), "12:00:00+01");
}

TEST_F(TimeTest, BinaryForms)
{
    std::string bytes = sent_bytes(time_send, tm_("12:00:01.5"));
    // The wire form is the double 43201.5 itself, high byte first. The length 8 is given because
    // the value ends in zero bytes, at which a plain literal would be cut.
    EXPECT_EQ(bytes, std::string("\x40\xE5\x18\x30\0\0\0\0", 8));
    // Receiving applies the typmod as input does: with precision 0, 43201.5 becomes 43202, which
    // is 12:00:02.
    Datum back = DirectFunctionCall3(time_recv, PointerGetDatum(message_of(bytes)),
                                     ObjectIdGetDatum(0), Int32GetDatum(0));
    EXPECT_EQ(text_of(time_out, back), "12:00:02");

    std::string tzbytes = sent_bytes(timetz_send, tz_("01:00-05:30"));
    // Eight bytes hold the double 3600 and four the zone as an integer. The zone is stored in
    // seconds west, so -05:30 is +19800, or 0x4D58.
    EXPECT_EQ(tzbytes, std::string("\x40\xAC\x20\0\0\0\0\0\0\0\x4D\x58", 12));
    EXPECT_EQ(
        text_of(timetz_out, DirectFunctionCall3(timetz_recv, PointerGetDatum(message_of(tzbytes)),
                                                ObjectIdGetDatum(0), Int32GetDatum(-1))),
        "01:00:00-05:30");

    // Values that are no time of day are refused, not printed wrongly.
    const double bad[] = {-1, 86400.5, INFINITY, NAN};
    // The values lie below the range, above 86400, or are no finite number. NAN needs its own
    // care: every ordered comparison with it is false, so a test for too small or too large alone
    // would let it through.
    for (double b : bad) {
        StringInfo buf = makeStringInfo();
        wz_sendfloat8(buf, b);
        std::string t(buf->data, buf->len);
        EXPECT_ZQ_ERROR(DirectFunctionCall3(time_recv, PointerGetDatum(message_of(t)),
                                            ObjectIdGetDatum(0), Int32GetDatum(-1)),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "time out of range");
        // Four zero bytes append a zone of 0, which turns the same bad time into a complete timetz
        // message. The refusal must then come from the time and not from a message that is too
        // short.
        t += std::string(4, '\0');
        EXPECT_ZQ_ERROR(DirectFunctionCall3(timetz_recv, PointerGetDatum(message_of(t)),
                                            ObjectIdGetDatum(0), Int32GetDatum(-1)),
                        ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "time out of range");
    }
}

TEST_F(TimeTest, TimeWithZoneOrderAndHash)
{
    // Instants are compared first: 12:00+02 and 11:00+01 are both 10:00 UTC. The stored zones,
    // -7200 and -3600, then break the tie, so +02 sorts first. The instant is not wrapped at
    // midnight: 23:00-02 counts as 25:00 UTC and is later than 00:30+00.
    const struct {
        const char *a, *b;
        int cmp;
    } cases[] = {
        {"12:00+02", "11:00+01", -1}, // one instant: the zone decides
        {"12:00+02", "12:00+02", 0},
        {"10:00+00", "11:00+00", -1},
        {"23:00-02", "00:30+00", 1}, // 01:00 UTC of the next day is later
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Datum a = tz_(c.a), b = tz_(c.b);
        // The comparison must return exactly -1, 0 or 1 here, and the operators below must agree
        // with its sign.
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(timetz_cmp, a, b)), c.cmp);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_eq, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_lt, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(DirectFunctionCall2(timetz_ge, a, b)), c.cmp >= 0);
    }
    // Equal values hash alike, -0 as 0; values the instant alone would
    // confuse are not equal.
    TimeTz zero{0.0, 3600}, negzero{-0.0, 3600}, tiny{1e-20, 3600};
    // These values are built directly, to control their bits. Zero and -0 compare equal but have
    // different bit patterns, so hashing the raw bytes would separate them. Adding 1e-20 to 3600
    // leaves 3600 in a double, so zero and tiny share an instant, and timetz_eq has to compare the
    // times themselves.
    Datum z = TimeTzGetDatum(zero), nz = TimeTzGetDatum(negzero), t = TimeTzGetDatum(tiny);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(timetz_eq, z, nz)));
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(timetz_hash, z)),
              DatumGetUInt32(DirectFunctionCall1(timetz_hash, nz)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(timetz_eq, z, t)));
    // Two spellings of one value must hash alike, since the hash depends on the stored time and
    // zone and not on the text.
    EXPECT_EQ(DatumGetUInt32(DirectFunctionCall1(timetz_hash, tz_("12:00+02"))),
              DatumGetUInt32(DirectFunctionCall1(timetz_hash, tz_("12:00:00.000+02:00"))));

    // min/max give an argument itself.
    Datum a = tz_("12:00+02"), b = tz_("11:00+01");
    // The Datums are compared as they are, so an equal copy would not do. Both times are one
    // instant; a is the smaller by its zone, as in the first case above.
    EXPECT_EQ(DirectFunctionCall2(timetz_smaller, a, b), a);
    EXPECT_EQ(DirectFunctionCall2(timetz_larger, a, b), b);
    EXPECT_EQ(text_of(time_out, DirectFunctionCall2(time_larger, tm_("10:00"), tm_("09:00"))),
              "10:00:00");
}

TEST_F(TimeTest, ArithmeticWrapsAtMidnight)
{
    // Each row gives a function, its arguments as input function and text, then the output
    // function and the expected text. Only the time part of an interval counts, so a day or a
    // month changes nothing. 23:00 plus 2 hours is 90000 seconds, less 86400 gives 01:00. 01:00
    // minus 26 hours is -25 hours and needs two days added to reach 23:00. The difference of two
    // times is an interval and does not wrap: -22:00:00.
    expect_calls({
        {time_pl_interval, {{time_in, "23:00"}, {interval_in, "2 hours"}}, time_out, "01:00:00"},
        {time_mi_interval, {{time_in, "01:00"}, {interval_in, "2 hours"}}, time_out, "23:00:00"},
        {time_mi_interval, {{time_in, "01:00"}, {interval_in, "26 hours"}}, time_out, "23:00:00"},
        {time_pl_interval, {{time_in, "10:00"}, {interval_in, "1 day"}}, time_out, "10:00:00"},
        {time_pl_interval,
         {{time_in, "10:00"}, {interval_in, "1 mon 00:00:01.5"}},
         time_out,
         "10:00:01.50"},
        {time_mi_time, {{time_in, "01:00"}, {time_in, "23:00"}}, interval_out, "-22:00:00"},
        {timetz_pl_interval,
         {{timetz_in, "23:30+05"}, {interval_in, "1 hour"}},
         timetz_out,
         "00:30:00+05"},
        {timetz_mi_interval,
         {{timetz_in, "00:30-05"}, {interval_in, "1 hour"}},
         timetz_out,
         "23:30:00-05"},
        {interval_time, {{interval_in, "-1 hour"}}, time_out, "23:00:00"},
        {interval_time, {{interval_in, "25 hours"}}, time_out, "01:00:00"},
        {interval_time, {{interval_in, "3 days 02:00"}}, time_out, "02:00:00"},
        {time_interval, {{time_in, "13:30"}}, interval_out, "13:30:00"},
    });
    // An interval whose time is no number gives no time.
    Interval nan_span{NAN, 0, 0};
    // 10:00 plus NAN is NAN, which no wrapping brings back into the day, so it is refused with the
    // same error as a bad received value.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(time_pl_interval, tm_("10:00"), IntervalGetDatum(nan_span)),
                    ERRCODE_DATETIME_VALUE_OUT_OF_RANGE, "time out of range");
}

TEST_F(TimeTest, Overlaps)
{
    // Ranges exclude their end, so 10:00-12:00 and 12:00-13:00 do not overlap. With an end
    // missing, a start of 10:00 inside 09:00-11:00 already settles the answer, but a start of
    // 08:00 leaves it open and gives null. Zoned times compare as instants: 13:00+02 is 11:00 UTC
    // and lies within 10:00-12:00 UTC.
    const struct {
        ZQFunction fn, in;
        const char *args[4];
        const char *expected; // "t", "f" or "null"
    } cases[] = {
        {overlaps_time, time_in, {"10:00", nullptr, "09:00", "11:00"}, "t"},
        {overlaps_time, time_in, {"10:00", "12:00", "12:00", "13:00"}, "f"},
        {overlaps_time, time_in, {"12:00", "10:00", "11:00", "13:00"}, "t"}, // backwards range
        {overlaps_time, time_in, {nullptr, nullptr, "09:00", "11:00"}, "null"},
        {overlaps_time, time_in, {"08:00", nullptr, "09:00", "11:00"}, "null"},
        {overlaps_time, time_in, {"09:00", nullptr, "09:00", "11:00"}, "null"},
        {overlaps_time, time_in, {"09:00", "10:00", "09:00", "11:00"}, "t"},
        {overlaps_timetz, timetz_in, {"10:00+00", "12:00+00", "13:00+02", "14:00+02"}, "t"},
        {overlaps_timetz, timetz_in, {"10:00+00", "12:00+00", "15:00+02", "16:00+02"}, "f"},
    };
    // Cases are reported by number, because their argument texts may be null pointers.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const auto &c = cases[i];
        bool isnull;
        Datum r = call4(c.fn, c.in, c.args, &isnull);
        std::string got = isnull ? "null" : (DatumGetBool(r) ? "t" : "f");
        EXPECT_EQ(got, c.expected) << "case " << i;
    }
}

TEST_F(TimeTest, Casts)
{
    // Kolkata keeps +05:30 all year, so a cast that takes the session's offset gives the same text
    // on whatever day the test runs.
    use_zone("Asia/Kolkata");
    // An infinite timestamp has no time of day and gives null. Going from timetz to time drops the
    // zone without shifting the clock, so 10:00-08 stays 10:00. A date with 10:00-08 is 18:00 UTC,
    // shown as 23:30 at +05:30.
    expect_calls({
        {timestamp_time, {{timestamp_in, "2001-02-03 04:05:06.5"}}, time_out, "04:05:06.50"},
        {timestamp_time, {{timestamp_in, "infinity"}}, time_out, "NULL"},
        {timestamptz_time, {{timestamptz_in, "2001-02-03 00:00+00"}}, time_out, "05:30:00"},
        {timestamptz_timetz,
         {{timestamptz_in, "2001-02-03 00:00+00"}},
         timetz_out,
         "05:30:00+05:30"},
        {timestamptz_timetz, {{timestamptz_in, "-infinity"}}, timetz_out, "NULL"},
        {timetz_time, {{timetz_in, "10:00-08"}}, time_out, "10:00:00"},
        {time_timetz, {{time_in, "10:00"}}, timetz_out, "10:00:00+05:30"},
        {datetimetz_timestamptz,
         {{date_in, "2001-02-03"}, {timetz_in, "10:00-08"}},
         timestamptz_out,
         "2001-02-03 23:30:00+05:30"},
        {time_text, {{time_in, "10:00"}}, textout, "10:00:00"},
        {text_time, {{textin, "10:00"}}, time_out, "10:00:00"},
        {timetz_text, {{timetz_in, "10:00+01"}}, textout, "10:00:00+01"},
        {text_timetz, {{textin, "10:00+01"}}, timetz_out, "10:00:00+01"},
    });
    // A run of 52 digits must fail as an ordinary syntax error, with the whole text quoted in the
    // message.
    std::string longtext(52, '1');
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_time, make_text(longtext)),
                    ERRCODE_INVALID_DATETIME_FORMAT,
                    ("invalid input syntax for type time: \"" + longtext + "\"").c_str());
    EXPECT_ZQ_ERROR(
        DirectFunctionCall1(text_timetz, make_text(longtext)), ERRCODE_INVALID_DATETIME_FORMAT,
        ("invalid input syntax for type time with time zone: \"" + longtext + "\"").c_str());
}

TEST_F(TimeTest, Fields)
{
    // Unit names ignore case. Milliseconds and microseconds include the whole seconds, so 15.25
    // seconds give 15250. The zone fields count east as positive, the reverse of the stored value,
    // and hours and minutes both carry the sign: -5 and -30. The epoch of a timetz is taken in
    // UTC: 36000 + 19800 = 55800.
    const struct {
        ZQFunction fn, in;
        const char *units, *value;
        double expected;
    } cases[] = {
        {time_part, time_in, "hour", "13:30", 13},
        {time_part, time_in, "MINUTE", "13:30", 30},
        {time_part, time_in, "epoch", "13:30", 48600},
        {time_part, time_in, "second", "13:30:15.25", 15.25},
        {time_part, time_in, "milliseconds", "13:30:15.25", 15250},
        {time_part, time_in, "microsecond", "13:30:15.25", 15250000},
        {timetz_part, timetz_in, "timezone", "10:00-05:30", -19800},
        {timetz_part, timetz_in, "timezone_hour", "10:00-05:30", -5},
        {timetz_part, timetz_in, "timezone_minute", "10:00-05:30", -30},
        {timetz_part, timetz_in, "timezone_minute", "10:00+05:45", 45},
        {timetz_part, timetz_in, "hour", "10:00-05:30", 10},
        {timetz_part, timetz_in, "epoch", "10:00-05:30", 36000 + 19800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.units) + " " + c.value);
        Datum r = DirectFunctionCall2(c.fn, make_text(c.units), input(c.in, c.value));
        EXPECT_DOUBLE_EQ(DatumGetFloat8(r), c.expected);
    }
    EXPECT_ZQ_ERROR(DirectFunctionCall2(time_part, make_text("Day"), tm_("13:30")),
                    ERRCODE_INVALID_PARAMETER_VALUE, "\"time\" units \"Day\" not recognized");
    // A plain time has no zone, so the unit that timetz_part accepts is refused here. The message
    // quotes the unit as written.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(time_part, make_text("timezone"), tm_("13:30")),
                    ERRCODE_INVALID_PARAMETER_VALUE, "\"time\" units \"timezone\" not recognized");
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timetz_part, make_text("dow"), tz_("13:30+01")),
                    ERRCODE_INVALID_PARAMETER_VALUE,
                    "\"time with time zone\" units \"dow\" not recognized");
}

TEST_F(TimeTest, ConversionToAnotherZone)
{
    // The clock moves by the difference of the offsets and wraps at midnight: 01:00+00 at -03 is
    // -2 hours, shown as 22:00. Days in the interval are ignored, so 1 day 01:00 means +01. Zone
    // abbreviations are found in either case.
    expect_calls({
        // interval '-02:00' is two hours west
        {timetz_izone,
         {{interval_in, "-02:00"}, {timetz_in, "23:30+00"}},
         timetz_out,
         "21:30:00-02"},
        {timetz_izone,
         {{interval_in, "-03:00"}, {timetz_in, "01:00+00"}},
         timetz_out,
         "22:00:00-03"},
        {timetz_izone,
         {{interval_in, "1 day 01:00"}, {timetz_in, "01:00+00"}},
         timetz_out,
         "02:00:00+01"},
        {timetz_zone, {{textin, "EST"}, {timetz_in, "12:00+00"}}, timetz_out, "07:00:00-05"},
        {timetz_zone, {{textin, "jst"}, {timetz_in, "12:00+00"}}, timetz_out, "21:00:00+09"},
    });
    // A month has no fixed length in seconds, so it cannot be an offset, while the day above is
    // merely ignored.
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timetz_izone, input(interval_in, "1 mon"), tz_("12:00+00")),
                    ERRCODE_INVALID_PARAMETER_VALUE, "\"interval\" time zone \"1 mon\" not valid");
    EXPECT_ZQ_ERROR(DirectFunctionCall2(timetz_zone, make_text("Mars/Olympus"), tz_("12:00+00")),
                    ERRCODE_INVALID_PARAMETER_VALUE, "time zone \"Mars/Olympus\" not recognized");
    // A library zone takes the offset in force now, whatever the value.
    Datum r = DirectFunctionCall2(timetz_zone, make_text("Asia/Kolkata"), tz_("00:00+00"));
    // Because this zone's offset does not change with the seasons, the expected text holds
    // whenever the test runs.
    EXPECT_EQ(text_of(timetz_out, r), "05:30:00+05:30");
}

} // namespace
