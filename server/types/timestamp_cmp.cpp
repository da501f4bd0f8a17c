/*
 * Ordering of timestamps, their comparison operators within each type and
 * across the two, min/max support, SQL OVERLAPS, the casts between the two
 * types and the difference of two timestamps.
 *
 * Both types store the same float8, so one C function serves each
 * operation for both (the catalog has an entry per type).  The order is
 * that of the numbers, except that NaN (which interval arithmetic can
 * produce) equals itself and sorts above everything, so it is total.
 */
#include "server/types/timestamp.h"

#include <cmath>
#include <utility>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/datetime_internal.h"

int timestamp_cmp_internal(Timestamp dt1, Timestamp dt2)
{
    if (std::isnan(dt1))
        return std::isnan(dt2) ? 0 : 1;
    if (std::isnan(dt2))
        return -1;
    return (dt1 > dt2) ? 1 : ((dt1 < dt2) ? -1 : 0);
}

/* The wall-clock time ts in the current zone, as a UTC instant. */
static TimestampTz timestamp2timestamptz(Timestamp ts)
{
    if (TIMESTAMP_NOT_FINITE(ts))
        return ts;
    BrokenDownTime tt;
    fsec_t fsec;
    TimestampTz result;
    zq_datetime::split_timestamp(ts, nullptr, &tt, &fsec);
    int tz = DetermineTimeZoneOffset(&tt, global_timezone);
    if (tm2timestamp(&tt, fsec, &tz, &result) != 0)
        zq_datetime::timestamp_out_of_range();
    return result;
}

/* The instant ts as wall-clock time in the current zone. */
static Timestamp timestamptz2timestamp(TimestampTz ts)
{
    if (TIMESTAMP_NOT_FINITE(ts))
        return ts;
    BrokenDownTime tt;
    fsec_t fsec;
    int tz;
    Timestamp result;
    if (timestamp2tm(ts, &tz, &tt, &fsec, nullptr, nullptr) != 0 ||
        tm2timestamp(&tt, fsec, nullptr, &result) != 0)
        zq_datetime::timestamp_out_of_range();
    return result;
}

/* ---- Within one type ---- */

static int compare_args(FunctionCallInfo fcinfo)
{
    return timestamp_cmp_internal(ZQ_GETARG_TIMESTAMP(0), ZQ_GETARG_TIMESTAMP(1));
}

DATETIME_CMP_FAMILY(compare_args, timestamp_eq, timestamp_ne, timestamp_lt, timestamp_le,
                    timestamp_gt, timestamp_ge)

Datum timestamp_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_args(fcinfo));
}

/* ---- timestamp against timestamptz ---- */

static int compare_timestamp_timestamptz(FunctionCallInfo fcinfo)
{
    TimestampTz dt1 = timestamp2timestamptz(ZQ_GETARG_TIMESTAMP(0));
    return timestamp_cmp_internal(dt1, ZQ_GETARG_TIMESTAMPTZ(1));
}

DATETIME_CMP_FAMILY(compare_timestamp_timestamptz, timestamp_eq_timestamptz,
                    timestamp_ne_timestamptz, timestamp_lt_timestamptz, timestamp_le_timestamptz,
                    timestamp_gt_timestamptz, timestamp_ge_timestamptz)

Datum timestamp_cmp_timestamptz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_timestamp_timestamptz(fcinfo));
}

/* ---- timestamptz against timestamp ---- */

static int compare_timestamptz_timestamp(FunctionCallInfo fcinfo)
{
    TimestampTz dt2 = timestamp2timestamptz(ZQ_GETARG_TIMESTAMP(1));
    return timestamp_cmp_internal(ZQ_GETARG_TIMESTAMPTZ(0), dt2);
}

DATETIME_CMP_FAMILY(compare_timestamptz_timestamp, timestamptz_eq_timestamp,
                    timestamptz_ne_timestamp, timestamptz_lt_timestamp, timestamptz_le_timestamp,
                    timestamptz_gt_timestamp, timestamptz_ge_timestamp)

Datum timestamptz_cmp_timestamp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_timestamptz_timestamp(fcinfo));
}

/* ---- min/max support: ties give the second argument ---- */

Datum timestamp_smaller(ZQ_FUNCTION_ARGS)
{
    Timestamp dt1 = ZQ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = ZQ_GETARG_TIMESTAMP(1);
    ZQ_RETURN_TIMESTAMP(timestamp_cmp_internal(dt1, dt2) < 0 ? dt1 : dt2);
}

Datum timestamp_larger(ZQ_FUNCTION_ARGS)
{
    Timestamp dt1 = ZQ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = ZQ_GETARG_TIMESTAMP(1);
    ZQ_RETURN_TIMESTAMP(timestamp_cmp_internal(dt1, dt2) > 0 ? dt1 : dt2);
}

/* ---- OVERLAPS ---- */

/*
 * (start1, end1) OVERLAPS (start2, end2) with SQL's null rules: a range
 * given backwards is turned round, a range with one null end is a point
 * whose extent is unknown, and the answer is null wherever it depends on
 * an unknown end.  The endpoints are read only when they are not null.
 */
Datum zq_datetime::overlaps(FunctionCallInfo fcinfo, int (*cmp)(Datum, Datum))
{
    struct Range {
        Datum start, end;
        bool startIsNull, endIsNull;
    };
    auto range = [&](int n, Range &r) {
        r.startIsNull = ZQ_ARGISNULL(n);
        r.endIsNull = ZQ_ARGISNULL(n + 1);
        r.start = r.startIsNull ? (Datum)0 : ZQ_GETARG_DATUM(n);
        r.end = r.endIsNull ? (Datum)0 : ZQ_GETARG_DATUM(n + 1);
        if (r.startIsNull) {
            if (r.endIsNull)
                return false;
            r.start = r.end;
            r.startIsNull = false;
            r.endIsNull = true;
        } else if (!r.endIsNull && cmp(r.start, r.end) > 0) {
            std::swap(r.start, r.end);
        }
        return true;
    };
    Range r1, r2;
    if (!range(0, r1) || !range(2, r2))
        ZQ_RETURN_NULL();

    int starts = cmp(r1.start, r2.start);
    if (starts != 0) {
        /* The later start must lie before the end of the earlier range. */
        const Range &later = starts > 0 ? r1 : r2;
        const Range &earlier = starts > 0 ? r2 : r1;
        if (earlier.endIsNull)
            ZQ_RETURN_NULL();
        if (cmp(later.start, earlier.end) < 0)
            ZQ_RETURN_BOOL(true);
        if (later.endIsNull)
            ZQ_RETURN_NULL();
        ZQ_RETURN_BOOL(false);
    }
    /* Equal starts: true when both ends are known. */
    if (r1.endIsNull || r2.endIsNull)
        ZQ_RETURN_NULL();
    ZQ_RETURN_BOOL(true);
}

static int compare_datums(Datum a, Datum b)
{
    return timestamp_cmp_internal(DatumGetTimestamp(a), DatumGetTimestamp(b));
}

Datum overlaps_timestamp(ZQ_FUNCTION_ARGS)
{
    return zq_datetime::overlaps(fcinfo, compare_datums);
}

/* ---- Casts and difference ---- */

Datum timestamp_timestamptz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(timestamp2timestamptz(ZQ_GETARG_TIMESTAMP(0)));
}

Datum timestamptz_timestamp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(timestamptz2timestamp(ZQ_GETARG_TIMESTAMPTZ(0)));
}

/* Days and a time below 24 hours with the sign of the difference; never
 * months. */
Datum timestamp_mi(ZQ_FUNCTION_ARGS)
{
    Timestamp dt1 = ZQ_GETARG_TIMESTAMP(0);
    Timestamp dt2 = ZQ_GETARG_TIMESTAMP(1);
    if (TIMESTAMP_NOT_FINITE(dt1) || TIMESTAMP_NOT_FINITE(dt2))
        ereport(ERROR, (errcode(ERRCODE_DATETIME_VALUE_OUT_OF_RANGE),
                        errmsg("cannot subtract infinite timestamps")));
    Interval span{dt1 - dt2, 0, 0};
    return DirectFunctionCall1(interval_justify_hours, IntervalGetDatum(span));
}
