/*
 * The "timezone" setting: its assign and show hooks, and the choice of the
 * default zone at start when the setting was left at "UNKNOWN".
 *
 * The setting holds either a zone name (global_timezone) or a fixed offset
 * (HasCTZSet with CTimeZone, seconds west of UTC), given as a number of
 * hours or as INTERVAL '...'.
 */
#include "server/foundation/tz/tz_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/foundation/elog.h"

static bool ascii_equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return false;
    }
    return *a == *b;
}

static bool ascii_prefix_nocase(const char *s, const char *prefix)
{
    size_t n = strlen(prefix);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != (unsigned char)prefix[i])
            return false;
    }
    return true;
}

/*
 * Interval text of a fixed-offset zone. Until the interval type's input
 * routine is available this reads the forms that SET TIME ZONE INTERVAL
 * produces: optional "N mon(s)" and "N day(s)" parts and a clock part
 * [+-]hh:mm[:ss]. Anything else is refused as interval input would be.
 */
static void timezone_interval_parse(const char *text, int *months, int *days, double *seconds)
{
    const char *p = text;
    bool any = false;
    *months = 0;
    *days = 0;
    *seconds = 0;
    for (;;) {
        while (isspace((unsigned char)*p))
            ++p;
        if (*p == '\0')
            break;
        char *end;
        errno = 0;
        long n = strtol(p, &end, 10);
        if (end == p || errno != 0 || n < INT32_MIN || n > INT32_MAX)
            goto syntax;
        if (*end == ':') {
            /* clock part */
            bool neg = (*p == '-');
            long h = labs(n), m = 0;
            double s = 0;
            const char *q = end + 1;
            if (!isdigit((unsigned char)*q))
                goto syntax;
            m = strtol(q, &end, 10);
            if (*end == ':') {
                q = end + 1;
                if (!isdigit((unsigned char)*q))
                    goto syntax;
                s = strtod(q, &end);
            }
            if (m > 59 || s >= 60 || h > 2147483647L / 3600)
                goto syntax;
            double total = (double)h * 3600 + (double)m * 60 + s;
            *seconds += neg ? -total : total;
            p = end;
            any = true;
            continue;
        }
        const char *unit = end;
        while (isspace((unsigned char)*unit))
            ++unit;
        const char *unit_end = unit;
        while (isalpha((unsigned char)*unit_end))
            ++unit_end;
        std::string_view word(unit, (size_t)(unit_end - unit));
        if (word == "mon" || word == "mons" || word == "month" || word == "months")
            *months += (int)n;
        else if (word == "day" || word == "days")
            *days += (int)n;
        else
            goto syntax;
        p = unit_end;
        any = true;
    }
    if (any)
        return;
syntax:
    ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("invalid input syntax for type interval: \"%s\"", text)));
}

/* Interval text of a number of seconds, in the ISO output style. */
static void timezone_interval_text(long seconds, char *buf, size_t size)
{
    const char *sign = seconds < 0 ? "-" : "";
    unsigned long s = seconds < 0 ? -(unsigned long)seconds : (unsigned long)seconds;
    snprintf(buf, size, "%s%02lu:%02lu:%02lu", sign, s / 3600, (s / 60) % 60, s % 60);
}

const char *timezone_assign(const char *value, bool doit, bool interactive)
{
    const char *result = value;

    if (ascii_prefix_nocase(value, "interval")) {
        /* INTERVAL '...': a fixed offset without months or days. */
        const char *p = value + strlen("interval");
        while (isspace((unsigned char)*p))
            ++p;
        if (*p != '\'')
            return nullptr;
        const char *start = p + 1;
        const char *close = strchr(start, '\'');
        size_t len = strlen(value);
        if (close == nullptr || close != value + len - 1)
            return nullptr;
        std::string inner(start, (size_t)(close - start));
        int months, days;
        double seconds;
        timezone_interval_parse(inner.c_str(), &months, &days, &seconds);
        if (months != 0) {
            if (interactive)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("invalid interval value for time zone: month not allowed")));
            return nullptr;
        }
        if (days != 0) {
            if (interactive)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("invalid interval value for time zone: day not allowed")));
            return nullptr;
        }
        /* An offset whose seconds do not fit is refused, not wrapped. */
        if (fabs(seconds) > 2147483647.0)
            return nullptr;
        if (doit) {
            CTimeZone = -(int)seconds;
            HasCTZSet = true;
        }
    } else {
        char *endptr;
        double hours = strtod(value, &endptr);
        if (endptr != value && *endptr == '\0') {
            /* A number of hours. Infinities, NaN and offsets whose seconds
             * do not fit are refused rather than converted. */
            if (!std::isfinite(hours) || fabs(hours) * 3600 > 2147483647.0)
                return nullptr;
            if (doit) {
                CTimeZone = -(int)(hours * 3600);
                HasCTZSet = true;
            }
        } else if (ascii_equal_nocase(value, "UNKNOWN")) {
            /* Keeps the current zone; its name becomes the value. */
            if (doit && global_timezone != nullptr)
                result = zq_get_timezone_name(global_timezone);
        } else {
            TimeZoneRecord *tz = zq_tzset(value);
            if (tz == nullptr) {
                ereport(interactive ? ERROR : LOG,
                        (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("unrecognized time zone name: \"%s\"", value)));
                return nullptr;
            }
            if (!tz_acceptable(tz)) {
                ereport(interactive ? ERROR : LOG,
                        (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("time zone \"%s\" appears to use leap seconds", value),
                         errdetail("ZequantoDB does not support leap seconds.")));
                return nullptr;
            }
            if (doit) {
                global_timezone = tz;
                HasCTZSet = false;
            }
        }
    }

    if (!doit)
        return value;
    if (HasCTZSet) {
        char *buf = static_cast<char *>(malloc(64));
        if (buf == nullptr)
            return nullptr;
        snprintf(buf, 64, "%.5f", (double)-CTimeZone / 3600);
        return buf;
    }
    return strdup(result);
}

const char *timezone_show(void)
{
    static char buf[64];
    if (HasCTZSet) {
        timezone_interval_text(-(long)CTimeZone, buf, sizeof(buf));
        return buf;
    }
    const char *name = global_timezone ? zq_get_timezone_name(global_timezone) : nullptr;
    return (name != nullptr && name[0] != '\0') ? name : "unknown";
}

const char *assign_timezone(const char *newval, bool doit, GucSource source)
{
    return timezone_assign(newval, doit, source >= GUC_S_INTERACTIVE);
}

const char *show_timezone(void)
{
    return timezone_show();
}

void zq_timezone_initialize(void)
{
    const char *current = GetConfigOption("timezone");
    if (current == nullptr || ascii_equal_nocase(current, "UNKNOWN"))
        SetConfigOption("timezone", select_default_timezone(), GUC_ZEQUHUB, GUC_S_ARGV);
}
