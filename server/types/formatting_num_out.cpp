/*
 * to_char of numeric, int4, int8, float4 and float8: the output mode of
 * the number template processor, the locale symbols and Roman numerals.
 *
 * Each entry point first turns the value into a plain number text (the
 * value rounded to the template's fraction positions, scaled by "V", or a
 * Roman numeral) and its sign; the text is then fitted to the template's
 * integer positions: the positions in front of a shorter number are
 * "leading blanks", and a number wider than the template is replaced by
 * "#" in every position.  The processor walks the template, writing one
 * character of the number text at each digit position, and the sign, the
 * separators, the decimal point and the locale symbols where the template
 * asks for them.
 *
 * The number text is sized from the formatted number itself and the output
 * is a StringInfo that grows as it is written, so neither a wide float
 * (1e300 has 301 digits) nor a long locale symbol can overrun a buffer.  A
 * digit position past the end of the number text (a float carries at most
 * 6 or 15 significant digits) prints "0"; the text is never read past its
 * end.
 */
#include <cmath>
#include <cstring>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/formatting_internal.h"
#include "server/types/numeric.h"
#include "server/types/varlena.h"
#include "server/types/zq_locale.h"

namespace zq_formatting
{

static const char *symbol_or(const char *symbol, const char *fallback)
{
    return (symbol != nullptr && *symbol != '\0') ? symbol : fallback;
}

void NUM_prepare_locale(const NUMDesc &Num, NUMLocale *loc)
{
    if (!Num.need_locale) {
        *loc = NUMLocale{"-", "+", ".", ",", " "};
        return;
    }
    const struct lconv *lc = ZQLC_localeconv();
    loc->negative_sign = symbol_or(lc->negative_sign, "-");
    loc->positive_sign = symbol_or(lc->positive_sign, "+");
    loc->decimal_point = IS_LDECIMAL(Num) ? symbol_or(lc->decimal_point, ".") : ".";
    loc->thousands_sep = symbol_or(lc->thousands_sep, ",");
    loc->currency_symbol = symbol_or(lc->currency_symbol, " ");
}

} // namespace zq_formatting

using namespace zq_formatting;

namespace
{

/* ---- Roman numerals ---- */

constexpr const char *rm1[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
constexpr const char *rm10[] = {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
constexpr const char *rm100[] = {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
/* Longest numeral (MMMDCCCLXXXVIII) and the width of "RN". */
constexpr int MAX_ROMAN_LEN = 15;

/* n copies of c, terminated. */
char *fill_str(char *str, int c, int n)
{
    memset(str, c, n);
    str[n] = '\0';
    return str;
}

/* The Roman numeral of number, or fifteen "#" outside 1..3999. */
char *int_to_roman(int number)
{
    char *result = (char *)palloc(MAX_ROMAN_LEN + 1);
    if (number < 1 || number > 3999)
        return fill_str(result, '#', MAX_ROMAN_LEN);
    result[0] = '\0';
    for (int i = 0; i < number / 1000; i++)
        strcat(result, "M");
    int hundreds = number / 100 % 10, tens = number / 10 % 10, units = number % 10;
    if (hundreds > 0)
        strcat(result, rm100[hundreds - 1]);
    if (tens > 0)
        strcat(result, rm10[tens - 1]);
    if (units > 0)
        strcat(result, rm1[units - 1]);
    Assert(strlen(result) <= MAX_ROMAN_LEN);
    return result;
}

/* ---- The processor ---- */

/*
 * The position of the last digit that fill mode shows in num (len bytes,
 * looked at from offset on): the last fraction digit that is not 0, or the
 * decimal point when all are 0 or none follow; without a decimal point
 * from offset on, offset itself.  Positions at or past len stand for the
 * zeros the text lacks.
 */
int get_last_relevant_decnum(const char *num, int len, int offset)
{
    const char *point =
        offset < len ? (const char *)memchr(num + offset, '.', len - offset) : nullptr;
    if (point == nullptr)
        return offset;
    int last = (int)(point - num);
    for (int i = last + 1; i < len; i++)
        if (num[i] != '0')
            last = i;
    return last;
}

struct NUMProc {
    NUMDesc Num;
    StringInfo out;
    char sign; /* '+' or '-' */
    bool sign_wrote = false;
    int num_count = 0;            /* digit positions, less one unless a sign position is needed */
    bool num_in = false;          /* the last digit position wrote a digit */
    int num_curr = 0;             /* digit positions done */
    int num_pre = 0;              /* leading blanks */
    const char *number = nullptr; /* the number text (no sign) */
    int number_len = 0;
    int place = 0;          /* next character of the number text */
    int last_relevant = -1; /* fill mode: last position shown, or -1 */
    NUMLocale loc{};

    char num_char(int i) const { return i < number_len ? number[i] : '0'; }
    bool fill_mode() const { return IS_FILLMODE(Num); }
    /* At the leading "0" of a pure fraction written without zero fill. */
    bool is_predec_space() const
    {
        return !IS_ZERO(Num) && place == 0 && num_char(0) == '0' && Num.post > 0;
    }
    bool last_relevant_is_point() const
    {
        return last_relevant >= 0 && num_char(last_relevant) == '.';
    }
    void put(const char *s) { appendStringInfoString(out, s); }
    void put(char c) { appendStringInfoChar(out, c); }

    void prepare_sign();
    void write_leading_sign();
    void NUM_numpart_to_char(int id);
    void write_keyword(const TemplateNode *n);
};

/* Where the sign goes, decided once before the template is walked. */
void NUMProc::prepare_sign()
{
    if (IS_PLUS(Num) || IS_MINUS(Num)) {
        /* "MI", "SG" write the sign themselves; "PL" alone writes only a plus. */
        sign_wrote = !(IS_PLUS(Num) && !IS_MINUS(Num));
        return;
    }
    if (sign != '-' && fill_mode())
        Num.flag &= ~NUM_F_BRACKET;
    sign_wrote = sign == '+' && fill_mode() && !IS_LSIGN(Num);
    /* "S" with no integer position after it goes after the number. */
    if (Num.lsign == NUM_LSIGN_PRE && Num.pre == Num.pre_lsign_num)
        Num.lsign = NUM_LSIGN_POST;
}

void NUMProc::write_leading_sign()
{
    if (IS_LSIGN(Num)) {
        /* A locale sign after the number is written at its end. */
        if (Num.lsign == NUM_LSIGN_PRE) {
            put(sign == '-' ? loc.negative_sign : loc.positive_sign);
            sign_wrote = true;
        }
    } else if (IS_BRACKET(Num)) {
        put(sign == '+' ? ' ' : '<');
        sign_wrote = true;
    } else if (sign == '+') {
        if (!fill_mode())
            put(' ');
        sign_wrote = true;
    } else {
        put('-');
        sign_wrote = true;
    }
}

void NUMProc::NUM_numpart_to_char(int id)
{
    if (IS_ROMAN(Num))
        return;
    num_in = false;

    if (!sign_wrote && (num_curr >= num_pre || (IS_ZERO(Num) && Num.zero_start == num_curr)) &&
        (!is_predec_space() || last_relevant_is_point()))
        write_leading_sign();

    int place_before = place;
    if (num_curr >= num_pre || (IS_ZERO(Num) && num_curr >= Num.zero_start)) {
        if (IS_ZERO(Num) && num_curr < num_pre) {
            put('0');
            num_in = true;
        } else {
            char c = num_char(place);
            if (c == '.') {
                put(loc.decimal_point);
            } else if (last_relevant < 0 || place <= last_relevant || id == NUM_0) {
                if (is_predec_space()) {
                    if (!fill_mode())
                        put(' ');
                    else if (last_relevant_is_point())
                        put('0');
                } else {
                    put(c);
                    num_in = true;
                }
            }
            place++;
        }
    } else if (!fill_mode()) {
        put(' ');
    }

    /* The end of the number: the closing bracket or the locale sign. */
    bool at_end;
    if (last_relevant >= 0)
        at_end = place_before <= last_relevant && place > last_relevant;
    else
        at_end = num_curr + 1 == (num_pre > 0 ? 1 : 0) + num_count + (IS_DECIMAL(Num) ? 1 : 0);
    if (at_end) {
        if (sign_wrote && IS_BRACKET(Num))
            put(sign == '-' ? '>' : ' ');
        else if (Num.lsign == NUM_LSIGN_POST)
            put(sign == '-' ? loc.negative_sign : loc.positive_sign);
    }
    num_curr++;
}

void NUMProc::write_keyword(const TemplateNode *n)
{
    switch (n->key->id) {
    case NUM_9:
    case NUM_0:
    case NUM_DEC:
    case NUM_D:
        NUM_numpart_to_char(n->key->id);
        break;
    case NUM_COMMA:
        if (num_in)
            put(',');
        else if (!fill_mode())
            put(' ');
        break;
    case NUM_G:
        if (num_in)
            put(loc.thousands_sep);
        else if (!fill_mode())
            for (size_t i = strlen(loc.thousands_sep); i > 0; i--)
                put(' ');
        break;
    case NUM_L:
        put(loc.currency_symbol);
        break;
    case NUM_MI:
        if (sign == '-')
            put('-');
        else if (!fill_mode())
            put(' ');
        break;
    case NUM_PL:
        if (sign == '+')
            put('+');
        else if (!fill_mode())
            put(' ');
        break;
    case NUM_SG:
        put(sign);
        break;
    case NUM_RN:
    case NUM_rn: {
        int start = out->len;
        if (fill_mode())
            put(number);
        else
            appendStringInfo(out, "%*s", MAX_ROMAN_LEN, number);
        if (n->key->id == NUM_rn)
            for (int i = start; i < out->len; i++)
                out->data[i] = (char)zq_tolower((unsigned char)out->data[i]);
        break;
    }
    case NUM_TH:
    case NUM_th:
        if (!IS_ROMAN(Num) && number[0] != '#' && sign != '-' && !IS_DECIMAL(Num))
            append_ordinal(out, number, number_len, n->key->id == NUM_TH);
        break;
    default: /* "B", "C", "E", "FM", "PR", "S", "SP", "V" */
        break;
    }
}

/* Output mode: formats number (with its sign and leading blanks) by the
 * template into out. */
void NUM_processor(const TemplateNode *node, const NUMDesc &Num, StringInfo out, const char *number,
                   int num_pre, char sign)
{
    NUMProc np{Num, out, sign};
    np.num_pre = num_pre;
    np.number = number;
    np.number_len = (int)strlen(number);
    if (np.Num.zero_start != 0)
        np.Num.zero_start--;
    if (IS_ROMAN(np.Num)) {
        np.Num.pre = np.Num.post = 0;
        np.Num.lsign = NUM_LSIGN_NONE;
        np.Num.pre_lsign_num = 0;
        np.Num.flag = NUM_F_ROMAN | (np.Num.flag & NUM_F_FILLMODE);
    }
    np.prepare_sign();

    np.num_count = np.Num.pre + np.Num.post - 1;
    if (IS_FILLMODE(np.Num) && IS_DECIMAL(np.Num)) {
        int offset = np.Num.zero_end - num_pre;
        np.last_relevant = get_last_relevant_decnum(number, np.number_len, offset > 0 ? offset : 0);
    }
    if (!np.sign_wrote && num_pre == 0)
        np.num_count++;
    NUM_prepare_locale(np.Num, &np.loc);

    for (const TemplateNode *n = node; n->type != NODE_TYPE_END; n++) {
        if (n->type == NODE_TYPE_CHAR)
            np.put(n->character);
        else
            np.write_keyword(n);
    }
}

/* ---- Entry points ---- */

/* A number template: its nodes (freed by num_to_char_result when parsed
 * privately) and a copy of its description that the caller may adjust. */
struct NumTemplate {
    TemplateNode *nodes;
    NUMDesc Num;
    bool shouldFree;

    explicit NumTemplate(const text *fmt)
    {
        nodes = NUM_cache(VARDATA_LEN(fmt), &Num, VARDATA(fmt), &shouldFree);
    }
};

/*
 * Fits the number text (no sign) to the template's integer positions: the
 * leading blanks in *num_pre, or "#" in every position when it is too
 * wide.  Without integer positions a zero integer part is not shown; a
 * template with a decimal point gets one in the text.
 */
const char *fit_number(const NUMDesc &Num, const char *number, int *num_pre)
{
    int len = (int)strlen(number);
    int int_len = (int)strcspn(number, ".");
    if (Num.pre == 0 && int_len == 1 && number[0] == '0') {
        number++;
        len--;
        int_len = 0;
    }
    *num_pre = 0;
    if (int_len < Num.pre) {
        *num_pre = Num.pre - int_len;
    } else if (int_len > Num.pre) {
        char *hashes = (char *)palloc((Size)Num.pre + Num.post + 2);
        fill_str(hashes, '#', Num.pre);
        hashes[Num.pre] = '.';
        fill_str(hashes + Num.pre + 1, '#', Num.post);
        return hashes;
    }
    if (IS_DECIMAL(Num) && int_len == len) {
        char *with_point = (char *)palloc((Size)len + 2);
        memcpy(with_point, number, len);
        with_point[len] = '.';
        with_point[len + 1] = '\0';
        return with_point;
    }
    return number;
}

/* Formats numstr (a Roman numeral in Roman mode, else a number text with an
 * optional "-") by the template: null when nothing is written. */
Datum num_to_char_result(FunctionCallInfo fcinfo, const NumTemplate &t, const char *numstr)
{
    char sign = '+';
    int num_pre = 0;
    const char *number = numstr;
    if (!IS_ROMAN(t.Num)) {
        if (*number == '-') {
            sign = '-';
            number++;
        }
        number = fit_number(t.Num, number, &num_pre);
    }
    StringInfoData out;
    initStringInfo(&out);
    NUM_processor(t.nodes, t.Num, &out, number, num_pre, sign);
    if (t.shouldFree)
        pfree(t.nodes);
    if (out.len == 0)
        ZQ_RETURN_NULL();
    ZQ_RETURN_TEXT_P(text_from_bytes(out.data, out.len));
}

/* An integer's text with the template's fraction positions as zeros. */
char *integer_text(ZQFunction outfn, Datum value, int post)
{
    char *digits = DatumGetCString(DirectFunctionCall1(outfn, value));
    if (post <= 0)
        return digits;
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s.", digits);
    for (int i = 0; i < post; i++)
        appendStringInfoChar(&buf, '0');
    return buf.data;
}

/*
 * A float's text: as many fraction digits as fit in the type's significant
 * digits (max_digits) beside its integer digits, at most the template's;
 * the positions beyond print as zeros.
 */
char *float_text(double value, int post, int max_digits)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%.0f", fabs(value));
    int int_len = buf.len;
    int digits =
        int_len >= max_digits ? 0 : (post < max_digits - int_len ? post : max_digits - int_len);
    resetStringInfo(&buf);
    appendStringInfo(&buf, "%.*f", digits, value);
    return buf.data;
}

/* The significant digits a float type carries in its text. */
constexpr int FLOAT4_DIGITS = 6;
constexpr int FLOAT8_DIGITS = 15;

/*
 * The number text of a float4 (single) or float8 value: a Roman numeral of
 * the value rounded to an integer ("#" outside the numerals' range, NaN
 * included), or the value scaled by "V" in the type's own precision.
 */
char *float_number_text(double value, NUMDesc &Num, bool single)
{
    if (IS_ROMAN(Num)) {
        double r = rint(value);
        return int_to_roman((r >= 1 && r <= 3999) ? (int)r : 0);
    }
    if (IS_MULTI(Num)) {
        if (single)
            value = (float4)value * (float4)pow(10.0, Num.multi);
        else
            value *= pow(10.0, Num.multi);
        Num.pre += Num.multi;
    }
    return float_text(value, Num.post, single ? FLOAT4_DIGITS : FLOAT8_DIGITS);
}

[[noreturn]] void int4_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    __builtin_unreachable();
}

/* value * 10^multi, which must fit int4. */
int32 int4_scaled(int32 value, int multi)
{
    int64 product = value;
    for (int i = 0; i < multi && product != 0; i++) {
        product *= 10;
        if (product < INT32_MIN || product > INT32_MAX)
            int4_out_of_range();
    }
    return (int32)product;
}

/*
 * The shape every number to_char shares: an empty template gives an empty
 * text; otherwise number_text makes the number text from the template's
 * description (adjusting its copy for "V") and the template lays it out.
 */
template <typename NumberText> Datum number_to_char(FunctionCallInfo fcinfo, NumberText number_text)
{
    text *fmt = ZQ_GETARG_TEXT_P(1);
    if (VARDATA_LEN(fmt) <= 0)
        ZQ_RETURN_TEXT_P(text_from_bytes("", 0));
    NumTemplate t(fmt);
    char *numstr = number_text(t.Num);
    return num_to_char_result(fcinfo, t, numstr);
}

} // namespace

Datum numeric_to_char(ZQ_FUNCTION_ARGS)
{
    Datum value = ZQ_GETARG_DATUM(0);
    return number_to_char(fcinfo, [&](NUMDesc &Num) {
        if (IS_ROMAN(Num)) {
            Datum rounded = DirectFunctionCall2(numeric_round, value, Int32GetDatum(0));
            return int_to_roman(DatumGetInt32(DirectFunctionCall1(numeric_int4, rounded)));
        }
        if (IS_MULTI(Num)) {
            Datum ten = DirectFunctionCall1(int4_numeric, Int32GetDatum(10));
            Datum exponent = DirectFunctionCall1(int4_numeric, Int32GetDatum(Num.multi));
            value = DirectFunctionCall2(numeric_mul, value,
                                        DirectFunctionCall2(numeric_power, ten, exponent));
            Num.pre += Num.multi;
        }
        Datum rounded = DirectFunctionCall2(numeric_round, value, Int32GetDatum(Num.post));
        return DatumGetCString(DirectFunctionCall1(numeric_out, rounded));
    });
}

Datum int4_to_char(ZQ_FUNCTION_ARGS)
{
    int32 value = ZQ_GETARG_INT32(0);
    return number_to_char(fcinfo, [&](NUMDesc &Num) {
        if (IS_ROMAN(Num))
            return int_to_roman(value);
        if (IS_MULTI(Num)) {
            value = int4_scaled(value, Num.multi);
            Num.pre += Num.multi;
        }
        return integer_text(int4out, Int32GetDatum(value), Num.post);
    });
}

Datum int8_to_char(ZQ_FUNCTION_ARGS)
{
    Datum value = ZQ_GETARG_DATUM(0);
    return number_to_char(fcinfo, [&](NUMDesc &Num) {
        if (IS_ROMAN(Num))
            return int_to_roman(DatumGetInt32(DirectFunctionCall1(int84, value)));
        if (IS_MULTI(Num)) {
            Datum scale = DirectFunctionCall1(dtoi8, Float8GetDatum(pow(10.0, Num.multi)));
            value = DirectFunctionCall2(int8mul, value, scale);
            Num.pre += Num.multi;
        }
        return integer_text(int8out, value, Num.post);
    });
}

Datum float4_to_char(ZQ_FUNCTION_ARGS)
{
    float4 value = ZQ_GETARG_FLOAT4(0);
    return number_to_char(fcinfo,
                          [&](NUMDesc &Num) { return float_number_text(value, Num, true); });
}

Datum float8_to_char(ZQ_FUNCTION_ARGS)
{
    float8 value = ZQ_GETARG_FLOAT8(0);
    return number_to_char(fcinfo,
                          [&](NUMDesc &Num) { return float_number_text(value, Num, false); });
}
