/*
 * time with time zone: a local time of day and the offset (seconds west of
 * UTC) it is in, 12 bytes (TimeTz).
 *
 * The value names the instant time + zone seconds after UTC midnight.
 * Values order by that instant, then by zone, then by local time: two
 * values are equal only when both fields are, so '12:00+02' and '11:00+01'
 * (one instant) differ, and equal values are byte-identical (the hash is
 * taken over the 12 bytes, with -0 read as 0).  Interval arithmetic moves
 * the local time and keeps the zone; converting to another zone keeps the
 * instant and moves the local time, both wrapping around midnight.
 */
#include <climits>
#include <cmath>
#include <ctime>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/types/date.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"

static int tm2timetz(BrokenDownTime *tm, fsec_t fsec, int tz, TimeTz *result)
{
    Time time;
    tm2time(tm, fsec, &time);
    result->time = time;
    result->zone = tz;
    return 0;
}

/* Rounds the time field (a packed member, so not through its address). */
static void adjust_timetz(TimeTz *value, int32 typmod)
{
    Time time = value->time;
    AdjustTimeForTypmod(&time, typmod);
    value->time = time;
}

/* Splits the local time as time2tm does; the zone in *tzp when given. */
static int timetz2tm(const TimeTz &time, BrokenDownTime *tm, fsec_t *fsec, int *tzp)
{
    time2tm(time.time, tm, fsec);
    if (tzp != nullptr)
        *tzp = time.zone;
    return 0;
}

/* Orders by the instant, then by the zone, then by the local time, so that
 * only byte-identical values are equal. */
static int timetz_cmp_internal(const TimeTz *time1, const TimeTz *time2)
{
    double t1 = time1->time + time1->zone;
    double t2 = time2->time + time2->zone;
    if (t1 != t2)
        return t1 > t2 ? 1 : -1;
    if (time1->zone != time2->zone)
        return time1->zone > time2->zone ? 1 : -1;
    /* The same instant in the same zone: the sums may still hide a
     * difference of the times below their precision. */
    if (time1->time != time2->time)
        return time1->time > time2->time ? 1 : -1;
    return 0;
}

/* ---- Text and binary forms ---- */

Datum timetz_in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int32 typmod = ZQ_GETARG_INT32(2);
    int dtype, tz;
    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::decode_input(str, MAXDATELEN + 1, true, &dtype, &tm, &fsec, &tz,
                           "time with time zone");
    TimeTz result;
    tm2timetz(&tm, fsec, tz, &result);
    adjust_timetz(&result, typmod);
    ZQ_RETURN_TIMETZ(result);
}

Datum timetz_out(ZQ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    char buf[MAXDATELEN + 1];
    timetz2tm(ZQ_GETARG_TIMETZ(0), &tm, &fsec, &tz);
    EncodeTimeOnly(&tm, fsec, &tz, DateStyle, buf, sizeof(buf));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum timetz_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    TimeTz result;
    result.time = wz_getmsgfloat8(buf);
    result.zone = (int32)wz_getmsgint(buf, 4);
    if (!(result.time >= 0 && result.time <= SECS_PER_DAY))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("time out of range")));
    adjust_timetz(&result, ZQ_GETARG_INT32(2));
    ZQ_RETURN_TIMETZ(result);
}

Datum timetz_send(ZQ_FUNCTION_ARGS)
{
    TimeTz time = ZQ_GETARG_TIMETZ(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat8(&buf, time.time);
    wz_sendint(&buf, time.zone, 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum timetz_scale(ZQ_FUNCTION_ARGS)
{
    TimeTz result = ZQ_GETARG_TIMETZ(0);
    adjust_timetz(&result, ZQ_GETARG_INT32(1));
    ZQ_RETURN_TIMETZ(result);
}

Datum timetz_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(timetz_out, ZQ_GETARG_DATUM(0)));
}

Datum text_timetz(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(timetz_in, ZQ_GETARG_DATUM(0), "time with time zone");
}

/* ---- Order and hash ---- */

static int compare_timetz_datums(Datum a, Datum b)
{
    TimeTz t1 = DatumGetTimeTz(a), t2 = DatumGetTimeTz(b);
    return timetz_cmp_internal(&t1, &t2);
}

static int compare_timetz(FunctionCallInfo fcinfo)
{
    return compare_timetz_datums(ZQ_GETARG_DATUM(0), ZQ_GETARG_DATUM(1));
}

DATETIME_CMP_FAMILY(compare_timetz, timetz_eq, timetz_ne, timetz_lt, timetz_le, timetz_gt,
                    timetz_ge)

Datum timetz_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_timetz(fcinfo));
}

Datum timetz_hash(ZQ_FUNCTION_ARGS)
{
    TimeTz key = ZQ_GETARG_TIMETZ(0);
    if (key.time == 0)
        key.time = 0.0; /* -0 and +0 alike */
    ZQ_RETURN_UINT32(hash_any((const unsigned char *)&key, (int)sizeof(key)));
}

/* min/max support: the argument itself, ties giving the second. */
Datum timetz_larger(ZQ_FUNCTION_ARGS)
{
    return compare_timetz(fcinfo) > 0 ? ZQ_GETARG_DATUM(0) : ZQ_GETARG_DATUM(1);
}

Datum timetz_smaller(ZQ_FUNCTION_ARGS)
{
    return compare_timetz(fcinfo) < 0 ? ZQ_GETARG_DATUM(0) : ZQ_GETARG_DATUM(1);
}

Datum overlaps_timetz(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::overlaps(fcinfo, compare_timetz_datums);
}

/* ---- Arithmetic ---- */

Datum timetz_pl_interval(ZQ_FUNCTION_ARGS)
{
    TimeTz time = ZQ_GETARG_TIMETZ(0);
    time.time = time_wrapped(time.time + ZQ_GETARG_INTERVAL(1).time);
    ZQ_RETURN_TIMETZ(time);
}

Datum timetz_mi_interval(ZQ_FUNCTION_ARGS)
{
    TimeTz time = ZQ_GETARG_TIMETZ(0);
    time.time = time_wrapped(time.time - ZQ_GETARG_INTERVAL(1).time);
    ZQ_RETURN_TIMETZ(time);
}

/* ---- Casts ---- */

Datum timetz_time(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIME(ZQ_GETARG_TIMETZ(0).time);
}

/* The time of day with the offset the session's zone has at that time
 * today. */
Datum time_timetz(ZQ_FUNCTION_ARGS)
{
    Time time = ZQ_GETARG_TIME(0);
    BrokenDownTime tm;
    fsec_t fsec;
    GetCurrentDateTime(&tm);
    time2tm(time, &tm, &fsec);
    int tz = DetermineTimeZoneOffset(&tm, global_timezone);
    ZQ_RETURN_TIMETZ((TimeTz{time, tz}));
}

Datum timestamptz_timetz(ZQ_FUNCTION_ARGS)
{
    TimestampTz ts = ZQ_GETARG_TIMESTAMPTZ(0);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_NULL();
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, &tz, &tm, &fsec);
    TimeTz result;
    tm2timetz(&tm, fsec, tz, &result);
    ZQ_RETURN_TIMETZ(result);
}

Datum datetimetz_timestamptz(ZQ_FUNCTION_ARGS)
{
    Date date = ZQ_GETARG_DATE(0);
    TimeTz time = ZQ_GETARG_TIMETZ(1);
    ZQ_RETURN_TIMESTAMPTZ(date * (double)SECS_PER_DAY + time.time + time.zone);
}

/* ---- Fields ---- */

Datum timetz_part(ZQ_FUNCTION_ARGS)
{
    TimeTz time = ZQ_GETARG_TIMETZ(1);
    char *lowunits = zq_datetime::lowered_word(ZQ_GETARG_DATUM(0));
    int val;
    int type = zq_datetime::decode_field_word(lowunits, &val);

    if (type == CLASS_RESERVED && val == CODE_EPOCH)
        ZQ_RETURN_FLOAT8(time.time + time.zone);
    if (type == CLASS_UNITS) {
        BrokenDownTime tm;
        fsec_t fsec;
        int tz;
        timetz2tm(time, &tm, &fsec, &tz);
        switch (val) {
        case CODE_ZONE:
            ZQ_RETURN_FLOAT8(-tz);
        case CODE_TZ_HOUR:
            ZQ_RETURN_FLOAT8(-tz / SECS_PER_HOUR);
        case CODE_TZ_MINUTE: {
            double minutes = -tz / (double)SECS_PER_MINUTE;
            ZQ_RETURN_FLOAT8(minutes - rint(trunc(minutes / MINS_PER_HOUR) * MINS_PER_HOUR));
        }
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
                    errmsg("\"time with time zone\" units \"%s\" not recognized",
                           numtext_to_cstring(ZQ_GETARG_DATUM(0)))));
    ZQ_RETURN_NULL();
}

/* ---- Conversion to another zone ---- */

/* The same instant shown in the zone tz seconds west. */
static TimeTz timetz_in_zone(const TimeTz &time, int tz)
{
    double t = time.time + ((double)time.zone - tz);
    return TimeTz{time_wrapped(t), tz};
}

/* The zone's offset is the one in force now, whatever the value's time. */
Datum timetz_zone(ZQ_FUNCTION_ARGS)
{
    char tzname[zq_datetime::MAX_ZONE_NAME_LEN + 1];
    int tz;
    const TimeZoneRecord *zone = zq_datetime::find_zone(ZQ_GETARG_DATUM(0), tzname, &tz);
    if (zone != nullptr) {
        zq_time_t now = (zq_time_t)::time(nullptr);
        const BrokenDownTime *tm = zq_localtime(&now, zone);
        Assert(tm != nullptr);
        tz = -(int)tm->tm_gmtoff;
    }
    ZQ_RETURN_TIMETZ(timetz_in_zone(ZQ_GETARG_TIMETZ(1), tz));
}

Datum timetz_izone(ZQ_FUNCTION_ARGS)
{
    Interval zone = ZQ_GETARG_INTERVAL(0);
    double east = trunc(zone.time);
    if (zone.month != 0 || !(east > INT_MIN && east <= INT_MAX)) {
        char *text = DatumGetCString(DirectFunctionCall1(interval_out, ZQ_GETARG_DATUM(0)));
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("\"interval\" time zone \"%s\" not valid", text)));
    }
    ZQ_RETURN_TIMETZ(timetz_in_zone(ZQ_GETARG_TIMETZ(1), -(int)east));
}
