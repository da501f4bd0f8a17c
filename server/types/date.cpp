/*
 * The date type: a calendar day without time of day or zone, stored as days
 * from 2000-01-01.
 *
 * Text goes through the shared parser (any time of day and zone in the
 * text are ignored) and printer.  Every value stays inside the supported
 * Julian range: input, binary input and the arithmetic operators refuse
 * results outside it with "date out of range", so a date always prints.
 * Comparisons with the timestamp types turn the date into midnight of that
 * day: plain midnight for timestamp, local midnight in the session's zone
 * for timestamp with time zone.
 */
#include "server/types/date.h"

#include <climits>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/wzformat.h"
#include "server/types/datetime_internal.h"
#include "server/types/nabstime.h"
#include "server/types/numutils.h"

void date_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE), errmsg("date out of range")));
    abort();
}

/* A day count computed in 64 bits, refused outside the supported range. */
static Date checked_date(int64 days)
{
    if (!IS_VALID_DATE(days))
        date_out_of_range();
    return (Date)days;
}

/* The date of a split record's year, month and day. */
static Date date_of_fields(const BrokenDownTime &tm)
{
    if (!IS_VALID_JULIAN(tm.tm_year, tm.tm_mon, tm.tm_mday))
        date_out_of_range();
    return date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - DATETIME_EPOCH_JDATE;
}

static Timestamp date2timestamp(Date date)
{
    return date * (double)SECS_PER_DAY;
}

/* Local midnight of the date in the session's zone, as an instant. */
static TimestampTz date2timestamptz(Date date)
{
    BrokenDownTime tm{};
    j2date(date + DATETIME_EPOCH_JDATE, &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
    int tz = DetermineTimeZoneOffset(&tm, global_timezone);
    return date * (double)SECS_PER_DAY + tz;
}

/* ---- Text and binary forms ---- */

Datum date_in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int dtype, tz;
    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::decode_input(str, MAXDATELEN + 1, false, &dtype, &tm, &fsec, &tz, "date");

    switch (dtype) {
    case CODE_DATE:
        break;
    case CODE_CURRENT:
        zq_datetime::value_no_longer_supported("current");
    case CODE_EPOCH:
        GetEpochTime(&tm);
        break;
    default:
        DateTimeParseError(PARSE_BAD_FORMAT, str, "date");
    }
    if (!IS_VALID_JULIAN(tm.tm_year, tm.tm_mon, tm.tm_mday))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                        errmsg("date out of range: \"%s\"", str)));
    ZQ_RETURN_DATE(date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - DATETIME_EPOCH_JDATE);
}

Datum date_out(ZQ_FUNCTION_ARGS)
{
    Date date = ZQ_GETARG_DATE(0);
    Assert(IS_VALID_DATE(date));
    BrokenDownTime tm{};
    char buf[MAXDATELEN + 1];
    j2date(date + DATETIME_EPOCH_JDATE, &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
    EncodeDateOnly(&tm, DateStyle, buf, sizeof(buf));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum date_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_DATE(checked_date((int32)wz_getmsgint(buf, 4)));
}

Datum date_send(ZQ_FUNCTION_ARGS)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, ZQ_GETARG_DATE(0), 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum date_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(date_out, ZQ_GETARG_DATUM(0)));
}

Datum text_date(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::input_from_text(date_in, ZQ_GETARG_DATUM(0), "date");
}

/* ---- Comparison and arithmetic ---- */

static int compare_dates(FunctionCallInfo fcinfo)
{
    Date a = ZQ_GETARG_DATE(0), b = ZQ_GETARG_DATE(1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

DATETIME_CMP_FAMILY(compare_dates, date_eq, date_ne, date_lt, date_le, date_gt, date_ge)

Datum date_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_dates(fcinfo));
}

Datum date_larger(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_DATE(compare_dates(fcinfo) > 0 ? ZQ_GETARG_DATE(0) : ZQ_GETARG_DATE(1));
}

Datum date_smaller(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_DATE(compare_dates(fcinfo) < 0 ? ZQ_GETARG_DATE(0) : ZQ_GETARG_DATE(1));
}

/* The days between two dates; never leaves int32 for dates in range. */
Datum date_mi(ZQ_FUNCTION_ARGS)
{
    int64 days = (int64)ZQ_GETARG_DATE(0) - ZQ_GETARG_DATE(1);
    if (days < INT_MIN || days > INT_MAX)
        date_out_of_range();
    ZQ_RETURN_INT32((int32)days);
}

Datum date_pli(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_DATE(checked_date((int64)ZQ_GETARG_DATE(0) + ZQ_GETARG_INT32(1)));
}

Datum date_mii(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_DATE(checked_date((int64)ZQ_GETARG_DATE(0) - ZQ_GETARG_INT32(1)));
}

Datum date_pl_interval(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = date2timestamp(ZQ_GETARG_DATE(0));
    return DirectFunctionCall2(timestamp_pl_interval, TimestampGetDatum(ts), ZQ_GETARG_DATUM(1));
}

Datum date_mi_interval(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = date2timestamp(ZQ_GETARG_DATE(0));
    return DirectFunctionCall2(timestamp_mi_interval, TimestampGetDatum(ts), ZQ_GETARG_DATUM(1));
}

/* ---- Comparison with timestamps: the date as midnight ---- */

static int compare_date_timestamp(FunctionCallInfo fcinfo)
{
    return timestamp_cmp_internal(date2timestamp(ZQ_GETARG_DATE(0)), ZQ_GETARG_TIMESTAMP(1));
}

DATETIME_CMP_FAMILY(compare_date_timestamp, date_eq_timestamp, date_ne_timestamp, date_lt_timestamp,
                    date_le_timestamp, date_gt_timestamp, date_ge_timestamp)

Datum date_cmp_timestamp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_date_timestamp(fcinfo));
}

static int compare_date_timestamptz(FunctionCallInfo fcinfo)
{
    return timestamp_cmp_internal(date2timestamptz(ZQ_GETARG_DATE(0)), ZQ_GETARG_TIMESTAMPTZ(1));
}

DATETIME_CMP_FAMILY(compare_date_timestamptz, date_eq_timestamptz, date_ne_timestamptz,
                    date_lt_timestamptz, date_le_timestamptz, date_gt_timestamptz,
                    date_ge_timestamptz)

Datum date_cmp_timestamptz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_date_timestamptz(fcinfo));
}

static int compare_timestamp_date(FunctionCallInfo fcinfo)
{
    return timestamp_cmp_internal(ZQ_GETARG_TIMESTAMP(0), date2timestamp(ZQ_GETARG_DATE(1)));
}

DATETIME_CMP_FAMILY(compare_timestamp_date, timestamp_eq_date, timestamp_ne_date, timestamp_lt_date,
                    timestamp_le_date, timestamp_gt_date, timestamp_ge_date)

Datum timestamp_cmp_date(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_timestamp_date(fcinfo));
}

static int compare_timestamptz_date(FunctionCallInfo fcinfo)
{
    return timestamp_cmp_internal(ZQ_GETARG_TIMESTAMPTZ(0), date2timestamptz(ZQ_GETARG_DATE(1)));
}

DATETIME_CMP_FAMILY(compare_timestamptz_date, timestamptz_eq_date, timestamptz_ne_date,
                    timestamptz_lt_date, timestamptz_le_date, timestamptz_gt_date,
                    timestamptz_ge_date)

Datum timestamptz_cmp_date(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_timestamptz_date(fcinfo));
}

/* ---- Casts ---- */

Datum date_timestamp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(date2timestamp(ZQ_GETARG_DATE(0)));
}

Datum date_timestamptz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(date2timestamptz(ZQ_GETARG_DATE(0)));
}

/* The calendar day of a timestamp; with_zone in the session's zone.  An
 * infinite timestamp has no day: null. */
static Datum timestamp_to_date(FunctionCallInfo fcinfo, bool with_zone)
{
    Timestamp ts = ZQ_GETARG_TIMESTAMP(0);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_NULL();
    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, with_zone ? &tz : nullptr, &tm, &fsec);
    ZQ_RETURN_DATE(date_of_fields(tm));
}

Datum timestamp_date(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_date(fcinfo, false);
}

Datum timestamptz_date(ZQ_FUNCTION_ARGS)
{
    return timestamp_to_date(fcinfo, true);
}

/* The local calendar day of an abstime. */
Datum abstime_date(ZQ_FUNCTION_ARGS)
{
    AbsoluteTime t = ZQ_GETARG_ABSOLUTETIME(0);
    if (!AbsoluteTimeIsReal(t))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert reserved abstime value to date")));
    BrokenDownTime tm;
    int tz;
    abstime2tm(t, &tz, &tm, nullptr);
    ZQ_RETURN_DATE(date_of_fields(tm));
}
