/*
 * The calendar under every date/time type: Julian day numbers of the
 * proleptic Gregorian calendar, month tables, the one error reporter of the
 * date/time parsers, and the UTC offset of a local wall-clock time.
 *
 * Julian day 0 is 4714-11-24 BC (year -4713); 2000-01-01 is day 2451545.
 * date2j and j2date are exact inverses over the supported range
 * (IS_VALID_JULIAN) and compute something for any input, so callers check
 * the range where it matters.
 */
#include "server/types/datetime.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/types/datetime_internal.h"

int DateStyle = USE_ISO_DATES;
int DateOrder = DATEORDER_MDY;

const int day_tab[2][13] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0},
};

const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",  "Jul",
                              "Aug", "Sep", "Oct", "Nov", "Dec", nullptr};

const char *const days[] = {"Sunday",   "Monday", "Tuesday",  "Wednesday",
                            "Thursday", "Friday", "Saturday", nullptr};

int date2j(int y, int m, int d)
{
    if (m > 2) {
        m += 1;
        y += 4800;
    } else {
        m += 13;
        y += 4799;
    }
    int century = y / 100;
    int julian = y * 365 - 32167;
    julian += y / 4 - century + century / 4;
    julian += 7834 * m / 256 + d;
    return julian;
}

void j2date(int jd, int *year, int *month, int *day)
{
    unsigned int julian = (unsigned int)jd + 32044;
    unsigned int quad = julian / 146097;
    unsigned int extra = (julian - quad * 146097) * 4 + 3;
    julian += 60 + quad * 3 + extra / 146097;
    quad = julian / 1461;
    julian -= quad * 1461;
    unsigned int y = julian * 4 / 1461;
    julian = ((y != 0) ? ((julian + 305) % 365) : ((julian + 306) % 366)) + 123;
    y += quad * 4;
    *year = (int)y - 4800;
    quad = julian * 2141 / 65536;
    *day = (int)(julian - 7834 * quad / 256);
    *month = (int)((quad + 10) % 12 + 1);
}

int j2day(int jd)
{
    unsigned int day = (unsigned int)jd + 1;
    return (int)(day % 7);
}

void DateTimeParseError(int dterr, const char *str, const char *datatype)
{
    switch (dterr) {
    case PARSE_FIELD_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("date/time field value out of range: \"%s\"", str)));
        break;
    case PARSE_MD_FIELD_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_DATETIME_FIELD_OVERFLOW),
                        errmsg("date/time field value out of range: \"%s\"", str),
                        errhint("Perhaps you need a different \"datestyle\" setting.")));
        break;
    case PARSE_INTERVAL_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_INTERVAL_FIELD_OVERFLOW),
                        errmsg("interval field value out of range: \"%s\"", str)));
        break;
    case PARSE_TZDISP_OVERFLOW:
        ereport(ERROR, (errcode(ERRCODE_INVALID_TIME_ZONE_DISPLACEMENT_VALUE),
                        errmsg("time zone displacement out of range: \"%s\"", str)));
        break;
    default:
        break;
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("invalid input syntax for type %s: \"%s\"", datatype, str)));
    abort(); /* not reached: ERROR does not return */
}

/*
 * The zone library answers for an instant; a wall-clock time may name no
 * instant (the gap when clocks spring forward) or two (the overlap when they
 * fall back).  Both cases take the standard-time reading.  The search starts
 * a day early so that the change it reports is the one nearest to the local
 * time, which holds while offsets stay under a day and changes lie at least
 * two days apart.
 */
int DetermineTimeZoneOffset(BrokenDownTime *tm, const TimeZoneRecord *tzp)
{
    if (tzp == global_timezone && HasCTZSet) {
        tm->tm_isdst = 0;
        return CTimeZone;
    }
    if (IS_VALID_JULIAN(tm->tm_year, tm->tm_mon, tm->tm_mday)) {
        /* The wall-clock time read as if it were UTC; cannot overflow. */
        int64 date = date2j(tm->tm_year, tm->tm_mon, tm->tm_mday) - UNIX_EPOCH_JDATE;
        int64 secs =
            (int64)tm->tm_hour * SECS_PER_HOUR + (int64)tm->tm_min * SECS_PER_MINUTE + tm->tm_sec;
        zq_time_t local = date * SECS_PER_DAY + secs;
        zq_time_t prevtime = local - SECS_PER_DAY;
        long before_gmtoff, after_gmtoff;
        int before_isdst, after_isdst;
        zq_time_t boundary;
        int res = zq_next_dst_boundary(&prevtime, &before_gmtoff, &before_isdst, &boundary,
                                       &after_gmtoff, &after_isdst, tzp);
        if (res == 0) {
            tm->tm_isdst = before_isdst;
            return -(int)before_gmtoff;
        }
        if (res > 0) {
            zq_time_t beforetime = local - before_gmtoff;
            zq_time_t aftertime = local - after_gmtoff;
            bool use_before;
            if (beforetime <= boundary && aftertime < boundary)
                use_before = true;
            else if (beforetime > boundary && aftertime >= boundary)
                use_before = false;
            else
                use_before = (after_isdst != 0); /* gap or overlap: standard time */
            if (use_before) {
                tm->tm_isdst = before_isdst;
                return -(int)before_gmtoff;
            }
            tm->tm_isdst = after_isdst;
            return -(int)after_gmtoff;
        }
    }
    /* Out of range, or no zone: the time is taken as UTC. */
    tm->tm_isdst = 0;
    return 0;
}

namespace zq_datetime
{

/* Fractions are written as a point and digits: read them here rather than
 * through the C library's general strtod. */
double strtofraction(const char *str, char **endptr)
{
    Assert(*str == '.');
    static const double scale[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char *p = str + 1;
    int64 digits = 0;
    int n = 0;
    for (; *p >= '0' && *p <= '9'; p++, n++) {
        if (n >= 15)
            return strtod(str, endptr); /* too long to be exact here */
        digits = digits * 10 + (*p - '0');
    }
    if (n == 0) {
        *endptr = const_cast<char *>(str);
        return 0;
    }
    *endptr = const_cast<char *>(p);
    /* one correctly rounded division of two exact values, as strtod gives */
    return (double)digits / scale[n];
}

void value_no_longer_supported(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("date/time value \"%s\" is no longer supported", str)));
    abort();
}

void tm_from_zone_library(const BrokenDownTime *zone_tm, BrokenDownTime *tm)
{
    *tm = *zone_tm;
    tm->tm_year = zone_tm->tm_year + 1900;
    tm->tm_mon = zone_tm->tm_mon + 1;
    tm->tm_yday = zone_tm->tm_yday + 1;
}

} // namespace zq_datetime
