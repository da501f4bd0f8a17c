/*
 * Time zones by name: the per-process cache of loaded zones, and the choice
 * of the default zone at start.
 *
 * Every zone a process asks for is loaded once (zone file, else POSIX rule
 * string) and kept for the life of the process in the hash table
 * "Timezones"; pointers into it stay valid because entries are never removed
 * and the table never moves an entry when it grows.
 *
 * When no zone is configured, the server runs in the zone the operating
 * system runs in: TZ when it names a usable zone, else the zone file that
 * reproduces the C library's local time at 5200 probe times (one week apart,
 * going back about a century from mid-2004), else a name made from the C
 * library's abbreviations. This is the only use of the C library's time zone
 * state; every conversion goes through zq_localtime.
 */
#include "server/foundation/tz/tz_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"

TimeZoneRecord *global_timezone = nullptr;
bool HasCTZSet = false;
int CTimeZone = 0;

/* ---------------------------------------------------------------------------
 * The cache
 */

/* Zones by exact name (case-sensitive); an entry is a TimeZoneRecord, whose
 * first field is the name. */
DynaHashTable *timezone_cache = nullptr;

static bool init_timezone_hashtable(void)
{
    DynaHashParams hash_ctl;
    memset(&hash_ctl, 0, sizeof(hash_ctl));
    hash_ctl.keysize = TZ_STRLEN_MAX + 1;
    hash_ctl.entrysize = sizeof(TimeZoneRecord);
    timezone_cache = hash_create("Timezones", 4, &hash_ctl, HASHFLAG_ELEM);
    return timezone_cache != nullptr;
}

TimeZoneRecord *zq_tzset(const char *name)
{
    /* Rules are loaded here first, so that a name that neither loads nor
     * parses leaves nothing in the cache. */
    static TimeZoneRules tzstate;

    if (name == nullptr || strlen(name) > (size_t)TZ_STRLEN_MAX)
        return nullptr;
    /* A zone name is a name inside the zone directory, never a path. */
    if (tz_name_is_path(name[0] == ':' ? name + 1 : name))
        return nullptr;
    if (timezone_cache == nullptr && !init_timezone_hashtable())
        return nullptr;

    auto *tzp =
        static_cast<TimeZoneRecord *>(hash_search(timezone_cache, name, HASHACTION_FIND, nullptr));
    if (tzp != nullptr)
        return tzp;

    if (tzload(name, &tzstate) != 0) {
        /* A leading ':' asks for a zone file only. */
        if (name[0] == ':' || tzparse(name, &tzstate, false) != 0)
            return nullptr;
    }
    tzp =
        static_cast<TimeZoneRecord *>(hash_search(timezone_cache, name, HASHACTION_ENTER, nullptr));
    memcpy(&tzp->state, &tzstate, sizeof(tzstate));
    return tzp;
}

bool tz_acceptable(const TimeZoneRecord *zone)
{
    /* 2000-01-01 00:00:00 UTC: a zone counting leap seconds shows a
     * non-zero second there. */
    zq_time_t probe = 946684800;
    const BrokenDownTime *tm = zq_localtime(&probe, zone);
    return tm != nullptr && tm->tm_sec == 0;
}

/* ---------------------------------------------------------------------------
 * Identifying the operating system's zone
 */

constexpr int MAX_TEST_TIMES = 52 * 100; /* about a century of weeks */

static zq_time_t probe_times[MAX_TEST_TIMES];

/* Private storage for candidates, so that scoring leaves the cache alone. */
static TimeZoneRecord score_tz;

int score_timezone(const char *tzname, const zq_time_t *probes, int nprobes)
{
    if (strlen(tzname) > (size_t)TZ_STRLEN_MAX || tz_name_is_path(tzname))
        return -1;
    if (tzload(tzname, &score_tz.state) != 0) {
        if (tzname[0] == ':' || tzparse(tzname, &score_tz.state, false) != 0)
            return -1;
    }
    strcpy(score_tz.TZname, tzname);
    if (!tz_acceptable(&score_tz)) {
        ereport(DEBUG4, (errmsg_internal("Reject TZ \"%s\": uses leap seconds", tzname)));
        return -1;
    }

    for (int i = 0; i < nprobes; i++) {
        zq_time_t zqtt = probes[i];
        const BrokenDownTime *ours = zq_localtime(&zqtt, &score_tz);
        if (ours == nullptr)
            return -1;
        time_t systt = (time_t)probes[i];
        struct tm sysbuf;
        const struct tm *sys = localtime_r(&systt, &sysbuf);
        if (sys == nullptr) {
            ereport(DEBUG4,
                    (errmsg_internal("TZ \"%s\" scores %d: at %ld %04d-%02d-%02d %02d:%02d:%02d "
                                     "%s, system had no data",
                                     tzname, i, (long)zqtt, ours->tm_year + 1900, ours->tm_mon + 1,
                                     ours->tm_mday, ours->tm_hour, ours->tm_min, ours->tm_sec,
                                     ours->tm_isdst ? "dst" : "std")));
            return i;
        }
        if (ours->tm_sec != sys->tm_sec || ours->tm_min != sys->tm_min ||
            ours->tm_hour != sys->tm_hour || ours->tm_mday != sys->tm_mday ||
            ours->tm_mon != sys->tm_mon || ours->tm_year != sys->tm_year ||
            ours->tm_wday != sys->tm_wday || ours->tm_yday != sys->tm_yday ||
            ours->tm_isdst != sys->tm_isdst) {
            ereport(DEBUG4,
                    (errmsg_internal("TZ \"%s\" scores %d: at %ld %04d-%02d-%02d %02d:%02d:%02d "
                                     "%s versus %04d-%02d-%02d %02d:%02d:%02d %s",
                                     tzname, i, (long)zqtt, ours->tm_year + 1900, ours->tm_mon + 1,
                                     ours->tm_mday, ours->tm_hour, ours->tm_min, ours->tm_sec,
                                     ours->tm_isdst ? "dst" : "std", sys->tm_year + 1900,
                                     sys->tm_mon + 1, sys->tm_mday, sys->tm_hour, sys->tm_min,
                                     sys->tm_sec, sys->tm_isdst ? "dst" : "std")));
            return i;
        }
        if (sys->tm_isdst >= 0) {
            /* Compare abbreviations too, when the system has them. */
            char sysabbrev[TZ_STRLEN_MAX + 1];
            if (strftime(sysabbrev, sizeof(sysabbrev), "%Z", sys) == 0)
                sysabbrev[0] = '\0';
            if (ours->tm_zone == nullptr)
                return -1;
            if (strcmp(ours->tm_zone, sysabbrev) != 0) {
                ereport(DEBUG4, (errmsg_internal("TZ \"%s\" scores %d: at %ld \"%s\" versus \"%s\"",
                                                 tzname, i, (long)zqtt, ours->tm_zone, sysabbrev)));
                return i;
            }
        }
    }
    ereport(DEBUG4, (errmsg_internal("TZ \"%s\" gets max score %d", tzname, nprobes)));
    return nprobes;
}

namespace
{

/* Closes a directory of the walk on every way out. */
struct DirCloser {
    DIR *dir;
    ~DirCloser()
    {
        if (dir != nullptr)
            closedir(dir);
    }
};

} // namespace

/* A directory on the way down the walk, to stop at symbolic links that
 * lead back up (a loop would otherwise be walked until names reach the
 * path length limit). */
struct ScanLevel {
    dev_t dev;
    ino_t ino;
    const ScanLevel *up;
};

/*
 * Scores every zone file under tzdir, which is a path buffer of MAXZQPATH
 * bytes; tzdirsub points where names relative to the zone directory begin.
 * The best name so far is in bestzonename.
 */
static void scan_available_timezones(char *tzdir, char *tzdirsub, const zq_time_t *probes,
                                     int *bestscore, char *bestzonename, const ScanLevel *level)
{
    int tzdir_orig_len = (int)strlen(tzdir);
    DirCloser d{opendir(tzdir)};
    if (d.dir == nullptr) {
        ereport(LOG,
                (errcode_for_file_access(), errmsg("could not open directory \"%s\": %m", tzdir)));
        return;
    }

    struct dirent *ent;
    while ((ent = readdir(d.dir)) != nullptr) {
        /* Skip ".", ".." and hidden files. */
        if (ent->d_name[0] == '.')
            continue;
        int len = snprintf(tzdir + tzdir_orig_len, MAXZQPATH - tzdir_orig_len, "/%s", ent->d_name);
        if (len < 0 || tzdir_orig_len + len >= MAXZQPATH) {
            tzdir[tzdir_orig_len] = '\0';
            continue;
        }
        struct stat statbuf;
        if (stat(tzdir, &statbuf) != 0) {
            ereport(LOG, (errcode_for_file_access(), errmsg("could not stat \"%s\": %m", tzdir)));
        } else if (S_ISDIR(statbuf.st_mode)) {
            bool seen = false;
            for (const ScanLevel *l = level; l != nullptr; l = l->up)
                if (l->dev == statbuf.st_dev && l->ino == statbuf.st_ino)
                    seen = true;
            if (!seen) {
                ScanLevel sub{statbuf.st_dev, statbuf.st_ino, level};
                scan_available_timezones(tzdir, tzdirsub, probes, bestscore, bestzonename, &sub);
            }
        } else {
            const char *name = tzdirsub;
            int score = score_timezone(name, probes, MAX_TEST_TIMES);
            if (score > *bestscore) {
                *bestscore = score;
                strcpy(bestzonename, name);
            } else if (score == *bestscore) {
                /* Prefer the shorter name, then the first in byte order. */
                size_t namelen = strlen(name), bestlen = strlen(bestzonename);
                if (namelen < bestlen || (namelen == bestlen && strcmp(name, bestzonename) < 0))
                    strcpy(bestzonename, name);
            }
        }
        tzdir[tzdir_orig_len] = '\0';
    }
}

/* A name made from the C library's abbreviations (of length len, as
 * snprintf gave it) that matches at least the first probe. */
static bool candidate_matches(const char *name, int len)
{
    return len > 0 && len <= TZ_STRLEN_MAX && score_timezone(name, probe_times, MAX_TEST_TIMES) > 0;
}

/* Local midnight of a day of 2004 (month counted from 0), standard time. */
static zq_time_t local_midnight_2004(int mon, int mday)
{
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    tm.tm_year = 2004 - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = mday;
    tm.tm_isdst = 0;
    return (zq_time_t)mktime(&tm);
}

const char *identify_system_timezone(void)
{
    static char resultbuf[TZ_STRLEN_MAX + 1];

    tzset();

    /* Local midnight of 2004-01-15 and 2004-07-15, then back one week at a
     * time from July. */
    probe_times[0] = local_midnight_2004(0, 15);
    probe_times[1] = local_midnight_2004(6, 15);
    for (int i = 2; i < MAX_TEST_TIMES; i++)
        probe_times[i] = probe_times[i - 1] - 604800;

    char tmptzdir[MAXZQPATH];
    int bestscore = -1;
    char bestzonename[TZ_STRLEN_MAX + 1] = "";
    snprintf(tmptzdir, sizeof(tmptzdir), "%s", zq_TZDIR());
    size_t dirlen = strlen(tmptzdir);
    struct stat rootstat;
    ScanLevel root{0, 0, nullptr};
    if (stat(tmptzdir, &rootstat) == 0) {
        root.dev = rootstat.st_dev;
        root.ino = rootstat.st_ino;
    }
    scan_available_timezones(tmptzdir, tmptzdir + dirlen + 1, probe_times, &bestscore, bestzonename,
                             &root);
    if (bestscore > 0) {
        strcpy(resultbuf, bestzonename);
        return resultbuf;
    }

    /*
     * No zone file matches: make names from the C library's abbreviations,
     * looking a little over a year ahead for a standard-time and a
     * daylight-time one.
     */
    time_t t = time(nullptr);
    t -= t % 86400;
    char std_zone_name[TZ_STRLEN_MAX + 1] = "";
    char dst_zone_name[TZ_STRLEN_MAX + 1] = "";
    long std_ofs = 0;
    for (long i = 0; i <= 37497600L; i += 2678400L) {
        time_t probe = t + i;
        struct tm buf;
        const struct tm *lt = localtime_r(&probe, &buf);
        if (lt == nullptr || lt->tm_isdst < 0)
            continue;
        if (lt->tm_isdst == 0 && std_zone_name[0] == '\0') {
            std_ofs = -::timezone; /* seconds east */
            if (strftime(std_zone_name, sizeof(std_zone_name), "%Z", lt) == 0)
                std_zone_name[0] = '\0';
        }
        if (lt->tm_isdst > 0 && dst_zone_name[0] == '\0') {
            if (strftime(dst_zone_name, sizeof(dst_zone_name), "%Z", lt) == 0)
                dst_zone_name[0] = '\0';
        }
        if (std_zone_name[0] && dst_zone_name[0])
            break;
    }

    if (std_zone_name[0] == '\0') {
        ereport(LOG, (errmsg("unable to determine system timezone, defaulting to \"%s\"", "GMT"),
                      errhint("You can specify the correct timezone in zequantodb.conf.")));
        return nullptr;
    }

    long hours_west = -std_ofs / 3600;
    if (dst_zone_name[0] != '\0' &&
        candidate_matches(resultbuf, snprintf(resultbuf, sizeof(resultbuf), "%s%ld%s",
                                              std_zone_name, hours_west, dst_zone_name)))
        return resultbuf;
    if (candidate_matches(resultbuf, snprintf(resultbuf, sizeof(resultbuf), "%s", std_zone_name)))
        return resultbuf;
    if (candidate_matches(
            resultbuf, snprintf(resultbuf, sizeof(resultbuf), "%s%ld", std_zone_name, hours_west)))
        return resultbuf;

    snprintf(resultbuf, sizeof(resultbuf), "Etc/GMT%s%ld", hours_west > 0 ? "+" : "", hours_west);
    ereport(LOG, (errmsg("could not recognize system timezone, defaulting to \"%s\"", resultbuf),
                  errhint("You can specify the correct timezone in zequantodb.conf.")));
    return resultbuf;
}

/* ---------------------------------------------------------------------------
 * The default zone
 */

/* Takes name as the session's zone when it loads and counts no leap
 * seconds. */
static bool set_global_timezone(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    TimeZoneRecord *tz = zq_tzset(name);
    if (tz == nullptr || !tz_acceptable(tz))
        return false;
    global_timezone = tz;
    return true;
}

const char *select_default_timezone(void)
{
    if (set_global_timezone(getenv("TZ")) || set_global_timezone(identify_system_timezone()) ||
        set_global_timezone("GMT"))
        return zq_get_timezone_name(global_timezone);

    ereport(FATAL, (errmsg("could not select a suitable default timezone"),
                    errdetail("It appears that your GMT time zone uses leap seconds. "
                              "ZequantoDB does not support leap seconds.")));
    return nullptr;
}
