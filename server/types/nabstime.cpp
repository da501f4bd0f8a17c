/*
 * abstime and reltime: 32-bit absolute times (seconds since the Unix epoch,
 * with "infinity", "-infinity" and "invalid" reserved) and 32-bit relative
 * times (seconds), their casts to and from the timestamp types and
 * intervals, and the clock functions timenow() and timeofday().
 *
 * Nothing here wraps: a value that does not fit the 32 bits of an abstime
 * or reltime becomes the "invalid" value (as an out-of-range date in text
 * does), except reltime text, which is refused.  "invalid" orders above
 * every other value, so it sorts after "infinity".
 */
#include "server/types/nabstime.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/stringinfo.h"
#include "server/foundation/wzformat.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"

/* Seconds of a year of 365.25 days and of a month of 30 days. */
constexpr int32 SECS_PER_YEAR = 31557600;
constexpr int32 SECS_PER_MONTH = 2592000;

/* ---- The clock ---- */

/* A count of seconds since the epoch as an abstime: "invalid" when the
 * 32 bits cannot hold it as a real value. */
static AbsoluteTime abstime_of_seconds(int64 seconds)
{
    if (seconds <= NOSTART_ABSTIME || seconds >= NOEND_ABSTIME)
        return INVALID_ABSTIME;
    return (AbsoluteTime)seconds;
}

AbsoluteTime GetCurrentAbsoluteTime(void)
{
    int64 now = (int64)::time(nullptr);
    if (now < 0)
        return INVALID_ABSTIME; /* the clock failed */
    return abstime_of_seconds(now);
}

Datum timenow(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_ABSOLUTETIME(GetCurrentAbsoluteTime());
}

/* ---- Splitting and joining ---- */

void abstime2tm(AbsoluteTime time, int *tzp, BrokenDownTime *tm, char *tzn)
{
    zq_time_t t = time;
    /* A numeric session zone is applied by hand and read back as UTC. */
    bool fixed_offset = (tzp != nullptr && HasCTZSet);
    if (fixed_offset)
        t -= CTimeZone;
    const BrokenDownTime *tx =
        (fixed_offset || tzp == nullptr) ? zq_gmtime(&t) : zq_localtime(&t, global_timezone);
    Assert(tx != nullptr); /* every 32-bit count of seconds has a date */
    zq_datetime::tm_from_zone_library(tx, tm);

    if (tzp == nullptr) {
        tm->tm_isdst = -1;
        return;
    }
    if (fixed_offset) {
        *tzp = CTimeZone;
        tm->tm_gmtoff = CTimeZone;
        tm->tm_isdst = 0;
        tm->tm_zone = nullptr;
        if (tzn != nullptr)
            tzn[0] = '\0';
        return;
    }
    *tzp = -(int)tm->tm_gmtoff;
    if (tzn != nullptr) {
        const char *zone = tm->tm_zone != nullptr ? tm->tm_zone : "";
        if (strlen(zone) > MAXTZLEN)
            ereport(WARNING, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                              errmsg("invalid time zone name: \"%s\"", zone)));
        snprintf(tzn, MAXTZLEN + 1, "%s", zone);
    }
}

/* Joins local fields at tz seconds west; "invalid" outside 1901..2038 or
 * the real range. */
static AbsoluteTime tm2abstime(BrokenDownTime *tm, int tz)
{
    if (tm->tm_year < 1901 || tm->tm_year > 2038 || tm->tm_mon < 1 ||
        tm->tm_mon > MONTHS_PER_YEAR || tm->tm_mday < 1 || tm->tm_mday > 31 || tm->tm_hour < 0 ||
        tm->tm_hour > HOURS_PER_DAY ||
        (tm->tm_hour == HOURS_PER_DAY && (tm->tm_min > 0 || tm->tm_sec > 0)) || tm->tm_min < 0 ||
        tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 60)
        return INVALID_ABSTIME;

    /* In 64 bits nothing overflows; whether the instant fits is decided
     * on the seconds alone (the last real day, 2038-01-19, is day 24855). */
    int64 day = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - UNIX_EPOCH_JDATE;
    int64 sec =
        tm->tm_sec + (int64)tz +
        ((day * HOURS_PER_DAY + tm->tm_hour) * MINS_PER_HOUR + tm->tm_min) * SECS_PER_MINUTE;
    return abstime_of_seconds(sec);
}

/* The order of both types: the invalid value equals itself and is above
 * every other value. */
static int compare_invalid_last(int32 a, int32 b, int32 invalid)
{
    if (a == invalid)
        return b == invalid ? 0 : 1;
    if (b == invalid)
        return -1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int abstime_cmp_internal(AbsoluteTime a, AbsoluteTime b)
{
    return compare_invalid_last(a, b, INVALID_ABSTIME);
}

/* ---- abstime text and binary forms ---- */

Datum abstimein(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int dtype, tz;
    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::decode_input(str, MAXDATELEN + 1, false, &dtype, &tm, &fsec, &tz, "abstime");

    switch (dtype) {
    case CODE_DATE:
        ZQ_RETURN_ABSOLUTETIME(tm2abstime(&tm, tz));
    case CODE_EPOCH:
        ZQ_RETURN_ABSOLUTETIME(0);
    case CODE_LATE:
        ZQ_RETURN_ABSOLUTETIME(NOEND_ABSTIME);
    case CODE_EARLY:
        ZQ_RETURN_ABSOLUTETIME(NOSTART_ABSTIME);
    case CODE_INVALID:
        ZQ_RETURN_ABSOLUTETIME(INVALID_ABSTIME);
    default:
        elog(ERROR, "unexpected dtype %d while parsing abstime \"%s\"", dtype, str);
    }
    ZQ_RETURN_NULL();
}

Datum abstimeout(ZQ_FUNCTION_ARGS)
{
    AbsoluteTime time = ZQ_GETARG_ABSOLUTETIME(0);
    char buf[MAXDATELEN + 1];
    switch (time) {
    case NOEND_ABSTIME:
        ZQ_RETURN_CSTRING(pstrdup("infinity"));
    case INVALID_ABSTIME:
        ZQ_RETURN_CSTRING(pstrdup("invalid"));
    case NOSTART_ABSTIME:
        ZQ_RETURN_CSTRING(pstrdup("-infinity"));
    default:
        break;
    }
    BrokenDownTime tm;
    int tz;
    char zone[MAXTZLEN + 1];
    abstime2tm(time, &tz, &tm, zone);
    const char *tzn = zone[0] != '\0' ? zone : nullptr;
    EncodeDateTime(&tm, 0, &tz, &tzn, DateStyle, buf, sizeof(buf));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

/* Both 32-bit types travel as their value in network byte order. */
static Datum int32_to_message(int32 value)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, value, 4);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum abstimerecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_ABSOLUTETIME((AbsoluteTime)wz_getmsgint(buf, 4));
}

Datum abstimesend(ZQ_FUNCTION_ARGS)
{
    return int32_to_message(ZQ_GETARG_ABSOLUTETIME(0));
}

Datum abstime_finite(ZQ_FUNCTION_ARGS)
{
    AbsoluteTime t = ZQ_GETARG_ABSOLUTETIME(0);
    ZQ_RETURN_BOOL(t != INVALID_ABSTIME && t != NOSTART_ABSTIME && t != NOEND_ABSTIME);
}

/* The casts to and from text: the type's own text form. */
Datum abstime_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(abstimeout, ZQ_GETARG_DATUM(0)));
}

Datum text_abstime(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(abstimein, ZQ_GETARG_DATUM(0));
}

/* ---- abstime order ---- */

static int compare_abstimes(FunctionCallInfo fcinfo)
{
    return abstime_cmp_internal(ZQ_GETARG_ABSOLUTETIME(0), ZQ_GETARG_ABSOLUTETIME(1));
}

DATETIME_CMP_FAMILY(compare_abstimes, abstimeeq, abstimene, abstimelt, abstimele, abstimegt,
                    abstimege)

Datum btabstimecmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_abstimes(fcinfo));
}

/* ---- abstime casts ---- */

/* A timestamp as an abstime: with_zone the instant, otherwise its
 * wall-clock time read in the session's zone. */
static AbsoluteTime timestamp_to_abstime(Timestamp ts, bool with_zone)
{
    if (TIMESTAMP_NOT_FINITE(ts))
        return TIMESTAMP_IS_NOBEGIN(ts) ? NOSTART_ABSTIME : NOEND_ABSTIME;
    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::split_timestamp(ts, nullptr, &tm, &fsec);
    return tm2abstime(&tm, with_zone ? 0 : DetermineTimeZoneOffset(&tm, global_timezone));
}

Datum timestamp_abstime(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_ABSOLUTETIME(timestamp_to_abstime(ZQ_GETARG_TIMESTAMP(0), false));
}

Datum timestamptz_abstime(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_ABSOLUTETIME(timestamp_to_abstime(ZQ_GETARG_TIMESTAMPTZ(0), true));
}

/* An abstime as a timestamp: with_zone the instant, otherwise its local
 * wall-clock time in the session's zone. */
static Timestamp abstime_to_timestamp(AbsoluteTime time, bool with_zone)
{
    switch (time) {
    case INVALID_ABSTIME:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert abstime \"invalid\" to timestamp")));
        break;
    case NOSTART_ABSTIME:
        return -HUGE_VAL;
    case NOEND_ABSTIME:
        return HUGE_VAL;
    default:
        break;
    }
    BrokenDownTime tm;
    int tz;
    Timestamp result;
    abstime2tm(time, &tz, &tm, nullptr);
    if (tm2timestamp(&tm, 0, with_zone ? &tz : nullptr, &result) != 0)
        zq_datetime::timestamp_out_of_range();
    return result;
}

Datum abstime_timestamp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(abstime_to_timestamp(ZQ_GETARG_ABSOLUTETIME(0), false));
}

Datum abstime_timestamptz(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(abstime_to_timestamp(ZQ_GETARG_ABSOLUTETIME(0), true));
}

/* ---- reltime ---- */

Datum reltimein(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    char workbuf[MAXDATEWORKLEN];
    char *field[MAXDATEFIELDS];
    int ftype[MAXDATEFIELDS];
    int nf, dtype;
    BrokenDownTime tm;
    fsec_t fsec;

    int dterr = ParseDateTime(str, workbuf, sizeof(workbuf), field, ftype, MAXDATEFIELDS, &nf);
    if (dterr == 0)
        dterr = DecodeInterval(field, ftype, nf, &dtype, &tm, &fsec);
    if (dterr == 0 && dtype != CODE_DELTA)
        elog(ERROR, "unexpected dtype %d while parsing reltime \"%s\"", dtype, str);
    if (dterr == 0) {
        /* the fraction of a second is dropped */
        int64 seconds = tm.tm_sec +
                        ((int64)tm.tm_hour * MINS_PER_HOUR + tm.tm_min) * SECS_PER_MINUTE +
                        (int64)tm.tm_year * SECS_PER_YEAR + (int64)tm.tm_mday * SECS_PER_DAY +
                        (int64)tm.tm_mon * SECS_PER_MONTH;
        if (seconds >= INT_MIN && seconds <= INT_MAX)
            ZQ_RETURN_RELATIVETIME((RelTime)seconds);
        dterr = PARSE_INTERVAL_OVERFLOW;
    }
    if (dterr == PARSE_FIELD_OVERFLOW)
        dterr = PARSE_INTERVAL_OVERFLOW;
    DateTimeParseError(dterr, str, "reltime");
}

/* Splits a reltime into years of 365.25 days, months of 30 days, days,
 * hours, minutes and seconds. */
static void reltime2tm(RelTime time, BrokenDownTime *tm)
{
    double d = time;
    tm->tm_year = (int)zq_datetime::take_units(&d, SECS_PER_YEAR);
    tm->tm_mon = (int)zq_datetime::take_units(&d, SECS_PER_MONTH);
    tm->tm_mday = (int)zq_datetime::take_units(&d, SECS_PER_DAY);
    tm->tm_hour = (int)zq_datetime::take_units(&d, SECS_PER_HOUR);
    tm->tm_min = (int)zq_datetime::take_units(&d, SECS_PER_MINUTE);
    tm->tm_sec = (int)zq_datetime::take_units(&d, 1);
}

Datum reltimeout(ZQ_FUNCTION_ARGS)
{
    BrokenDownTime tm;
    char buf[MAXINTERVALLEN + 1];
    reltime2tm(ZQ_GETARG_RELATIVETIME(0), &tm);
    EncodeInterval(&tm, 0, DateStyle, buf, sizeof(buf));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum reltime_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(reltimeout, ZQ_GETARG_DATUM(0)));
}

Datum text_reltime(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(reltimein, ZQ_GETARG_DATUM(0));
}

Datum reltimerecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_RELATIVETIME((RelTime)wz_getmsgint(buf, 4));
}

Datum reltimesend(ZQ_FUNCTION_ARGS)
{
    return int32_to_message(ZQ_GETARG_RELATIVETIME(0));
}

static int compare_reltimes(FunctionCallInfo fcinfo)
{
    return compare_invalid_last(ZQ_GETARG_RELATIVETIME(0), ZQ_GETARG_RELATIVETIME(1),
                                INVALID_RELTIME);
}

DATETIME_CMP_FAMILY(compare_reltimes, reltimeeq, reltimene, reltimelt, reltimele, reltimegt,
                    reltimege)

Datum btreltimecmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(compare_reltimes(fcinfo));
}

/* The span with a year of 365.25 days and a month of 30; "invalid" when
 * it does not fit 32 bits. */
Datum interval_reltime(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(0);
    int32 years = span.month / MONTHS_PER_YEAR;
    int32 months = span.month % MONTHS_PER_YEAR;
    double seconds =
        (365.25 * years + (double)DAYS_PER_MONTH * months + span.day) * SECS_PER_DAY + span.time;
    if (!(seconds >= INT_MIN && seconds <= INT_MAX))
        ZQ_RETURN_RELATIVETIME(INVALID_RELTIME);
    ZQ_RETURN_RELATIVETIME((RelTime)seconds);
}

Datum reltime_interval(ZQ_FUNCTION_ARGS)
{
    RelTime r = ZQ_GETARG_RELATIVETIME(0);
    if (r == INVALID_RELTIME)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot convert reltime \"invalid\" to interval")));
    int32 years = r / SECS_PER_YEAR;
    r -= years * SECS_PER_YEAR;
    int32 months = r / SECS_PER_MONTH;
    r -= months * SECS_PER_MONTH;
    int32 days = r / SECS_PER_DAY;
    r -= days * SECS_PER_DAY;
    ZQ_RETURN_INTERVAL((Interval{(double)r, days, years * MONTHS_PER_YEAR + months}));
}

/* ---- abstime +/- reltime: "invalid" unless the result is real ---- */

static AbsoluteTime shift_abstime(AbsoluteTime t, RelTime r, int sign)
{
    if (!AbsoluteTimeIsReal(t) || r == INVALID_RELTIME)
        return INVALID_ABSTIME;
    return abstime_of_seconds((int64)t + sign * (int64)r);
}

Datum timepl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_ABSOLUTETIME(shift_abstime(ZQ_GETARG_ABSOLUTETIME(0), ZQ_GETARG_RELATIVETIME(1), 1));
}

Datum timemi(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_ABSOLUTETIME(shift_abstime(ZQ_GETARG_ABSOLUTETIME(0), ZQ_GETARG_RELATIVETIME(1), -1));
}

/* ---- timeofday() ---- */

/*
 * The wall clock with microseconds as text in the session's zone, such as
 * "Fri Feb 16 17:32:01.000123 2001 CET".  The zone abbreviation comes from
 * the zone's rules, which any user can set (a POSIX rule may name its zone
 * "A%nB"), so it is copied as data and never used as a format.
 */
Datum timeofday(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    struct timeval tp;
    gettimeofday(&tp, nullptr);
    zq_time_t now = tp.tv_sec;
    const BrokenDownTime *tm = zq_localtime(&now, global_timezone);
    Assert(tm != nullptr);

    char clock[64], year[32];
    if (zq_strftime(clock, sizeof(clock), "%a %b %d %H:%M:%S", tm) == 0)
        clock[0] = '\0';
    if (zq_strftime(year, sizeof(year), "%Y", tm) == 0)
        year[0] = '\0';
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s.%06d %s %s", clock, (int)tp.tv_usec, year,
                     tm->tm_zone != nullptr ? tm->tm_zone : "");
    text *result = text_from_bytes(buf.data, buf.len);
    pfree(buf.data);
    ZQ_RETURN_TEXT_P(result);
}
