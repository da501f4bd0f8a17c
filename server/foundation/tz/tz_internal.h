/*
 * Inside the time zone library: the rules of one zone and the routines that
 * fill them. Only the library itself and its tests include this header.
 */
#ifndef ZQ_FOUNDATION_TZ_TZ_INTERNAL_H
#define ZQ_FOUNDATION_TZ_TZ_INTERNAL_H

#include "port/path.h"
#include "server/foundation/tz/zq_tz.h"

/* Limits of a zone state. A zone file may carry at most TZ_MAX_FILE_CHARS
 * abbreviation bytes; a rule string may produce up to TZ_MAX_CHARS. */
constexpr int TZ_MAX_TIMES = 370;
constexpr int TZ_MAX_TYPES = 256;
constexpr int TZ_MAX_CHARS = 512;
constexpr int TZ_MAX_FILE_CHARS = 50;
constexpr int TZ_MAX_LEAPS = 50;

/* Longest zone name. Paths of zone files use MAXZQPATH buffers. */
constexpr int TZ_STRLEN_MAX = 255;

/* The rule file whose transitions a rule string without dates reuses. */
#define TZDEFRULES "posixrules"
/* The dates assumed when neither dates nor the rule file are there. */
#define TZDEFRULESTRING ",M4.1.0,M10.5.0"

constexpr int SECSPERMIN = 60;
constexpr int MINSPERHOUR = 60;
constexpr int HOURSPERDAY = 24;
constexpr int DAYSPERWEEK = 7;
constexpr int DAYSPERNYEAR = 365;
constexpr int DAYSPERLYEAR = 366;
constexpr int SECSPERHOUR = SECSPERMIN * MINSPERHOUR;
constexpr int SECSPERDAY = SECSPERHOUR * HOURSPERDAY;
constexpr int MONSPERYEAR = 12;
constexpr int TM_YEAR_BASE = 1900;
constexpr int EPOCH_YEAR = 1970;
constexpr int EPOCH_WDAY = 4; /* 1970-01-01 was a Thursday */

constexpr bool isleap(int64_t y)
{
    return (y % 4) == 0 && ((y % 100) != 0 || (y % 400) == 0);
}

struct LocalTimeType {
    long tt_gmtoff; /* UTC offset in seconds, east positive */
    int tt_isdst;   /* 0 or 1 */
    int tt_abbrind; /* index of the abbreviation in chars */
    int tt_ttisstd; /* transition times given in standard time */
    int tt_ttisgmt; /* transition times given in UT */
};

struct LeapSecond {
    zq_time_t ls_trans; /* when the correction starts */
    long ls_corr;       /* total correction from then on */
};

/* A date of a POSIX rule: Jn, n or Mm.w.d, and a time of day. */
enum TzRuleType { JULIAN_DAY, DAY_OF_YEAR, MONTH_NTH_DAY_OF_WEEK };

struct TzDateRule {
    TzRuleType r_type;
    int r_day;   /* day number of the rule */
    int r_week;  /* week number of the rule (5 = last) */
    int r_mon;   /* month number of the rule */
    long r_time; /* seconds after local midnight (may be negative) */
};

/*
 * The rule that holds after the last transition of a zone file (its footer,
 * a POSIX TZ string): every year daylight time starts at start (a local
 * standard time) and ends at end (a local daylight time).  std_type < 0: the
 * zone has no such rule; dst_type < 0: standard time all year.
 */
struct TzFooterRule {
    int std_type;     /* index into ttis */
    int dst_type;     /* index into ttis, or -1 */
    long std_offset;  /* seconds west of UTC */
    long dst_offset;  /* seconds west of UTC */
    TzDateRule start; /* daylight time begins */
    TzDateRule end;   /* daylight time ends */
};

struct TimeZoneRules {
    int leapcnt;
    int timecnt;
    int typecnt;
    int charcnt;
    zq_time_t ats[TZ_MAX_TIMES];       /* ascending transition times */
    unsigned char types[TZ_MAX_TIMES]; /* type in force from each transition */
    LocalTimeType ttis[TZ_MAX_TYPES];
    char chars[TZ_MAX_CHARS]; /* NUL-separated abbreviations */
    LeapSecond lsis[TZ_MAX_LEAPS];
    TzFooterRule footer; /* after the last transition (zone files only) */
};

struct TimeZoneRecord {
    char TZname[TZ_STRLEN_MAX + 1];
    TimeZoneRules state;
};

/* The per-process cache of zones by name ("Timezones"), created on first
 * use; entries are TimeZoneRecords keyed by their name. */
struct DynaHashTable;
extern DynaHashTable *timezone_cache;

/* True for a name that would reach outside the zone directory: it begins
 * with '/' or has a ".." component. */
bool tz_name_is_path(const char *name);

/* Loads a zone file (relative to zq_TZDIR) into sp: 0 or -1. */
int tzload(const char *name, TimeZoneRules *sp);

/* Builds sp from a POSIX TZ rule string: 0 or -1. With lastditch the whole
 * name is the abbreviation of a zone at offset 0. */
int tzparse(const char *name, TimeZoneRules *sp, bool lastditch);

/* Scores a candidate zone against the C library's local time at the given
 * probe times (see timezone.cpp); exposed for tests. */
int score_timezone(const char *tzname, const zq_time_t *probes, int nprobes);

/* The zone of the database that reproduces the C library's local time, or
 * a name derived from the C library's abbreviations; null when not even an
 * abbreviation is known. Exposed for tests. */
const char *identify_system_timezone(void);

/* The work of the "timezone" setting's hooks; interactive says whether a
 * bad value raises ERROR (else it is logged or refused quietly). */
const char *timezone_assign(const char *value, bool doit, bool interactive);
const char *timezone_show(void);

#endif
