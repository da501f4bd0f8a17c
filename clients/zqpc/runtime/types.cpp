/*
 * numeric, decimal, date, timestamp and interval: the C types of
 * zqpctype.h and their text conversions, in the forms the server writes
 * with DateStyle ISO (which every connection of the library sets) and
 * reads back.
 *
 * Dates count days from 2000-01-01 on the proleptic Gregorian calendar
 * (year 0 is 1 BC); timestamps count microseconds from its midnight.
 */
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/runtime/zqpc_runtime.h"

namespace
{

const long long USECS_PER_SEC = 1000000LL;
const long long USECS_PER_DAY = 86400LL * USECS_PER_SEC;

/* Days from 2000-01-01 of a civil date, and back. */
long long days_from_civil(long long y, int m, int d)
{
    // The year is made to start in March, so January and February count with the year before and a
    // leap day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is moved down by 399 first to get the
    // floor: year -1 belongs to era -1, not era 0. That keeps yoe within 0 to 399.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // Day of the year counted from 1 March; (153 * month + 2) / 5 gives the days before each
    // month, so April (month 1) yields 31.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lead from 0000-03-01 to 1970-01-01 and 10957 more to 2000-01-01. For 2000-01-01:
    // era 4, yoe 399, doy 306, doe 146037, and 584388 + 146037 - 719468 - 10957 = 0.
    return era * 146097 + doe - 719468 - 10957;
}

void civil_from_days(long long z, long long &y, int &m, int &d)
{
    // Undoes days_from_civil step by step, so both must use the same offsets and the same
    // March-based year.
    z += 719468 + 10957;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399, so the year never reaches 400.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

// The copy comes from malloc, so whoever receives it releases it with free; it is null when memory
// runs out.
char *dup_string(const std::string &s)
{
    return strdup(s.c_str());
}

/* YYYY-MM-DD at p (with " BC" anywhere after it); the rest after the date. */
bool read_date(const char *&p, long long &days)
{
    char *end;
    errno = 0;
    long long y = strtoll(p, &end, 10);
    // errno was cleared above so that a year too large for long long is refused here.
    if (end == p || *end != '-' || errno)
        return false;
    p = end + 1;
    long m = strtol(p, &end, 10);
    if (end == p || *end != '-')
        return false;
    p = end + 1;
    long d = strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    // Only looks ahead: p stays right after the day, so a timestamp's clock standing before the
    // "BC" can still be read. 1 BC becomes year 0 and 44 BC becomes -43.
    if (strstr(p, "BC") != nullptr)
        y = 1 - y;
    days = days_from_civil(y, static_cast<int>(m), static_cast<int>(d));
    return true;
}

std::string date_text(long long days)
{
    long long y;
    int m, d;
    civil_from_days(days, y, m, d);
    char buf[64];
    // Year 0 and below go back to BC numbering, so 0 prints as 0001 BC and -43 as 0044 BC.
    if (y <= 0)
        snprintf(buf, sizeof(buf), "%04lld-%02d-%02d BC", 1 - y, m, d);
    else
        snprintf(buf, sizeof(buf), "%04lld-%02d-%02d", y, m, d);
    return buf;
}

/* [+-]HH:MM[:SS[.F]] at p, as microseconds. */
bool read_clock(const char *&p, long long &usecs)
{
    bool neg = false;
    // The sign is taken off by itself because "-00:30" has an hour of zero, which could not carry
    // it; it is applied to the whole sum at the end.
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        p++;
    }
    char *end;
    long long h = strtoll(p, &end, 10);
    if (end == p || *end != ':')
        return false;
    p = end + 1;
    long mi = strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    double s = 0;
    if (*p == ':') {
        p++;
        s = strtod(p, &end);
        if (end == p)
            return false;
        p = end;
    }
    // Adding half a microsecond rounds to the nearest one, since a decimal fraction held in a
    // double may lie just below its true value and would be cut.
    usecs = h * 3600 * USECS_PER_SEC + mi * 60LL * USECS_PER_SEC +
            static_cast<long long>(s * USECS_PER_SEC + (s >= 0 ? 0.5 : -0.5));
    if (neg)
        usecs = -usecs;
    return true;
}

std::string clock_text(long long usecs)
{
    bool neg = usecs < 0;
    if (neg)
        usecs = -usecs;
    long long secs = usecs / USECS_PER_SEC, frac = usecs % USECS_PER_SEC;
    char buf[64];
    // Hours are not wrapped at 24, and one sign stands for the whole clock: -5400000000 gives
    // "-01:30:00".
    snprintf(buf, sizeof(buf), "%s%02lld:%02lld:%02lld", neg ? "-" : "", secs / 3600,
             secs / 60 % 60, secs % 60);
    std::string s = buf;
    if (frac != 0) {
        snprintf(buf, sizeof(buf), ".%06lld", frac);
        std::string f = buf;
        // frac is not zero here, so the loop stops at a nonzero digit: 500000 becomes ".5".
        while (f.back() == '0')
            f.pop_back();
        s += f;
    }
    return s;
}

/* numeric and decimal share their layout; N is the room for digits. */
template <typename T, int N> int number_from_text(const char *text, T *value)
{
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    // The number is built in a local copy, so a failed conversion leaves the caller's value as it
    // was.
    T v;
    memset(&v, 0, sizeof(v));
    if (strncmp(text, "NaN", 3) == 0) {
        v.sign = ZQPC_NUMERIC_NAN;
        *value = v;
        return 0;
    }
    if (*text == '-' || *text == '+') {
        v.sign = *text == '-' ? ZQPC_NUMERIC_NEG : ZQPC_NUMERIC_POS;
        text++;
    }
    std::string digits;
    int int_digits = 0, frac_digits = 0;
    bool point = false, any = false;
    for (; *text; text++) {
        if (*text == '.' && !point) {
            point = true;
        } else if (isdigit(static_cast<unsigned char>(*text))) {
            digits += *text;
            any = true;
            if (point)
                frac_digits++;
            else
                int_digits++;
        } else {
            // A second point, an exponent or any other character ends the digits; unless only
            // white space remains, the check below then refuses the text.
            break;
        }
    }
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    if (!any || *text != '\0')
        return -1;
    /* leading zeros go; the weight counts from the first digit kept */
    size_t first = digits.find_first_not_of('0');
    // Zero keeps no digits and loses its minus, but dscale still records the places written, so
    // "-0.00" prints as "0.00".
    if (first == std::string::npos) {
        v.ndigits = 0;
        v.weight = 0;
        v.sign = ZQPC_NUMERIC_POS;
    } else {
        // The weight is the power of ten of the first kept digit. "0012.50" has int_digits 4 and
        // first 2, giving weight 1 and digits 125; "0.05" gives weight -2 and digit 5.
        v.weight = int_digits - 1 - static_cast<int>(first);
        size_t last = digits.find_last_not_of('0');
        std::string kept = digits.substr(first, last - first + 1);
        // Zeros at either end are already gone and take no room; a number with more than N digits
        // left is refused, not rounded.
        if (static_cast<int>(kept.size()) > N)
            return -1;
        v.ndigits = static_cast<int>(kept.size());
        for (int i = 0; i < v.ndigits; i++)
            v.digits[i] = static_cast<unsigned char>(kept[i] - '0');
    }
    v.dscale = frac_digits;
    *value = v;
    return 0;
}

template <typename T> char *number_to_text(const T *value)
{
    if (value->sign == ZQPC_NUMERIC_NAN)
        return strdup("NaN");
    std::string s;
    if (value->sign == ZQPC_NUMERIC_NEG && value->ndigits > 0)
        s += '-';
    // Positions outside the stored digits read as 0, which restores the stripped zeros: weight 1,
    // digits 125 and dscale 2 print "12.50".
    auto digit = [value](int pos) -> char {
        /* the digit of 10^pos */
        int i = value->weight - pos;
        return (i >= 0 && i < value->ndigits) ? static_cast<char>('0' + value->digits[i]) : '0';
    };
    if (value->weight < 0 || value->ndigits == 0)
        s += '0';
    else
        for (int pos = value->weight; pos >= 0; pos--)
            s += digit(pos);
    if (value->dscale > 0) {
        s += '.';
        for (int k = 1; k <= value->dscale; k++)
            s += digit(-k);
    }
    return dup_string(s);
}

} // namespace

extern "C" int ZQPCnumeric_from_text(const char *text, numeric *value)
{
    return number_from_text<numeric, ZQPC_NUMERIC_DIGITS>(text, value);
}

extern "C" char *ZQPCnumeric_to_text(const numeric *value)
{
    return number_to_text(value);
}

extern "C" int ZQPCnumeric_to_double(const numeric *value, double *result)
{
    // Going through the text leaves the decimal to binary rounding to strtod; the text must be
    // freed afterwards.
    char *text = ZQPCnumeric_to_text(value);
    if (text == nullptr)
        return -1;
    *result = value->sign == ZQPC_NUMERIC_NAN ? strtod("nan", nullptr) : strtod(text, nullptr);
    free(text);
    return 0;
}

extern "C" int ZQPCdecimal_from_text(const char *text, decimal *value)
{
    return number_from_text<decimal, ZQPC_DECIMAL_DIGITS>(text, value);
}

extern "C" char *ZQPCdecimal_to_text(const decimal *value)
{
    return number_to_text(value);
}

extern "C" int ZQPCdate_from_text(const char *text, date *value)
{
    const char *p = text;
    long long days;
    // The day count is checked against the range of int before the cast; on failure the caller's
    // value is not touched.
    if (!read_date(p, days) || days < INT_MIN || days > INT_MAX)
        return -1;
    *value = static_cast<date>(days);
    return 0;
}

extern "C" char *ZQPCdate_to_text(date value)
{
    return dup_string(date_text(value));
}

extern "C" int ZQPCtimestamp_from_text(const char *text, timestamp *value)
{
    // The two extreme values stand for the infinities, and ZQPCtimestamp_to_text tests for them
    // before it does any arithmetic.
    if (strcmp(text, "infinity") == 0) {
        *value = LLONG_MAX;
        return 0;
    }
    if (strcmp(text, "-infinity") == 0) {
        *value = LLONG_MIN;
        return 0;
    }
    const char *p = text;
    long long days, usecs = 0;
    if (!read_date(p, days))
        return -1;
    while (*p == ' ' || *p == 'T')
        p++;
    // The clock is optional: a date alone, or one followed directly by "BC", means midnight.
    if (isdigit(static_cast<unsigned char>(*p)) && !read_clock(p, usecs))
        return -1;
    *value = days * USECS_PER_DAY + usecs;
    return 0;
}

extern "C" char *ZQPCtimestamp_to_text(timestamp value)
{
    if (value == LLONG_MAX)
        return strdup("infinity");
    if (value == LLONG_MIN)
        return strdup("-infinity");
    long long days = value / USECS_PER_DAY, usecs = value % USECS_PER_DAY;
    // Division truncates toward zero, so a time before 2000 needs a borrowed day: -1 becomes day
    // -1 with 86399999999 microseconds, or 1999-12-31 23:59:59.999999.
    if (usecs < 0) {
        usecs += USECS_PER_DAY;
        days--;
    }
    std::string d = date_text(days);
    std::string bc;
    // date_text puts "BC" right after the date, but in a timestamp it has to follow the clock, so
    // it is cut off here and added last.
    if (d.size() > 3 && d.compare(d.size() - 3, 3, " BC") == 0) {
        d.resize(d.size() - 3);
        bc = " BC";
    }
    return dup_string(d + " " + clock_text(usecs) + bc);
}

extern "C" int ZQPCinterval_from_text(const char *text, interval *value)
{
    const char *p = text;
    long long months = 0, usecs = 0;
    bool any = false, ago = false;
    while (*p) {
        while (*p == ' ' || *p == '@')
            p++;
        if (!*p)
            break;
        if (strncmp(p, "ago", 3) == 0) {
            ago = true;
            p += 3;
            continue;
        }
        /* a clock part? */
        const char *q = p;
        // q only peeks past a sign and digits: a colon there means a clock, otherwise p still
        // stands at the start of a number with a unit.
        if (*q == '+' || *q == '-')
            q++;
        while (isdigit(static_cast<unsigned char>(*q)))
            q++;
        if (*q == ':') {
            long long c;
            if (!read_clock(p, c))
                return -1;
            usecs += c;
            any = true;
            continue;
        }
        char *end;
        double n = strtod(p, &end);
        if (end == p)
            return -1;
        p = end;
        while (*p == ' ')
            p++;
        const char *unit = p;
        while (isalpha(static_cast<unsigned char>(*p)))
            p++;
        std::string u(unit, static_cast<size_t>(p - unit));
        // Units match by prefix, so "mon", "mons" and "months" are alike, and a number without a
        // unit fails. Years and months add to the month count; days and smaller units add to the
        // time, a day being 24 hours.
        if (u.rfind("year", 0) == 0)
            months += static_cast<long long>(n * 12);
        else if (u.rfind("mon", 0) == 0)
            months += static_cast<long long>(n);
        else if (u.rfind("day", 0) == 0)
            usecs += static_cast<long long>(n * USECS_PER_DAY);
        else if (u.rfind("hour", 0) == 0)
            usecs += static_cast<long long>(n * 3600 * USECS_PER_SEC);
        else if (u.rfind("min", 0) == 0)
            usecs += static_cast<long long>(n * 60 * USECS_PER_SEC);
        else if (u.rfind("sec", 0) == 0)
            usecs += static_cast<long long>(n * USECS_PER_SEC + (n >= 0 ? 0.5 : -0.5));
        else
            return -1;
        any = true;
    }
    if (!any)
        return -1;
    // "ago" turns the sign of the whole interval, so it waits until all parts are summed.
    if (ago) {
        months = -months;
        usecs = -usecs;
    }
    value->month = static_cast<long>(months);
    value->time = usecs;
    return 0;
}

extern "C" char *ZQPCinterval_to_text(const interval *value)
{
    // Quotient and remainder share the sign of the value, so each part prints its own: month -14
    // gives "-1 years -2 mons", and ZQPCinterval_from_text adds them back to -14.
    long years = value->month / 12, mons = value->month % 12;
    long long days = value->time / USECS_PER_DAY, rest = value->time % USECS_PER_DAY;
    char buf[96];
    snprintf(buf, sizeof(buf), "%ld years %ld mons %lld days ", years, mons, days);
    return dup_string(std::string(buf) + clock_text(rest));
}
