/*
 * AT TIME ZONE for timestamps: a timestamp (wall-clock time) placed in a
 * zone becomes an instant, an instant shown in a zone becomes a wall-clock
 * time.  The zone is a name or an interval.
 *
 * A name is looked up first in the zone library (full zone names and POSIX
 * rules, whose offset depends on the date), then among the zone
 * abbreviations of the keyword tables (a fixed offset, the Australian
 * setting applied).  An interval gives a fixed offset EAST of UTC from its
 * time part; its days are not used and months are refused.  Infinite
 * timestamps pass through unchanged.
 */
#include <cstdlib>
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/parser/scansup.h"
#include "server/types/datetime_internal.h"
#include "server/types/timestamp.h"

const TimeZoneRecord *zq_datetime::find_zone(Datum zone_text, char *tzname, int *offset_west)
{
    text *t = ZQ_DETOAST_DATUM(zone_text);
    int len = (int)(VARSIZE(t) - VARHDRSZ);
    if (len > MAX_ZONE_NAME_LEN)
        len = MAX_ZONE_NAME_LEN;
    memcpy(tzname, VARDATA(t), len);
    tzname[len] = '\0';
    if ((Pointer)t != DatumGetPointer(zone_text))
        pfree(t);

    /* A name with a NUL inside is not what the library would be asked. */
    if (strlen(tzname) == (size_t)len) {
        const TimeZoneRecord *zone = zq_tzset(tzname);
        if (zone != nullptr)
            return zone;
    }
    char *lowzone = downcase_truncate_identifier(tzname, len, false);
    int val;
    int type = DecodeSpecial(0, lowzone, &val);
    if (type != CLASS_ZONE && type != CLASS_DST_ZONE)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("time zone \"%s\" not recognized", tzname)));
    *offset_west = val * SECS_PER_MINUTE;
    return nullptr;
}

[[noreturn]] static void cannot_convert(const char *tzname)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("could not convert to time zone \"%s\"", tzname)));
    abort();
}

/* The offset EAST of UTC an interval zone gives: its whole seconds. */
static double interval_zone_offset(const Interval &zone)
{
    if (zone.month != 0) {
        char *text = DatumGetCString(DirectFunctionCall1(interval_out, IntervalGetDatum(zone)));
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("interval time zone \"%s\" must not specify month", text)));
    }
    return trunc(zone.time);
}

/* timestamp AT TIME ZONE name: the wall-clock time in that zone. */
Datum timestamp_zone(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = ZQ_GETARG_TIMESTAMP(1);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_TIMESTAMPTZ(ts);
    char tzname[zq_datetime::MAX_ZONE_NAME_LEN + 1];
    int offset_west;
    const TimeZoneRecord *zone = zq_datetime::find_zone(ZQ_GETARG_DATUM(0), tzname, &offset_west);
    if (zone == nullptr)
        ZQ_RETURN_TIMESTAMPTZ(ts + offset_west);

    BrokenDownTime tm;
    fsec_t fsec;
    zq_datetime::split_timestamp(ts, nullptr, &tm, &fsec);
    int tz = DetermineTimeZoneOffset(&tm, zone);
    TimestampTz result;
    if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
        cannot_convert(tzname);
    ZQ_RETURN_TIMESTAMPTZ(result);
}

/* timestamptz AT TIME ZONE name: the instant as wall-clock time there. */
Datum timestamptz_zone(ZQ_FUNCTION_ARGS)
{
    TimestampTz ts = ZQ_GETARG_TIMESTAMPTZ(1);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_TIMESTAMP(ts);
    char tzname[zq_datetime::MAX_ZONE_NAME_LEN + 1];
    int offset_west;
    const TimeZoneRecord *zone = zq_datetime::find_zone(ZQ_GETARG_DATUM(0), tzname, &offset_west);
    if (zone == nullptr)
        ZQ_RETURN_TIMESTAMP(ts - offset_west);

    BrokenDownTime tm;
    fsec_t fsec;
    int tz;
    zq_datetime::split_timestamp(ts, &tz, &tm, &fsec, zone);
    Timestamp result;
    if (tm2timestamp(&tm, fsec, nullptr, &result) != 0)
        cannot_convert(tzname);
    ZQ_RETURN_TIMESTAMP(result);
}

Datum timestamp_izone(ZQ_FUNCTION_ARGS)
{
    Timestamp ts = ZQ_GETARG_TIMESTAMP(1);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_TIMESTAMPTZ(ts);
    ZQ_RETURN_TIMESTAMPTZ(ts - interval_zone_offset(ZQ_GETARG_INTERVAL(0)));
}

Datum timestamptz_izone(ZQ_FUNCTION_ARGS)
{
    TimestampTz ts = ZQ_GETARG_TIMESTAMPTZ(1);
    if (TIMESTAMP_NOT_FINITE(ts))
        ZQ_RETURN_TIMESTAMP(ts);
    ZQ_RETURN_TIMESTAMP(ts + interval_zone_offset(ZQ_GETARG_INTERVAL(0)));
}
