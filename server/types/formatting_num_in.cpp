/*
 * to_number: the input mode of the number template processor.
 *
 * The template is walked over the input's bytes (not NUL-terminated: every
 * read is bounded by the input length).  Digit positions collect digits,
 * at most one decimal point and the sign into a plain number text, whose
 * first character is reserved for the sign; separators, literals and
 * symbols skip what they stand for.  The text is then read by numeric_in
 * with the scale of the fraction digits actually read.  Digits beyond the
 * template's positions are not read; fraction digits beyond its fraction
 * positions are dropped (not rounded).
 */
#include <cstring>
#include <initializer_list>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/formatting_internal.h"
#include "server/types/numeric.h"
#include "server/types/varlena.h"

using namespace zq_formatting;

namespace
{

struct NUMReader {
    NUMDesc &Num;
    const char *in;
    int len;
    NUMLocale loc{};
    int pos = 0;
    StringInfoData number{}; /* data[0] is the sign: ' ', '-' or '+' */
    bool read_dec = false;
    int read_pre = 0;  /* integer digits read */
    int read_post = 0; /* fraction digits read */

    char &sign() { return number.data[0]; }
    bool is_digit_at(int i) const { return i < len && in[i] >= '0' && in[i] <= '9'; }
    /* Does the input at i hold the (non-empty) symbol? */
    bool symbol_at(int i, const char *symbol) const
    {
        int slen = (int)strlen(symbol);
        return slen > 0 && slen <= len - i && memcmp(in + i, symbol, slen) == 0;
    }
    /* The locale sign at the position: consumed up to its last byte. */
    bool take_locale_sign(int at)
    {
        for (const char *s : {loc.negative_sign, loc.positive_sign})
            if (symbol_at(at, s)) {
                pos = at + (int)strlen(s) - 1;
                sign() = s == loc.negative_sign ? '-' : '+';
                return true;
            }
        return false;
    }

    void leading_sign(int id);
    void NUM_numpart_from_char(int id);
    void read_keyword(const TemplateNode *n);
};

/* A sign in front of the first digit. */
void NUMReader::leading_sign(int id)
{
    if (sign() != ' ' || (id != NUM_9 && id != NUM_0) || read_pre + read_post != 0)
        return;
    if (IS_LSIGN(Num) && Num.lsign == NUM_LSIGN_PRE) {
        if (take_locale_sign(pos))
            pos++;
    } else if (in[pos] == '-' || (IS_BRACKET(Num) && in[pos] == '<')) {
        sign() = '-';
        pos++;
    } else if (in[pos] == '+') {
        sign() = '+';
        pos++;
    }
}

/* One digit position: a digit or the decimal point (with a sign before
 * the first digit, or a sign right after the number); the processor then
 * moves one further. */
void NUMReader::NUM_numpart_from_char(int id)
{
    for (int k = 0; k < 2 && pos < len && in[pos] == ' '; k++)
        pos++;
    if (pos >= len)
        return;
    leading_sign(id);
    if (pos >= len)
        return;

    bool isread = false;
    char c = in[pos];
    if (is_digit_at(pos)) {
        if (!(read_dec && read_post == Num.post)) {
            appendStringInfoChar(&number, c);
            (read_dec ? read_post : read_pre)++;
            isread = true;
        }
    } else if (IS_DECIMAL(Num) && !read_dec) {
        if (c == '.') {
            isread = true;
        } else if (symbol_at(pos, loc.decimal_point)) {
            pos += (int)strlen(loc.decimal_point) - 1;
            isread = true;
        }
        if (isread) {
            read_dec = true;
            appendStringInfoChar(&number, '.');
        }
    }

    if (sign() != ' ' || read_pre + read_post == 0)
        return;
    if (IS_LSIGN(Num)) {
        /* A locale sign right after the number. */
        if (isread && pos + 1 < len && !is_digit_at(pos + 1))
            (void)take_locale_sign(pos + 1);
        return;
    }
    if (!isread && (IS_PLUS(Num) || IS_MINUS(Num)) && (c == '-' || c == '+'))
        sign() = c;
}

void NUMReader::read_keyword(const TemplateNode *n)
{
    bool fill = IS_FILLMODE(Num);
    switch (n->key->id) {
    case NUM_9:
    case NUM_0:
    case NUM_DEC:
    case NUM_D:
        NUM_numpart_from_char(n->key->id);
        pos++;
        break;
    case NUM_COMMA:
        /* In fill mode only a comma that is there. */
        if (!fill || in[pos] == ',')
            pos++;
        break;
    case NUM_G:
        if (!fill || symbol_at(pos, loc.thousands_sep))
            pos += (int)strlen(loc.thousands_sep);
        break;
    case NUM_L:
        pos += (int)strlen(loc.currency_symbol);
        break;
    case NUM_MI:
        if (in[pos] == '-')
            sign() = '-';
        pos++;
        break;
    case NUM_PL:
        if (in[pos] == '+')
            sign() = '+';
        pos++;
        break;
    case NUM_SG:
        if (in[pos] == '-' || in[pos] == '+')
            sign() = in[pos];
        pos++;
        break;
    case NUM_TH:
    case NUM_th:
        if (!IS_DECIMAL(Num))
            pos += 2;
        break;
    default:
        break;
    }
}

/* Input mode: the number text that input (len bytes) holds by the
 * template; Num's fraction digits become those read. */
char *NUM_processor(const TemplateNode *node, NUMDesc *Num, const char *input, int len,
                    int *read_pre)
{
    if (Num->zero_start != 0)
        Num->zero_start--;
    if (IS_ROMAN(*Num))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("\"RN\" not supported")));

    NUMReader r{*Num, input, len};
    initStringInfo(&r.number);
    appendStringInfoChar(&r.number, ' ');
    NUM_prepare_locale(*Num, &r.loc);

    for (const TemplateNode *n = node; n->type != NODE_TYPE_END && r.pos < len; n++) {
        if (n->type == NODE_TYPE_CHAR)
            r.pos++;
        else
            r.read_keyword(n);
    }

    if (r.number.len > 1 && r.number.data[r.number.len - 1] == '.')
        r.number.data[--r.number.len] = '\0';
    Num->post = r.read_post;
    *read_pre = r.read_pre;
    return r.number.data;
}

} // namespace

Datum numeric_to_number(ZQ_FUNCTION_ARGS)
{
    text *value = ZQ_GETARG_TEXT_P(0);
    text *fmt = ZQ_GETARG_TEXT_P(1);
    if (VARDATA_LEN(fmt) <= 0)
        ZQ_RETURN_NULL();

    NUMDesc Num;
    bool shouldFree;
    TemplateNode *nodes = NUM_cache(VARDATA_LEN(fmt), &Num, VARDATA(fmt), &shouldFree);
    int read_pre;
    char *numstr = NUM_processor(nodes, &Num, VARDATA(value), VARDATA_LEN(value), &read_pre);
    if (shouldFree)
        pfree(nodes);

    /* The scale is the fraction digits read; the precision leaves room for
     * every integer digit read, so the type modifier never refuses it. */
    int scale = Num.post;
    int precision = (Num.pre > read_pre ? Num.pre : read_pre) + scale;
    int32 typmod = precision <= NUMERIC_MAX_PRECISION ? NUMERIC_TYPMOD(precision, scale) : -1;
    Datum result = DirectFunctionCall3(numeric_in, CStringGetDatum(numstr),
                                       ObjectIdGetDatum(InvalidOid), Int32GetDatum(typmod));
    pfree(numstr);
    return result;
}
