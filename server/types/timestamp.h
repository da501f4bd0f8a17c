/*
 * timestamp, timestamp with time zone and interval.
 *
 * Both timestamp types store a float8 count of seconds since 2000-01-01
 * 00:00:00, of an unspecified local clock (timestamp) or of UTC
 * (timestamptz); +/-Infinity are 'infinity' and '-infinity'.  An interval is
 * three independent quantities, seconds, days and months, so that shifting
 * a timestamp by '1 mon' or '1 day' follows the calendar.
 *
 * Values travel by reference and may sit at 4-aligned addresses in stored
 * rows: they are read and written through the memcpy accessors below, never
 * through a double* or Interval* into a row.
 *
 *   timestamp.cpp           conversions to and from BrokenDownTime, the
 *                           clock, text and binary input and output
 *   timestamp_cmp.cpp       comparisons, casts between the two types,
 *                           OVERLAPS, the difference of two timestamps
 *   timestamp_interval.cpp  interval values: conversions, input and output,
 *                           type modifier, comparison and hashing
 *   timestamp_arith.cpp     interval arithmetic, shifting timestamps, age,
 *                           the interval average
 *   timestamp_part.cpp      field extraction (date_part), truncation
 *                           (date_trunc), ISO 8601 weeks
 *   timestamp_zone.cpp      AT TIME ZONE: zone lookup and conversion
 */
#ifndef ZQ_TYPES_TIMESTAMP_H
#define ZQ_TYPES_TIMESTAMP_H

#include <cstddef>
#include <cstring>

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/types/datetime.h"

typedef double Timestamp;
typedef double TimestampTz;

struct Interval {
    double time; /* seconds, with fraction */
    int32 day;   /* days */
    int32 month; /* months; years are 12 months */
};
/* The stored layout: 16 bytes, time at 0, day at 8, month at 12. */
static_assert(sizeof(Interval) == 16);
static_assert(offsetof(Interval, time) == 0 && offsetof(Interval, day) == 8 &&
              offsetof(Interval, month) == 12);

/* ---- Datum access ---- */

inline Timestamp DatumGetTimestamp(Datum d)
{
    return DatumGetFloat8(d);
}
inline TimestampTz DatumGetTimestampTz(Datum d)
{
    return DatumGetFloat8(d);
}
inline Datum TimestampGetDatum(Timestamp t)
{
    return Float8GetDatum(t);
}
inline Datum TimestampTzGetDatum(TimestampTz t)
{
    return Float8GetDatum(t);
}
inline Interval DatumGetInterval(Datum d)
{
    Interval v;
    memcpy(&v, DatumGetPointer(d), sizeof(v));
    return v;
}
inline Datum IntervalGetDatum(const Interval &v)
{
    Interval *p = palloc_object(Interval);
    memcpy(p, &v, sizeof(v));
    return PointerGetDatum(p);
}

#define ZQ_GETARG_TIMESTAMP(n) DatumGetTimestamp(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_TIMESTAMPTZ(n) DatumGetTimestampTz(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_INTERVAL(n) DatumGetInterval(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_TIMESTAMP(x) return TimestampGetDatum(x)
#define ZQ_RETURN_TIMESTAMPTZ(x) return TimestampTzGetDatum(x)
#define ZQ_RETURN_INTERVAL(x) return IntervalGetDatum(x)

/*
 * The six boolean comparisons of a type from a three-way comparison
 * cmp(fcinfo) of the call's two arguments; the macro takes the full name of
 * each function it defines.
 */
#define DATETIME_CMP_FAMILY(cmp, eq_fn, ne_fn, lt_fn, le_fn, gt_fn, ge_fn)                         \
    Datum eq_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) == 0);                                                          \
    }                                                                                              \
    Datum ne_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) != 0);                                                          \
    }                                                                                              \
    Datum lt_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) < 0);                                                           \
    }                                                                                              \
    Datum le_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) <= 0);                                                          \
    }                                                                                              \
    Datum gt_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) > 0);                                                           \
    }                                                                                              \
    Datum ge_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmp(fcinfo) >= 0);                                                          \
    }

/* ---- Special values ----
 * The compiler's own forms of HUGE_VAL and isinf: this header is seen by
 * most of the server's files, and <cmath> would take about half of each
 * one's parsing time. */

inline bool TIMESTAMP_IS_NOBEGIN(Timestamp t)
{
    return t == -__builtin_huge_val();
}
inline bool TIMESTAMP_IS_NOEND(Timestamp t)
{
    return t == __builtin_huge_val();
}
inline bool TIMESTAMP_NOT_FINITE(Timestamp t)
{
    return __builtin_isinf(t);
}

/* Precision limits of the type modifiers. */
constexpr int MAX_TIMESTAMP_PRECISION = 6;
constexpr int MAX_INTERVAL_PRECISION = 6;

/* Interval type modifier: (range << 16) | precision; the range is a set of
 * field bits, 0x7FFF all of them; precision 0xFFFF means no rounding. */
constexpr int INTERVAL_FULL_RANGE = 0x7FFF;
constexpr int INTERVAL_RANGE_MASK = 0x7FFF;
constexpr int INTERVAL_FULL_PRECISION = 0xFFFF;
constexpr int INTERVAL_PRECISION_MASK = 0xFFFF;
constexpr int32 INTERVAL_TYPMOD(int precision, int range)
{
    return ((range & INTERVAL_RANGE_MASK) << 16) | (precision & INTERVAL_PRECISION_MASK);
}
constexpr int INTERVAL_PRECISION(int32 typmod)
{
    return typmod & INTERVAL_PRECISION_MASK;
}
constexpr int INTERVAL_RANGE(int32 typmod)
{
    return (typmod >> 16) & INTERVAL_RANGE_MASK;
}

/* The time at which the supervisor (or a stand-alone server) started; set
 * by the process that starts it. */
extern TimestampTz ZqStartTime;

/* ---- Timestamps and broken-down time ---- */

/* Splits dt into tm and *fsec: without tzp as it stands, otherwise as UTC
 * converted to local time in attimezone (the current zone when null), with
 * the offset in *tzp and the abbreviation in *tzn.  -1 when out of range. */
int timestamp2tm(Timestamp dt, int *tzp, BrokenDownTime *tm, fsec_t *fsec, const char **tzn,
                 const TimeZoneRecord *attimezone);
/* Joins tm and fsec, local time at *tzp seconds west when tzp is given.
 * -1 when the date is outside the supported range. */
int tm2timestamp(BrokenDownTime *tm, fsec_t fsec, int *tzp, Timestamp *result);
void dt2time(double jd, int *hour, int *min, int *sec, fsec_t *fsec);

/* The local date and time at which the current transaction started. */
void GetCurrentDateTime(BrokenDownTime *tm);
void GetCurrentTimeUsec(BrokenDownTime *tm, fsec_t *fsec, int *tzp);
/* 1970-01-01 00:00:00 as a record and as a timestamp. */
void GetEpochTime(BrokenDownTime *tm);
Timestamp SetEpochTimestamp(void);
/* The clock, to the microsecond. */
TimestampTz GetCurrentTimestamp(void);
TimestampTz time_t_to_timestamptz(int64 tm);

/* -1, 0 or 1; NaN sorts above everything and equals itself. */
int timestamp_cmp_internal(Timestamp dt1, Timestamp dt2);

/* ---- Intervals ---- */

/* Splits span into counts; -1 when its hours do not fit an int (or it is
 * not a number). */
int interval2tm(Interval span, BrokenDownTime *tm, fsec_t *fsec);
/* Joins counts into *span; -1 when the months do not fit. */
int tm2interval(BrokenDownTime *tm, fsec_t fsec, Interval *span);
/* Orders by the span with a month as 30 days; NaN above everything. */
int interval_cmp_internal(const Interval *interval1, const Interval *interval2);

/* ---- ISO 8601 weeks: they start on Monday, week 1 holds 4 January ---- */

/* The ISO week (1..53) and ISO year of a date. */
int date2isoweek(int year, int mon, int mday);
int date2isoyear(int year, int mon, int mday);
/* The Monday of week woy of the ISO year *year (ERROR when it is 0). */
void isoweek2date(int woy, int *year, int *mon, int *mday);

#endif
