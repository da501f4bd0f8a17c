/*
 * Zone files, POSIX rule strings and the conversion of times to local time.
 *
 * A zone is a table of transition times, each starting a period of one local
 * time type (UTC offset, daylight flag, abbreviation), plus an optional table
 * of leap seconds. It comes either from a compiled zone file (its version 1
 * data block: 32-bit transition times, enough for 1901..2038) or from a POSIX
 * rule string such as "EST5EDT,M3.2.0,M11.1.0", for which the transitions of
 * 1970..2037 are generated.
 *
 * Nothing here raises errors: loading and parsing report failure by
 * returning -1, and the caller decides what a failure means.
 */
#include "server/foundation/tz/tz_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "port/path.h"

/* ---------------------------------------------------------------------------
 * The zone file directory
 */

static char tzdir[MAXZQPATH];
static bool tzdir_set = false;

/* zq_gmtime's zone is reloaded when the directory changes. */
static unsigned tzdir_generation = 1;
static unsigned gmt_loaded_for = 0;

/*
 * The installation's zone directory: the share directory as seen from the
 * running program (relocated onto its bin directory, or the configured one
 * when the program does not run from a bin directory, as unit tests do),
 * followed by "/timezone".
 *
 * The program's own path is the kernel's record of it: absolute, with every
 * symbolic link resolved, and found without touching the working directory
 * (this may first run inside a backend, whose relative paths depend on it).
 */
static void default_tzdir(char *result)
{
    char exec_path[MAXZQPATH];
    ssize_t n = readlink("/proc/self/exe", exec_path, sizeof(exec_path) - 1);
    exec_path[n > 0 ? n : 0] = '\0';
    get_share_path(exec_path, result);
    size_t len = strlen(result);
    /* Cut at the buffer when too long; every zone path is then too long
     * and refused. */
    snprintf(result + len, MAXZQPATH - len, "/timezone");
}

const char *zq_TZDIR(void)
{
    if (!tzdir_set) {
        default_tzdir(tzdir);
        tzdir_set = true;
    }
    return tzdir;
}

void zq_set_TZDIR(const char *dir)
{
    if (dir == nullptr) {
        default_tzdir(tzdir);
    } else {
        strncpy(tzdir, dir, MAXZQPATH - 1);
        tzdir[MAXZQPATH - 1] = '\0';
    }
    tzdir_set = true;
    tzdir_generation++; /* zq_gmtime reloads GMT from the new directory */
}

/* ---------------------------------------------------------------------------
 * Zone files
 */

bool tz_name_is_path(const char *name)
{
    if (name[0] == '/')
        return true;
    for (const char *p = name; *p;) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return true;
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return false;
}

/* Big-endian 4-byte signed value. */
static long detzcode(const unsigned char *p)
{
    uint32_t v = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    return (long)(int32_t)v;
}

/* The header, and the most of a file that is read: more than any version 1
 * data block within the limits above needs. */
constexpr int TZ_HEADER_SIZE = 44;
constexpr int TZ_MAX_FILE_SIZE = 9624;

/* Reads up to size bytes; returns the count or -1. */
static ssize_t read_fully(int fd, unsigned char *buf, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

/* Reads one indicator (0 or 1) per local time type into field, advancing *p;
 * a file without these indicators leaves them all 0.  False for any other
 * byte. */
static bool read_indicators(TimeZoneRules *sp, bool present, const unsigned char **p,
                            int LocalTimeType::*field)
{
    for (int i = 0; i < sp->typecnt; ++i) {
        int value = present ? *(*p)++ : 0;
        if (value != 0 && value != 1)
            return false;
        sp->ttis[i].*field = value;
    }
    return true;
}

int tzload(const char *name, TimeZoneRules *sp)
{
    unsigned char buf[TZ_MAX_FILE_SIZE];
    char fullname[MAXZQPATH];

    if (name == nullptr)
        name = "localtime";
    if (name[0] == ':')
        ++name;
    /* A zone name is a name inside the zone directory, never a path. */
    if (name[0] == '\0' || tz_name_is_path(name))
        return -1;
    int len = snprintf(fullname, sizeof(fullname), "%s/%s", zq_TZDIR(), name);
    if (len < 0 || len >= MAXZQPATH)
        return -1;

    int fd = open(fullname, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t nread = read_fully(fd, buf, sizeof(buf));
    close(fd);
    if (nread < TZ_HEADER_SIZE)
        return -1;

    /* The header ends with six counts; magic and version are not checked. */
    const unsigned char *h = buf + TZ_HEADER_SIZE - 24;
    long ttisgmtcnt = detzcode(h);
    long ttisstdcnt = detzcode(h + 4);
    long leapcnt = detzcode(h + 8);
    long timecnt = detzcode(h + 12);
    long typecnt = detzcode(h + 16);
    long charcnt = detzcode(h + 20);

    if (leapcnt < 0 || leapcnt > TZ_MAX_LEAPS || typecnt <= 0 || typecnt > TZ_MAX_TYPES ||
        timecnt < 0 || timecnt > TZ_MAX_TIMES || charcnt < 0 || charcnt > TZ_MAX_FILE_CHARS ||
        (ttisstdcnt != typecnt && ttisstdcnt != 0) || (ttisgmtcnt != typecnt && ttisgmtcnt != 0))
        return -1;
    if (nread - TZ_HEADER_SIZE <
        timecnt * 4 + timecnt + typecnt * 6 + charcnt + leapcnt * 8 + ttisstdcnt + ttisgmtcnt)
        return -1;

    sp->leapcnt = (int)leapcnt;
    sp->timecnt = (int)timecnt;
    sp->typecnt = (int)typecnt;
    sp->charcnt = (int)charcnt;

    const unsigned char *p = buf + TZ_HEADER_SIZE;
    for (int i = 0; i < sp->timecnt; ++i, p += 4)
        sp->ats[i] = detzcode(p);
    for (int i = 0; i < sp->timecnt; ++i) {
        sp->types[i] = *p++;
        if (sp->types[i] >= sp->typecnt)
            return -1;
    }
    for (int i = 0; i < sp->typecnt; ++i) {
        LocalTimeType *ttisp = &sp->ttis[i];
        ttisp->tt_gmtoff = detzcode(p);
        p += 4;
        ttisp->tt_isdst = *p++;
        if (ttisp->tt_isdst != 0 && ttisp->tt_isdst != 1)
            return -1;
        ttisp->tt_abbrind = *p++;
        if (ttisp->tt_abbrind > sp->charcnt)
            return -1;
    }
    memcpy(sp->chars, p, (size_t)sp->charcnt);
    p += sp->charcnt;
    sp->chars[sp->charcnt] = '\0';
    for (int i = 0; i < sp->leapcnt; ++i) {
        sp->lsis[i].ls_trans = detzcode(p);
        sp->lsis[i].ls_corr = detzcode(p + 4);
        p += 8;
    }
    if (!read_indicators(sp, ttisstdcnt != 0, &p, &LocalTimeType::tt_ttisstd) ||
        !read_indicators(sp, ttisgmtcnt != 0, &p, &LocalTimeType::tt_ttisgmt))
        return -1;
    return 0;
}

/* ---------------------------------------------------------------------------
 * POSIX rule strings
 */

static const int mon_lengths[2][MONSPERYEAR] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
static const int year_lengths[2] = {DAYSPERNYEAR, DAYSPERLYEAR};

enum RuleType { JULIAN_DAY, DAY_OF_YEAR, MONTH_NTH_DAY_OF_WEEK };

struct Rule {
    RuleType r_type;
    int r_day;   /* day number of the rule */
    int r_week;  /* week number of the rule (5 = last) */
    int r_mon;   /* month number of the rule */
    long r_time; /* seconds after local midnight */
};

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* End of a zone abbreviation: the first digit, ',', '-', '+' or the end. */
static const char *getzname(const char *strp)
{
    char c;
    while ((c = *strp) != '\0' && !is_digit(c) && c != ',' && c != '-' && c != '+')
        ++strp;
    return strp;
}

/* A decimal number within min..max; null when there is none or it is out
 * of range. */
static const char *getnum(const char *strp, int *nump, int min, int max)
{
    if (strp == nullptr || !is_digit(*strp))
        return nullptr;
    int num = 0;
    char c;
    while ((c = *strp) != '\0' && is_digit(c)) {
        num = num * 10 + (c - '0');
        if (num > max)
            return nullptr;
        ++strp;
    }
    if (num < min)
        return nullptr;
    *nump = num;
    return strp;
}

/* hh[:mm[:ss]] as seconds; hours up to a week, so that a rule time may name
 * a later day. */
static const char *getsecs(const char *strp, long *secsp)
{
    int num;
    strp = getnum(strp, &num, 0, HOURSPERDAY * DAYSPERWEEK - 1);
    if (strp == nullptr)
        return nullptr;
    *secsp = num * (long)SECSPERHOUR;
    if (*strp == ':') {
        strp = getnum(strp + 1, &num, 0, MINSPERHOUR - 1);
        if (strp == nullptr)
            return nullptr;
        *secsp += num * SECSPERMIN;
        if (*strp == ':') {
            /* 60 allows a leap second */
            strp = getnum(strp + 1, &num, 0, SECSPERMIN);
            if (strp == nullptr)
                return nullptr;
            *secsp += num;
        }
    }
    return strp;
}

/* [+-]hh[:mm[:ss]], positive west of UTC. */
static const char *getoffset(const char *strp, long *offsetp)
{
    bool neg = false;
    if (*strp == '-') {
        neg = true;
        ++strp;
    } else if (*strp == '+') {
        ++strp;
    }
    strp = getsecs(strp, offsetp);
    if (strp == nullptr)
        return nullptr;
    if (neg)
        *offsetp = -*offsetp;
    return strp;
}

/* Jn, n or Mm.w.d, optionally followed by /time. */
static const char *getrule(const char *strp, Rule *rulep)
{
    if (*strp == 'J') {
        rulep->r_type = JULIAN_DAY;
        strp = getnum(strp + 1, &rulep->r_day, 1, DAYSPERNYEAR);
    } else if (*strp == 'M') {
        rulep->r_type = MONTH_NTH_DAY_OF_WEEK;
        strp = getnum(strp + 1, &rulep->r_mon, 1, MONSPERYEAR);
        if (strp == nullptr || *strp++ != '.')
            return nullptr;
        strp = getnum(strp, &rulep->r_week, 1, 5);
        if (strp == nullptr || *strp++ != '.')
            return nullptr;
        strp = getnum(strp, &rulep->r_day, 0, DAYSPERWEEK - 1);
    } else if (is_digit(*strp)) {
        rulep->r_type = DAY_OF_YEAR;
        strp = getnum(strp, &rulep->r_day, 0, DAYSPERLYEAR - 1);
    } else {
        return nullptr;
    }
    if (strp == nullptr)
        return nullptr;
    if (*strp == '/')
        strp = getsecs(strp + 1, &rulep->r_time);
    else
        rulep->r_time = 2 * SECSPERHOUR; /* default: 02:00:00 */
    return strp;
}

/*
 * The UTC time at which a rule takes effect in the given year, janfirst
 * being 00:00:00 UTC of January 1 of that year and offset the offset (west
 * positive) in force when the rule applies.
 */
static zq_time_t transtime(zq_time_t janfirst, int year, const Rule *rulep, long offset)
{
    int leapyear = isleap(year);
    zq_time_t value = janfirst;

    switch (rulep->r_type) {
    case JULIAN_DAY:
        /* Jn: day 1..365, February 29 never counted */
        value += (zq_time_t)(rulep->r_day - 1) * SECSPERDAY;
        if (leapyear && rulep->r_day >= 60)
            value += SECSPERDAY;
        break;
    case DAY_OF_YEAR:
        /* n: day 0..365, February 29 counted */
        value += (zq_time_t)rulep->r_day * SECSPERDAY;
        break;
    case MONTH_NTH_DAY_OF_WEEK: {
        for (int i = 0; i < rulep->r_mon - 1; ++i)
            value += (zq_time_t)mon_lengths[leapyear][i] * SECSPERDAY;
        /* Weekday of the first of the month by Zeller's congruence. */
        int m1 = (rulep->r_mon + 9) % 12 + 1;
        int yy0 = (rulep->r_mon <= 2) ? (year - 1) : year;
        int yy1 = yy0 / 100;
        int yy2 = yy0 % 100;
        int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
        if (dow < 0)
            dow += DAYSPERWEEK;
        /* First wanted weekday of the month, then later weeks while they
         * stay within the month (week 5 means the last one). */
        int d = rulep->r_day - dow;
        if (d < 0)
            d += DAYSPERWEEK;
        for (int i = 1; i < rulep->r_week; ++i) {
            if (d + DAYSPERWEEK >= mon_lengths[leapyear][rulep->r_mon - 1])
                break;
            d += DAYSPERWEEK;
        }
        value += (zq_time_t)d * SECSPERDAY;
        break;
    }
    }
    return value + rulep->r_time + offset;
}

int tzparse(const char *name, TimeZoneRules *sp, bool lastditch)
{
    const char *stdname = name;
    const char *dstname = nullptr;
    size_t stdlen;
    size_t dstlen = 0;
    long stdoffset;
    long dstoffset;

    if (lastditch) {
        stdlen = strlen(name);
        name += stdlen;
        if (stdlen >= sizeof(sp->chars))
            stdlen = sizeof(sp->chars) - 1;
        stdoffset = 0;
    } else {
        name = getzname(name);
        stdlen = (size_t)(name - stdname);
        if (stdlen < 3 || *name == '\0')
            return -1;
        name = getoffset(name, &stdoffset);
        if (name == nullptr)
            return -1;
    }

    int load_result = tzload(TZDEFRULES, sp);
    if (load_result != 0)
        sp->leapcnt = 0; /* the rest is overwritten below */

    if (*name != '\0') {
        dstname = name;
        name = getzname(name);
        dstlen = (size_t)(name - dstname);
        if (dstlen < 3)
            return -1;
        if (*name != '\0' && *name != ',' && *name != ';') {
            name = getoffset(name, &dstoffset);
            if (name == nullptr)
                return -1;
        } else {
            dstoffset = stdoffset - SECSPERHOUR;
        }
        if (*name == '\0' && load_result != 0)
            name = TZDEFRULESTRING;
        if (*name == ',' || *name == ';') {
            Rule start, end;
            ++name;
            if ((name = getrule(name, &start)) == nullptr)
                return -1;
            if (*name++ != ',')
                return -1;
            if ((name = getrule(name, &end)) == nullptr)
                return -1;
            if (*name != '\0')
                return -1;
            sp->typecnt = 2;
            sp->ttis[0] = LocalTimeType{-dstoffset, 1, (int)stdlen + 1, 0, 0};
            sp->ttis[1] = LocalTimeType{-stdoffset, 0, 0, 0, 0};
            sp->timecnt = 0;
            zq_time_t janfirst = 0;
            for (int year = EPOCH_YEAR; year <= 2037; ++year) {
                zq_time_t starttime = transtime(janfirst, year, &start, stdoffset);
                zq_time_t endtime = transtime(janfirst, year, &end, dstoffset);
                int n = sp->timecnt;
                if (starttime > endtime) {
                    /* southern hemisphere: daylight time spans the new year */
                    sp->ats[n] = endtime;
                    sp->types[n] = 1;
                    sp->ats[n + 1] = starttime;
                    sp->types[n + 1] = 0;
                } else {
                    sp->ats[n] = starttime;
                    sp->types[n] = 0;
                    sp->ats[n + 1] = endtime;
                    sp->types[n + 1] = 1;
                }
                sp->timecnt += 2;
                janfirst += (zq_time_t)year_lengths[isleap(year)] * SECSPERDAY;
            }
        } else {
            /* No dates: reuse the transitions of the rule file, moved to
             * the requested standard offset. */
            if (*name != '\0')
                return -1;
            long theirstdoffset = 0;
            for (int i = 0; i < sp->timecnt; ++i) {
                int j = sp->types[i];
                if (!sp->ttis[j].tt_isdst) {
                    theirstdoffset = -sp->ttis[j].tt_gmtoff;
                    break;
                }
            }
            for (int i = 0; i < sp->timecnt; ++i) {
                int j = sp->types[i];
                sp->types[i] = (unsigned char)sp->ttis[j].tt_isdst;
                if (!sp->ttis[j].tt_ttisgmt)
                    sp->ats[i] += stdoffset - theirstdoffset;
                if (!sp->ttis[j].tt_isdst)
                    theirstdoffset = -sp->ttis[j].tt_gmtoff;
            }
            sp->ttis[0] = LocalTimeType{-stdoffset, 0, 0, 0, 0};
            sp->ttis[1] = LocalTimeType{-dstoffset, 1, (int)stdlen + 1, 0, 0};
            sp->typecnt = 2;
        }
    } else {
        sp->typecnt = 1;
        sp->timecnt = 0;
        sp->ttis[0] = LocalTimeType{-stdoffset, 0, 0, 0, 0};
    }

    size_t charcnt = stdlen + 1;
    if (dstlen != 0)
        charcnt += dstlen + 1;
    if (charcnt > sizeof(sp->chars))
        return -1;
    sp->charcnt = (int)charcnt;
    memcpy(sp->chars, stdname, stdlen);
    sp->chars[stdlen] = '\0';
    if (dstlen != 0) {
        memcpy(sp->chars + stdlen + 1, dstname, dstlen);
        sp->chars[stdlen + 1 + dstlen] = '\0';
    }
    return 0;
}

/* ---------------------------------------------------------------------------
 * Conversion
 */

static BrokenDownTime tm_result;

/* Type in force before the first transition: the first standard-time type,
 * or type 0 when every type is daylight time. */
static int first_std_type(const TimeZoneRules *sp)
{
    for (int i = 0; i < sp->typecnt; ++i)
        if (!sp->ttis[i].tt_isdst)
            return i;
    return 0;
}

static int64_t leaps_thru_end_of(int64_t y)
{
    return (y >= 0) ? (y / 4 - y / 100 + y / 400) : -(leaps_thru_end_of(-(y + 1)) + 1);
}

/* Splits *timep at UTC offset into tmp, applying the leap seconds of sp
 * (which may be null). False when the year does not fit an int. */
static bool timesub(const zq_time_t *timep, long offset, const TimeZoneRules *sp,
                    BrokenDownTime *tmp)
{
    long corr = 0;
    int hit = 0;

    if (sp != nullptr) {
        for (int i = sp->leapcnt - 1; i >= 0; --i) {
            const LeapSecond *lp = &sp->lsis[i];
            if (*timep >= lp->ls_trans) {
                if (*timep == lp->ls_trans) {
                    /* At a positive leap second the clock shows :60. */
                    hit = (i == 0) ? (lp->ls_corr > 0) : (lp->ls_corr > sp->lsis[i - 1].ls_corr);
                    if (hit) {
                        while (i > 0 && sp->lsis[i].ls_trans == sp->lsis[i - 1].ls_trans + 1 &&
                               sp->lsis[i].ls_corr == sp->lsis[i - 1].ls_corr + 1) {
                            ++hit;
                            --i;
                        }
                    }
                }
                corr = lp->ls_corr;
                break;
            }
        }
    }

    int64_t days = *timep / SECSPERDAY;
    int64_t rem = *timep % SECSPERDAY;
    rem += offset - corr;
    while (rem < 0) {
        rem += SECSPERDAY;
        --days;
    }
    while (rem >= SECSPERDAY) {
        rem -= SECSPERDAY;
        ++days;
    }
    tmp->tm_hour = (int)(rem / SECSPERHOUR);
    rem %= SECSPERHOUR;
    tmp->tm_min = (int)(rem / SECSPERMIN);
    tmp->tm_sec = (int)(rem % SECSPERMIN) + hit;

    int64_t wday = (EPOCH_WDAY + days) % DAYSPERWEEK;
    if (wday < 0)
        wday += DAYSPERWEEK;
    tmp->tm_wday = (int)wday;

    int64_t y = EPOCH_YEAR;
    int yleap;
    while (days < 0 || days >= year_lengths[yleap = isleap(y)]) {
        int64_t newy = y + days / DAYSPERNYEAR;
        if (days < 0)
            --newy;
        days -= (newy - y) * DAYSPERNYEAR + leaps_thru_end_of(newy - 1) - leaps_thru_end_of(y - 1);
        y = newy;
    }
    if (y - TM_YEAR_BASE < INT_MIN || y - TM_YEAR_BASE > INT_MAX)
        return false;
    tmp->tm_year = (int)(y - TM_YEAR_BASE);
    tmp->tm_yday = (int)days;
    const int *ip = mon_lengths[yleap];
    int mon = 0;
    while (days >= ip[mon])
        days -= ip[mon++];
    tmp->tm_mon = mon;
    tmp->tm_mday = (int)days + 1;
    tmp->tm_isdst = 0;
    tmp->tm_gmtoff = offset;
    return true;
}

/* Times so far from the epoch that the day count would overflow are
 * refused; this is far beyond any year an int can hold anyway. */
static bool time_in_range(zq_time_t t)
{
    const zq_time_t limit = (zq_time_t)1 << 56;
    return t > -limit && t < limit;
}

BrokenDownTime *zq_localtime(const zq_time_t *timep, const TimeZoneRecord *zone)
{
    if (zone == nullptr)
        return nullptr;
    const TimeZoneRules *sp = &zone->state;
    zq_time_t t = *timep;
    int i;

    if (!time_in_range(t))
        return nullptr;
    if (sp->timecnt == 0 || t < sp->ats[0]) {
        i = first_std_type(sp);
    } else {
        for (i = 1; i < sp->timecnt; ++i)
            if (t < sp->ats[i])
                break;
        i = sp->types[i - 1];
    }
    const LocalTimeType *ttisp = &sp->ttis[i];
    if (!timesub(&t, ttisp->tt_gmtoff, sp, &tm_result))
        return nullptr;
    tm_result.tm_isdst = ttisp->tt_isdst;
    tm_result.tm_zone = &sp->chars[ttisp->tt_abbrind];
    return &tm_result;
}

static TimeZoneRules gmtmem;

BrokenDownTime *zq_gmtime(const zq_time_t *timep)
{
    if (gmt_loaded_for != tzdir_generation) {
        if (tzload("GMT", &gmtmem) != 0)
            (void)tzparse("GMT", &gmtmem, true);
        gmt_loaded_for = tzdir_generation;
    }
    if (!time_in_range(*timep) || !timesub(timep, 0L, &gmtmem, &tm_result))
        return nullptr;
    tm_result.tm_zone = gmtmem.chars;
    return &tm_result;
}

int zq_next_dst_boundary(const zq_time_t *timep, long *before_gmtoff, int *before_isdst,
                         zq_time_t *boundary, long *after_gmtoff, int *after_isdst,
                         const TimeZoneRecord *zone)
{
    if (zone == nullptr)
        return -1;
    const TimeZoneRules *sp = &zone->state;
    const zq_time_t t = *timep;
    const LocalTimeType *ttisp;

    if (sp->timecnt == 0) {
        ttisp = &sp->ttis[first_std_type(sp)];
        *before_gmtoff = ttisp->tt_gmtoff;
        *before_isdst = ttisp->tt_isdst;
        return 0;
    }
    if (t > sp->ats[sp->timecnt - 1]) {
        ttisp = &sp->ttis[sp->types[sp->timecnt - 1]];
        *before_gmtoff = ttisp->tt_gmtoff;
        *before_isdst = ttisp->tt_isdst;
        return 0;
    }
    if (t <= sp->ats[0]) {
        ttisp = &sp->ttis[first_std_type(sp)];
        *before_gmtoff = ttisp->tt_gmtoff;
        *before_isdst = ttisp->tt_isdst;
        *boundary = sp->ats[0];
        ttisp = &sp->ttis[sp->types[0]];
        *after_gmtoff = ttisp->tt_gmtoff;
        *after_isdst = ttisp->tt_isdst;
        return 1;
    }
    /* The first transition at or after t; one exists and is not the first. */
    int i = 1;
    while (sp->ats[i] < t)
        ++i;
    ttisp = &sp->ttis[sp->types[i - 1]];
    *before_gmtoff = ttisp->tt_gmtoff;
    *before_isdst = ttisp->tt_isdst;
    *boundary = sp->ats[i];
    ttisp = &sp->ttis[sp->types[i]];
    *after_gmtoff = ttisp->tt_gmtoff;
    *after_isdst = ttisp->tt_isdst;
    return 1;
}

const char *zq_get_timezone_name(const TimeZoneRecord *zone)
{
    return zone ? zone->TZname : nullptr;
}
