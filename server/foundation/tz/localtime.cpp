/*
 * Zone files, POSIX rule strings and the conversion of times to local time.
 *
 * A zone is a table of transition times, each starting a period of one local
 * time type (UTC offset, daylight flag, abbreviation), plus an optional table
 * of leap seconds. It comes either from a compiled zone file or from a POSIX
 * rule string such as "EST5EDT,M3.2.0,M11.1.0", for which the transitions of
 * 1970..2037 are generated.
 *
 * A zone file of version 2 or later is read through its second data block
 * (64-bit transition times, all of time) and its footer, a POSIX rule that
 * holds after the last transition; every later instant is converted by that
 * rule, computed for the year at hand.  A version 1 file is read through its
 * only block (32-bit times, enough for 1901..2038).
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
#include "server/foundation/c.h"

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

/* Big-endian 8-byte signed value. */
static int64_t detzcode64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return (int64_t)v;
}

/* A block header: magic, version, 15 reserved bytes and six counts. */
constexpr int TZ_HEADER_SIZE = 44;

/* The largest data block within the limits, for times of timesize bytes. */
constexpr int tz_max_block(int timesize)
{
    return TZ_HEADER_SIZE + TZ_MAX_TIMES * (timesize + 1) + TZ_MAX_TYPES * 6 + TZ_MAX_FILE_CHARS +
           TZ_MAX_LEAPS * (timesize + 4) + 2 * TZ_MAX_TYPES;
}

/* The longest footer rule read (real ones are a few dozen bytes). */
constexpr int TZ_MAX_FOOTER = 256;

/* The most of a file that is read: the version 1 block, the 64-bit block and
 * its footer between newlines. */
constexpr int TZ_MAX_FILE_SIZE = tz_max_block(4) + tz_max_block(8) + TZ_MAX_FOOTER + 2;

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

/*
 * Reads the data block whose header starts at h (avail bytes from h on) with
 * transition and leap-second times of timesize bytes (4 in the version 1
 * block, 8 in the later one).  Returns the block's size, or -1 when the
 * counts are beyond the limits or the data beyond the bytes there.
 */
static long read_block(const unsigned char *h, long avail, int timesize, TimeZoneRules *sp)
{
    if (avail < TZ_HEADER_SIZE)
        return -1;
    /* The header ends with six counts. */
    const unsigned char *c = h + TZ_HEADER_SIZE - 24;
    long ttisgmtcnt = detzcode(c);
    long ttisstdcnt = detzcode(c + 4);
    long leapcnt = detzcode(c + 8);
    long timecnt = detzcode(c + 12);
    long typecnt = detzcode(c + 16);
    long charcnt = detzcode(c + 20);

    if (leapcnt < 0 || leapcnt > TZ_MAX_LEAPS || typecnt <= 0 || typecnt > TZ_MAX_TYPES ||
        timecnt < 0 || timecnt > TZ_MAX_TIMES || charcnt < 0 || charcnt > TZ_MAX_FILE_CHARS ||
        (ttisstdcnt != typecnt && ttisstdcnt != 0) || (ttisgmtcnt != typecnt && ttisgmtcnt != 0))
        return -1;
    long size = TZ_HEADER_SIZE + timecnt * timesize + timecnt + typecnt * 6 + charcnt +
                leapcnt * (timesize + 4) + ttisstdcnt + ttisgmtcnt;
    if (avail < size)
        return -1;

    sp->leapcnt = (int)leapcnt;
    sp->timecnt = (int)timecnt;
    sp->typecnt = (int)typecnt;
    sp->charcnt = (int)charcnt;

    const unsigned char *p = h + TZ_HEADER_SIZE;
    for (int i = 0; i < sp->timecnt; ++i, p += timesize)
        sp->ats[i] = timesize == 4 ? detzcode(p) : detzcode64(p);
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
        sp->lsis[i].ls_trans = timesize == 4 ? detzcode(p) : detzcode64(p);
        sp->lsis[i].ls_corr = detzcode(p + timesize);
        p += timesize + 4;
    }
    if (!read_indicators(sp, ttisstdcnt != 0, &p, &LocalTimeType::tt_ttisstd) ||
        !read_indicators(sp, ttisgmtcnt != 0, &p, &LocalTimeType::tt_ttisgmt))
        return -1;
    return size;
}

static bool set_footer_rule(TimeZoneRules *sp, const char *rule);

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
    if (nread < 0)
        return -1;

    /* The version 1 block (whose magic and version are not checked). */
    long v1size = read_block(buf, (long)nread, 4, sp);
    if (v1size < 0)
        return -1;
    sp->footer.std_type = -1;

    /*
     * From version 2 on, a second block with 64-bit times follows, covering
     * all of time and not only 1901..2038, then the footer rule between
     * newlines.  The 32-bit block of such a file may be empty.
     */
    const unsigned char *h2 = buf + v1size;
    long left = (long)nread - v1size;
    if (buf[4] < '2' || left < TZ_HEADER_SIZE || memcmp(h2, "TZif", 4) != 0)
        return 0;
    long v2size = read_block(h2, left, 8, sp);
    if (v2size < 0)
        return -1;
    const char *footer = (const char *)h2 + v2size;
    left -= v2size;
    const char *footer_end = left > 1 && footer[0] == '\n'
                                 ? (const char *)memchr(footer + 1, '\n', (size_t)left - 1)
                                 : nullptr;
    size_t rulelen = footer_end ? (size_t)(footer_end - footer - 1) : 0;
    if (rulelen > 0 && rulelen <= (size_t)TZ_MAX_FOOTER) {
        char rule[TZ_MAX_FOOTER + 1];
        memcpy(rule, footer + 1, rulelen);
        rule[rulelen] = '\0';
        /* A rule that does not parse leaves the zone with its transitions. */
        if (memchr(rule, '\0', rulelen) == nullptr)
            (void)set_footer_rule(sp, rule);
    }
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

/* End of a quoted abbreviation (after its '<'): the closing '>' or the end. */
static const char *getqzname(const char *strp)
{
    while (*strp != '\0' && *strp != '>')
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

/* Jn, n or Mm.w.d, optionally followed by /time (signed, so that a change
 * may fall on the previous day, as zone file footers write it). */
static const char *getrule(const char *strp, TzDateRule *rulep)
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
        strp = getoffset(strp + 1, &rulep->r_time);
    else
        rulep->r_time = 2 * SECSPERHOUR; /* default: 02:00:00 */
    return strp;
}

/*
 * The UTC time at which a rule takes effect in the given year, janfirst
 * being 00:00:00 UTC of January 1 of that year and offset the offset (west
 * positive) in force when the rule applies.
 */
static zq_time_t transtime(zq_time_t janfirst, int64_t year, const TzDateRule *rulep, long offset)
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
        int64_t m1 = (rulep->r_mon + 9) % 12 + 1;
        int64_t yy0 = (rulep->r_mon <= 2) ? (year - 1) : year;
        int64_t yy1 = yy0 / 100;
        int64_t yy2 = yy0 % 100;
        int dow = (int)(((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7);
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

/* The parts of a POSIX rule string. */
struct PosixTz {
    const char *stdname;
    size_t stdlen;
    long stdoffset;      /* west positive */
    const char *dstname; /* null: no daylight time */
    size_t dstlen;
    long dstoffset;
    bool has_dates; /* the ",start,end" part was given */
    TzDateRule start, end;
};

/* An abbreviation at *strp, plain or between '<' and '>': its start and
 * length, advancing *strp past it; false when shorter than three bytes. */
static bool get_abbreviation(const char **strp, const char **name, size_t *len)
{
    const char *p = *strp;
    if (*p == '<') {
        *name = p + 1;
        p = getqzname(p + 1);
        if (*p != '>')
            return false;
        *len = (size_t)(p - *name);
        p++;
    } else {
        *name = p;
        p = getzname(p);
        *len = (size_t)(p - *name);
    }
    *strp = p;
    return *len >= 3;
}

/* ",start,end" (or ";start,end") and nothing after it. */
static bool parse_dates(const char *name, TzDateRule *start, TzDateRule *end)
{
    if (*name != ',' && *name != ';')
        return false;
    ++name;
    return (name = getrule(name, start)) != nullptr && *name++ == ',' &&
           (name = getrule(name, end)) != nullptr && *name == '\0';
}

/*
 * Splits a rule string (without last-ditch treatment): the standard
 * abbreviation and offset, then optionally the daylight abbreviation and
 * offset (one hour less than standard when absent) and the ",start,end"
 * dates.  False when it does not parse.
 */
static bool parse_posix_tz(const char *name, PosixTz *tz)
{
    tz->dstname = nullptr;
    tz->dstlen = 0;
    tz->has_dates = false;
    if (!get_abbreviation(&name, &tz->stdname, &tz->stdlen) || *name == '\0')
        return false;
    name = getoffset(name, &tz->stdoffset);
    if (name == nullptr)
        return false;
    if (*name == '\0')
        return true;
    if (!get_abbreviation(&name, &tz->dstname, &tz->dstlen))
        return false;
    if (*name != '\0' && *name != ',' && *name != ';') {
        name = getoffset(name, &tz->dstoffset);
        if (name == nullptr)
            return false;
    } else {
        tz->dstoffset = tz->stdoffset - SECSPERHOUR;
    }
    if (*name == '\0')
        return true;
    tz->has_dates = parse_dates(name, &tz->start, &tz->end);
    return tz->has_dates;
}

/* The transitions of dates for the years 1970..2037, in two types: 0
 * daylight, 1 standard. */
static void generate_transitions(TimeZoneRules *sp, const PosixTz *tz)
{
    sp->timecnt = 0;
    zq_time_t janfirst = 0;
    for (int year = EPOCH_YEAR; year <= 2037; ++year) {
        zq_time_t starttime = transtime(janfirst, year, &tz->start, tz->stdoffset);
        zq_time_t endtime = transtime(janfirst, year, &tz->end, tz->dstoffset);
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
}

/* No dates: reuse the transitions of the rule file in sp, moved to the
 * requested standard offset; the types become 0 standard, 1 daylight. */
static void shift_rules_file(TimeZoneRules *sp, const PosixTz *tz)
{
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
            sp->ats[i] += tz->stdoffset - theirstdoffset;
        if (!sp->ttis[j].tt_isdst)
            theirstdoffset = -sp->ttis[j].tt_gmtoff;
    }
    sp->ttis[0] = LocalTimeType{-tz->stdoffset, 0, 0, 0, 0};
    sp->ttis[1] = LocalTimeType{-tz->dstoffset, 1, (int)tz->stdlen + 1, 0, 0};
    sp->typecnt = 2;
}

int tzparse(const char *name, TimeZoneRules *sp, bool lastditch)
{
    PosixTz tz;
    if (lastditch) {
        tz.stdname = name;
        tz.stdlen = strlen(name);
        if (tz.stdlen >= sizeof(sp->chars))
            tz.stdlen = sizeof(sp->chars) - 1;
        tz.stdoffset = 0;
        tz.dstname = nullptr;
        tz.dstlen = 0;
    } else if (!parse_posix_tz(name, &tz)) {
        return -1;
    }

    int load_result = tzload(TZDEFRULES, sp);
    if (load_result != 0)
        sp->leapcnt = 0; /* the rest is overwritten below */
    /* A rule string's zone is its transitions alone. */
    sp->footer.std_type = -1;

    if (tz.dstname != nullptr) {
        if (!tz.has_dates && load_result != 0)
            tz.has_dates = parse_dates(TZDEFRULESTRING, &tz.start, &tz.end);
        if (tz.has_dates) {
            sp->typecnt = 2;
            sp->ttis[0] = LocalTimeType{-tz.dstoffset, 1, (int)tz.stdlen + 1, 0, 0};
            sp->ttis[1] = LocalTimeType{-tz.stdoffset, 0, 0, 0, 0};
            generate_transitions(sp, &tz);
        } else {
            shift_rules_file(sp, &tz);
        }
    } else {
        sp->typecnt = 1;
        sp->timecnt = 0;
        sp->ttis[0] = LocalTimeType{-tz.stdoffset, 0, 0, 0, 0};
    }

    size_t charcnt = tz.stdlen + 1;
    if (tz.dstlen != 0)
        charcnt += tz.dstlen + 1;
    if (charcnt > sizeof(sp->chars))
        return -1;
    sp->charcnt = (int)charcnt;
    memcpy(sp->chars, tz.stdname, tz.stdlen);
    sp->chars[tz.stdlen] = '\0';
    if (tz.dstlen != 0) {
        memcpy(sp->chars + tz.stdlen + 1, tz.dstname, tz.dstlen);
        sp->chars[tz.stdlen + 1 + tz.dstlen] = '\0';
    }
    return 0;
}

/* ---------------------------------------------------------------------------
 * Footer rules of zone files
 */

/* The type of sp with this offset, daylight flag and abbreviation, added
 * when there is none; -1 when there is no room for it. */
static int find_or_add_type(TimeZoneRules *sp, long gmtoff, int isdst, const char *abbr, size_t len)
{
    for (int i = 0; i < sp->typecnt; ++i) {
        const LocalTimeType *t = &sp->ttis[i];
        const char *a = &sp->chars[t->tt_abbrind];
        if (t->tt_gmtoff == gmtoff && t->tt_isdst == isdst && strlen(a) == len &&
            memcmp(a, abbr, len) == 0)
            return i;
    }
    if (sp->typecnt >= TZ_MAX_TYPES || sp->charcnt + len + 1 > sizeof(sp->chars))
        return -1;
    int abbrind = sp->charcnt;
    memcpy(sp->chars + abbrind, abbr, len);
    sp->chars[abbrind + len] = '\0';
    sp->charcnt += (int)len + 1;
    sp->ttis[sp->typecnt] = LocalTimeType{gmtoff, isdst, abbrind, 0, 0};
    return sp->typecnt++;
}

/* Makes rule (a zone file's footer) the rule after the last transition of
 * sp; false, leaving sp without one, when it does not parse, names daylight
 * time without dates, or its types do not fit. */
static bool set_footer_rule(TimeZoneRules *sp, const char *rule)
{
    PosixTz tz;
    if (!parse_posix_tz(rule, &tz) || (tz.dstname != nullptr && !tz.has_dates))
        return false;
    TzFooterRule f;
    f.std_type = find_or_add_type(sp, -tz.stdoffset, 0, tz.stdname, tz.stdlen);
    f.dst_type = -1;
    if (tz.dstname != nullptr)
        f.dst_type = find_or_add_type(sp, -tz.dstoffset, 1, tz.dstname, tz.dstlen);
    if (f.std_type < 0 || (tz.dstname != nullptr && f.dst_type < 0))
        return false;
    f.std_offset = tz.stdoffset;
    f.dst_offset = tz.dstoffset;
    f.start = tz.start;
    f.end = tz.end;
    sp->footer = f;
    return true;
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

/* The year of a day counted from 1970-01-01 (proleptic Gregorian calendar);
 * *days becomes the day of that year (0-based). */
static int64_t days_to_year(int64_t *days)
{
    int64_t y = EPOCH_YEAR;
    while (*days < 0 || *days >= year_lengths[isleap(y)]) {
        int64_t newy = y + *days / DAYSPERNYEAR;
        if (*days < 0)
            --newy;
        *days -= (newy - y) * DAYSPERNYEAR + leaps_thru_end_of(newy - 1) - leaps_thru_end_of(y - 1);
        y = newy;
    }
    return y;
}

/* 00:00:00 UTC of January 1 of year y. */
static zq_time_t year_start(int64_t y)
{
    int64_t days = (y - EPOCH_YEAR) * DAYSPERNYEAR + leaps_thru_end_of(y - 1) -
                   leaps_thru_end_of(EPOCH_YEAR - 1);
    return days * SECSPERDAY;
}

/* One change made by a footer rule: from at on, type is in force. */
struct RuleChange {
    zq_time_t at;
    int type;
};

/*
 * The changes the footer rule f makes from two years before t's year to the
 * year after it, in time order (so the last change at or before t and the
 * first after it are among them).  At the same instant an end of daylight
 * time sorts first, so that a rule of daylight time all year (its end
 * meeting the next start) stays in daylight time.  Returns their number.
 */
static int footer_changes(const TzFooterRule *f, zq_time_t t, RuleChange *changes)
{
    int64_t days = t / SECSPERDAY - (t % SECSPERDAY < 0 ? 1 : 0);
    int64_t year = days_to_year(&days);
    int n = 0;
    for (int64_t y = year - 2; y <= year + 1; ++y) {
        zq_time_t janfirst = year_start(y);
        const RuleChange year_changes[2] = {
            {transtime(janfirst, y, &f->end, f->dst_offset), f->std_type},
            {transtime(janfirst, y, &f->start, f->std_offset), f->dst_type},
        };
        for (const RuleChange &c : year_changes) {
            int i = n++;
            while (i > 0 && changes[i - 1].at > c.at) {
                changes[i] = changes[i - 1];
                --i;
            }
            changes[i] = c;
        }
    }
    return n;
}

constexpr int MAX_FOOTER_CHANGES = 8;

/* Whether instant t is governed by sp's footer rule: it has one, and t is
 * after its last transition (or it has none). */
static bool under_footer(const TimeZoneRules *sp, zq_time_t t)
{
    return sp->footer.std_type >= 0 && (sp->timecnt == 0 || t > sp->ats[sp->timecnt - 1]);
}

/* The type the footer rule puts in force at t. */
static int footer_type_at(const TzFooterRule *f, zq_time_t t)
{
    if (f->dst_type < 0)
        return f->std_type;
    RuleChange changes[MAX_FOOTER_CHANGES];
    int n = footer_changes(f, t, changes);
    int type = f->std_type;
    for (int i = 0; i < n && changes[i].at <= t; ++i)
        type = changes[i].type;
    return type;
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

    int64_t y = days_to_year(&days);
    if (y - TM_YEAR_BASE < INT_MIN || y - TM_YEAR_BASE > INT_MAX)
        return false;
    tmp->tm_year = (int)(y - TM_YEAR_BASE);
    tmp->tm_yday = (int)days;
    const int *ip = mon_lengths[isleap(y)];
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
    if (under_footer(sp, t)) {
        i = footer_type_at(&sp->footer, t);
    } else if (sp->timecnt == 0 || t < sp->ats[0]) {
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

/* zq_next_dst_boundary for an instant under the footer rule f of sp. */
static int footer_next_boundary(const TzFooterRule *f, const TimeZoneRules *sp, zq_time_t t,
                                long *before_gmtoff, int *before_isdst, zq_time_t *boundary,
                                long *after_gmtoff, int *after_isdst)
{
    const LocalTimeType *std = &sp->ttis[f->std_type];
    if (f->dst_type < 0) {
        *before_gmtoff = std->tt_gmtoff;
        *before_isdst = std->tt_isdst;
        return 0;
    }
    RuleChange changes[MAX_FOOTER_CHANGES];
    int n = footer_changes(f, t, changes);
    int i = 0;
    while (i < n && changes[i].at < t)
        ++i;
    Assert(i > 0 && i < n); /* two years of changes lie on either side */
    const LocalTimeType *before = &sp->ttis[changes[i - 1].type];
    const LocalTimeType *after = &sp->ttis[changes[i].type];
    *before_gmtoff = before->tt_gmtoff;
    *before_isdst = before->tt_isdst;
    *boundary = changes[i].at;
    *after_gmtoff = after->tt_gmtoff;
    *after_isdst = after->tt_isdst;
    return 1;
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

    if (under_footer(sp, t) && time_in_range(t))
        return footer_next_boundary(&sp->footer, sp, t, before_gmtoff, before_isdst, boundary,
                                    after_gmtoff, after_isdst);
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
