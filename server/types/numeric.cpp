/*
 * numeric: the stored and working forms, rounding, the type modifier, and
 * text and binary input and output.
 *
 * Every computation unpacks its arguments into NumericVars (base-10000
 * digits in int16 words, see numeric_internal.h), works on those and packs
 * the result with make_result, which strips leading and trailing zero
 * digits and refuses a weight or display scale that the stored form cannot
 * hold.  Rounding is half away from zero on the magnitude.  Output always
 * shows exactly the display scale's places and never an exponent.
 */
#include "server/types/numeric.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/numeric_internal.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

namespace zq_numeric
{

/* ---- Constants ---- */

static NumericDigit const_one_data[1] = {1};
static NumericDigit const_two_data[1] = {2};
static NumericDigit const_zero_point_five_data[1] = {5000};
static NumericDigit const_zero_point_nine_data[1] = {9000};
static NumericDigit const_zero_point_01_data[1] = {100};
static NumericDigit const_one_point_one_data[2] = {1, 1000};

const NumericVar const_zero = {0, 0, NUMERIC_POS, 0, nullptr, nullptr};
const NumericVar const_one = {1, 0, NUMERIC_POS, 0, nullptr, const_one_data};
const NumericVar const_two = {1, 0, NUMERIC_POS, 0, nullptr, const_two_data};
const NumericVar const_zero_point_five = {1, -1,      NUMERIC_POS,
                                          1, nullptr, const_zero_point_five_data};
const NumericVar const_zero_point_nine = {1, -1,      NUMERIC_POS,
                                          1, nullptr, const_zero_point_nine_data};
const NumericVar const_zero_point_01 = {1, -1, NUMERIC_POS, 2, nullptr, const_zero_point_01_data};
const NumericVar const_one_point_one = {2, 0, NUMERIC_POS, 1, nullptr, const_one_point_one_data};
const NumericVar const_nan = {0, 0, NUMERIC_NAN, 0, nullptr, nullptr};

/* Entry k divides a base digit so that its first k decimal digits remain. */
static const int round_powers[4] = {0, 1000, 100, 10};

/* digit % round_powers[k] (k = 1..3), with constant divisors: a division
 * by a variable costs more than the rest of a rounding. */
static inline int digit_remainder(int digit, int k)
{
    switch (k) {
    case 1:
        return digit % 1000;
    case 2:
        return digit % 100;
    default:
        Assert(k == 3);
        return digit % 10;
    }
}

/* The largest binary digit count: maximum precision plus maximum result
 * scale. */
static const int NUMERIC_MAX_RECV_DIGITS = NUMERIC_MAX_PRECISION + NUMERIC_MAX_RESULT_SCALE;

/* ---- Storage ---- */

/*
 * Digit buffers hold ndigits + 1 digits, the spare one first, and sit
 * behind room for the stored form's header less the spare digit's two
 * bytes: the digits proper start exactly where a stored value's digits
 * would, so steal_result can turn the buffer into the result in place.
 */
static const int DIGIT_BUF_HEADROOM = NUMERIC_HDRSZ - (int)sizeof(NumericDigit);

NumericDigit *digit_buf_alloc(int ndigits, bool zeroed)
{
    Size size = DIGIT_BUF_HEADROOM + (ndigits + 1) * sizeof(NumericDigit);
    char *p = (char *)(zeroed ? palloc0(size) : palloc(size));
    NumericDigit *buf = (NumericDigit *)(p + DIGIT_BUF_HEADROOM);
    buf[0] = 0; /* the spare digit */
    return buf;
}

void digit_buf_free(NumericDigit *buf)
{
    pfree((char *)buf - DIGIT_BUF_HEADROOM);
}

void alloc_var(NumericVar *var, int ndigits)
{
    if (var->buf)
        digit_buf_free(var->buf);
    var->buf = digit_buf_alloc(ndigits, false);
    var->digits = var->buf + 1;
    var->ndigits = ndigits;
}

void zero_var(NumericVar *var)
{
    if (var->buf)
        digit_buf_free(var->buf);
    var->buf = nullptr;
    var->digits = nullptr;
    var->ndigits = 0;
    var->weight = 0;
    var->sign = NUMERIC_POS;
}

void set_var_from_num(Numeric num, NumericVar *dest)
{
    int ndigits = NUMERIC_NDIGITS(num);
    alloc_var(dest, ndigits);
    dest->weight = num->n_weight;
    dest->sign = NUMERIC_SIGN(num);
    dest->dscale = NUMERIC_DSCALE(num);
    memcpy(dest->digits, num->n_data, ndigits * sizeof(NumericDigit));
}

void set_var_from_var(const NumericVar *value, NumericVar *dest)
{
    NumericDigit *newbuf = digit_buf_alloc(value->ndigits, false);
    if (value->ndigits > 0)
        memcpy(newbuf + 1, value->digits, value->ndigits * sizeof(NumericDigit));

    /* value may be dest: take its fields before releasing dest's buffer. */
    NumericVar fields = *value;
    if (dest->buf)
        digit_buf_free(dest->buf);
    *dest = fields;
    dest->buf = newbuf;
    dest->digits = newbuf + 1;
}

/* ---- Normalisation and rounding ---- */

void strip_var(NumericVar *var)
{
    NumericDigit *digits = var->digits;
    int ndigits = var->ndigits;

    while (ndigits > 0 && *digits == 0) {
        digits++;
        var->weight--;
        ndigits--;
    }
    while (ndigits > 0 && digits[ndigits - 1] == 0)
        ndigits--;

    if (ndigits == 0) {
        var->sign = NUMERIC_POS;
        var->weight = 0;
    }
    var->digits = digits;
    var->ndigits = ndigits;
}

void round_var(NumericVar *var, int rscale)
{
    Assert(var->sign != NUMERIC_NAN);
    NumericDigit *digits = var->digits;

    var->dscale = rscale;

    /* Decimal digits wanted, counted from the first base digit's start. */
    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    if (di < 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }

    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    di %= DEC_DIGITS;
    if (ndigits < var->ndigits || (ndigits == var->ndigits && di > 0)) {
        int carry;
        var->ndigits = ndigits;
        if (di == 0) {
            carry = (digits[ndigits] >= HALF_NBASE) ? 1 : 0;
        } else {
            /* Keep the first di decimal digits of the last kept digit. */
            ndigits--;
            int pow10 = round_powers[di];
            int extra = digit_remainder(digits[ndigits], di);
            digits[ndigits] = (NumericDigit)(digits[ndigits] - extra);
            carry = 0;
            if (extra >= pow10 / 2) {
                pow10 += digits[ndigits];
                if (pow10 >= NBASE) {
                    pow10 -= NBASE;
                    carry = 1;
                }
                digits[ndigits] = (NumericDigit)pow10;
            }
        }

        /* Propagate the carry; it may land in the spare digit. */
        while (carry) {
            carry += digits[--ndigits];
            if (carry >= NBASE) {
                digits[ndigits] = (NumericDigit)(carry - NBASE);
                carry = 1;
            } else {
                digits[ndigits] = (NumericDigit)carry;
                carry = 0;
            }
        }
        if (ndigits < 0) {
            Assert(ndigits == -1);
            Assert(var->digits > var->buf);
            var->digits--;
            var->ndigits++;
            var->weight++;
        }
    }
    /* A value that rounded to zero must not keep a negative sign. */
    strip_var(var);
}

void trunc_var(NumericVar *var, int rscale)
{
    Assert(var->sign != NUMERIC_NAN);
    var->dscale = rscale;

    int di = (var->weight + 1) * DEC_DIGITS + rscale;
    if (di <= 0) {
        var->ndigits = 0;
        var->weight = 0;
        var->sign = NUMERIC_POS;
        return;
    }

    int ndigits = (di + DEC_DIGITS - 1) / DEC_DIGITS;
    if (ndigits <= var->ndigits) {
        var->ndigits = ndigits;
        di %= DEC_DIGITS;
        if (di > 0) {
            NumericDigit *last = &var->digits[ndigits - 1];
            *last = (NumericDigit)(*last - digit_remainder(*last, di));
        }
    }
    strip_var(var);
}

/* ---- Text ---- */

[[noreturn]] static void invalid_numeric_syntax(const char *str)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                    errmsg("invalid input syntax for type numeric: \"%s\"", str)));
    __builtin_unreachable();
}

void set_var_from_str(const char *str, NumericVar *dest)
{
    const char *cp = str;
    bool have_dp = false;
    int sign = NUMERIC_POS;

    while (*cp && isspace((unsigned char)*cp))
        cp++;
    if (*cp == '+') {
        cp++;
    } else if (*cp == '-') {
        sign = NUMERIC_NEG;
        cp++;
    }
    if (*cp == '.') {
        have_dp = true;
        cp++;
    }
    if (!isdigit((unsigned char)*cp))
        invalid_numeric_syntax(str);

    /* Decimal digits, behind DEC_DIGITS zeros that let the first base digit
     * be aligned, and followed by DEC_DIGITS - 1 zeros for the last. */
    unsigned char *decdigits = palloc_array(unsigned char, strlen(cp) + DEC_DIGITS * 2);
    memset(decdigits, 0, DEC_DIGITS);
    int i = DEC_DIGITS;
    int dweight = -1; /* decimal weight of the first digit */
    int dscale = 0;

    while (*cp) {
        if (isdigit((unsigned char)*cp)) {
            decdigits[i++] = (unsigned char)(*cp++ - '0');
            if (!have_dp)
                dweight++;
            else
                dscale++;
        } else if (*cp == '.') {
            if (have_dp)
                invalid_numeric_syntax(str);
            have_dp = true;
            cp++;
        } else {
            break;
        }
    }
    int ddigits = i - DEC_DIGITS;
    memset(decdigits + i, 0, DEC_DIGITS - 1);

    if (*cp == 'e' || *cp == 'E') {
        cp++;
        char *endptr;
        errno = 0;
        long exponent = strtol(cp, &endptr, 10);
        if (endptr == cp)
            invalid_numeric_syntax(str);
        if (exponent > NUMERIC_MAX_PRECISION || exponent < -NUMERIC_MAX_PRECISION)
            invalid_numeric_syntax(str);
        cp = endptr;
        dweight += (int)exponent;
        dscale -= (int)exponent;
        if (dscale < 0)
            dscale = 0;
    }

    while (*cp) {
        if (!isspace((unsigned char)*cp))
            invalid_numeric_syntax(str);
        cp++;
    }

    /* Regroup the decimal digits into base-10000 digits.  offset zeros go
     * in front of the first given digit so that the groups line up. */
    int weight;
    if (dweight >= 0)
        weight = (dweight + 1 + DEC_DIGITS - 1) / DEC_DIGITS - 1;
    else
        weight = -((-dweight - 1) / DEC_DIGITS + 1);
    int offset = (weight + 1) * DEC_DIGITS - (dweight + 1);
    int ndigits = (ddigits + offset + DEC_DIGITS - 1) / DEC_DIGITS;
    Assert(offset >= 0 && offset < DEC_DIGITS);

    alloc_var(dest, ndigits);
    dest->sign = sign;
    dest->weight = weight;
    dest->dscale = dscale;

    i = DEC_DIGITS - offset;
    NumericDigit *digits = dest->digits;
    while (ndigits-- > 0) {
        *digits++ =
            (NumericDigit)(((decdigits[i] * 10 + decdigits[i + 1]) * 10 + decdigits[i + 2]) * 10 +
                           decdigits[i + 3]);
        i += DEC_DIGITS;
    }
    pfree(decdigits);

    strip_var(dest);
}

/* Writes the decimal digits of one base digit: all four, or (first digit of
 * the integer part) without leading zeros. */
static char *put_base_digit(char *cp, int dig, bool leading)
{
    bool putit = !leading;
    for (int pow10 = 1000; pow10 >= 10; pow10 /= 10) {
        int d1 = dig / pow10;
        dig -= d1 * pow10;
        putit |= (d1 > 0);
        if (putit)
            *cp++ = (char)(d1 + '0');
    }
    *cp++ = (char)(dig + '0');
    return cp;
}

char *get_str_from_var(NumericVar *var, int dscale)
{
    if (dscale < 0)
        dscale = 0;
    round_var(var, dscale);

    int i = (var->weight + 1) * DEC_DIGITS;
    if (i <= 0)
        i = 1;
    /* Sign, point, NUL and up to DEC_DIGITS - 1 digits written past the
     * scale before the cut. */
    char *str = (char *)palloc(i + dscale + DEC_DIGITS + 2);
    char *cp = str;

    if (var->sign == NUMERIC_NEG)
        *cp++ = '-';

    int d;
    if (var->weight < 0) {
        d = var->weight + 1;
        *cp++ = '0';
    } else {
        for (d = 0; d <= var->weight; d++) {
            int dig = (d < var->ndigits) ? var->digits[d] : 0;
            cp = put_base_digit(cp, dig, d == 0);
        }
    }

    if (dscale > 0) {
        *cp++ = '.';
        char *endcp = cp + dscale;
        for (i = 0; i < dscale; d++, i += DEC_DIGITS) {
            int dig = (d >= 0 && d < var->ndigits) ? var->digits[d] : 0;
            cp = put_base_digit(cp, dig, false);
        }
        cp = endcp;
    }
    *cp = '\0';
    return str;
}

/* ---- Packing ---- */

Numeric make_nan_result()
{
    Numeric result = (Numeric)palloc(NUMERIC_HDRSZ);
    result->varlen = NUMERIC_HDRSZ;
    result->n_weight = 0;
    result->n_sign_dscale = NUMERIC_NAN;
    return result;
}

Numeric copy_numeric(Numeric num)
{
    Numeric result = (Numeric)palloc(VARSIZE(num));
    memcpy(result, num, VARSIZE(num));
    return result;
}

/* What a stored value keeps of var: its digits without leading or trailing
 * zeros, the weight of the first, and the sign (positive for zero).
 * Refuses a weight or display scale the stored form cannot hold. */
struct PackedDigits {
    const NumericDigit *digits;
    int ndigits;
    int weight;
    int sign;
};

static PackedDigits pack_digits(const NumericVar *var)
{
    PackedDigits p = {var->digits, var->ndigits, var->weight, var->sign};
    while (p.ndigits > 0 && *p.digits == 0) {
        p.digits++;
        p.weight--;
        p.ndigits--;
    }
    while (p.ndigits > 0 && p.digits[p.ndigits - 1] == 0)
        p.ndigits--;
    if (p.ndigits == 0) {
        p.weight = 0;
        p.sign = NUMERIC_POS;
    }
    if (p.weight != (int16)p.weight || var->dscale < 0 || var->dscale > NUMERIC_DSCALE_MASK)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("value overflows numeric format")));
    return p;
}

static void set_header(Numeric result, const PackedDigits &p, int dscale)
{
    result->varlen = NUMERIC_HDRSZ + p.ndigits * (int)sizeof(NumericDigit);
    result->n_weight = (int16)p.weight;
    result->n_sign_dscale = (uint16)(p.sign | dscale);
}

int packed_size(const NumericVar *var)
{
    return NUMERIC_HDRSZ + pack_digits(var).ndigits * (int)sizeof(NumericDigit);
}

void pack_into(const NumericVar *var, Numeric dest)
{
    PackedDigits p = pack_digits(var);
    if (p.ndigits > 0)
        memcpy(dest->n_data, p.digits, p.ndigits * sizeof(NumericDigit));
    set_header(dest, p, var->dscale);
}

Numeric make_result(const NumericVar *var)
{
    if (var->sign == NUMERIC_NAN)
        return make_nan_result();

    Numeric result = (Numeric)palloc(packed_size(var));
    pack_into(var, result);
    return result;
}

Numeric steal_result(NumericVar *var)
{
    if (var->buf == nullptr || var->sign == NUMERIC_NAN) {
        Numeric result = make_result(var);
        free_var(var);
        return result;
    }

    PackedDigits p = pack_digits(var);
    Numeric result = (Numeric)((char *)var->buf - DIGIT_BUF_HEADROOM);
    Assert(p.digits >= var->buf);
    if (p.ndigits > 0 && p.digits < result->n_data) {
        /* A carry into the spare digit made it the first digit: moving the
         * digits behind the header would need one digit more than the
         * buffer holds. */
        Numeric copy = make_result(var);
        free_var(var);
        return copy;
    }
    /* The header overlaps the spare digit: move the digits first. */
    if (p.ndigits > 0 && p.digits != result->n_data)
        memmove(result->n_data, p.digits, p.ndigits * sizeof(NumericDigit));
    set_header(result, p, var->dscale);

    var->buf = nullptr;
    var->digits = nullptr;
    var->sign = NUMERIC_NAN;
    return result;
}

/* ---- Type modifier ---- */

static void apply_typmod(NumericVar *var, int32 typmod)
{
    if (typmod < (int32)VARHDRSZ)
        return;

    typmod -= VARHDRSZ;
    int precision = (typmod >> 16) & 0xffff;
    int scale = typmod & 0xffff;
    int maxdigits = precision - scale;

    round_var(var, scale);

    /* Integer digits: the base digits' count, less the leading zeros of the
     * first non-zero digit. */
    int ddigits = (var->weight + 1) * DEC_DIGITS;
    if (ddigits <= maxdigits)
        return;
    for (int i = 0; i < var->ndigits; i++) {
        NumericDigit dig = var->digits[i];
        if (dig == 0) {
            ddigits -= DEC_DIGITS;
            continue;
        }
        if (dig < 10)
            ddigits -= 3;
        else if (dig < 100)
            ddigits -= 2;
        else if (dig < 1000)
            ddigits -= 1;
        if (ddigits > maxdigits)
            ereport(ERROR,
                    (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("numeric field overflow"),
                     errdetail("The absolute value is greater than or equal to 10^%d for "
                               "field with precision %d, scale %d.",
                               ddigits - 1, precision, scale)));
        break;
    }
}

} // namespace zq_numeric

using namespace zq_numeric;

/* ---- SQL-callable input and output ---- */

Datum numeric_in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int32 typmod = ZQ_GETARG_INT32(2);

    if (zq_strcasecmp(str, "NaN") == 0)
        ZQ_RETURN_NUMERIC(make_nan_result());

    NumericVar value = {};
    set_var_from_str(str, &value);
    apply_typmod(&value, typmod);
    Numeric res = steal_result(&value);
    ZQ_RETURN_NUMERIC(res);
}

Datum numeric_out(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_CSTRING(pstrdup("NaN"));

    NumericVar x = {};
    set_var_from_num(num, &x);
    char *str = get_str_from_var(&x, x.dscale);
    free_var(&x);
    ZQ_RETURN_CSTRING(str);
}

Datum numeric_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int32 typmod = ZQ_GETARG_INT32(2);

    int len = (uint16)wz_getmsgint(buf, sizeof(uint16));
    if (len > NUMERIC_MAX_RECV_DIGITS)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid length in external \"numeric\" value")));

    NumericVar value = {};
    alloc_var(&value, len);
    value.weight = (int16)wz_getmsgint(buf, sizeof(int16));
    value.sign = (uint16)wz_getmsgint(buf, sizeof(uint16));
    if (!(value.sign == NUMERIC_POS || value.sign == NUMERIC_NEG || value.sign == NUMERIC_NAN))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid sign in external \"numeric\" value")));
    value.dscale = (uint16)wz_getmsgint(buf, sizeof(uint16));
    for (int i = 0; i < len; i++) {
        NumericDigit d = (NumericDigit)wz_getmsgint(buf, sizeof(NumericDigit));
        if (d < 0 || d >= NBASE)
            ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                            errmsg("invalid digit in external \"numeric\" value")));
        value.digits[i] = d;
    }

    /* NaN carries no digits to round. */
    if (value.sign != NUMERIC_NAN)
        apply_typmod(&value, typmod);
    Numeric res = steal_result(&value);
    ZQ_RETURN_NUMERIC(res);
}

Datum numeric_send(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    int ndigits = NUMERIC_NDIGITS(num);
    StringInfoData buf;

    wz_begintypsend(&buf);
    wz_sendint(&buf, ndigits, sizeof(int16));
    wz_sendint(&buf, num->n_weight, sizeof(int16));
    wz_sendint(&buf, NUMERIC_SIGN(num), sizeof(uint16));
    wz_sendint(&buf, NUMERIC_DSCALE(num), sizeof(uint16));
    for (int i = 0; i < ndigits; i++)
        wz_sendint(&buf, num->n_data[i], sizeof(NumericDigit));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* Length coercion to numeric(precision, scale).  When the value has no more
 * integer digits than allowed and no more places than the scale, nothing
 * can round or overflow: the stored bytes are copied and only the display
 * scale changes. */
Datum numeric(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    int32 typmod = ZQ_GETARG_INT32(1);

    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_NUMERIC(make_nan_result());
    if (typmod < (int32)VARHDRSZ)
        ZQ_RETURN_NUMERIC(copy_numeric(num));

    int32 tmp = typmod - VARHDRSZ;
    int precision = (tmp >> 16) & 0xffff;
    int scale = tmp & 0xffff;
    int maxdigits = precision - scale;

    /* A scale beyond what the stored form can show takes the slow path,
     * whose packing refuses it. */
    if ((num->n_weight + 1) * DEC_DIGITS <= maxdigits && scale >= NUMERIC_DSCALE(num) &&
        scale <= NUMERIC_DSCALE_MASK) {
        Numeric result = copy_numeric(num);
        result->n_sign_dscale = (uint16)(NUMERIC_SIGN(num) | scale);
        ZQ_RETURN_NUMERIC(result);
    }

    NumericVar var = {};
    set_var_from_num(num, &var);
    apply_typmod(&var, typmod);
    Numeric result = steal_result(&var);
    ZQ_RETURN_NUMERIC(result);
}

Datum text_numeric(ZQ_FUNCTION_ARGS)
{
    char *str = numtext_to_cstring(ZQ_GETARG_DATUM(0));
    Datum result = DirectFunctionCall3(numeric_in, CStringGetDatum(str),
                                       ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    pfree(str);
    return result;
}

Datum numeric_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(numeric_out, ZQ_GETARG_DATUM(0)));
}
