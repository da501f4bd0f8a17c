/*
 * to_date and to_timestamp: the input mode of the date/time template
 * processor.
 *
 * The processor walks the template over a NUL-terminated copy of the input:
 * a literal node consumes one input character whatever it is (a blank also
 * swallows the blanks that follow, unless FX is on), and a keyword reads
 * its field into a FromCharFields accumulator and consumes what it read.
 * A number is read in a fixed width (the keyword's digit count) when fill
 * mode is off and the next node is not a separator, and freely otherwise.
 * No read goes past the end of the input.
 *
 * The accumulator is then turned into a broken-down time in a fixed order
 * (seconds of day, century, weeks, time fields, AM/PM, quarter, year with
 * its century, era, Julian day, ISO week, the plain fields, day of year).
 * Months and days out of range carry over (February 30 is March 1 or 2);
 * the result must lie in the supported date range.
 */
#include <climits>
#include <cstring>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/date.h"
#include "server/types/datetime.h"
#include "server/types/datetime_internal.h"
#include "server/types/formatting_internal.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"

using namespace zq_formatting;

namespace
{

/* What the keywords read; 0 means not given. */
struct FromCharFields {
    int hh, am, pm, mi, ss, ssss;
    int d; /* weekday */
    int dd, ddd, mm, ms, year, bc, iw, ww, w, cc, q, j, us;
    int yysz; /* digits of the year keyword read last: 4, 3, 2 or 1 */
};
static_assert(sizeof(FromCharFields) == 21 * sizeof(int));

constexpr const char *months_full[] = {"January",  "February", "March",  "April",     "May",
                                       "June",     "July",     "August", "September", "October",
                                       "November", "December", nullptr};
/* From XII down to I, so that the first match is the longest numeral. */
constexpr const char *rm_months[] = {"XII", "XI", "X",   "IX", "VIII", "VII",  "VI",
                                     "V",   "IV", "III", "II", "I",    nullptr};

/* ---- Reading numbers ---- */

/* scanf "%0<w>d": blanks, then at most w characters of sign and digits;
 * false (value untouched) without a digit. */
bool scan_width(const char *s, int w, int *value)
{
    while (zq_datetime::is_space(*s))
        s++;
    int i = 0;
    bool negative = false;
    if (i < w && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int first = i;
    int v = 0; /* w <= 6: no overflow */
    for (; i < w && zq_datetime::is_digit(s[i]); i++)
        v = v * 10 + (s[i] - '0');
    if (i == first)
        return false;
    *value = negative ? -v : v;
    return true;
}

/* scanf "%d" (a value beyond the int range is clamped); the end in *end. */
bool scan_int(const char *s, int *value, const char **end = nullptr)
{
    char *e;
    bool overflow;
    int v = zq_datetime::strtoint(s, &e, &overflow);
    if (e == s)
        return false;
    *value = v;
    if (end != nullptr)
        *end = e;
    return true;
}

/* Decimal digits at s, at most max. */
int leading_digits(const char *s, int max)
{
    int n = 0;
    while (n < max && zq_datetime::is_digit(s[n]))
        n++;
    return n;
}

/* Does the input that a number node reads end at a separator (an ordinal
 * suffix, a keyword without digits, a character that is not a digit)? */
bool is_next_separator(const TemplateNode *n)
{
    if (n->type == NODE_TYPE_END)
        return false;
    if (n->type == NODE_TYPE_ACTION && S_THth(n->suffix))
        return true;
    const TemplateNode *next = n + 1;
    if (next->type == NODE_TYPE_END)
        return false;
    if (next->type == NODE_TYPE_ACTION)
        return !next->key->is_digit;
    return !zq_datetime::is_digit(next->character);
}

/*
 * The first of names that the input at s begins with, letter case ignored,
 * over the whole name or its first max_len letters; its length compared in
 * *len.  -1 when none matches.
 */
int seq_search(const char *s, const char *const *names, int max_len, int *len)
{
    for (int i = 0; names[i] != nullptr; i++) {
        const char *name = names[i];
        int k = 0;
        while (name[k] != '\0' && (max_len == 0 || k < max_len) && s[k] != '\0' &&
               zq_tolower((unsigned char)s[k]) == zq_tolower((unsigned char)name[k]))
            k++;
        if (name[k] == '\0' || (max_len != 0 && k == max_len)) {
            *len = k;
            return i;
        }
    }
    return -1;
}

[[noreturn]] void invalid_value(const char *keywords)
{
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("invalid value for %s", keywords)));
    __builtin_unreachable();
}

/* ---- The keywords ---- */

struct DCHInput {
    FromCharFields *acc;
    bool fx = false; /* FX: literal blanks match one character only */

    /* A number of width digits, fixed or free: the characters consumed. */
    int number(const TemplateNode *n, const char *s, int width, int *field)
    {
        if (!S_FM(n->suffix) && !is_next_separator(n)) {
            scan_width(s, width, field);
            return width;
        }
        scan_int(s, field);
        return leading_digits(s, 10);
    }
    /* "MS" and "US": the value of the digits read, scaled as if they were
     * followed by zeros up to width digits. */
    int fraction(const TemplateNode *n, const char *s, int width, int *field)
    {
        int value, count;
        bool read;
        if (!is_next_separator(n)) {
            read = scan_width(s, width, &value);
            count = leading_digits(s, width);
        } else {
            read = scan_int(s, &value);
            count = leading_digits(s, INT_MAX);
        }
        if (read) {
            for (int i = count; i > 0 && i < width; i++)
                value *= 10;
            *field = value;
        }
        return count;
    }
    /* A name of the list: its index in *field (plus offset), the input it
     * takes (the name's length in fill mode, else full). */
    int name(const TemplateNode *n, const char *s, const char *const *names, int max_len, int full,
             const char *keywords, int *field, int offset)
    {
        int len;
        int i = seq_search(s, names, max_len, &len);
        if (i < 0)
            invalid_value(keywords);
        *field = i + offset;
        return S_FM(n->suffix) ? len : full;
    }
    /* A year of digits digits ("YYY", "YY", "Y"): the century added. */
    int short_year(const char *s, int digits)
    {
        scan_width(s, digits, &acc->year);
        if (digits == 3)
            acc->year += acc->year < 100 ? 2000 : 1000;
        else if (digits == 2)
            acc->year += acc->year < 70 ? 2000 : 1900;
        else
            acc->year += 2000;
        acc->yysz = digits;
        return digits;
    }
    /* "Y,YYY": thousands, a comma and three digits. */
    int year_with_comma(const char *s)
    {
        int thousands, units = 0;
        const char *end;
        if (scan_int(s, &thousands, &end)) {
            if (*end == ',')
                scan_width(end + 1, 3, &units);
            int64 year = (int64)thousands * 1000 + units;
            acc->year = (int)(year > INT_MAX ? INT_MAX : (year < INT_MIN ? INT_MIN : year));
        }
        acc->yysz = 4;
        return leading_digits(s, INT_MAX) + 4;
    }

    int dch_date(const TemplateNode *n, const char *s);
    int dch_time(const TemplateNode *n, const char *s);
    /* "FX": consumes nothing. */
    int dch_global(const TemplateNode *)
    {
        fx = true;
        return -1;
    }
};

/* Does the input at s begin with the era or meridiem marker of keyword id
 * (late: "BC"/"PM", else "AD"/"AM") in the keyword's spelling? */
bool marker_at(const char *s, int id, bool late)
{
    const char *marker = marker_text(id, late);
    return strncmp(s, marker, strlen(marker)) == 0;
}

/* The era keywords: the BC flag when the input begins with the BC text of
 * the keyword's spelling; they take as much input as that spelling. */
int read_era(FromCharFields *acc, int id, const char *s)
{
    if (marker_at(s, id, true))
        acc->bc = 1;
    return (int)strlen(marker_text(id, true));
}

int DCHInput::dch_date(const TemplateNode *n, const char *s)
{
    switch (n->key->id) {
    case DCH_A_D:
    case DCH_B_C:
    case DCH_AD:
    case DCH_BC:
    case DCH_a_d:
    case DCH_b_c:
    case DCH_ad:
    case DCH_bc:
        return read_era(acc, n->key->id, s);
    case DCH_MONTH:
    case DCH_Month:
    case DCH_month:
        return name(n, s, months_full, 0, 9, "MONTH/Month/month", &acc->mm, 1);
    case DCH_MON:
    case DCH_Mon:
    case DCH_mon:
        name(n, s, months, 3, 3, "MON/Mon/mon", &acc->mm, 1);
        return 3;
    case DCH_DAY:
    case DCH_Day:
    case DCH_day:
        return name(n, s, days, 0, 9, "DAY/Day/day", &acc->d, 0);
    case DCH_DY:
    case DCH_Dy:
    case DCH_dy:
        name(n, s, days, 3, 3, "DY/Dy/dy", &acc->d, 0);
        return 3;
    case DCH_RM:
    case DCH_rm: {
        int i;
        int len = name(n, s, rm_months, 0, 4, n->key->id == DCH_RM ? "RM" : "rm", &i, 0);
        acc->mm = MONTHS_PER_YEAR - i;
        return len;
    }
    case DCH_CC:
        return number(n, s, 2, &acc->cc);
    case DCH_DDD:
        return number(n, s, 3, &acc->ddd);
    case DCH_DD:
        return number(n, s, 2, &acc->dd);
    case DCH_D:
        scan_width(s, 1, &acc->d);
        return 1;
    case DCH_IW:
        return number(n, s, 2, &acc->iw);
    case DCH_IYYY:
    case DCH_YYYY:
        acc->yysz = 4;
        return number(n, s, 4, &acc->year);
    case DCH_IYY:
    case DCH_YYY:
        return short_year(s, 3);
    case DCH_IY:
    case DCH_YY:
        return short_year(s, 2);
    case DCH_I:
    case DCH_Y:
        return short_year(s, 1);
    case DCH_Y_YYY:
        return year_with_comma(s);
    case DCH_J:
        scan_int(s, &acc->j);
        return leading_digits(s, INT_MAX);
    case DCH_MM:
        return number(n, s, 2, &acc->mm);
    case DCH_Q:
        scan_width(s, 1, &acc->q);
        return 1;
    case DCH_WW:
        return number(n, s, 2, &acc->ww);
    case DCH_W:
        scan_width(s, 1, &acc->w);
        return 1;
    default:
        elog(ERROR, "unexpected date keyword %d", n->key->id);
    }
    return -1;
}

int DCHInput::dch_time(const TemplateNode *n, const char *s)
{
    int id = n->key->id;
    switch (id) {
    case DCH_AM:
    case DCH_PM:
    case DCH_A_M:
    case DCH_P_M:
    case DCH_am:
    case DCH_pm:
    case DCH_a_m:
    case DCH_p_m:
        if (marker_at(s, id, true))
            acc->pm = 1;
        else if (marker_at(s, id, false))
            acc->am = 1;
        else
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_DATETIME_FORMAT), errmsg("invalid AM/PM string")));
        return (int)strlen(marker_text(id, true));
    case DCH_HH24:
    case DCH_HH12:
    case DCH_HH:
        return number(n, s, 2, &acc->hh);
    case DCH_MI:
        return number(n, s, 2, &acc->mi);
    case DCH_SS:
        return number(n, s, 2, &acc->ss);
    case DCH_SSSS:
        return number(n, s, 5, &acc->ssss);
    case DCH_MS:
        return fraction(n, s, 3, &acc->ms);
    case DCH_US:
        return fraction(n, s, 6, &acc->us);
    case DCH_TZ:
    case DCH_tz:
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"TZ\"/\"tz\" not supported")));
        break;
    default:
        elog(ERROR, "unexpected time keyword %d", id);
    }
    return -1;
}

/* Input mode of the processor: reads input (NUL-terminated) into acc. */
void DCH_processor(const TemplateNode *node, const char *input, FromCharFields *acc)
{
    DCHInput in{acc};
    size_t len = strlen(input);
    size_t pos = 0;
    for (const TemplateNode *n = node; n->type != NODE_TYPE_END && pos < len; n++) {
        if (n->type == NODE_TYPE_CHAR) {
            if (zq_datetime::is_space(n->character) && !in.fx)
                while (pos + 1 < len && zq_datetime::is_space(input[pos + 1]))
                    pos++;
            pos++;
            continue;
        }
        const char *s = input + pos;
        int taken = -1;
        switch (n->key->action) {
        case DCHAction::dch_date:
            taken = in.dch_date(n, s);
            break;
        case DCHAction::dch_time:
            taken = in.dch_time(n, s);
            break;
        case DCHAction::dch_global:
            taken = in.dch_global(n);
            break;
        case DCHAction::none:
            break;
        }
        /* A number with an ordinal suffix takes the suffix's two letters. */
        if (n->key->is_digit && S_THth(n->suffix))
            taken = (taken > 0 ? taken : 0) + 2;
        size_t step = taken > 0 ? (size_t)taken : (taken == -1 ? 0 : 1);
        pos = (step > len - pos) ? len : pos + step;
    }
}

[[noreturn]] void ampm_hour_error()
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("AM/PM hour must be between 1 and 12")));
    __builtin_unreachable();
}

/* The year, month and day given by a day of year, when a month or day is
 * still to be chosen. */
void apply_day_of_year(const FromCharFields &f, BrokenDownTime *tm)
{
    static const int ysum[2][MONTHS_PER_YEAR] = {
        {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
        {31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
    if (tm->tm_year == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                        errmsg("cannot calculate day of year without year information")));
    const int *y = ysum[isleap(tm->tm_year)];
    int i = 0;
    while (i < MONTHS_PER_YEAR && y[i] <= f.ddd)
        i++;
    if (tm->tm_mon <= 1)
        tm->tm_mon = i + 1;
    if (tm->tm_mday <= 1)
        tm->tm_mday = i == 0 ? f.ddd : f.ddd - y[i - 1];
}

/* A count computed in 64 bits kept in an int field: saturated, so that a
 * value beyond the int range stays beyond the supported dates. */
int saturate(int64 v)
{
    return (int)(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}

/*
 * Turns what the template read into a broken-down time and a fraction.
 * Years and week counts are computed in 64 bits: a huge century or week
 * number must end as a date out of range, never wrap into a plausible one.
 * False when the ISO week lies outside every date.
 */
bool fields_to_tm(FromCharFields f, BrokenDownTime *tm, fsec_t *fsec)
{
    if (f.ssss) {
        tm->tm_hour = f.ssss / SECS_PER_HOUR;
        tm->tm_min = f.ssss % SECS_PER_HOUR / SECS_PER_MINUTE;
        tm->tm_sec = f.ssss % SECS_PER_MINUTE;
    }
    int64 year = tm->tm_year;
    if (f.cc)
        year = ((int64)f.cc - 1) * 100;
    if (f.ww)
        f.ddd = saturate(((int64)f.ww - 1) * 7 + 1);
    if (f.w)
        f.dd = saturate(((int64)f.w - 1) * 7 + 1);
    if (f.ss)
        tm->tm_sec = f.ss;
    if (f.mi)
        tm->tm_min = f.mi;
    if (f.hh)
        tm->tm_hour = f.hh;

    if (f.pm || f.am) {
        if (tm->tm_hour < 1 || tm->tm_hour > 12)
            ampm_hour_error();
        if (f.pm && tm->tm_hour < 12)
            tm->tm_hour += 12;
        else if (f.am && tm->tm_hour == 12)
            tm->tm_hour = 0;
    }

    if (f.q >= 1 && f.q <= 4) {
        tm->tm_mday = 1;
        tm->tm_mon = (f.q - 1) * 3 + 1;
    }

    if (f.year) {
        int64 century = ((int64)f.cc - 1) * 100;
        if (f.yysz == 2 && f.cc)
            year = century + (f.year >= 2000 ? f.year - 2000 : f.year - 1900);
        else if (f.yysz == 1 && f.cc)
            year = century + f.year - 2000;
        else
            year = f.year;
    }
    if (f.bc) {
        if (year <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                            errmsg("inconsistent use of year %04lld and \"BC\"", (long long)year)));
        year = -(year - 1);
    }
    tm->tm_year = saturate(year);

    if (f.j)
        j2date(f.j, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    if (f.iw) {
        /* The week's Monday must stay within the int range of Julian days. */
        if (f.iw < -(INT_MAX / 7) || f.iw > INT_MAX / 7)
            return false;
        isoweek2date(f.iw, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    }

    if (f.d)
        tm->tm_wday = f.d;
    if (f.dd)
        tm->tm_mday = f.dd;
    if (f.ddd)
        tm->tm_yday = f.ddd;
    if (f.mm)
        tm->tm_mon = f.mm;

    if (f.ddd && (tm->tm_mon <= 1 || tm->tm_mday <= 1))
        apply_day_of_year(f, tm);

    *fsec += f.ms / 1000.0 + f.us / 1000000.0;
    return true;
}

/* Reads date_txt by the template fmt into *tm and *fsec; false when what
 * it names lies outside every supported date. */
bool do_to_timestamp(const text *date_txt, const text *fmt, BrokenDownTime *tm, fsec_t *fsec)
{
    *tm = BrokenDownTime{};
    tm->tm_mon = 1;
    tm->tm_mday = 1;
    *fsec = 0;
    FromCharFields acc{};

    if (VARDATA_LEN(fmt) > 0) {
        char *fmt_str = pnstrdup(VARDATA(fmt), (Size)VARDATA_LEN(fmt));
        bool shouldFree;
        TemplateNode *nodes = DCH_cache(fmt_str, (int)strlen(fmt_str), &shouldFree);
        char *input = pnstrdup(VARDATA(date_txt), (Size)VARDATA_LEN(date_txt));
        DCH_processor(nodes, input, &acc);
        pfree(input);
        if (shouldFree)
            pfree(nodes);
        pfree(fmt_str);
    }
    return fields_to_tm(acc, tm, fsec);
}

int64 floor_div(int64 a, int64 b)
{
    int64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

/*
 * Carries months into years, and (with_time) seconds, minutes and hours
 * into days, so that a record such as February 30 or hour 25 names a real
 * date and time; false when that date is outside the supported range.
 * Within the range this is the carrying that Julian day arithmetic does.
 */
bool normalize_record(BrokenDownTime *tm, bool with_time)
{
    int64 months = (int64)tm->tm_year * MONTHS_PER_YEAR + (tm->tm_mon - 1);
    int64 year = floor_div(months, MONTHS_PER_YEAR);
    if (year < -4713 || year > 5874897)
        return false;
    int mon = (int)(months - year * MONTHS_PER_YEAR) + 1;
    int64 days = (int64)tm->tm_mday - 1;
    if (with_time) {
        int64 secs =
            (int64)tm->tm_hour * SECS_PER_HOUR + (int64)tm->tm_min * SECS_PER_MINUTE + tm->tm_sec;
        int64 carry = floor_div(secs, SECS_PER_DAY);
        secs -= carry * SECS_PER_DAY;
        days += carry;
        tm->tm_hour = (int)(secs / SECS_PER_HOUR);
        tm->tm_min = (int)(secs % SECS_PER_HOUR / SECS_PER_MINUTE);
        tm->tm_sec = (int)(secs % SECS_PER_MINUTE);
    }
    int64 jd = date2j((int)year, mon, 1) + days;
    if (!IS_VALID_DATE(jd - DATETIME_EPOCH_JDATE))
        return false;
    j2date((int)jd, &tm->tm_year, &tm->tm_mon, &tm->tm_mday);
    return true;
}

} // namespace

Datum to_timestamp(ZQ_FUNCTION_ARGS)
{
    text *date_txt = ZQ_GETARG_TEXT_P(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    BrokenDownTime tm;
    fsec_t fsec;
    if (!do_to_timestamp(date_txt, fmt, &tm, &fsec) || !normalize_record(&tm, true))
        zq_datetime::timestamp_out_of_range();

    int tz = DetermineTimeZoneOffset(&tm, global_timezone);
    Timestamp result;
    if (tm2timestamp(&tm, fsec, &tz, &result) != 0)
        zq_datetime::timestamp_out_of_range();
    ZQ_RETURN_TIMESTAMPTZ(result);
}

Datum to_date(ZQ_FUNCTION_ARGS)
{
    text *date_txt = ZQ_GETARG_TEXT_P(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    BrokenDownTime tm;
    fsec_t fsec;
    if (!do_to_timestamp(date_txt, fmt, &tm, &fsec) || !normalize_record(&tm, false))
        date_out_of_range();
    ZQ_RETURN_DATE(date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - DATETIME_EPOCH_JDATE);
}
