/*
 * Interval arithmetic, shifting timestamps by intervals, and the age
 * functions.
 *
 * Shifting follows the calendar for the month and day parts of an
 * interval (a month later keeps the day of month, cut to the month's
 * length; a day later keeps the wall-clock time, also across a
 * daylight-saving change for timestamptz) and adds the seconds exactly.
 * Multiplying or dividing an interval moves fractions downward only:
 * fractions of months become days (a month is 30 days) and seconds,
 * fractions of days become seconds.
 *
 * The average aggregate keeps a state array of two intervals, the sum and
 * a count in the time field of the second, and builds a new one per row.
 *
 * Invariant: no day or month count wraps; a result that does not fit is
 * ERROR "interval out of range" (or "timestamp out of range").
 */
#include "server/types/timestamp.h"

#include <climits>
#include <cmath>

#include "server/foundation/elog.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/array.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"

using zq_datetime::interval_out_of_range;
using zq_datetime::timestamp_out_of_range;

static int32 checked_add(int32 a, int32 b)
{
    return int_checked_add<int32>(a, b, interval_out_of_range);
}

static int32 checked_sub(int32 a, int32 b)
{
    return int_checked_sub<int32>(a, b, interval_out_of_range);
}

static Interval interval_negate(const Interval &span)
{
    return Interval{-span.time, int_checked_neg<int32>(span.day, interval_out_of_range),
                    int_checked_neg<int32>(span.month, interval_out_of_range)};
}

/* A count computed in double truncated to an int32. */
static int32 truncated_count(double value)
{
    if (!(value > (double)INT_MIN - 1.0 && value < (double)INT_MAX + 1.0))
        interval_out_of_range();
    return (int32)value;
}

/*
 * The interval with month and day counts `months` and `days` (fractional)
 * and `time` seconds: whole months and days are kept, the fraction of the
 * months becomes whole days and seconds, the fraction of the days seconds.
 */
static Interval interval_from_scaled(double months, double days, double time)
{
    Interval result;
    result.month = truncated_count(months);
    int32 whole_days = truncated_count(days);
    double month_remainder_days = (months - result.month) * DAYS_PER_MONTH;
    int32 remainder_whole_days = truncated_count(month_remainder_days);
    result.day = checked_add(whole_days, remainder_whole_days);
    result.time =
        time + ((month_remainder_days - remainder_whole_days) + (days - whole_days)) * SECS_PER_DAY;
    if (!std::isfinite(result.time))
        interval_out_of_range();
    return result;
}

Datum interval_um(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL(interval_negate(ZQ_GETARG_INTERVAL(0)));
}

Datum interval_pl(ZQ_FUNCTION_ARGS)
{
    Interval a = ZQ_GETARG_INTERVAL(0);
    Interval b = ZQ_GETARG_INTERVAL(1);
    ZQ_RETURN_INTERVAL(
        (Interval{a.time + b.time, checked_add(a.day, b.day), checked_add(a.month, b.month)}));
}

Datum interval_mi(ZQ_FUNCTION_ARGS)
{
    Interval a = ZQ_GETARG_INTERVAL(0);
    Interval b = ZQ_GETARG_INTERVAL(1);
    ZQ_RETURN_INTERVAL(
        (Interval{a.time - b.time, checked_sub(a.day, b.day), checked_sub(a.month, b.month)}));
}

static Interval interval_times(const Interval &span, double factor)
{
    return interval_from_scaled(span.month * factor, span.day * factor, span.time * factor);
}

Datum interval_mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL(interval_times(ZQ_GETARG_INTERVAL(0), ZQ_GETARG_FLOAT8(1)));
}

Datum mul_d_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL(interval_times(ZQ_GETARG_INTERVAL(1), ZQ_GETARG_FLOAT8(0)));
}

Datum interval_div(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    double factor = ZQ_GETARG_FLOAT8(1);
    if (factor == 0.0)
        zq_division_by_zero();
    ZQ_RETURN_INTERVAL(
        interval_from_scaled(span.month / factor, span.day / factor, span.time / factor));
}

/* min/max support: the argument itself, ties giving the second. */
Datum interval_smaller(ZQ_FUNCTION_ARGS)
{
    Interval a = ZQ_GETARG_INTERVAL(0);
    Interval b = ZQ_GETARG_INTERVAL(1);
    return interval_cmp_internal(&a, &b) < 0 ? ZQ_GETARG_DATUM(0) : ZQ_GETARG_DATUM(1);
}

Datum interval_larger(ZQ_FUNCTION_ARGS)
{
    Interval a = ZQ_GETARG_INTERVAL(0);
    Interval b = ZQ_GETARG_INTERVAL(1);
    return interval_cmp_internal(&a, &b) > 0 ? ZQ_GETARG_DATUM(0) : ZQ_GETARG_DATUM(1);
}

/* ---- The average: a state of two intervals, the running sum and the
 * count (held in the time field of the second) ---- */

/* The sum and count of an average's state; internal ERROR for anything but
 * a one-dimensional array of two intervals. */
static void interval_state(ArrayValue *transarray, Interval *sum, Interval *count)
{
    Datum *elems;
    int nelems;
    if (ARR_NDIM(transarray) != 1 || ARR_ELEMTYPE(transarray) != INTERVALOID)
        elog(ERROR, "expected 2-element interval array");
    deconstruct_array(transarray, INTERVALOID, sizeof(Interval), false, 'd', &elems, &nelems);
    if (nelems != 2)
        elog(ERROR, "expected 2-element interval array");
    *sum = DatumGetInterval(elems[0]);
    *count = DatumGetInterval(elems[1]);
    pfree(elems);
}

/* A new state: the sum with the value added, the count one more. */
Datum interval_accum(ZQ_FUNCTION_ARGS)
{
    Interval sum, count;
    interval_state(ZQ_GETARG_ARRAYVALUE_P(0), &sum, &count);
    Datum values[2];
    values[0] = DirectFunctionCall2(interval_pl, IntervalGetDatum(sum), ZQ_GETARG_DATUM(1));
    count.time += 1;
    values[1] = IntervalGetDatum(count);
    ZQ_RETURN_ARRAYVALUE_P(construct_array(values, 2, INTERVALOID, sizeof(Interval), false, 'd'));
}

/* The sum divided by the count; null over no rows. */
Datum interval_avg(ZQ_FUNCTION_ARGS)
{
    Interval sum, count;
    interval_state(ZQ_GETARG_ARRAYVALUE_P(0), &sum, &count);
    if (count.time == 0)
        ZQ_RETURN_NULL();
    return DirectFunctionCall2(interval_div, IntervalGetDatum(sum), Float8GetDatum(count.time));
}

/* Whole 24-hour periods of the time become days; the rest keeps the sign
 * of the time, and days are not balanced against it. */
Datum interval_justify_hours(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    double whole_days = trunc(span.time / SECS_PER_DAY);
    Interval result;
    result.month = span.month;
    result.day = checked_add(span.day, truncated_count(whole_days));
    result.time = span.time - rint(whole_days * SECS_PER_DAY);
    ZQ_RETURN_INTERVAL(result);
}

/* Whole 30-day periods of the days become months. */
Datum interval_justify_days(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    int32 whole_months = span.day / DAYS_PER_MONTH;
    Interval result;
    result.time = span.time;
    result.day = span.day - whole_months * DAYS_PER_MONTH;
    result.month = checked_add(span.month, whole_months);
    ZQ_RETURN_INTERVAL(result);
}

/* ---- Shifting timestamps ---- */

/* Moves tm by months, keeping the day within the new month. */
static void add_months(BrokenDownTime *tm, int32 months)
{
    int64 month = (int64)tm->tm_mon + months;
    int64 year = tm->tm_year;
    if (month > MONTHS_PER_YEAR) {
        year += (month - 1) / MONTHS_PER_YEAR;
        month = (month - 1) % MONTHS_PER_YEAR + 1;
    } else if (month < 1) {
        year += month / MONTHS_PER_YEAR - 1;
        month = month % MONTHS_PER_YEAR + MONTHS_PER_YEAR;
    }
    if (year < INT_MIN || year > INT_MAX)
        timestamp_out_of_range();
    tm->tm_year = (int)year;
    tm->tm_mon = (int)month;
    int last_day = day_tab[isleap(tm->tm_year)][tm->tm_mon - 1];
    if (tm->tm_mday > last_day)
        tm->tm_mday = last_day;
}

/* Moves tm by days through Julian day numbers. */
static void add_days(BrokenDownTime *tm, int32 days)
{
    int64 julian = (int64)date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) + days;
    if (julian < 0 || julian > INT_MAX)
        timestamp_out_of_range();
    j2date((int)julian, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
}

/*
 * One calendar step of a shift: split ts (in the current zone when
 * with_zone), move the date, and join again, at the offset the zone has
 * at the new wall-clock time.
 */
static Timestamp shift_calendar(Timestamp ts, bool with_zone, int32 months, int32 days)
{
    BrokenDownTime tt;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, with_zone ? &tz : nullptr, &tt, &fsec);
    if (months != 0)
        add_months(&tt, months);
    else
        add_days(&tt, days);
    if (with_zone)
        tz = DetermineTimeZoneOffset(&tt, global_timezone);
    if (tm2timestamp(&tt, fsec, with_zone ? &tz : nullptr, &ts) != 0)
        timestamp_out_of_range();
    return ts;
}

static Timestamp shift_timestamp(Timestamp ts, const Interval &span, bool with_zone)
{
    if (TIMESTAMP_NOT_FINITE(ts))
        return ts;
    if (span.month != 0)
        ts = shift_calendar(ts, with_zone, span.month, 0);
    if (span.day != 0)
        ts = shift_calendar(ts, with_zone, 0, span.day);
    return ts + span.time;
}

Datum timestamp_pl_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(shift_timestamp(ZQ_GETARG_TIMESTAMP(0), ZQ_GETARG_INTERVAL(1), false));
}

Datum timestamp_mi_interval(ZQ_FUNCTION_ARGS)
{
    Interval negated = interval_negate(ZQ_GETARG_INTERVAL(1));
    return DirectFunctionCall2(timestamp_pl_interval, ZQ_GETARG_DATUM(0),
                               IntervalGetDatum(negated));
}

Datum timestamptz_pl_interval(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(shift_timestamp(ZQ_GETARG_TIMESTAMPTZ(0), ZQ_GETARG_INTERVAL(1), true));
}

Datum timestamptz_mi_interval(ZQ_FUNCTION_ARGS)
{
    Interval negated = interval_negate(ZQ_GETARG_INTERVAL(1));
    return DirectFunctionCall2(timestamptz_pl_interval, ZQ_GETARG_DATUM(0),
                               IntervalGetDatum(negated));
}

/* ---- age ---- */

/*
 * The difference of two timestamps in years, months, days and time, by
 * field-wise subtraction with borrows; months borrow the length of the
 * month of the earlier value.  with_zone subtracts local fields of the
 * current zone (a difference of offsets is not counted).
 */
static Interval timestamp_age_internal(Timestamp dt1, Timestamp dt2, bool with_zone)
{
    BrokenDownTime tt1, tt2, tt;
    fsec_t fsec1, fsec2;
    int tz1, tz2;
    if (timestamp2tm(dt1, with_zone ? &tz1 : nullptr, &tt1, &fsec1, nullptr, nullptr) != 0 ||
        timestamp2tm(dt2, with_zone ? &tz2 : nullptr, &tt2, &fsec2, nullptr, nullptr) != 0)
        timestamp_out_of_range();

    fsec_t fsec = fsec1 - fsec2;
    tt.tm_sec = tt1.tm_sec - tt2.tm_sec;
    tt.tm_min = tt1.tm_min - tt2.tm_min;
    tt.tm_hour = tt1.tm_hour - tt2.tm_hour;
    tt.tm_mday = tt1.tm_mday - tt2.tm_mday;
    tt.tm_mon = tt1.tm_mon - tt2.tm_mon;
    tt.tm_year = tt1.tm_year - tt2.tm_year;

    /* Borrow on the positive difference, then restore the sign. */
    bool backwards = dt1 < dt2;
    auto flip = [&]() {
        fsec = -fsec;
        tt.tm_sec = -tt.tm_sec;
        tt.tm_min = -tt.tm_min;
        tt.tm_hour = -tt.tm_hour;
        tt.tm_mday = -tt.tm_mday;
        tt.tm_mon = -tt.tm_mon;
        tt.tm_year = -tt.tm_year;
    };
    if (backwards)
        flip();

    const BrokenDownTime &earlier = backwards ? tt1 : tt2;
    while (tt.tm_sec < 0) {
        tt.tm_sec += SECS_PER_MINUTE;
        tt.tm_min--;
    }
    while (tt.tm_min < 0) {
        tt.tm_min += MINS_PER_HOUR;
        tt.tm_hour--;
    }
    while (tt.tm_hour < 0) {
        tt.tm_hour += HOURS_PER_DAY;
        tt.tm_mday--;
    }
    while (tt.tm_mday < 0) {
        tt.tm_mday += day_tab[isleap(earlier.tm_year)][earlier.tm_mon - 1];
        tt.tm_mon--;
    }
    while (tt.tm_mon < 0) {
        tt.tm_mon += MONTHS_PER_YEAR;
        tt.tm_year--;
    }

    if (backwards)
        flip();

    Interval result;
    if (tm2interval(&tt, fsec, &result) != 0)
        interval_out_of_range();
    return result;
}

Datum timestamp_age(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL(
        timestamp_age_internal(ZQ_GETARG_TIMESTAMP(0), ZQ_GETARG_TIMESTAMP(1), false));
}

Datum timestamptz_age(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INTERVAL(
        timestamp_age_internal(ZQ_GETARG_TIMESTAMPTZ(0), ZQ_GETARG_TIMESTAMPTZ(1), true));
}
