/*
 * The server's own time zone machinery.
 *
 * SQL time values are converted with zone files read by the server itself
 * (compiled zone files of the public time zone database, installed under
 * share/zequantodb/timezone) or with POSIX TZ rule strings; the C library's
 * time zone state is consulted only once, at start, to guess which zone the
 * operating system runs in.
 *
 *   localtime.cpp  loading zone files, parsing rule strings, conversion
 *   strftime.cpp   locale-independent formatting of a broken-down time
 *   timezone.cpp   the per-process cache of zones by name, the choice of the
 *                  default zone, and the hooks of the "timezone" setting
 */
#ifndef ZQ_FOUNDATION_TZ_ZQ_TZ_H
#define ZQ_FOUNDATION_TZ_ZQ_TZ_H

#include <cstddef>
#include <cstdint>

/* Seconds since 1970-01-01 00:00:00 UTC. */
typedef int64_t zq_time_t;

/* A loaded time zone: its name followed by its rules (see tz_internal.h).
 * Callers outside the time zone library only pass pointers around. */
struct TimeZoneRecord;

/* A broken-down calendar time. */
struct BrokenDownTime {
    int tm_sec;          /* 0..60 (60 only at a leap second) */
    int tm_min;          /* 0..59 */
    int tm_hour;         /* 0..23 */
    int tm_mday;         /* 1..31 */
    int tm_mon;          /* 0..11 */
    int tm_year;         /* year minus 1900 */
    int tm_wday;         /* 0 = Sunday */
    int tm_yday;         /* 0..365 */
    int tm_isdst;        /* daylight-saving flag */
    long tm_gmtoff;      /* seconds east of UTC */
    const char *tm_zone; /* abbreviation inside the zone's rules, or null */
};

/* Zone file directory: the installation's share directory plus "/timezone",
 * worked out once from the program's own location. */
const char *zq_TZDIR(void);

/* Uses dir (at most 1023 bytes) as the zone file directory from now on;
 * null goes back to the installation's directory. Zones already cached stay
 * as they were loaded. */
void zq_set_TZDIR(const char *dir);

/* Converts *timep to local time in zone; the result is a static record,
 * overwritten by the next call of zq_localtime or zq_gmtime. Null when the
 * year does not fit the record. */
BrokenDownTime *zq_localtime(const zq_time_t *timep, const TimeZoneRecord *zone);

/* Converts *timep to UTC (zone "GMT"), into the same static record. */
BrokenDownTime *zq_gmtime(const zq_time_t *timep);

/*
 * The UTC offset (seconds east) and daylight flag in force at *timep, and the
 * next change after it. Returns 1 when a next change is known (boundary and
 * after values set), 0 when none is (only the before values set), -1 when
 * zone is null.
 */
int zq_next_dst_boundary(const zq_time_t *timep, long *before_gmtoff, int *before_isdst,
                         zq_time_t *boundary, long *after_gmtoff, int *after_isdst,
                         const TimeZoneRecord *zone);

/* The name the zone was loaded under, or null for a null zone. */
const char *zq_get_timezone_name(const TimeZoneRecord *zone);

/*
 * strftime-style formatting in the C locale, independent of the C library's
 * locale. Returns the length written (without the NUL), or 0 when the result
 * and its NUL did not fit in size bytes. A null format means "%c".
 */
size_t zq_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t);

/*
 * The zone of this name, loaded on first use (zone file, else POSIX rule
 * string) and cached for the life of the process; null when it cannot be
 * loaded, when the name is longer than 255 bytes, or when the name is a path
 * (begins with '/' or has a ".." component).
 */
TimeZoneRecord *zq_tzset(const char *name);

/* False for a zone that counts leap seconds. */
bool tz_acceptable(const TimeZoneRecord *zone);

/* The default zone: TZ, else the zone that reproduces the operating
 * system's local time best, else "GMT"; it becomes global_timezone. */
const char *select_default_timezone(void);

/* Chooses the default zone when the "timezone" setting is still "UNKNOWN".
 * Called at the start of the supervisor, a single-user backend and
 * bootstrap mode, after the configuration file was read. */
void zq_timezone_initialize(void);

/* The session's current zone. */
extern TimeZoneRecord *global_timezone;

/* A fixed offset set through the "timezone" setting (a number of hours or an
 * interval): while HasCTZSet is true, local times in the current zone use
 * CTimeZone seconds west of UTC, no daylight time and no abbreviation. */
extern bool HasCTZSet;
extern int CTimeZone;

/* The "timezone" setting: its text, as the configuration registry keeps it,
 * and its hooks. */
#include "server/foundation/guc.h"
extern char *timezone_string;
const char *assign_timezone(const char *newval, bool doit, GucSource source);
const char *show_timezone(void);

#endif
