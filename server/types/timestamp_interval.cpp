/*
 * interval values: the conversions to and from broken-down counts, text and
 * binary input and output, the type modifier (field range and precision),
 * comparison, hashing and the casts to and from text.
 *
 * An interval is seconds, days and months kept apart and never normalised
 * ('1 mon -30 days' is a value of its own).  Comparison weighs them with a
 * month as 30 days and a day as 24 hours, so '1 mon' equals '30 days'; the
 * hash is taken over that same weighted span, so values that compare equal
 * hash alike.
 */
#include "server/types/timestamp.h"

#include <cmath>
#include <climits>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"

static const double IntervalScales[MAX_INTERVAL_PRECISION + 1] = {1,     10,     100,    1000,
                                                                  10000, 100000, 1000000};

// Splits off the whole units and leaves the rest in *time. Since trunc rounds toward zero, the
// count and the remainder share the sign of the input: -5400 with a unit of 3600 returns -1 and
// leaves -1800.
double zq_datetime::take_units(double *time, double unit)
{
    double q = trunc(*time / unit);
    if (q != 0)
        *time -= rint(q * unit);
    return q;
}

using zq_datetime::take_units;

// Returns -1 before writing anything if the hours do not fit an int; the test is negated so that a
// NaN time fails it too. The record holds signed counts, not a calendar date: 14 months give year
// 1, month 2, and -14 give -1 and -2.
int interval2tm(Interval span, BrokenDownTime *tm, fsec_t *fsec)
{
    /* The hours must fit the record. */
    if (!(fabs(span.time) / SECS_PER_HOUR < 2147483648.0))
        return -1;

    tm->tm_year = span.month / MONTHS_PER_YEAR;
    tm->tm_mon = span.month % MONTHS_PER_YEAR;
    tm->tm_mday = span.day;

    double time = span.time;
    for (;;) {
        tm->tm_hour = (int)take_units(&time, SECS_PER_HOUR);
        tm->tm_min = (int)take_units(&time, SECS_PER_MINUTE);
        tm->tm_sec = (int)take_units(&time, 1.0);
        // Rounding to microseconds can carry. For 59.9999997 the first pass finds 59 seconds and a
        // fraction that rounds to 1.0, so the loop restarts from 60 and yields 1 minute, 0
        // seconds. The second pass starts from a whole number, leaves no fraction and ends.
        time = rint(time * 1000000.0) / 1000000.0;
        if (time < 1.0)
            break;
        /* The fraction rounded up to a whole second: split the rounded
         * value instead. */
        time = ceil(span.time);
    }
    *fsec = time;
    return 0;
}

int tm2interval(BrokenDownTime *tm, fsec_t fsec, Interval *span)
{
    // The sum is taken in 64 bits because years times 12 can exceed an int: 200000000 years are
    // 2400000000 months. On failure *span is left untouched.
    int64 months = (int64)tm->tm_year * MONTHS_PER_YEAR + tm->tm_mon;
    if (months < INT_MIN || months > INT_MAX)
        return -1;
    span->month = (int32)months;
    span->day = tm->tm_mday;
    // The double factor makes the whole sum floating point, so a large hour count does not
    // overflow int when turned into seconds.
    span->time =
        ((tm->tm_hour * (double)MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE) + tm->tm_sec + fsec;
    return 0;
}

/* The seconds of time that remain after whole units of `unit` seconds. */
static double below_units(double time, double unit)
{
    // Works on the by-value parameter, so the caller's time is unchanged: -3725 with a unit of
    // 3600 gives -125.
    take_units(&time, unit);
    return time;
}

/* Whole units of `unit` seconds of time, truncated toward zero. */
static double whole_units(double time, double unit)
{
    return trunc(time / unit) * unit;
}

// Cuts the interval in place to the fields the modifier names, then rounds the seconds. Fields
// outside the range are dropped, not carried into their neighbours: 30:00:00 limited to DAY
// becomes zero days, not one.
static void AdjustIntervalForTypmod(Interval *interval, int32 typmod)
{
    if (typmod == -1)
        return;

    constexpr int YEAR = FIELD_BIT(CLASS_YEAR), MONTH = FIELD_BIT(CLASS_MONTH),
                  DAY = FIELD_BIT(CLASS_DAY), HOUR = FIELD_BIT(CLASS_HOUR),
                  MINUTE = FIELD_BIT(CLASS_MINUTE), SECOND = FIELD_BIT(CLASS_SECOND);
    int range = INTERVAL_RANGE(typmod);
    int precision = INTERVAL_PRECISION(typmod);
    // A reference, so each assignment to time below changes the interval itself.
    double &time = interval->time;

    switch (range) {
    case INTERVAL_FULL_RANGE:
        break;
    case YEAR:
        // Integer division truncates toward zero, so 14 months become 12 and -14 become -12.
        interval->month = (interval->month / MONTHS_PER_YEAR) * MONTHS_PER_YEAR;
        interval->day = 0;
        time = 0;
        break;
    case MONTH:
        interval->month %= MONTHS_PER_YEAR;
        interval->day = 0;
        time = 0;
        break;
    case YEAR | MONTH:
        interval->day = 0;
        time = 0;
        break;
    case DAY:
        interval->month = 0;
        time = 0;
        break;
    case HOUR:
        interval->month = 0;
        interval->day = 0;
        time = whole_units(time, SECS_PER_HOUR);
        break;
    case MINUTE:
        interval->month = 0;
        interval->day = 0;
        // Hours are removed first, then seconds: 3725 becomes 125, then 120, which is 2 minutes.
        time = whole_units(below_units(time, SECS_PER_HOUR), SECS_PER_MINUTE);
        break;
    case SECOND:
        interval->month = 0;
        interval->day = 0;
        time = below_units(time, SECS_PER_MINUTE);
        break;
    case DAY | HOUR:
        interval->month = 0;
        time = whole_units(time, SECS_PER_HOUR);
        break;
    case DAY | HOUR | MINUTE:
        interval->month = 0;
        time = whole_units(time, SECS_PER_MINUTE);
        break;
    case DAY | HOUR | MINUTE | SECOND:
        interval->month = 0;
        break;
    case HOUR | MINUTE:
        interval->month = 0;
        interval->day = 0;
        time = whole_units(time, SECS_PER_MINUTE);
        break;
    case HOUR | MINUTE | SECOND:
        interval->month = 0;
        interval->day = 0;
        break;
    case MINUTE | SECOND:
        interval->month = 0;
        interval->day = 0;
        time = below_units(time, SECS_PER_HOUR);
        break;
    default:
        elog(ERROR, "unrecognized interval typmod: %d", typmod);
    }

    // Rounding comes after the range cut, so it acts only on the time that was kept. The bounds
    // check must precede the table lookup.
    if (precision != INTERVAL_FULL_PRECISION) {
        if (precision < 0 || precision > MAX_INTERVAL_PRECISION)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("interval(%d) precision must be between %d and %d", precision, 0,
                                   MAX_INTERVAL_PRECISION)));
        time = rint(time * IntervalScales[precision]) / IntervalScales[precision];
    }
}

/* The span the comparison and the hash use: a month is 30 days. */
static double interval_span(const Interval *span)
{
    // The arithmetic is done in double because the products can exceed an int: 30000 days are
    // already 2592000000 seconds.
    return span->time + span->day * (double)SECS_PER_DAY +
           span->month * ((double)DAYS_PER_MONTH * SECS_PER_DAY);
}

// NaN equals itself and sorts above every number, which keeps the order total. A result of 0 means
// equal spans, not identical fields.
int interval_cmp_internal(const Interval *interval1, const Interval *interval2)
{
    double span1 = interval_span(interval1);
    double span2 = interval_span(interval2);
    if (std::isnan(span1))
        return std::isnan(span2) ? 0 : 1;
    if (std::isnan(span2))
        return -1;
    return (span1 < span2) ? -1 : ((span1 > span2) ? 1 : 0);
}

/* ---- Text and binary forms ---- */

Datum interval_in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int32 typmod = ZQ_GETARG_INT32(2);
    char workbuf[MAXINTERVALWORKLEN];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf, dtype;
    BrokenDownTime tt;
    fsec_t fsec;
    Interval result;

    // Decoding runs only if splitting into fields succeeded, so the first error is the one
    // reported.
    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeInterval(field, ftype, nf, &dtype, &tt, &fsec);
    if (dterr != 0) {
        // A field overflow is relabelled so that the error speaks of an interval.
        if (dterr == PARSE_FIELD_OVERFLOW)
            dterr = PARSE_INTERVAL_OVERFLOW;
        DateTimeParseError(dterr, str, "interval");
    }

    switch (dtype) {
    case CODE_DELTA:
        if (tm2interval(&tt, fsec, &result) != 0)
            zq_datetime::interval_out_of_range();
        break;
    case CODE_INVALID:
        zq_datetime::value_no_longer_supported(str);
    default:
        elog(ERROR, "unexpected dtype %d while parsing interval \"%s\"", dtype, str);
    }
    AdjustIntervalForTypmod(&result, typmod);
    ZQ_RETURN_INTERVAL(result);
}

Datum interval_out(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    BrokenDownTime tt;
    fsec_t fsec;
    char buf[MAXINTERVALLEN + 1];

    if (interval2tm(span, &tt, &fsec) != 0)
        zq_datetime::interval_out_of_range();
    if (EncodeInterval(&tt, fsec, DateStyle, buf, sizeof(buf)) != 0)
        elog(ERROR, "could not format interval");
    // buf is on this function's stack, so the result has to be a copy.
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum interval_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int32 typmod = ZQ_GETARG_INT32(2);
    Interval result;
    // The read order of time, day and month must match interval_send, since the message carries no
    // field names.
    result.time = wz_getmsgfloat8(buf);
    result.day = (int32)wz_getmsgint(buf, 4);
    result.month = (int32)wz_getmsgint(buf, 4);
    AdjustIntervalForTypmod(&result, typmod);
    ZQ_RETURN_INTERVAL(result);
}

Datum interval_send(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat8(&buf, span.time);
    wz_sendint(&buf, span.day, 4);
    wz_sendint(&buf, span.month, 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum interval_scale(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    AdjustIntervalForTypmod(&span, ZQ_GETARG_INT32(1));
    ZQ_RETURN_INTERVAL(span);
}

Datum interval_finite(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_BOOL(true);
}

/* ---- Comparison and hashing ---- */

static int compare_args(FunctionCallInfo fcinfo)
{
    Interval a = ZQ_GETARG_INTERVAL(0);
    Interval b = ZQ_GETARG_INTERVAL(1);
    return interval_cmp_internal(&a, &b);
}

// All these operators take their result from compare_args, so they agree with interval_cmp.
DATETIME_CMP_FAMILY(compare_args, interval_eq, interval_ne, interval_lt, interval_le, interval_gt,
                    interval_ge)

Datum interval_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_args(fcinfo));
}

// hash_any works on bytes, so spans that compare equal but differ in bits must be brought to one
// pattern first. Any change to interval_span or to the equality rule must keep this in step.
Datum interval_hash(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    double key = interval_span(&span);
    if (key == 0)
        key = 0.0; /* -0 and +0 alike */
    else if (std::isnan(key))
        key = NAN; /* every NaN alike */
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)&key, (int)sizeof(key)));
}

/* ---- Casts to and from text ---- */

Datum interval_text(ZQ_FUNCTION_ARGS)
{
    // Reuses interval_out, so the text follows the current DateStyle.
    ZQ_RETURN_TEXT_P(numtext_call_output(interval_out, ZQ_GETARG_DATUM(0)));
}

// Parses through interval_in, so the cast shares the syntax of ordinary interval input.
Datum text_interval(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(interval_in, ZQ_GETARG_DATUM(0), "interval");
}
