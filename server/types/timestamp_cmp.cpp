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
    if (timestamp2tm(ts, nullptr, &tt, &fsec, nullptr, nullptr) != 0)
        datetime::timestamp_out_of_range();
    int tz = DetermineTimeZoneOffset(&tt, global_timezone);
    if (tm2timestamp(&tt, fsec, &tz, &result) != 0)
        datetime::timestamp_out_of_range();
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
        datetime::timestamp_out_of_range();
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
 * an unknown end.
 */
Datum overlaps_timestamp(ZQ_FUNCTION_ARGS)
{
    bool ts1IsNull = ZQ_ARGISNULL(0), te1IsNull = ZQ_ARGISNULL(1);
    bool ts2IsNull = ZQ_ARGISNULL(2), te2IsNull = ZQ_ARGISNULL(3);
    Timestamp ts1 = ts1IsNull ? 0 : ZQ_GETARG_TIMESTAMP(0);
    Timestamp te1 = te1IsNull ? 0 : ZQ_GETARG_TIMESTAMP(1);
    Timestamp ts2 = ts2IsNull ? 0 : ZQ_GETARG_TIMESTAMP(2);
    Timestamp te2 = te2IsNull ? 0 : ZQ_GETARG_TIMESTAMP(3);

    auto normalise = [](Timestamp &start, bool &startIsNull, Timestamp &end, bool &endIsNull) {
        if (startIsNull) {
            if (endIsNull)
                return false;
            start = end;
            startIsNull = false;
            endIsNull = true;
        } else if (!endIsNull && timestamp_cmp_internal(start, end) > 0) {
            std::swap(start, end);
        }
        return true;
    };
    if (!normalise(ts1, ts1IsNull, te1, te1IsNull) || !normalise(ts2, ts2IsNull, te2, te2IsNull))
        ZQ_RETURN_NULL();

    int starts = timestamp_cmp_internal(ts1, ts2);
    if (starts > 0) {
        /* ts1 < te2 OR te1 < te2 */
        if (te2IsNull)
            ZQ_RETURN_NULL();
        if (timestamp_cmp_internal(ts1, te2) < 0)
            ZQ_RETURN_BOOL(true);
        if (te1IsNull)
            ZQ_RETURN_NULL();
        ZQ_RETURN_BOOL(false);
    }
    if (starts < 0) {
        /* ts2 < te1 OR te2 < te1 */
        if (te1IsNull)
            ZQ_RETURN_NULL();
        if (timestamp_cmp_internal(ts2, te1) < 0)
            ZQ_RETURN_BOOL(true);
        if (te2IsNull)
            ZQ_RETURN_NULL();
        ZQ_RETURN_BOOL(false);
    }
    /* Equal starts: true when both ends are known. */
    if (te1IsNull || te2IsNull)
        ZQ_RETURN_NULL();
    ZQ_RETURN_BOOL(true);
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
