/*
 * Formatting of a broken-down time, always in the C locale: the server log
 * and log file names must not change with the locale the server runs in.
 *
 * Output is appended through a pointer and a limit; appending stops at the
 * limit, so nothing is ever written past the caller's buffer, and a result
 * that reaches the limit is reported as not fitting.
 */
#include "server/foundation/tz/tz_internal.h"

#include <cstdio>

namespace
{

// Turns a strftime-style format and a BrokenDownTime into text. zq_strftime hands the format to
// fmt, which walks it character by character, sends numbers through conv and strings through add,
// and calls itself for conversions that stand for a longer format. These helpers take the current
// write position and return the new one, which is how output from successive conversions joins up.
// Week-based years and weeks come from iso_week, while names and composite formats come from one
// constant table.
struct TimeLocale {
    const char *mon[MONSPERYEAR];
    const char *month[MONSPERYEAR];
    const char *wday[DAYSPERWEEK];
    const char *weekday[DAYSPERWEEK];
    const char *X_fmt;
    const char *x_fmt;
    const char *c_fmt;
    const char *am;
    const char *pm;
    const char *date_fmt;
};

} // namespace

// Initialisers are positional, so they must follow the field order of TimeLocale. Names are
// indexed directly by tm_mon (0 is January) and tm_wday (0 is Sunday). The format strings are
// expanded by fmt calling itself, so none may lead back to itself: a %T inside the X_fmt string
// would recurse without end.
static const TimeLocale C_time_locale = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    "%H:%M:%S",
    "%m/%d/%y",
    "%a %b %e %T %Y",
    "AM",
    "PM",
    "%a %b %e %H:%M:%S %Z %Y",
};

// Returns the position of the copied terminator, not the one after it, so the next append
// overwrites it. If the limit is reached first, no terminator is written.
static char *add(const char *str, char *pt, const char *ptlim)
{
    while (pt < ptlim && (*pt = *str++) != '\0')
        ++pt;
    return pt;
}

// The format must consume exactly one int, and its width must stay small enough for buf.
static char *conv(int n, const char *format, char *pt, const char *ptlim)
{
    char buf[12]; /* room for any int */
    snprintf(buf, sizeof(buf), format, n);
    return add(buf, pt, ptlim);
}

// An out-of-range month or weekday gives "?" instead of a read outside the table.
static const char *name_or_unknown(const char *const *names, int count, int index)
{
    return (index < 0 || index >= count) ? "?" : names[index];
}

static int year_length(int64_t year)
{
    return isleap(year) ? DAYSPERLYEAR : DAYSPERNYEAR;
}

/* The ISO 8601 week-based year and week number of t. */
static void iso_week(const BrokenDownTime *t, int64_t *yearp, int *weekp)
{
    // Widened before the addition so that a year near the int limit cannot overflow.
    int64_t year = (int64_t)t->tm_year + TM_YEAR_BASE;
    int yday = t->tm_yday;
    int wday = t->tm_wday;

    // Settles within two passes. Friday 1 January 2021 has yday 0 and wday 5, so bot is 3 and the
    // day precedes week 1. The second pass uses 2020 with yday 366: bot is -2, and 1 + 368 / 7
    // gives week 53.
    for (;;) {
        int len = year_length(year);
        /* Day of the year (possibly negative) on which week 1 begins. */
        int bot = ((yday + 11 - wday) % DAYSPERWEEK) - 3;
        /* Same for the following year, counted from this year's start. */
        int top = bot - (len % DAYSPERWEEK);
        // Week 1 starts at most three days either side of 1 January, so top is brought back into
        // -3..3 before the year length is added.
        if (top < -3)
            top += DAYSPERWEEK;
        top += len;
        if (yday >= top) {
            *yearp = year + 1;
            *weekp = 1;
            return;
        }
        if (yday >= bot) {
            *yearp = year;
            *weekp = 1 + ((yday - bot) / DAYSPERWEEK);
            return;
        }
        // The same day is now counted from the start of the previous year; wday stays valid
        // because the day itself has not changed.
        --year;
        yday += year_length(year);
    }
}

// Inside the switch, continue means the conversion has produced its output, while break falls
// through to the code below that copies the current character literally.
static char *fmt(const char *format, const BrokenDownTime *t, char *pt, const char *ptlim)
{
    const TimeLocale *loc = &C_time_locale;

    for (; *format; ++format) {
        if (*format != '%') {
            if (pt == ptlim)
                break;
            *pt++ = *format;
            continue;
        }
    label:
        switch (*++format) {
        case '\0':
            /* A '%' at the end of the format is kept. */
            --format;
            // After the step back, the loop's own increment lands on the terminator again instead
            // of running past it.
            break;
        case 'A':
            pt = add(name_or_unknown(loc->weekday, DAYSPERWEEK, t->tm_wday), pt, ptlim);
            continue;
        case 'a':
            pt = add(name_or_unknown(loc->wday, DAYSPERWEEK, t->tm_wday), pt, ptlim);
            continue;
        case 'B':
            pt = add(name_or_unknown(loc->month, MONSPERYEAR, t->tm_mon), pt, ptlim);
            continue;
        case 'b':
        case 'h':
            pt = add(name_or_unknown(loc->mon, MONSPERYEAR, t->tm_mon), pt, ptlim);
            continue;
        case 'C':
            pt = conv((t->tm_year + TM_YEAR_BASE) / 100, "%02d", pt, ptlim);
            continue;
        case 'c':
            pt = fmt(loc->c_fmt, t, pt, ptlim);
            continue;
        case 'D':
        case 'x':
            pt = fmt(loc->x_fmt, t, pt, ptlim);
            continue;
        case 'd':
            pt = conv(t->tm_mday, "%02d", pt, ptlim);
            continue;
        case 'E':
        case 'O':
            /* Alternative-representation modifiers: the C locale has none. */
            goto label;
        case 'e':
            pt = conv(t->tm_mday, "%2d", pt, ptlim);
            continue;
        case 'F':
            pt = fmt("%Y-%m-%d", t, pt, ptlim);
            continue;
        case 'H':
            pt = conv(t->tm_hour, "%02d", pt, ptlim);
            continue;
        case 'I':
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            pt = conv((t->tm_hour % 12) ? (t->tm_hour % 12) : 12, "%02d", pt, ptlim);
            continue;
        case 'j':
            pt = conv(t->tm_yday + 1, "%03d", pt, ptlim);
            continue;
        case 'k':
            pt = conv(t->tm_hour, "%2d", pt, ptlim);
            continue;
        case 'l':
            pt = conv((t->tm_hour % 12) ? (t->tm_hour % 12) : 12, "%2d", pt, ptlim);
            continue;
        case 'M':
            pt = conv(t->tm_min, "%02d", pt, ptlim);
            continue;
        case 'm':
            pt = conv(t->tm_mon + 1, "%02d", pt, ptlim);
            continue;
        case 'n':
            pt = add("\n", pt, ptlim);
            continue;
        case 'p':
            pt = add((t->tm_hour >= 12) ? loc->pm : loc->am, pt, ptlim);
            continue;
        case 'R':
            pt = fmt("%H:%M", t, pt, ptlim);
            continue;
        case 'r':
            pt = fmt("%I:%M:%S %p", t, pt, ptlim);
            continue;
        case 'S':
            pt = conv(t->tm_sec, "%02d", pt, ptlim);
            continue;
        case 'T':
        case 'X':
            pt = fmt(loc->X_fmt, t, pt, ptlim);
            continue;
        case 't':
            pt = add("\t", pt, ptlim);
            continue;
        case 'U':
            // Weeks start on Sunday, and days before the first Sunday are week 0. If 1 January is
            // a Friday, (0 + 7 - 5) / 7 is 0; Sunday the 3rd gives (2 + 7 - 0) / 7, which is 1.
            pt = conv((t->tm_yday + DAYSPERWEEK - t->tm_wday) / DAYSPERWEEK, "%02d", pt, ptlim);
            continue;
        case 'u':
            pt = conv((t->tm_wday == 0) ? DAYSPERWEEK : t->tm_wday, "%d", pt, ptlim);
            continue;
        case 'V':
        case 'G':
        case 'g': {
            int64_t year;
            int week;
            iso_week(t, &year, &week);
            // For %g, adding 100 before the second remainder keeps the result in 0..99, since %
            // keeps the sign of a negative year: -1 becomes 99.
            if (*format == 'V')
                pt = conv(week, "%02d", pt, ptlim);
            else if (*format == 'g')
                pt = conv((int)(((year % 100) + 100) % 100), "%02d", pt, ptlim);
            else
                pt = conv((int)year, "%04d", pt, ptlim);
            continue;
        }
        case 'v':
            pt = fmt("%e-%b-%Y", t, pt, ptlim);
            continue;
        case 'W':
            // As %U but with Monday first, so Sunday counts as day 6 of its week.
            pt =
                conv((t->tm_yday + DAYSPERWEEK - (t->tm_wday ? (t->tm_wday - 1) : 6)) / DAYSPERWEEK,
                     "%02d", pt, ptlim);
            continue;
        case 'w':
            pt = conv(t->tm_wday, "%d", pt, ptlim);
            continue;
        case 'Y':
            pt = conv(t->tm_year + TM_YEAR_BASE, "%04d", pt, ptlim);
            continue;
        case 'y':
            pt = conv((((t->tm_year + TM_YEAR_BASE) % 100) + 100) % 100, "%02d", pt, ptlim);
            continue;
        case 'Z':
            if (t->tm_zone != nullptr)
                pt = add(t->tm_zone, pt, ptlim);
            continue;
        case 'z': {
            // A negative tm_isdst means the zone information is not known, so nothing is printed.
            if (t->tm_isdst < 0)
                continue;
            long diff = t->tm_gmtoff;
            const char *sign = "+";
            // The sign is written separately so that %04d pads the digits alone. An offset of
            // -12600 seconds becomes 210 minutes, then 3 * 100 + 30, and prints as -0330.
            if (diff < 0) {
                sign = "-";
                diff = -diff;
            }
            pt = add(sign, pt, ptlim);
            diff /= SECSPERMIN;
            diff = (diff / MINSPERHOUR) * 100 + (diff % MINSPERHOUR);
            pt = conv((int)diff, "%04d", pt, ptlim);
            continue;
        }
        case '+':
            pt = fmt(loc->date_fmt, t, pt, ptlim);
            continue;
        default:
            /* Any other character, '%' included, stands for itself. */
            break;
        }
        if (pt == ptlim)
            break;
        *pt++ = *format;
    }
    return pt;
}

// A null format means %c. The return value excludes the terminator, and 0 can also mean an empty
// result, so callers cannot tell that from one that did not fit.
size_t zq_strftime(char *s, size_t maxsize, const char *format, const BrokenDownTime *t)
{
    char *p = fmt(format == nullptr ? "%c" : format, t, s, s + maxsize);
    // Stopping exactly at the limit leaves no room for the terminator: %H:%M needs a maxsize of 6,
    // not 5. On this path the buffer may hold unterminated text.
    if (p == s + maxsize)
        return 0;
    *p = '\0';
    return (size_t)(p - s);
}
