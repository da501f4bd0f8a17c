/*
 * date, time and time with time zone.
 *
 * A date is a signed count of days from 2000-01-01 (Julian day 2451545),
 * travelling by value; every date value lies in the supported Julian range
 * 4714-11-24 BC .. 5874897-12-31 (input, arithmetic and binary input refuse
 * anything else), so printing one never leaves the calendar routines' range.
 *
 * A time is float8 seconds since midnight in [0, 86400] (24:00:00 is a
 * value of its own), travelling by reference.  A time with time zone adds
 * the offset (seconds WEST of UTC) it was written in; it is exactly 12
 * bytes, on disk and in memory, and read and written with memcpy because it
 * sits at 4-aligned addresses in stored rows.
 *
 *   date.cpp    date: text and binary forms, arithmetic, comparisons with
 *               the timestamp types, casts
 *   time.cpp    time: splitting and rounding shared with timetz, forms,
 *               comparisons, interval arithmetic, OVERLAPS, casts, fields
 *   timetz.cpp  time with time zone: forms, order, hash, arithmetic, casts,
 *               fields, conversion to another zone
 */
#ifndef ZQ_TYPES_DATE_H
#define ZQ_TYPES_DATE_H

#include <cstddef>
#include <cstring>

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/types/timestamp.h"

typedef int32 Date;
typedef double Time;

/* Local time of day and the zone offset it is in. */
struct __attribute__((packed)) TimeTz {
    double time; /* seconds since local midnight */
    int32 zone;  /* seconds west of UTC */
};
static_assert(sizeof(TimeTz) == 12);
static_assert(offsetof(TimeTz, time) == 0 && offsetof(TimeTz, zone) == 8);

/* The supported range of dates, as Julian days and as stored values. */
constexpr int32 DATE_FIRST_JULIAN = 0;         /* 4714-11-24 BC */
constexpr int32 DATE_LAST_JULIAN = 2147483493; /* 5874897-12-31 */
constexpr int32 DATE_MIN = DATE_FIRST_JULIAN - DATETIME_EPOCH_JDATE;
constexpr int32 DATE_MAX = DATE_LAST_JULIAN - DATETIME_EPOCH_JDATE;
constexpr bool IS_VALID_DATE(int64 d)
{
    return d >= DATE_MIN && d <= DATE_MAX;
}

/* Largest precision of the time type modifiers. */
constexpr int MAX_TIME_PRECISION = 10;

/* ---- Datum access ---- */

inline Date DatumGetDate(Datum d)
{
    return DatumGetInt32(d);
}
inline Datum DateGetDatum(Date d)
{
    return Int32GetDatum(d);
}
inline Time DatumGetTime(Datum d)
{
    return DatumGetFloat8(d);
}
inline Datum TimeGetDatum(Time t)
{
    return Float8GetDatum(t);
}
inline TimeTz DatumGetTimeTz(Datum d)
{
    TimeTz v;
    memcpy(&v, DatumGetPointer(d), sizeof(v));
    return v;
}
inline Datum TimeTzGetDatum(const TimeTz &v)
{
    void *p = palloc(sizeof(TimeTz));
    memcpy(p, &v, sizeof(v));
    return PointerGetDatum(p);
}

#define ZQ_GETARG_DATE(n) DatumGetDate(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_TIME(n) DatumGetTime(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_TIMETZ(n) DatumGetTimeTz(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_DATE(x) return DateGetDatum(x)
#define ZQ_RETURN_TIME(x) return TimeGetDatum(x)
#define ZQ_RETURN_TIMETZ(x) return TimeTzGetDatum(x)

/* ---- date ---- */

/* ERROR 22008 "date out of range". */
[[noreturn]] void date_out_of_range();

/* ---- time ---- */

/* Joins hours, minutes and seconds of tm with fsec. */
int tm2time(BrokenDownTime *tm, fsec_t fsec, Time *result);
/* Splits a time into hours, minutes, seconds and a fraction below one
 * second (a fraction that rounds to a whole second is carried). */
int time2tm(Time time, BrokenDownTime *tm, fsec_t *fsec);
/* Rounds *time to typmod fractional digits when 0 <= typmod <= 10. */
void AdjustTimeForTypmod(Time *time, int32 typmod);
/* A time of day moved by seconds, wrapped into [0, 86400]. */
Time time_wrapped(double seconds);

/* ---- time with time zone ---- */

#endif
