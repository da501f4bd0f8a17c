/*
 * money: locale-aware text input and output, binary forms, comparisons,
 * arithmetic with money, integer and float operands, and the amount in
 * English words.
 *
 * Amounts never wrap: every input, sum, difference, product and quotient
 * whose exact result leaves the int32 range raises "money out of range",
 * and a float product or quotient is range-checked before it is converted
 * (NaN and the infinities included), so no conversion is undefined.
 * Output is laid out right-aligned in a local buffer sized for the longest
 * amount (ten digits or the fraction digits, each with a separator); the
 * locale's currency symbol and negative sign are added around it, so no
 * locale can overrun it.
 */
#include "server/types/cash.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"
#include "server/types/zq_locale.h"

Datum CashGetDatum(Cash value)
{
    Cash *result = palloc_object(Cash);
    *result = value;
    return PointerGetDatum(result);
}

[[noreturn]] static void money_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("money out of range")));
    __builtin_unreachable();
}

/* The exact result of an integer operation, refused outside int32. */
static Cash cash_from_int64(int64 value)
{
    if (value < INT32_MIN || value > INT32_MAX)
        money_out_of_range();
    return (Cash)value;
}

/* A float result already truncated or rounded to an integral value; NaN
 * and the infinities fail the test too. */
static Cash cash_from_double(double value)
{
    if (!(value >= (double)INT32_MIN && value <= (double)INT32_MAX))
        money_out_of_range();
    return (Cash)value;
}

/* ---- Locale conventions ---- */

/* The conventions of the current lc_monetary. */
static MoneyFormat money_format_from_locale(void)
{
    struct lconv *lc = ZQLC_localeconv();
    MoneyFormat fmt;

    fmt.frac_digits = lc->frac_digits;
    if (fmt.frac_digits < 0 || fmt.frac_digits > 10)
        fmt.frac_digits = 2;
    fmt.decimal_point = *lc->mon_decimal_point != '\0' ? *lc->mon_decimal_point : '.';
    fmt.group_separator = *lc->mon_thousands_sep != '\0' ? *lc->mon_thousands_sep : ',';
    fmt.group_size = *lc->mon_grouping;
    if (fmt.group_size <= 0 || fmt.group_size > 6)
        fmt.group_size = 3;
    fmt.currency = *lc->currency_symbol != '\0' ? lc->currency_symbol : "$";
    fmt.positive_sign = *lc->positive_sign != '\0' ? *lc->positive_sign : '+';
    fmt.negative_sign = *lc->negative_sign != '\0' ? lc->negative_sign : "-";
    fmt.negative_layout = lc->n_sign_posn;
    return fmt;
}

/* ---- Text ---- */

[[noreturn]] static void invalid_money_syntax(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type money: \"%s\"", str)));
    __builtin_unreachable();
}

/* Skips prefix at *s when the text continues with it. */
static bool skip_prefix(const char **s, const char *prefix)
{
    size_t len = strlen(prefix);
    if (len == 0 || strncmp(*s, prefix, len) != 0)
        return false;
    *s += len;
    return true;
}

/* Magnitudes above this cannot be the amount of any Cash. */
static const int64 MAX_CASH_MAGNITUDE = (int64)INT32_MAX + 1;

/* Appends digit to *value unless that leaves the range of magnitudes;
 * overflow remembers that it did. */
static void accumulate_digit(int64 *value, int digit, bool *overflow)
{
    if (*overflow)
        return;
    *value = *value * 10 + digit;
    if (*value > MAX_CASH_MAGNITUDE)
        *overflow = true;
}

Cash money_parse(const char *str, const MoneyFormat *fmt)
{
    const char *s = str;
    int64 value = 0;
    bool overflow = false;
    bool negative = false;
    bool seen_dot = false;
    int dec = 0;

    while (isspace((unsigned char)*s))
        s++;
    skip_prefix(&s, fmt->currency);

    if (skip_prefix(&s, fmt->negative_sign)) {
        negative = true;
    } else if (*s == '(') {
        negative = true;
        s++;
    } else if (*s == fmt->positive_sign) {
        s++;
    }

    while (isspace((unsigned char)*s))
        s++;
    skip_prefix(&s, fmt->currency);

    /* Digits before the point always count, after it only frac_digits of
     * them; separators are ignored wherever they stand. */
    for (;; s++) {
        if (isdigit((unsigned char)*s) && (!seen_dot || dec < fmt->frac_digits)) {
            accumulate_digit(&value, *s - '0', &overflow);
            if (seen_dot)
                dec++;
        } else if (*s == fmt->decimal_point && !seen_dot) {
            seen_dot = true;
        } else if (*s != fmt->group_separator || *s == '\0') {
            break;
        }
    }
    for (; dec < fmt->frac_digits; dec++)
        accumulate_digit(&value, 0, &overflow);

    /* Only blanks, zeros (extra fraction digits) and a closing parenthesis
     * may follow. */
    for (; *s; s++) {
        if (!isspace((unsigned char)*s) && *s != '0' && *s != ')')
            invalid_money_syntax(str);
    }

    if (negative)
        value = -value;
    if (overflow)
        money_out_of_range();
    return cash_from_int64(value);
}

char *money_format(Cash value, const MoneyFormat *fmt)
{
    /* At most max(10, frac_digits + 1) digits, each with a separator, and
     * the point: well inside the buffer. */
    char buf[64];
    const int last = (int)sizeof(buf) - 2;
    const int points = fmt->frac_digits;
    const int group = fmt->group_size;
    Assert(points >= 0 && points <= 10 && group >= 1);

    memset(buf, ' ', last + 1);
    buf[last + 1] = '\0';

    /* The point's position, moved left by the separators that fall among
     * the fraction digits; separators go at the positions of its phase. */
    int point_pos = last - points;
    point_pos -= (points - 1) / group;
    int phase = point_pos % (group + 1);

    bool negative = value < 0;
    uint32 magnitude = negative ? 0u - (uint32)value : (uint32)value;

    int count = last;
    while (magnitude != 0 || count > point_pos - 2) {
        Assert(count >= 1);
        if (points > 0 && count == point_pos)
            buf[count--] = fmt->decimal_point;
        else if (count % (group + 1) == phase)
            buf[count--] = fmt->group_separator;
        buf[count--] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    }
    /* Without fraction digits the point's position got a separator, which
     * does not belong to the text. */
    if (points == 0)
        buf[last] = '\0';
    const char *digits = buf + count + 1;

    StringInfoData out;
    initStringInfo(&out);
    if (!negative)
        appendStringInfo(&out, "%s%s", fmt->currency, digits);
    else if (fmt->negative_layout == 0)
        appendStringInfo(&out, "(%s%s)", fmt->currency, digits);
    else if (fmt->negative_layout == 2)
        appendStringInfo(&out, "%s%s%s", fmt->currency, digits, fmt->negative_sign);
    else
        appendStringInfo(&out, "%s%s%s", fmt->negative_sign, fmt->currency, digits);
    return out.data;
}

Datum cash_in(ZQ_FUNCTION_ARGS)
{
    MoneyFormat fmt = money_format_from_locale();
    ZQ_RETURN_CASH(money_parse(ZQ_GETARG_CSTRING(0), &fmt));
}

Datum cash_out(ZQ_FUNCTION_ARGS)
{
    MoneyFormat fmt = money_format_from_locale();
    ZQ_RETURN_CSTRING(money_format(ZQ_GETARG_CASH(0), &fmt));
}

Datum cash_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_CASH((Cash)wz_getmsgint(buf, sizeof(Cash)));
}

Datum cash_send(ZQ_FUNCTION_ARGS)
{
    Cash arg1 = ZQ_GETARG_CASH(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, arg1, sizeof(Cash));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Comparisons ---- */

#define CASH_CMP(name, op)                                                                         \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(ZQ_GETARG_CASH(0) op ZQ_GETARG_CASH(1));                                    \
    }

CASH_CMP(cash_eq, ==)
CASH_CMP(cash_ne, !=)
CASH_CMP(cash_lt, <)
CASH_CMP(cash_le, <=)
CASH_CMP(cash_gt, >)
CASH_CMP(cash_ge, >=)

Datum cash_cmp(ZQ_FUNCTION_ARGS)
{
    Cash c1 = ZQ_GETARG_CASH(0);
    Cash c2 = ZQ_GETARG_CASH(1);
    ZQ_RETURN_INT32(c1 > c2 ? 1 : (c1 < c2 ? -1 : 0));
}

/* ---- Arithmetic ---- */

Datum cash_pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_CASH(0) + ZQ_GETARG_CASH(1)));
}

Datum cash_mi(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_CASH(0) - ZQ_GETARG_CASH(1)));
}

/* Products with a float are truncated toward zero, quotients rounded to the
 * nearest amount (halves to even). */
static Cash cash_times_double(Cash c, double f)
{
    return cash_from_double(trunc((double)c * f));
}

static Cash cash_over_double(Cash c, double f)
{
    if (f == 0.0)
        zq_division_by_zero();
    return cash_from_double(rint((double)c / f));
}

Datum cash_mul_flt8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_times_double(ZQ_GETARG_CASH(0), ZQ_GETARG_FLOAT8(1)));
}

Datum flt8_mul_cash(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_times_double(ZQ_GETARG_CASH(1), ZQ_GETARG_FLOAT8(0)));
}

Datum cash_div_flt8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_over_double(ZQ_GETARG_CASH(0), ZQ_GETARG_FLOAT8(1)));
}

Datum cash_mul_flt4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_times_double(ZQ_GETARG_CASH(0), (double)ZQ_GETARG_FLOAT4(1)));
}

Datum flt4_mul_cash(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_times_double(ZQ_GETARG_CASH(1), (double)ZQ_GETARG_FLOAT4(0)));
}

Datum cash_div_flt4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_over_double(ZQ_GETARG_CASH(0), (double)ZQ_GETARG_FLOAT4(1)));
}

/* Integer quotients truncate toward zero; computed in 64 bits, so the most
 * negative amount divided by -1 is caught as out of range. */
static Cash cash_over_int(Cash c, int32 i)
{
    if (i == 0)
        zq_division_by_zero();
    return cash_from_int64((int64)c / i);
}

Datum cash_mul_int4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_CASH(0) * ZQ_GETARG_INT32(1)));
}

Datum int4_mul_cash(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_INT32(0) * ZQ_GETARG_CASH(1)));
}

Datum cash_div_int4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_over_int(ZQ_GETARG_CASH(0), ZQ_GETARG_INT32(1)));
}

Datum cash_mul_int2(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_CASH(0) * ZQ_GETARG_INT16(1)));
}

Datum int2_mul_cash(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_from_int64((int64)ZQ_GETARG_INT16(0) * ZQ_GETARG_CASH(1)));
}

Datum cash_div_int2(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CASH(cash_over_int(ZQ_GETARG_CASH(0), ZQ_GETARG_INT16(1)));
}

Datum cashlarger(ZQ_FUNCTION_ARGS)
{
    Cash c1 = ZQ_GETARG_CASH(0);
    Cash c2 = ZQ_GETARG_CASH(1);
    ZQ_RETURN_CASH(c1 > c2 ? c1 : c2);
}

Datum cashsmaller(ZQ_FUNCTION_ARGS)
{
    Cash c1 = ZQ_GETARG_CASH(0);
    Cash c2 = ZQ_GETARG_CASH(1);
    ZQ_RETURN_CASH(c1 < c2 ? c1 : c2);
}

/* ---- Amount in words ---- */

/* zero .. twenty, then the tens thirty .. ninety (the tens word of t is
 * entry 18 + t). */
static const char *const small_words[] = {
    "zero",     "one",     "two",     "three",     "four",     "five",     "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
    "thirty",   "forty",   "fifty",   "sixty",     "seventy",  "eighty",   "ninety"};
static_assert(lengthof(small_words) == 28);

static const char *tens_word(int t)
{
    Assert(t >= 2 && t <= 9);
    return small_words[18 + t];
}

/* Appends the words of 0 <= value <= 999. */
static void append_num_word(StringInfo out, int value)
{
    Assert(value >= 0 && value <= 999);
    int hundreds = value / 100;
    int tu = value % 100;
    int units = value % 10;

    if (value <= 20)
        appendStringInfoString(out, small_words[value]);
    else if (tu == 0)
        appendStringInfo(out, "%s hundred", small_words[hundreds]);
    else if (value > 99 && units == 0 && tu > 10)
        appendStringInfo(out, "%s hundred %s", small_words[hundreds], tens_word(tu / 10));
    else if (value > 99 && tu < 20)
        appendStringInfo(out, "%s hundred and %s", small_words[hundreds], small_words[tu]);
    else if (value > 99)
        appendStringInfo(out, "%s hundred %s %s", small_words[hundreds], tens_word(tu / 10),
                         small_words[units]);
    else if (units == 0)
        appendStringInfoString(out, tens_word(tu / 10));
    else
        appendStringInfo(out, "%s %s", tens_word(tu / 10), small_words[units]);
}

/* The amount in English dollars and cents, as if it had two fraction
 * digits whatever the locale. */
Datum cash_words(ZQ_FUNCTION_ARGS)
{
    Cash value = ZQ_GETARG_CASH(0);
    StringInfoData out;
    initStringInfo(&out);

    uint32 m = (uint32)value;
    if (value < 0) {
        appendStringInfoString(&out, "minus ");
        m = 0u - (uint32)value;
    }
    int prefix_len = out.len;

    int cents = (int)(m % 100);
    int units = (int)((m / 100) % 1000);
    int thousands = (int)((m / 100000) % 1000);
    int millions = (int)((m / 100000000) % 1000);

    if (millions) {
        append_num_word(&out, millions);
        appendStringInfoString(&out, " million ");
    }
    if (thousands) {
        append_num_word(&out, thousands);
        appendStringInfoString(&out, " thousand ");
    }
    if (units)
        append_num_word(&out, units);
    if (out.len == prefix_len)
        appendStringInfoString(&out, "zero");

    appendStringInfoString(&out, (m / 100 == 1) ? " dollar and " : " dollars and ");
    append_num_word(&out, cents);
    appendStringInfoString(&out, (cents == 1) ? " cent" : " cents");

    out.data[0] = (char)zq_toupper((unsigned char)out.data[0]);
    text *result = text_from_bytes(out.data, out.len);
    pfree(out.data);
    ZQ_RETURN_TEXT_P(result);
}
