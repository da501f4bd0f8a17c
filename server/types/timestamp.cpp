/*
 * timestamp and timestamp with time zone: conversions between the stored
 * float8 seconds and the broken-down record, the clock and the current-time
 * functions, text and binary input and output, and the precision modifier.
 *
 * A stored value is seconds since 2000-01-01 00:00:00; for timestamptz the
 * clock is UTC and output converts to the session's zone.  A value converts
 * to a record when its day (counted from Julian day 0) lies in
 * 0..INT_MAX; a record converts back when its date is in the supported
 * Julian range.  Conversions keep microseconds: the fraction of a split is
 * rounded to them, carrying into the next second when it reaches 1.
 */
#include "server/types/timestamp.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sys/time.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/transam/xact.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"

TimestampTz ZqStartTime;

/* Scale of each precision of the type modifier. */
static const double TimestampScales[MAX_TIMESTAMP_PRECISION + 1] = {1,     10,     100,    1000,
                                                                    10000, 100000, 1000000};

/* Rounds a fraction of a second to microseconds. */
static double round_to_microseconds(double fsec)
{
    return rint(fsec * 1000000.0) / 1000000.0;
}

void zq_datetime::timestamp_out_of_range()
{
    ereport(ERROR,
            (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("timestamp out of range")));
    abort();
}

void zq_datetime::interval_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("interval out of range")));
    abort();
}

void zq_datetime::split_timestamp(Timestamp ts, int *tzp, BrokenDownTime *tm, fsec_t *fsec,
                               const TimeZoneRecord *zone)
{
    if (timestamp2tm(ts, tzp, tm, fsec, nullptr, zone) != 0)
        timestamp_out_of_range();
}

void dt2time(double jd, int *hour, int *min, int *sec, fsec_t *fsec)
{
    double time = jd;
    *hour = (int)(time / SECS_PER_HOUR);
    time -= (*hour) * (double)SECS_PER_HOUR;
    *min = (int)(time / SECS_PER_MINUTE);
    time -= (*min) * (double)SECS_PER_MINUTE;
    *sec = (int)time;
    *fsec = time - *sec;
}

static double time2t(int hour, int min, int sec, fsec_t fsec)
{
    return ((hour * MINS_PER_HOUR + min) * SECS_PER_MINUTE + sec) + fsec;
}

static Timestamp dt2local(Timestamp dt, int tz)
{
    return dt - tz;
}

/* Fills in the zone of a split value from the zone library, or marks it
 * as having none when the instant is beyond the library's range. */
static void split_zone(Timestamp dt, fsec_t fsec, int *tzp, BrokenDownTime *tm, const char **tzn,
                       const TimeZoneRecord *zone)
{
    double unix_secs = rint(dt - fsec + UNIX_TO_DATETIME_EPOCH_SECS);
    const BrokenDownTime *tx = nullptr;
    /* Only an instant the 64-bit time represents exactly is asked for. */
    if (unix_secs >= -9.2e18 && unix_secs <= 9.2e18) {
        zq_time_t utime = (zq_time_t)unix_secs;
        tx = zq_localtime(&utime, zone);
    }
    if (tx != nullptr) {
        zq_datetime::tm_from_zone_library(tx, tm);
        *tzp = -(int)tm->tm_gmtoff;
        if (tzn != nullptr)
            *tzn = tm->tm_zone;
        return;
    }
    *tzp = 0;
    tm->tm_isdst = -1;
    tm->tm_gmtoff = 0;
    tm->tm_zone = nullptr;
    if (tzn != nullptr)
        *tzn = nullptr;
}

int timestamp2tm(Timestamp dt, int *tzp, BrokenDownTime *tm, fsec_t *fsec, const char **tzn,
                 const TimeZoneRecord *attimezone)
{
    /* A fixed offset rotates the value to local time first. */
    if (attimezone == nullptr && HasCTZSet && tzp != nullptr)
        dt -= CTimeZone;
    if (std::isnan(dt))
        return -1;

    double date = trunc(dt / SECS_PER_DAY);
    double time = (date != 0) ? dt - rint(date * SECS_PER_DAY) : dt;
    if (time < 0) {
        time += SECS_PER_DAY;
        date -= 1;
    }
    date += DATETIME_EPOCH_JDATE;

    for (;;) {
        if (!(date >= 0 && date <= INT_MAX))
            return -1;
        j2date((int)date, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
        dt2time(time, &tm->tm_hour, &tm->tm_min, &tm->tm_sec, fsec);
        *fsec = round_to_microseconds(*fsec);
        if (*fsec < 1.0)
            break;
        /* The fraction rounded up to a whole second: carry it. */
        time = ceil(time);
        if (time >= SECS_PER_DAY) {
            time = 0;
            date += 1;
        }
    }

    if (tzp == nullptr) {
        tm->tm_isdst = -1;
        tm->tm_gmtoff = 0;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            *tzn = nullptr;
        return 0;
    }
    if (attimezone == nullptr && HasCTZSet) {
        *tzp = CTimeZone;
        tm->tm_isdst = 0;
        tm->tm_gmtoff = CTimeZone;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            *tzn = nullptr;
        return 0;
    }
    split_zone(dt, *fsec, tzp, tm, tzn, attimezone != nullptr ? attimezone : global_timezone);
    return 0;
}

int tm2timestamp(BrokenDownTime *tm, fsec_t fsec, int *tzp, Timestamp *result)
{
    if (!IS_VALID_JULIAN(tm->tm_year, tm->tm_mon, tm->tm_mday))
        return -1;
    int date = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - DATETIME_EPOCH_JDATE;
    double time = time2t(tm->tm_hour, tm->tm_min, tm->tm_sec, fsec);
    *result = date * (double)SECS_PER_DAY + time;
    if (tzp != nullptr)
        *result = dt2local(*result, -(*tzp));
    return 0;
}

void GetCurrentDateTime(BrokenDownTime *tm)
{
    int tz;
    fsec_t fsec;
    /* The transaction start time is always in range. */
    (void)timestamp2tm(GetCurrentTransactionStartTimestamp(), &tz, tm, &fsec, nullptr, nullptr);
}

void GetCurrentTimeUsec(BrokenDownTime *tm, fsec_t *fsec, int *tzp)
{
    int tz;
    (void)timestamp2tm(GetCurrentTransactionStartTimestamp(), &tz, tm, fsec, nullptr, nullptr);
    if (tzp != nullptr)
        *tzp = tz;
}

void GetEpochTime(BrokenDownTime *tm)
{
    zq_time_t epoch = 0;
    const BrokenDownTime *t0 = zq_gmtime(&epoch);
    Assert(t0 != nullptr);
    zq_datetime::tm_from_zone_library(t0, tm);
}

Timestamp SetEpochTimestamp(void)
{
    BrokenDownTime tt;
    Timestamp dt;
    GetEpochTime(&tt);
    tm2timestamp(&tt, 0, nullptr, &dt);
    return dt;
}

TimestampTz GetCurrentTimestamp(void)
{
    struct timeval tp;
    gettimeofday(&tp, nullptr);
    return (TimestampTz)(tp.tv_sec - (int64)UNIX_TO_DATETIME_EPOCH_SECS) + tp.tv_usec / 1000000.0;
}

TimestampTz time_t_to_timestamptz(int64 tm)
{
    return (TimestampTz)tm - UNIX_TO_DATETIME_EPOCH_SECS;
}

static bool EncodeSpecialTimestamp(Timestamp dt, char *str, size_t size)
{
    const char *word;
    if (TIMESTAMP_IS_NOBEGIN(dt))
        word = "-infinity";
    else if (TIMESTAMP_IS_NOEND(dt))
        word = "infinity";
    else
        return false;
    snprintf(str, size, "%s", word);
    return true;
}

/* Rounds *time to typmod fractional digits (-1: none). */
static void AdjustTimestampForTypmod(Timestamp *time, int32 typmod)
{
    if (TIMESTAMP_NOT_FINITE(*time) || typmod == -1 || typmod == MAX_TIMESTAMP_PRECISION)
        return;
    if (typmod < 0 || typmod > MAX_TIMESTAMP_PRECISION)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("timestamp(%d) precision must be between %d and %d", typmod, 0,
                               MAX_TIMESTAMP_PRECISION)));
    *time = rint(*time * TimestampScales[typmod]) / TimestampScales[typmod];
}

/* ---- Current time ---- */

Datum now(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_TIMESTAMPTZ(GetCurrentTransactionStartTimestamp());
}

Datum zqsql_zequhub_start_time(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_TIMESTAMPTZ(ZqStartTime);
}

Datum timestamp_finite(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!TIMESTAMP_NOT_FINITE(ZQ_GETARG_TIMESTAMP(0)));
}

/* ---- Text input and output ---- */

/* Both input functions: the text decoded, joined at its zone offset when
 * with_zone (a zone in timestamp text is accepted and ignored). */
static Timestamp timestamp_from_text(const char *str, bool with_zone, int32 typmod)
{
    const char *typname = with_zone ? "timestamp with time zone" : "timestamp";
    int dtype, tz;
    BrokenDownTime tt;
    fsec_t fsec;
    Timestamp result;
    zq_datetime::decode_input(str, MAXDATEWORKLEN, false, &dtype, &tt, &fsec, &tz, typname);

    switch (dtype) {
    case CODE_DATE:
        if (tm2timestamp(&tt, fsec, with_zone ? &tz : nullptr, &result) != 0)
            ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                            errmsg("timestamp out of range: \"%s\"", str)));
        break;
    case CODE_EPOCH:
        result = SetEpochTimestamp();
        break;
    case CODE_LATE:
        result = HUGE_VAL;
        break;
    case CODE_EARLY:
        result = -HUGE_VAL;
        break;
    case CODE_INVALID:
        zq_datetime::value_no_longer_supported(str);
    default:
        elog(ERROR, "unexpected dtype %d while parsing %s \"%s\"", dtype,
             with_zone ? "timestamptz" : "timestamp", str);
    }
    AdjustTimestampForTypmod(&result, typmod);
    return result;
}

/* Both output functions: with_zone shows the value in the current zone. */
static char *timestamp_to_text(Timestamp ts, bool with_zone)
{
    char buf[MAXDATELEN + 1];
    BrokenDownTime tt;
    fsec_t fsec;
    int tz;
    const char *tzn = nullptr;

    if (!EncodeSpecialTimestamp(ts, buf, sizeof(buf))) {
        if (timestamp2tm(ts, with_zone ? &tz : nullptr, &tt, &fsec, &tzn, nullptr) != 0)
            zq_datetime::timestamp_out_of_range();
        EncodeDateTime(&tt, fsec, with_zone ? &tz : nullptr, &tzn, DateStyle, buf, sizeof(buf));
    }
    return pstrdup(buf);
}

Datum timestamp_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(timestamp_from_text(ZQ_GETARG_CSTRING(0), false, ZQ_GETARG_INT32(2)));
}

Datum timestamptz_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(timestamp_from_text(ZQ_GETARG_CSTRING(0), true, ZQ_GETARG_INT32(2)));
}

Datum timestamp_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(timestamp_to_text(ZQ_GETARG_TIMESTAMP(0), false));
}

Datum timestamptz_out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(timestamp_to_text(ZQ_GETARG_TIMESTAMPTZ(0), true));
}

/* ---- Binary input and output ---- */

static Timestamp timestamp_from_message(StringInfo buf, bool with_zone, int32 typmod)
{
    Timestamp ts = wz_getmsgfloat8(buf);
    if (!TIMESTAMP_NOT_FINITE(ts)) {
        BrokenDownTime tt;
        fsec_t fsec;
        int tz;
        if (timestamp2tm(ts, with_zone ? &tz : nullptr, &tt, &fsec, nullptr, nullptr) != 0)
            zq_datetime::timestamp_out_of_range();
    }
    AdjustTimestampForTypmod(&ts, typmod);
    return ts;
}

static Datum timestamp_to_message(Timestamp ts)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat8(&buf, ts);
    return PointerGetDatum(wz_endtypsend(&buf));
}

Datum timestamp_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_TIMESTAMP(timestamp_from_message(buf, false, ZQ_GETARG_INT32(2)));
}

Datum timestamptz_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_TIMESTAMPTZ(timestamp_from_message(buf, true, ZQ_GETARG_INT32(2)));
}

Datum timestamp_send(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_message(ZQ_GETARG_TIMESTAMP(0));
}

Datum timestamptz_send(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_message(ZQ_GETARG_TIMESTAMPTZ(0));
}

/* ---- Type modifier ---- */

Datum timestamp_scale(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = ZQ_GETARG_TIMESTAMP(0);
    AdjustTimestampForTypmod(&ts, ZQ_GETARG_INT32(1));
    ZQ_RETURN_TIMESTAMP(ts);
}

Datum timestamptz_scale(ZQ_FUNCTION_ARGS)
{
    TimestampTz ts = ZQ_GETARG_TIMESTAMPTZ(0);
    AdjustTimestampForTypmod(&ts, ZQ_GETARG_INT32(1));
    ZQ_RETURN_TIMESTAMPTZ(ts);
}

/* ---- Casts to and from text ---- */

Datum zq_datetime::input_from_text(ZQFunction input, Datum textval, const char *typname)
{
    text *t = ZQ_DETOAST_DATUM(textval);
    int len = (int)VARSIZE(t) - VARHDRSZ;
    char *str = (char *)palloc(len + 1);
    memcpy(str, VARDATA(t), len);
    str[len] = '\0';
    if (len > MAXDATELEN)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("invalid input syntax for type %s: \"%s\"", typname, str)));
    Datum result = DirectFunctionCall3(input, CStringGetDatum(str), ObjectIdGetDatum(InvalidOid),
                                       Int32GetDatum(-1));
    pfree(str);
    if ((Pointer)t != DatumGetPointer(textval))
        pfree(t);
    return result;
}

Datum timestamp_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(timestamp_out, ZQ_GETARG_DATUM(0)));
}

Datum text_timestamp(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(timestamp_in, ZQ_GETARG_DATUM(0), "timestamp");
}

Datum timestamptz_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(timestamptz_out, ZQ_GETARG_DATUM(0)));
}

Datum text_timestamptz(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(timestamptz_in, ZQ_GETARG_DATUM(0),
                                     "timestamp with time zone");
}
