/*
 * The "timezone" setting: its assign and show hooks, and the choice of the
 * default zone at start when the setting was left at "UNKNOWN".
 *
 * The setting holds either a zone name (global_timezone) or a fixed offset
 * (HasCTZSet with CTimeZone, seconds west of UTC), given as a number of
 * hours or as INTERVAL '...' (read and shown by the interval type).
 */
#include "server/foundation/tz/tz_internal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/timestamp.h"

char *timezone_string = nullptr;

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

/* The interval text of SHOW for a fixed offset of `seconds` east. */
static void timezone_interval_text(int seconds, char *buf, size_t size)
{
    Interval span{(double)seconds, 0, 0};
    char *text = DatumGetCString(DirectFunctionCall1(interval_out, IntervalGetDatum(span)));
    snprintf(buf, size, "%s", text);
    pfree(text);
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
        Interval span =
            DatumGetInterval(DirectFunctionCall3(interval_in, CStringGetDatum(inner.c_str()),
                                                 ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
        if (span.month != 0) {
            if (interactive)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("invalid interval value for time zone: month not allowed")));
            return nullptr;
        }
        if (span.day != 0) {
            if (interactive)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("invalid interval value for time zone: day not allowed")));
            return nullptr;
        }
        /* An offset whose seconds do not fit is refused, not wrapped. */
        if (!(fabs(span.time) <= 2147483647.0))
            return nullptr;
        if (doit) {
            CTimeZone = -(int)span.time;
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
        timezone_interval_text(-CTimeZone, buf, sizeof(buf));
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
