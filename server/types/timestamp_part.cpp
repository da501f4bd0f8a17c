/*
 * Field extraction (date_part, and EXTRACT, which the parser turns into it),
 * truncation to a unit (date_trunc) of timestamps, timestamps with time zone
 * and intervals, and the ISO 8601 week routines they and the template
 * formatting share.
 *
 * A unit is a word of the interval keyword table ("hour", "mon",
 * "millennium", ...); extraction also takes the reserved words "epoch",
 * "dow" and "doy" and the Julian-day words of the date/time table.  Words
 * are compared lower-cased and cut like identifiers.  Fields of a timestamp
 * with time zone are those of the session's zone; truncation to a day or a
 * coarser unit joins at the offset of the truncated local time, so that a
 * day starts at local midnight across a daylight-saving change.
 *
 * Years in a broken-down record are astronomical (1 BC is 0): the year,
 * decade, century and millennium rules map them to the usual BC numbering.
 */
#include <cstdlib>
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/parser/scansup.h"
#include "server/types/datetime_internal.h"
#include "server/types/numutils.h"
#include "server/types/timestamp.h"

using zq_datetime::timestamp_out_of_range;

/* ---- ISO weeks ---- */

/* The Julian day of the Monday of week 1 of year: the Monday on or before
 * 4 January. */
static int isoweek1_start(int year)
{
    int day4 = date2j(year, 1, 4);
    return day4 - j2day(day4 - 1);
}

/* The ISO year (year - 1, year or year + 1) holding the date, and the
 * start of its week 1 in *week1. */
static int iso_year_of(int year, int mon, int mday, int *week1)
{
    int day = date2j(year, mon, mday);
    int iso_year = year;
    *week1 = isoweek1_start(year);
    if (day < *week1) {
        iso_year = year - 1;
        *week1 = isoweek1_start(iso_year);
    }
    if ((day - *week1) / 7 + 1 >= 52) {
        int next = isoweek1_start(year + 1);
        if (day >= next) {
            iso_year = year + 1;
            *week1 = next;
        }
    }
    return iso_year;
}

int date2isoweek(int year, int mon, int mday)
{
    int week1;
    (void)iso_year_of(year, mon, mday, &week1);
    return (date2j(year, mon, mday) - week1) / 7 + 1;
}

int date2isoyear(int year, int mon, int mday)
{
    int week1;
    return iso_year_of(year, mon, mday, &week1);
}

void isoweek2date(int woy, int *year, int *mon, int *mday)
{
    if (*year == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("cannot calculate week number without year information")));
    j2date((woy - 1) * 7 + isoweek1_start(*year), year, mon, mday);
}

/* ---- Unit words ---- */

char *zq_datetime::lowered_word(Datum textval)
{
    text *t = ZQ_DETOAST_DATUM(textval);
    char *word = downcase_truncate_identifier(VARDATA(t), (int)(VARSIZE(t) - VARHDRSZ), false);
    if ((Pointer)t != DatumGetPointer(textval))
        pfree(t);
    return word;
}

int zq_datetime::decode_field_word(const char *lowunits, int *val)
{
    int type = DecodeUnits(0, lowunits, val);
    if (type == CLASS_UNRECOGNIZED)
        type = DecodeSpecial(0, lowunits, val);
    return type;
}

/* The two unit errors of the timestamp types, named after the type. */
[[noreturn]] static void units_not_supported(const char *typname, const char *units)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("%s units \"%s\" not supported", typname, units)));
    abort();
}

[[noreturn]] static void units_not_recognized(const char *typname, const char *units)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("%s units \"%s\" not recognized", typname, units)));
    abort();
}

static const char *timestamp_typname(bool with_zone)
{
    return with_zone ? "timestamp with time zone" : "timestamp";
}

/* ---- Year rules: astronomical years to the BC-aware counts ---- */

static double year_field(int y)
{
    return y > 0 ? y : y - 1;
}
static double decade_field(int y)
{
    return y >= 0 ? y / 10 : -((8 - (y - 1)) / 10);
}
static double century_field(int y)
{
    return y > 0 ? (y + 99) / 100 : -((99 - (y - 1)) / 100);
}
static double millennium_field(int y)
{
    return y > 0 ? (y + 999) / 1000 : -((999 - (y - 1)) / 1000);
}

/* ---- Extraction from timestamps ---- */

/* A unit field of a split timestamp; tz is the zone offset (seconds west),
 * meaningful only with_zone. */
static double timestamp_unit_field(int unit, const BrokenDownTime &tm, fsec_t fsec, int tz,
                                   bool with_zone, const char *lowunits)
{
    switch (unit) {
    case CODE_MICROSEC:
        return (tm.tm_sec + fsec) * 1000000.0;
    case CODE_MILLISEC:
        return (tm.tm_sec + fsec) * 1000.0;
    case CODE_SECOND:
        return tm.tm_sec + fsec;
    case CODE_MINUTE:
        return tm.tm_min;
    case CODE_HOUR:
        return tm.tm_hour;
    case CODE_DAY:
        return tm.tm_mday;
    case CODE_MONTH:
        return tm.tm_mon;
    case CODE_QUARTER:
        return (tm.tm_mon - 1) / 3 + 1;
    case CODE_WEEK:
        return date2isoweek(tm.tm_year, tm.tm_mon, tm.tm_mday);
    case CODE_YEAR:
        return year_field(tm.tm_year);
    case CODE_DECADE:
        return decade_field(tm.tm_year);
    case CODE_CENTURY:
        return century_field(tm.tm_year);
    case CODE_MILLENNIUM:
        return millennium_field(tm.tm_year);
    case CODE_JULIAN:
        return date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) +
               (((tm.tm_hour * MINS_PER_HOUR + tm.tm_min) * SECS_PER_MINUTE + tm.tm_sec) + fsec) /
                   (double)SECS_PER_DAY;
    case CODE_ZONE:
        if (with_zone)
            return -tz;
        break;
    case CODE_TZ_HOUR:
        if (with_zone)
            return -tz / SECS_PER_HOUR;
        break;
    case CODE_TZ_MINUTE:
        if (with_zone)
            return (-tz / SECS_PER_MINUTE) % MINS_PER_HOUR;
        break;
    default:
        break;
    }
    units_not_supported(timestamp_typname(with_zone), lowunits);
}

/* Seconds since 1970-01-01 UTC; a timestamp is read as local time of the
 * session's zone. */
static double timestamp_epoch(Timestamp ts, bool with_zone)
{
    if (!with_zone) {
        BrokenDownTime tm;
        fsec_t fsec;
        zq_datetime::split_timestamp(ts, nullptr, &tm, &fsec);
        int tz = DetermineTimeZoneOffset(&tm, global_timezone);
        if (tm2timestamp(&tm, fsec, &tz, &ts) != 0)
            timestamp_out_of_range();
    }
    return ts - SetEpochTimestamp();
}

static double timestamp_part_internal(Datum units, Timestamp ts, bool with_zone)
{
    char *lowunits = zq_datetime::lowered_word(units);
    int val;
    int type = zq_datetime::decode_field_word(lowunits, &val);
    if (TIMESTAMP_NOT_FINITE(ts))
        return 0.0;
    if (type != CLASS_UNITS && type != CLASS_RESERVED)
        units_not_recognized(timestamp_typname(with_zone), lowunits);

    BrokenDownTime tm;
    fsec_t fsec;
    int tz = 0;
    if (type == CLASS_RESERVED && val == CODE_EPOCH)
        return timestamp_epoch(ts, with_zone);
    zq_datetime::split_timestamp(ts, with_zone ? &tz : nullptr, &tm, &fsec);
    if (type == CLASS_UNITS)
        return timestamp_unit_field(val, tm, fsec, tz, with_zone, lowunits);
    switch (val) {
    case CODE_DOW:
        return j2day(date2j(tm.tm_year, tm.tm_mon, tm.tm_mday));
    case CODE_DOY:
        return date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - date2j(tm.tm_year, 1, 1) + 1;
    default:
        units_not_supported(timestamp_typname(with_zone), lowunits);
    }
}

Datum timestamp_part(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(timestamp_part_internal(ZQ_GETARG_DATUM(0), ZQ_GETARG_TIMESTAMP(1), false));
}

Datum timestamptz_part(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(timestamp_part_internal(ZQ_GETARG_DATUM(0), ZQ_GETARG_TIMESTAMPTZ(1), true));
}

/* ---- Extraction from intervals ---- */

/* The span in seconds with a month of 30 days and a year of 365.25. */
static double interval_epoch(const Interval &span)
{
    return span.time + span.day * (double)SECS_PER_DAY +
           (span.month % MONTHS_PER_YEAR) * ((double)DAYS_PER_MONTH * SECS_PER_DAY) +
           (span.month / MONTHS_PER_YEAR) * (365.25 * SECS_PER_DAY);
}

static void split_interval(const Interval &span, BrokenDownTime *tm, fsec_t *fsec)
{
    if (interval2tm(span, tm, fsec) != 0)
        elog(ERROR, "could not convert interval to tm");
}

Datum interval_part(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(1);
    char *lowunits = zq_datetime::lowered_word(ZQ_GETARG_DATUM(0));
    int val;
    int type = zq_datetime::decode_field_word(lowunits, &val);

    if (type == CLASS_RESERVED && val == CODE_EPOCH)
        ZQ_RETURN_FLOAT8(interval_epoch(span));
    /* Both messages quote the unit as written. */
    const char *units = numtext_to_cstring(ZQ_GETARG_DATUM(0));
    if (type != CLASS_UNITS)
        units_not_recognized("interval", units);

    BrokenDownTime tm;
    fsec_t fsec;
    split_interval(span, &tm, &fsec);
    double result;
    switch (val) {
    case CODE_MICROSEC:
        result = (tm.tm_sec + fsec) * 1000000.0;
        break;
    case CODE_MILLISEC:
        result = (tm.tm_sec + fsec) * 1000.0;
        break;
    case CODE_SECOND:
        result = tm.tm_sec + fsec;
        break;
    case CODE_MINUTE:
        result = tm.tm_min;
        break;
    case CODE_HOUR:
        result = tm.tm_hour;
        break;
    case CODE_DAY:
        result = tm.tm_mday;
        break;
    case CODE_MONTH:
        result = tm.tm_mon;
        break;
    case CODE_QUARTER:
        result = tm.tm_mon / 3 + 1;
        break;
    case CODE_YEAR:
        result = tm.tm_year;
        break;
    case CODE_DECADE:
        result = tm.tm_year / 10;
        break;
    case CODE_CENTURY:
        result = tm.tm_year / 100;
        break;
    case CODE_MILLENNIUM:
        result = tm.tm_year / 1000;
        break;
    default:
        units_not_supported("interval", units);
    }
    ZQ_RETURN_FLOAT8(result);
}

/* ---- Truncation of timestamps ---- */

/* The first year of the millennium or century holding year y. */
static int first_year_of_millennium(int y)
{
    return y > 0 ? ((y + 999) / 1000) * 1000 - 999 : -((999 - (y - 1)) / 1000) * 1000 + 1;
}
static int first_year_of_century(int y)
{
    return y > 0 ? ((y + 99) / 100) * 100 - 99 : -((99 - (y - 1)) / 100) * 100 + 1;
}
static int first_year_of_decade(int y)
{
    return y > 0 ? (y / 10) * 10 : -((8 - (y - 1)) / 10) * 10;
}

/* Moves tm to the Monday of its ISO week, at midnight. */
static void truncate_to_week(BrokenDownTime *tm, fsec_t *fsec)
{
    int woy = date2isoweek(tm->tm_year, tm->tm_mon, tm->tm_mday);
    /* Days of early January may lie in the previous ISO year, days of late
     * December in the next one. */
    if (woy >= 52 && tm->tm_mon == 1)
        tm->tm_year--;
    if (woy <= 1 && tm->tm_mon == MONTHS_PER_YEAR)
        tm->tm_year++;
    isoweek2date(woy, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    tm->tm_hour = 0;
    tm->tm_min = 0;
    tm->tm_sec = 0;
    *fsec = 0;
}

/* Truncates tm and *fsec to the unit; false for a unit truncation does not
 * support. */
static bool truncate_fields(int unit, BrokenDownTime *tm, fsec_t *fsec)
{
    switch (unit) {
    case CODE_WEEK:
        truncate_to_week(tm, fsec);
        return true;
    case CODE_MILLISEC:
        *fsec = rint(*fsec * 1000.0) / 1000.0;
        return true;
    case CODE_MICROSEC:
        *fsec = rint(*fsec * 1000000.0) / 1000000.0;
        return true;
    case CODE_MILLENNIUM:
        tm->tm_year = first_year_of_millennium(tm->tm_year);
        [[fallthrough]];
    case CODE_CENTURY:
        tm->tm_year = first_year_of_century(tm->tm_year);
        [[fallthrough]];
    case CODE_DECADE:
        /* only when decade is the unit: a century starts in year 1 */
        if (unit == CODE_DECADE)
            tm->tm_year = first_year_of_decade(tm->tm_year);
        [[fallthrough]];
    case CODE_YEAR:
        tm->tm_mon = 1;
        [[fallthrough]];
    case CODE_QUARTER:
        tm->tm_mon = 3 * ((tm->tm_mon - 1) / 3) + 1;
        [[fallthrough]];
    case CODE_MONTH:
        tm->tm_mday = 1;
        [[fallthrough]];
    case CODE_DAY:
        tm->tm_hour = 0;
        [[fallthrough]];
    case CODE_HOUR:
        tm->tm_min = 0;
        [[fallthrough]];
    case CODE_MINUTE:
        tm->tm_sec = 0;
        [[fallthrough]];
    case CODE_SECOND:
        *fsec = 0;
        return true;
    default:
        return false;
    }
}

/* Units whose truncation lands on a local midnight. */
static bool starts_a_day(int unit)
{
    switch (unit) {
    case CODE_WEEK:
    case CODE_MILLENNIUM:
    case CODE_CENTURY:
    case CODE_DECADE:
    case CODE_YEAR:
    case CODE_QUARTER:
    case CODE_MONTH:
    case CODE_DAY:
        return true;
    default:
        return false;
    }
}

static Timestamp timestamp_trunc_internal(Datum units, Timestamp ts, bool with_zone)
{
    if (TIMESTAMP_NOT_FINITE(ts))
        return ts;
    char *lowunits = zq_datetime::lowered_word(units);
    int val;
    if (DecodeUnits(0, lowunits, &val) != CLASS_UNITS)
        units_not_recognized(timestamp_typname(with_zone), lowunits);

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, with_zone ? &tz : nullptr, &tm, &fsec);
    if (!truncate_fields(val, &tm, &fsec))
        units_not_supported(timestamp_typname(with_zone), lowunits);
    if (with_zone && starts_a_day(val))
        tz = DetermineTimeZoneOffset(&tm, global_timezone);
    Timestamp result;
    if (tm2timestamp(&tm, fsec, with_zone ? &tz : nullptr, &result) != 0)
        timestamp_out_of_range();
    return result;
}

Datum timestamp_trunc(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMP(
        timestamp_trunc_internal(ZQ_GETARG_DATUM(0), ZQ_GETARG_TIMESTAMP(1), false));
}

Datum timestamptz_trunc(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TIMESTAMPTZ(
        timestamp_trunc_internal(ZQ_GETARG_DATUM(0), ZQ_GETARG_TIMESTAMPTZ(1), true));
}

/* ---- Truncation of intervals ---- */

Datum interval_trunc(ZQ_FUNCTION_ARGS)
{
    Interval span = ZQ_GETARG_INTERVAL(1);
    char *lowunits = zq_datetime::lowered_word(ZQ_GETARG_DATUM(0));
    int val;
    if (DecodeUnits(0, lowunits, &val) != CLASS_UNITS)
        units_not_recognized("interval", numtext_to_cstring(ZQ_GETARG_DATUM(0)));

    BrokenDownTime tm;
    fsec_t fsec;
    split_interval(span, &tm, &fsec);
    switch (val) {
    case CODE_MILLISEC:
        fsec = rint(fsec * 1000.0) / 1000.0;
        break;
    case CODE_MICROSEC:
        fsec = rint(fsec * 1000000.0) / 1000000.0;
        break;
    case CODE_MILLENNIUM:
        tm.tm_year = (tm.tm_year / 1000) * 1000;
        [[fallthrough]];
    case CODE_CENTURY:
        tm.tm_year = (tm.tm_year / 100) * 100;
        [[fallthrough]];
    case CODE_DECADE:
        tm.tm_year = (tm.tm_year / 10) * 10;
        [[fallthrough]];
    case CODE_YEAR:
        tm.tm_mon = 0;
        [[fallthrough]];
    case CODE_QUARTER:
        tm.tm_mon = (tm.tm_mon / 3) * 3;
        [[fallthrough]];
    case CODE_MONTH:
        tm.tm_mday = 0;
        [[fallthrough]];
    case CODE_DAY:
        tm.tm_hour = 0;
        [[fallthrough]];
    case CODE_HOUR:
        tm.tm_min = 0;
        [[fallthrough]];
    case CODE_MINUTE:
        tm.tm_sec = 0;
        [[fallthrough]];
    case CODE_SECOND:
        fsec = 0;
        break;
    default:
        units_not_supported("interval", lowunits);
    }
    Interval result;
    if (tm2interval(&tm, fsec, &result) != 0)
        zq_datetime::interval_out_of_range();
    ZQ_RETURN_INTERVAL(result);
}
