/*
 * abstime, reltime and tinterval: the compact 32-bit time types.
 *
 * An abstime is signed seconds since 1970-01-01 00:00:00 UTC with three
 * reserved values: "infinity" (NOEND_ABSTIME), "-infinity"
 * (NOSTART_ABSTIME) and "invalid" (INVALID_ABSTIME), which orders above
 * every other value.  A value is "real" when it is none of them; values read
 * from text are real only in the years 1901 to 2038, anything else becomes
 * "invalid" rather than an error.  A reltime is signed seconds, with
 * INVALID_RELTIME as its invalid value.  Both travel by value.
 *
 * A tinterval is a status word and two abstime bounds (start <= end), 12
 * bytes by reference; status 0 is an invalid range, whose bounds are both
 * "invalid".  Tintervals order by their length (end - start).
 *
 *   nabstime.cpp   abstime and reltime: forms, order, casts, the clock,
 *                  timeofday()
 *   tinterval.cpp  tinterval: forms, construction, containment, overlap,
 *                  order by length
 */
#ifndef ZQ_TYPES_NABSTIME_H
#define ZQ_TYPES_NABSTIME_H

#include <climits>
#include <cstddef>
#include <cstring>

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/types/datetime.h"

typedef int32 AbsoluteTime;
typedef int32 RelTime;

struct TInterval {
    int32 status;       /* 1 valid, 0 invalid */
    AbsoluteTime start; /* lower bound */
    AbsoluteTime end;   /* upper bound */
};
static_assert(sizeof(TInterval) == 12);
static_assert(offsetof(TInterval, start) == 4 && offsetof(TInterval, end) == 8);

constexpr AbsoluteTime NOEND_ABSTIME = 2147483644;   /* "infinity" */
constexpr AbsoluteTime INVALID_ABSTIME = 2147483646; /* "invalid" */
constexpr AbsoluteTime NOSTART_ABSTIME = INT_MIN;    /* "-infinity" */
constexpr RelTime INVALID_RELTIME = 2147483646;

constexpr int32 T_INTERVAL_INVAL = 0;
constexpr int32 T_INTERVAL_VALID = 1;

/* Neither of the three reserved values. */
constexpr bool AbsoluteTimeIsReal(AbsoluteTime t)
{
    return t < NOEND_ABSTIME && t != NOSTART_ABSTIME;
}

/* ---- Datum access ---- */

inline AbsoluteTime DatumGetAbsoluteTime(Datum d)
{
    return DatumGetInt32(d);
}
inline Datum AbsoluteTimeGetDatum(AbsoluteTime t)
{
    return Int32GetDatum(t);
}
inline RelTime DatumGetRelativeTime(Datum d)
{
    return DatumGetInt32(d);
}
inline Datum RelativeTimeGetDatum(RelTime r)
{
    return Int32GetDatum(r);
}
inline TInterval DatumGetTInterval(Datum d)
{
    TInterval v;
    memcpy(&v, DatumGetPointer(d), sizeof(v));
    return v;
}
inline Datum TIntervalGetDatum(const TInterval &v)
{
    void *p = palloc(sizeof(TInterval));
    memcpy(p, &v, sizeof(v));
    return PointerGetDatum(p);
}

#define ZQ_GETARG_ABSOLUTETIME(n) DatumGetAbsoluteTime(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_RELATIVETIME(n) DatumGetRelativeTime(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_TINTERVAL(n) DatumGetTInterval(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_ABSOLUTETIME(x) return AbsoluteTimeGetDatum(x)
#define ZQ_RETURN_RELATIVETIME(x) return RelativeTimeGetDatum(x)
#define ZQ_RETURN_TINTERVAL(x) return TIntervalGetDatum(x)

/* The clock in whole seconds; "invalid" outside the abstime range. */
AbsoluteTime GetCurrentAbsoluteTime(void);

/*
 * Splits an abstime: without tzp into UTC fields; with tzp into local
 * fields of the session zone, its offset (seconds west) in *tzp and, when
 * tzn is given (MAXTZLEN + 1 bytes), its abbreviation in tzn (empty under
 * a numeric session zone).
 */
void abstime2tm(AbsoluteTime time, int *tzp, BrokenDownTime *tm, char *tzn);

/* -1, 0 or 1; "invalid" equals itself and is above everything else. */
int abstime_cmp_internal(AbsoluteTime a, AbsoluteTime b);

#endif
