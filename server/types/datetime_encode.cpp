/*
 * Date/time text output: the encoders that lay a broken-down record out in
 * the style of the "datestyle" setting (ISO, SQL, German or the product's
 * own), and the interval printer (ISO or the verbose "@ ... ago" form).
 *
 * Years are shown as positive numbers with " BC" for year <= 0 (year 0 is
 * 0001 BC).  Zone offsets arrive in seconds west and are shown east of UTC:
 * a sign, two digits of hours and ":mm" when the minutes are not zero.
 * Fractions are printed with a fixed number of decimals and trimmed while
 * more than two remain.
 *
 * Every encoder writes into a buffer of the size it is given; the sizes in
 * datetime.h always suffice, and a text that would not fit is an internal
 * error rather than an overrun.
 */
#include "server/types/datetime.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"

namespace
{

/* Appends to the NUL-terminated text in a buffer of a known size. */
class TextBuffer
{
  public:
    TextBuffer(char *str, size_t size) : str_(str), size_(size)
    {
        Assert(size > 0);
        str_[0] = '\0';
    }

    __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...)
    {
        size_t len = strlen(str_);
        va_list args;
        va_start(args, fmt);
        int n = vsnprintf(str_ + len, size_ - len, fmt, args);
        va_end(args);
        if (n < 0 || (size_t)n >= size_ - len)
            elog(ERROR, "date/time text does not fit in %zu bytes", size_);
    }

    void trim_zeros() { TrimTrailingZeros(str_); }

  private:
    char *str_;
    size_t size_;
};

/* The year as shown: positive, with the era given separately. */
int shown_year(const BrokenDownTime *tm)
{
    return tm->tm_year > 0 ? tm->tm_year : -(tm->tm_year - 1);
}

/* A zone offset given in seconds west, shown east: "-05", "+05:30",
 * "-00:30". */
void add_offset(TextBuffer &out, int tz_west)
{
    long long east = -(long long)tz_west;
    long long magnitude = east < 0 ? -east : east;
    long long hours = magnitude / SECS_PER_HOUR;
    long long minutes = (magnitude / SECS_PER_MINUTE) % MINS_PER_HOUR;
    char sign = east < 0 ? '-' : '+';
    if (minutes != 0)
        out.add("%c%02lld:%02lld", sign, hours, minutes);
    else
        out.add("%c%02lld", sign, hours);
}

/* Seconds of a timestamp: six decimals when there is a fraction (never
 * for years BC, where the float has no precision left for it). */
void add_timestamp_seconds(TextBuffer &out, const BrokenDownTime *tm, fsec_t fsec)
{
    if (fsec != 0 && tm->tm_year > 0) {
        out.add(":%09.6f", tm->tm_sec + fsec);
        out.trim_zeros();
    } else {
        out.add(":%02d", tm->tm_sec);
    }
}

/* The zone of the SQL, German and product styles: the abbreviation when
 * there is one, else the offset. */
void add_zone_name_or_offset(TextBuffer &out, const int *tzp, const char *const *tzn,
                             const char *offset_prefix)
{
    if (tzn != nullptr && *tzn != nullptr && (*tzn)[0] != '\0') {
        out.add(" %.*s", MAXTZLEN, *tzn);
    } else {
        out.add("%s", offset_prefix);
        add_offset(out, *tzp);
    }
}

} // namespace

void TrimTrailingZeros(char *str)
{
    int len = (int)strlen(str);
    while (len > 2 && str[len - 1] == '0' && str[len - 3] != '.') {
        len--;
        str[len] = '\0';
    }
}

int EncodeDateOnly(BrokenDownTime *tm, int style, char *str, size_t size)
{
    if (tm->tm_mon < 1 || tm->tm_mon > MONTHS_PER_YEAR)
        return -1;
    TextBuffer out(str, size);
    bool bc = tm->tm_year <= 0;
    int year = shown_year(tm);
    bool dmy = (DateOrder == DATEORDER_DMY);

    switch (style) {
    case USE_ISO_DATES:
        if (bc)
            out.add("%04d-%02d-%02d %s", year, tm->tm_mon, tm->tm_mday, "BC");
        else
            out.add("%04d-%02d-%02d", year, tm->tm_mon, tm->tm_mday);
        return 1;
    case USE_SQL_DATES:
        out.add("%02d/%02d", dmy ? tm->tm_mday : tm->tm_mon, dmy ? tm->tm_mon : tm->tm_mday);
        if (bc)
            out.add("/%04d %s", year, "BC");
        else
            out.add("/%04d", year);
        return 1;
    case USE_GERMAN_DATES:
        out.add("%02d.%02d", tm->tm_mday, tm->tm_mon);
        if (bc)
            out.add(".%04d %s", year, "BC");
        else
            out.add(".%04d", year);
        return 1;
    default:
        out.add("%02d-%02d", dmy ? tm->tm_mday : tm->tm_mon, dmy ? tm->tm_mon : tm->tm_mday);
        if (bc)
            out.add("-%04d %s", year, "BC");
        else
            out.add("-%04d", year);
        return 1;
    }
}

int EncodeTimeOnly(BrokenDownTime *tm, fsec_t fsec, int *tzp, int, char *str, size_t size)
{
    if (tm->tm_hour < 0 || tm->tm_hour > HOURS_PER_DAY)
        return -1;
    TextBuffer out(str, size);
    out.add("%02d:%02d", tm->tm_hour, tm->tm_min);
    if (fsec != 0) {
        out.add(":%013.10f", tm->tm_sec + fsec);
        out.trim_zeros();
    } else {
        out.add(":%02d", tm->tm_sec);
    }
    if (tzp != nullptr)
        add_offset(out, *tzp);
    return 1;
}

int EncodeDateTime(BrokenDownTime *tm, fsec_t fsec, int *tzp, const char **tzn, int style,
                   char *str, size_t size)
{
    Assert(tm->tm_mon >= 1 && tm->tm_mon <= MONTHS_PER_YEAR);
    TextBuffer out(str, size);
    int year = shown_year(tm);
    bool dmy = (DateOrder == DATEORDER_DMY);
    /* A zone only when one is asked for and the conversion found one. */
    bool zone = (tzp != nullptr && tm->tm_isdst >= 0);

    switch (style) {
    case USE_ISO_DATES:
        out.add("%04d-%02d-%02d %02d:%02d", year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min);
        add_timestamp_seconds(out, tm, fsec);
        if (zone)
            add_offset(out, *tzp);
        break;
    case USE_SQL_DATES:
        out.add("%02d/%02d", dmy ? tm->tm_mday : tm->tm_mon, dmy ? tm->tm_mon : tm->tm_mday);
        out.add("/%04d %02d:%02d", year, tm->tm_hour, tm->tm_min);
        add_timestamp_seconds(out, tm, fsec);
        if (zone)
            add_zone_name_or_offset(out, tzp, tzn, "");
        break;
    case USE_GERMAN_DATES:
        out.add("%02d.%02d", tm->tm_mday, tm->tm_mon);
        out.add(".%04d %02d:%02d", year, tm->tm_hour, tm->tm_min);
        add_timestamp_seconds(out, tm, fsec);
        if (zone)
            add_zone_name_or_offset(out, tzp, tzn, "");
        break;
    default:
        tm->tm_wday = j2day(date2j(tm->tm_year, tm->tm_mon, tm->tm_mday));
        out.add("%.3s ", days[tm->tm_wday]);
        if (dmy)
            out.add("%02d %3s", tm->tm_mday, months[tm->tm_mon - 1]);
        else
            out.add("%3s %02d", months[tm->tm_mon - 1], tm->tm_mday);
        out.add(" %02d:%02d", tm->tm_hour, tm->tm_min);
        add_timestamp_seconds(out, tm, fsec);
        out.add(" %04d", year);
        /* a leading space keeps a numeric zone readable by the parser */
        if (zone)
            add_zone_name_or_offset(out, tzp, tzn, " ");
        break;
    }
    if (tm->tm_year <= 0)
        out.add(" BC");
    return 1;
}

namespace
{

/* The parts of an interval in the verbose layout: the first part written
 * decides the direction ("ago") and is shown as its magnitude; later parts
 * are shown relative to that direction. */
struct VerboseInterval {
    TextBuffer &out;
    bool is_nonzero = false;
    bool is_before = false;

    void part(long long count, const char *unit)
    {
        if (count == 0)
            return;
        long long shown = count;
        if (!is_nonzero)
            is_before = count < 0;
        if (is_before)
            shown = -count;
        out.add("%s%lld %s%s", is_nonzero ? " " : "", shown, unit, shown != 1 ? "s" : "");
        is_nonzero = true;
    }

    void seconds(int sec, fsec_t fsec)
    {
        if (fsec == 0) {
            part(sec, "sec");
            return;
        }
        double total = sec + fsec;
        if (!is_nonzero)
            is_before = total < 0;
        double shown = is_before ? -total : total;
        out.add("%s%.2f secs", is_nonzero ? " " : "", shown);
        is_nonzero = true;
    }
};

/* The ISO layout: signed date parts, then a clock part. */
void encode_interval_iso(TextBuffer &out, const BrokenDownTime *tm, fsec_t fsec)
{
    bool is_nonzero = false;
    bool is_before = false;
    const struct {
        int count;
        const char *unit;
    } parts[] = {{tm->tm_year, "year"}, {tm->tm_mon, "mon"}, {tm->tm_mday, "day"}};
    for (const auto &p : parts) {
        if (p.count == 0)
            continue;
        out.add("%s%s%d %s%s", is_nonzero ? " " : "", (is_before && p.count > 0) ? "+" : "",
                p.count, p.unit, p.count != 1 ? "s" : "");
        is_before = p.count < 0;
        is_nonzero = true;
    }
    if (!is_nonzero || tm->tm_hour != 0 || tm->tm_min != 0 || tm->tm_sec != 0 || fsec != 0) {
        bool minus = tm->tm_hour < 0 || tm->tm_min < 0 || tm->tm_sec < 0 || fsec < 0;
        out.add("%s%s%02lld:%02lld", is_nonzero ? " " : "", minus ? "-" : (is_before ? "+" : ""),
                llabs(tm->tm_hour), llabs(tm->tm_min));
        if (fsec != 0) {
            out.add(":%012.9f", fabs(tm->tm_sec + fsec));
            out.trim_zeros();
        } else {
            out.add(":%02lld", llabs(tm->tm_sec));
        }
    }
}

} // namespace

int EncodeInterval(BrokenDownTime *tm, fsec_t fsec, int style, char *str, size_t size)
{
    TextBuffer out(str, size);
    if (style == USE_ISO_DATES) {
        encode_interval_iso(out, tm, fsec);
        return 0;
    }
    out.add("@ ");
    VerboseInterval v{out};
    v.part(tm->tm_year, "year");
    v.part(tm->tm_mon, "mon");
    v.part(tm->tm_mday, "day");
    v.part(tm->tm_hour, "hour");
    v.part(tm->tm_min, "min");
    v.seconds(tm->tm_sec, fsec);
    if (!v.is_nonzero)
        out.add("0");
    if (v.is_before)
        out.add(" ago");
    return 0;
}
