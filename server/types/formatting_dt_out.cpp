/*
 * to_char of timestamp, timestamp with time zone and interval: the output
 * mode of the date/time template processor.
 *
 * The value is split once into a ToCharSource (broken-down fields, day of
 * year, fraction, zone abbreviation); then each literal node of the parsed
 * template is copied and each keyword node appends its field.  Output goes
 * into a StringInfo that grows as it is written, so neither a long zone
 * abbreviation (a rule-string zone may carry hundreds of bytes) nor a wide
 * number can overrun it.
 *
 * Month and weekday names come from fixed English tables whatever the
 * locale.  Outside interval mode years are shown in the era numbering (1 BC
 * is year 1); in interval mode the fields are signed counts and the
 * keywords that name calendar things (eras, month and day names, zones) are
 * refused.
 */
#include <cmath>
#include <cstring>
#include <iterator>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/datetime.h"
#include "server/types/datetime_internal.h"
#include "server/types/formatting_internal.h"
#include "server/types/timestamp.h"
#include "server/types/varlena.h"

using namespace zq_formatting;

namespace
{

/* The value a template formats. */
struct ToCharSource {
    BrokenDownTime tm; /* astronomical year, month 1..12, weekday 0 = Sunday */
    int64 yday;        /* day of year, 1 = 1 January (intervals: 360-day years) */
    fsec_t fsec;       /* [0, 1) */
    const char *tzn;   /* zone abbreviation, or null */
};

constexpr const char *months_full[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
/* Roman months from XII down to I: entry 12 - month. */
constexpr const char *rm_months_upper[] = {"XII", "XI", "X",  "IX",  "VIII", "VII",
                                           "VI",  "V",  "IV", "III", "II",   "I"};
constexpr const char *rm_months_lower[] = {"xii", "xi", "x",  "ix",  "viii", "vii",
                                           "vi",  "v",  "iv", "iii", "ii",   "i"};
static_assert(std::size(months_full) == MONTHS_PER_YEAR &&
              std::size(rm_months_upper) == MONTHS_PER_YEAR &&
              std::size(rm_months_lower) == MONTHS_PER_YEAR);

[[noreturn]] void interval_refused()
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_DATETIME_FORMAT),
                    errmsg("invalid format specification for an interval value"),
                    errhint("Intervals are not tied to specific calendar dates.")));
    __builtin_unreachable();
}

/* The output of one run of the processor. */
struct DCHOutput {
    StringInfo out;
    bool is_interval;
    const ToCharSource &src;

    void ordinal(const TemplateNode *n, int start)
    {
        if (S_THth(n->suffix))
            append_ordinal(out, out->data + start, out->len - start, (n->suffix & DCH_S_TH) != 0);
    }
    /* A number zero-padded to width (no padding in fill mode). */
    void number(const TemplateNode *n, int64 value, int width)
    {
        int start = out->len;
        appendStringInfo(out, "%0*lld", S_FM(n->suffix) ? 0 : width, (long long)value);
        ordinal(n, start);
    }
    /* A number printed with "%0<width>d" whatever the fill mode ("%d" for
     * width 0). */
    void fixed(const TemplateNode *n, int64 value, int width)
    {
        int start = out->len;
        appendStringInfo(out, "%0*lld", width, (long long)value);
        ordinal(n, start);
    }
    void plain(const TemplateNode *n, int64 value) { fixed(n, value, 0); }
    /* The last digits characters of value printed with "%0<digits>d". */
    void last_digits(const TemplateNode *n, int value, int digits)
    {
        char buf[16];
        int len = snprintf(buf, sizeof(buf), "%0*d", digits, value);
        int start = out->len;
        appendStringInfoString(out, buf + (len > digits ? len - digits : 0));
        ordinal(n, start);
    }
    /* A name left-aligned in width characters unless in fill mode. */
    void padded(const TemplateNode *n, const char *s, int width)
    {
        appendStringInfo(out, "%-*s", S_FM(n->suffix) ? 0 : width, s);
    }
    /* A name upper-cased, lower-cased or as stored, cut to len bytes when
     * len >= 0, then padded to width unless in fill mode. */
    void name(const TemplateNode *n, const char *s, int mode, int len, int width)
    {
        int slen = (int)strlen(s);
        if (len >= 0 && len < slen)
            slen = len;
        if (mode == 0)
            appendBinaryStringInfo(out, s, slen);
        else
            append_case(out, s, slen, mode > 0);
        if (!S_FM(n->suffix))
            for (int i = slen; i < width; i++)
                appendStringInfoChar(out, ' ');
    }

    int era_year(int year) const { return (is_interval || year > 0) ? year : 1 - year; }

    void dch_date(const TemplateNode *n);
    void dch_time(const TemplateNode *n);
};

/* Letter case of a name keyword: 1 upper, 0 as stored, -1 lower. */
int name_mode(int id, int upper_id, int stored_id)
{
    return id == upper_id ? 1 : (id == stored_id ? 0 : -1);
}

void DCHOutput::dch_time(const TemplateNode *n)
{
    const BrokenDownTime &tm = src.tm;
    bool pm = tm.tm_hour % HOURS_PER_DAY >= 12;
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
        appendStringInfoString(out, marker_text(id, pm));
        break;
    case DCH_HH24:
        number(n, tm.tm_hour, 2);
        break;
    case DCH_HH12:
    case DCH_HH:
        number(n, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, 2);
        break;
    case DCH_MI:
        number(n, tm.tm_min, 2);
        break;
    case DCH_SS:
        number(n, tm.tm_sec, 2);
        break;
    case DCH_MS:
        fixed(n, (int64)rint(src.fsec * 1000), 3);
        break;
    case DCH_US:
        fixed(n, (int64)rint(src.fsec * 1000000), 6);
        break;
    case DCH_SSSS:
        plain(n, (int64)tm.tm_hour * SECS_PER_HOUR + tm.tm_min * SECS_PER_MINUTE + tm.tm_sec);
        break;
    case DCH_TZ:
    case DCH_tz:
        if (is_interval)
            interval_refused();
        if (src.tzn != nullptr)
            name(n, src.tzn, id == DCH_TZ ? 0 : -1, -1, 0);
        break;
    default:
        elog(ERROR, "unexpected time keyword %d", id);
    }
}

void DCHOutput::dch_date(const TemplateNode *n)
{
    const BrokenDownTime &tm = src.tm;
    int id = n->key->id;
    bool known_month = tm.tm_mon >= 1 && tm.tm_mon <= MONTHS_PER_YEAR;
    switch (id) {
    case DCH_A_D:
    case DCH_B_C:
    case DCH_AD:
    case DCH_BC:
    case DCH_a_d:
    case DCH_b_c:
    case DCH_ad:
    case DCH_bc:
        if (is_interval)
            interval_refused();
        appendStringInfoString(out, marker_text(id, tm.tm_year <= 0));
        break;
    case DCH_MONTH:
    case DCH_Month:
    case DCH_month:
        if (is_interval)
            interval_refused();
        if (known_month)
            name(n, months_full[tm.tm_mon - 1], name_mode(id, DCH_MONTH, DCH_Month), -1, 9);
        break;
    case DCH_MON:
    case DCH_Mon:
    case DCH_mon:
        if (is_interval)
            interval_refused();
        if (known_month)
            name(n, months[tm.tm_mon - 1], name_mode(id, DCH_MON, DCH_Mon), -1, 0);
        break;
    case DCH_MM:
        number(n, tm.tm_mon, 2);
        break;
    case DCH_DAY:
    case DCH_Day:
    case DCH_day:
        if (is_interval)
            interval_refused();
        name(n, days[tm.tm_wday], name_mode(id, DCH_DAY, DCH_Day), -1, 9);
        break;
    case DCH_DY:
    case DCH_Dy:
    case DCH_dy:
        if (is_interval)
            interval_refused();
        name(n, days[tm.tm_wday], name_mode(id, DCH_DY, DCH_Dy), 3, 0);
        break;
    case DCH_DDD:
        number(n, src.yday, 3);
        break;
    case DCH_DD:
        number(n, tm.tm_mday, 2);
        break;
    case DCH_D:
        plain(n, tm.tm_wday + 1);
        break;
    case DCH_WW:
        number(n, (src.yday - 1) / 7 + 1, 2);
        break;
    case DCH_IW:
        number(n, date2isoweek(tm.tm_year, tm.tm_mon, tm.tm_mday), 2);
        break;
    case DCH_Q:
        if (tm.tm_mon != 0)
            plain(n, (tm.tm_mon - 1) / 3 + 1);
        break;
    case DCH_CC: {
        int cc = is_interval ? tm.tm_year / 100 : tm.tm_year / 100 + 1;
        number(n, cc, (cc >= -99 && cc <= 99) ? 2 : 0);
        break;
    }
    case DCH_Y_YYY: {
        int year = era_year(tm.tm_year);
        int start = out->len;
        appendStringInfo(out, "%d,%03d", year / 1000, year % 1000);
        ordinal(n, start);
        break;
    }
    case DCH_YYYY:
    case DCH_IYYY: {
        int year = id == DCH_YYYY ? tm.tm_year : date2isoyear(tm.tm_year, tm.tm_mon, tm.tm_mday);
        bool four = tm.tm_year >= -9998 && tm.tm_year <= 9999;
        number(n, era_year(year), four ? 4 : 0);
        break;
    }
    case DCH_YYY:
    case DCH_YY:
    case DCH_Y:
        last_digits(n, era_year(tm.tm_year), id == DCH_YYY ? 3 : (id == DCH_YY ? 2 : 1));
        break;
    case DCH_IYY:
    case DCH_IY:
    case DCH_I:
        last_digits(n, era_year(date2isoyear(tm.tm_year, tm.tm_mon, tm.tm_mday)),
                    id == DCH_IYY ? 3 : (id == DCH_IY ? 2 : 1));
        break;
    case DCH_RM:
    case DCH_rm:
        if (known_month) {
            const char *const *names = id == DCH_RM ? rm_months_upper : rm_months_lower;
            padded(n, names[MONTHS_PER_YEAR - tm.tm_mon], 4);
        }
        break;
    case DCH_W:
        plain(n, (tm.tm_mday - 1) / 7 + 1);
        break;
    case DCH_J:
        plain(n, date2j(tm.tm_year, tm.tm_mon, tm.tm_mday));
        break;
    default:
        elog(ERROR, "unexpected date keyword %d", id);
    }
}

/* Output mode of the processor: the template's literals and fields. */
void DCH_processor(const TemplateNode *node, StringInfo out, bool is_interval,
                   const ToCharSource &src)
{
    DCHOutput o{out, is_interval, src};
    for (const TemplateNode *n = node; n->type != NODE_TYPE_END; n++) {
        if (n->type == NODE_TYPE_CHAR) {
            appendStringInfoChar(out, n->character);
            continue;
        }
        switch (n->key->action) {
        case DCHAction::dch_date:
            o.dch_date(n);
            break;
        case DCHAction::dch_time:
            o.dch_time(n);
            break;
        case DCHAction::dch_global: /* FX: only input reads it */
        case DCHAction::none:
            break;
        }
    }
}

text *datetime_to_char_body(const ToCharSource &src, const text *fmt, bool is_interval)
{
    char *fmt_str = pnstrdup(VARDATA(fmt), (Size)VARDATA_LEN(fmt));
    bool shouldFree;
    TemplateNode *nodes = DCH_cache(fmt_str, (int)strlen(fmt_str), &shouldFree);

    StringInfoData out;
    initStringInfo(&out);
    DCH_processor(nodes, &out, is_interval, src);
    text *result = text_from_bytes(out.data, out.len);

    pfree(out.data);
    if (shouldFree)
        pfree(nodes);
    pfree(fmt_str);
    return result;
}

/* Weekday and day of year of a split date. */
void set_calendar_days(ToCharSource *src)
{
    const BrokenDownTime &tm = src->tm;
    src->tm.tm_wday = (date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) + 1) % 7;
    src->yday = date2j(tm.tm_year, tm.tm_mon, tm.tm_mday) - date2j(tm.tm_year, 1, 1) + 1;
}

} // namespace

Datum timestamp_to_char(ZQ_FUNCTION_ARGS)
{
    Timestamp dt = ZQ_GETARG_TIMESTAMP(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    if (VARDATA_LEN(fmt) <= 0 || TIMESTAMP_NOT_FINITE(dt))
        ZQ_RETURN_NULL();

    ToCharSource src{};
    if (timestamp2tm(dt, nullptr, &src.tm, &src.fsec, nullptr, nullptr) != 0)
        zq_datetime::timestamp_out_of_range();
    set_calendar_days(&src);
    ZQ_RETURN_TEXT_P(datetime_to_char_body(src, fmt, false));
}

Datum timestamptz_to_char(ZQ_FUNCTION_ARGS)
{
    TimestampTz dt = ZQ_GETARG_TIMESTAMPTZ(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    if (VARDATA_LEN(fmt) <= 0 || TIMESTAMP_NOT_FINITE(dt))
        ZQ_RETURN_NULL();

    ToCharSource src{};
    int tz;
    if (timestamp2tm(dt, &tz, &src.tm, &src.fsec, &src.tzn, nullptr) != 0)
        zq_datetime::timestamp_out_of_range();
    set_calendar_days(&src);
    ZQ_RETURN_TEXT_P(datetime_to_char_body(src, fmt, false));
}

Datum interval_to_char(ZQ_FUNCTION_ARGS)
{
    Interval it = ZQ_GETARG_INTERVAL(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    ToCharSource src{};
    if (VARDATA_LEN(fmt) <= 0 || interval2tm(it, &src.tm, &src.fsec) != 0)
        ZQ_RETURN_NULL();

    src.tm.tm_wday = 0;
    src.yday = (int64)src.tm.tm_year * 360 + (int64)src.tm.tm_mon * 30 + src.tm.tm_mday;
    ZQ_RETURN_TEXT_P(datetime_to_char_body(src, fmt, true));
}
