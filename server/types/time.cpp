/*
 * The time type (time of day without zone): float8 seconds since midnight.
 *
 * Splitting a time (time2tm), joining it (tm2time), the precision modifier
 * (AdjustTimeForTypmod) and the wrap-around of interval arithmetic
 * (time_wrapped) are shared with time with time zone.  Splitting rounds the
 * fraction to ten digits and carries a fraction that rounds to a whole
 * second into the seconds, so no time ever prints a fraction of 1.0.
 *
 * Invariant: every time value is finite and lies in [0, 86400]; text input
 * cannot make anything else, binary input refuses it, and arithmetic wraps
 * into [0, 86400) (refusing results that are not numbers).
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/types/date.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"

using zq_datetime::take_units;

static const double TimeScales[MAX_TIME_PRECISION + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

/* ERROR 22008 for a time that is not a time of day. */
static Time checked_time(double t)
{
    if (!(t >= 0 && t <= SECS_PER_DAY))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("time out of range")));
    return t;
}

int tm2time(BrokenDownTime *tm, fsec_t fsec, Time *result)
{
    *result = ((tm->tm_hour * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE + tm->tm_sec) + fsec;
    return 0;
}

int time2tm(Time time, BrokenDownTime *tm, fsec_t *fsec)
{
    Assert(time >= 0 && time <= SECS_PER_DAY);
    double t = time;
    for (;;) {
        tm->tm_hour = (int)take_units(&t, SECS_PER_HOUR);
        tm->tm_min = (int)take_units(&t, SECS_PER_MINUTE);
        tm->tm_sec = (int)take_units(&t, 1.0);
        *fsec = rint(t * 1e10) / 1e10;
        if (*fsec < 1.0)
            return 0;
        /* The fraction rounded up to a whole second: split that instead. */
        t = time = ceil(time);
    }
}

void AdjustTimeForTypmod(Time *time, int32 typmod)
{
    if (typmod >= 0 && typmod <= MAX_TIME_PRECISION)
        *time = rint(*time * TimeScales[typmod]) / TimeScales[typmod];
}

Time time_wrapped(double t)
{
    double days = trunc(t / SECS_PER_DAY);
    if (days != 0)
        t -= rint(days * SECS_PER_DAY);
    if (t < 0)
        t += SECS_PER_DAY;
    return checked_time(t);
}

/* ---- Text and binary forms ---- */

Datum time_in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int32 typmod = ZQ_GETARG_INT32(2);
    int dtype, tz; /* the zone is read and not kept */
    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::decode_input(str, MAXDATELEN + 1, true, &dtype, &tm, &fsec, &tz, "time");
    Time result;
    tm2time(&tm, fsec, &result);
    AdjustTimeForTypmod(&result, typmod);
    ZQ_RETURN_TIME(result);
}

Datum time_out(ZQ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    fsec_t fsec;
    char buf[MAXDATELEN + 1];
    time2tm(ZQ_GETARG_TIME(0), &tm, &fsec);
    EncodeTimeOnly(&tm, fsec, nullptr, DateStyle, buf, sizeof(buf));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum time_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    Time result = checked_time(wz_getmsgfloat8(buf));
    AdjustTimeForTypmod(&result, ZQ_GETARG_INT32(2));
    ZQ_RETURN_TIME(result);
}

Datum time_send(ZQ_FUNCTION_ARGS)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat8(&buf, ZQ_GETARG_TIME(0));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum time_scale(ZQ_FUNCTION_ARGS)
{
    Time result = ZQ_GETARG_TIME(0);
    AdjustTimeForTypmod(&result, ZQ_GETARG_INT32(1));
    ZQ_RETURN_TIME(result);
}

Datum time_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(time_out, ZQ_GETARG_DATUM(0)));
}

Datum text_time(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(time_in, ZQ_GETARG_DATUM(0), "time");
}

/* ---- Comparison ---- */

static int time_cmp_internal(Time a, Time b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

static int compare_times(FunctionCallInfo fcinfo)
{
    return time_cmp_internal(ZQ_GETARG_TIME(0), ZQ_GETARG_TIME(1));
}

DATETIME_CMP_FAMILY(compare_times, time_eq, time_ne, time_lt, time_le, time_gt, time_ge)

Datum time_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_times(fcinfo));
}

Datum time_larger(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIME(compare_times(fcinfo) > 0 ? ZQ_GETARG_TIME(0) : ZQ_GETARG_TIME(1));
}

Datum time_smaller(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIME(compare_times(fcinfo) < 0 ? ZQ_GETARG_TIME(0) : ZQ_GETARG_TIME(1));
}

static int compare_time_datums(Datum a, Datum b)
{
    return time_cmp_internal(DatumGetTime(a), DatumGetTime(b));
}

Datum overlaps_time(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::overlaps(fcinfo, compare_time_datums);
}

/* ---- Casts ---- */

/* The time of day of a timestamp; with_zone in the session's zone.  An
 * infinite timestamp has none: null. */
static Datum timestamp_to_time(FunctionCallInfo fcinfo, bool with_zone)
{
    Timestamp ts = ZQ_GETARG_TIMESTAMP(0);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_NULL();
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, with_zone ? &tz : nullptr, &tm, &fsec);
    Time result;
    tm2time(&tm, fsec, &result);
    ZQ_RETURN_TIME(result);
}

Datum timestamp_time(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_time(fcinfo, false);
}

Datum timestamptz_time(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_time(fcinfo, true);
}

Datum datetime_timestamp(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = DatumGetTimestamp(DirectFunctionCall1(date_timestamp, ZQ_GETARG_DATUM(0)));
    ZQ_RETURN_TIMESTAMP(ts + ZQ_GETARG_TIME(1));
}

Datum time_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL((Interval{ZQ_GETARG_TIME(0), 0, 0}));
}

/* The time part of an interval brought into one day; days and months are
 * not used. */
Datum interval_time(ZQ_FUNCTION_ARGS)
{
    double t = ZQ_GETARG_INTERVAL(0).time;
    if (t >= SECS_PER_DAY || t < 0)
        t -= floor(t / SECS_PER_DAY) * SECS_PER_DAY;
    ZQ_RETURN_TIME(checked_time(t));
}

/* ---- Arithmetic: wraps around midnight ---- */

Datum time_mi_time(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL((Interval{ZQ_GETARG_TIME(0) - ZQ_GETARG_TIME(1), 0, 0}));
}

Datum time_pl_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIME(time_wrapped(ZQ_GETARG_TIME(0) + ZQ_GETARG_INTERVAL(1).time));
}

Datum time_mi_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIME(time_wrapped(ZQ_GETARG_TIME(0) - ZQ_GETARG_INTERVAL(1).time));
}

/* ---- Fields ---- */

Datum time_part(ZQ_FUNCTION_ARGS)
{
    Time time = ZQ_GETARG_TIME(1);
    char *lowunits = zq_datetime::lowered_word(ZQ_GETARG_DATUM(0));
    int val;
    int type = zq_datetime::decode_field_word(lowunits, &val);

    if (type == CLASS_RESERVED && val == CODE_EPOCH)
        ZQ_RETURN_FLOAT8(time);
    if (type == CLASS_UNITS) {
        BrokenDownTime tm;
        fsec_t fsec;
        time2tm(time, &tm, &fsec);
        switch (val) {
        case CODE_MICROSEC:
            ZQ_RETURN_FLOAT8((tm.tm_sec + fsec) * 1000000.0);
        case CODE_MILLISEC:
            ZQ_RETURN_FLOAT8((tm.tm_sec + fsec) * 1000.0);
        case CODE_SECOND:
            ZQ_RETURN_FLOAT8(tm.tm_sec + fsec);
        case CODE_MINUTE:
            ZQ_RETURN_FLOAT8(tm.tm_min);
        case CODE_HOUR:
            ZQ_RETURN_FLOAT8(tm.tm_hour);
        default:
            break;
        }
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("\"time\" units \"%s\" not recognized",
                           numtext_to_cstring(ZQ_GETARG_DATUM(0)))));
    ZQ_RETURN_NULL();
}
