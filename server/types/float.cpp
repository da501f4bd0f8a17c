/*
 * float4 (real) and float8 (double precision): input, output, range checks,
 * operators, casts, mathematical functions, random numbers and the
 * accumulators of the float aggregates.
 *
 * Arithmetic is done in double precision for both types.  Every computed
 * result passes the range check of its result type, so an overflow to
 * infinity or an underflow to a subnormal value is an error while NaN
 * propagates.  Comparisons order NaN equal to itself and above every other
 * value, which gives sorting and B-tree indexes a total order.
 */
#include "server/types/float.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/array.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

int extra_float_digits = 0;

/* Range limits: largest finite and smallest normal value of each format. */
static constexpr double FLOAT4_MAX = 3.4028234663852886e+38;
static constexpr double FLOAT4_MIN = 1.1754943508222875e-38;
static constexpr double FLOAT8_MAX = 1.7976931348623157e+308;
static constexpr double FLOAT8_MIN = 2.2250738585072014e-308;

static_assert(FLOAT4_MAX == (double)FLT_MAX && FLOAT4_MIN == (double)FLT_MIN);
static_assert(FLOAT8_MAX == DBL_MAX && FLOAT8_MIN == DBL_MIN);

static const double ZQ_PI = 3.141592653589793;

/* Largest value random() returns. */
static const double MAX_RANDOM_VALUE = 2147483647.0;

/* Output buffers: room for any "%.*g" of the allowed precisions. */
static const int FLOAT8_OUTBUF = 129;
static const int FLOAT4_OUTBUF = 65;

/* ---- Special values and range checks ---- */

static double get_float8_infinity(void)
{
    return HUGE_VAL;
}

float get_float4_infinity(void)
{
    return HUGE_VALF;
}

double get_float8_nan(void)
{
    return NAN;
}

float get_float4_nan(void)
{
    return NAN;
}

int is_infinite(double val)
{
    if (!std::isinf(val))
        return 0;
    return val > 0 ? 1 : -1;
}

void CheckFloat4Val(double val)
{
    if (fabs(val) > FLOAT4_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("type \"real\" value out of range: overflow")));
    if (val != 0.0 && fabs(val) < FLOAT4_MIN)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("type \"real\" value out of range: underflow")));
}

void CheckFloat8Val(double val)
{
    if (fabs(val) > FLOAT8_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("type \"double precision\" value out of range: overflow")));
    if (val != 0.0 && fabs(val) < FLOAT8_MIN)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("type \"double precision\" value out of range: underflow")));
}

/* ---- Text input and output ---- */

/* Compares s with word without regard to ASCII case, over exactly the
 * word's length (s may be shorter: its NUL then differs). */
static bool matches_word(const char *s, const char *word)
{
    for (; *word; s++, word++) {
        if (tolower((unsigned char)*s) != tolower((unsigned char)*word))
            return false;
    }
    return true;
}

/*
 * The common part of float4in and float8in: the value as a double, with
 * the special words recognised and nothing but blanks after the number.
 * typname names the type in the messages.
 */
static double float_text_to_double(const char *orig, const char *typname)
{
    if (*orig == '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));

    const char *num = orig;
    while (*num && isspace((unsigned char)*num))
        num++;

    char *endptr;
    errno = 0;
    double val = strtod(num, &endptr);

    if (endptr == num || errno != 0) {
        const char *end;
        if (matches_word(num, "NaN")) {
            val = get_float8_nan();
            end = num + 3;
        } else if (matches_word(num, "Infinity")) {
            val = get_float8_infinity();
            end = num + 8;
        } else if (matches_word(num, "-Infinity")) {
            val = -get_float8_infinity();
            end = num + 9;
        } else if (errno == ERANGE) {
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("\"%s\" is out of range for type %s", orig, typname)));
        } else {
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));
        }
        endptr = (char *)end;
    }

    while (*endptr && isspace((unsigned char)*endptr))
        endptr++;
    if (*endptr != '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type %s: \"%s\"", typname, orig)));
    return val;
}

Datum float4in(ZQ_FUNCTION_ARGS)
{
    double val = float_text_to_double(ZQ_GETARG_CSTRING(0), "real");
    if (!is_infinite(val))
        CheckFloat4Val(val);
    ZQ_RETURN_FLOAT4((float4)val);
}

Datum float8in(ZQ_FUNCTION_ARGS)
{
    double val = float_text_to_double(ZQ_GETARG_CSTRING(0), "double precision");
    if (!is_infinite(val))
        CheckFloat8Val(val);
    ZQ_RETURN_FLOAT8(val);
}

/* "%.*g" with standard_digits + extra_float_digits significant digits (at
 * least 1), or the name of a special value. */
static char *float_to_text(double num, int standard_digits, int bufsize)
{
    char *ascii = (char *)palloc(bufsize);
    if (std::isnan(num)) {
        strcpy(ascii, "NaN");
        return ascii;
    }
    switch (is_infinite(num)) {
    case 1:
        strcpy(ascii, "Infinity");
        return ascii;
    case -1:
        strcpy(ascii, "-Infinity");
        return ascii;
    default:
        break;
    }
    int ndig = standard_digits + extra_float_digits;
    if (ndig < 1)
        ndig = 1;
    snprintf(ascii, bufsize, "%.*g", ndig, num);
    return ascii;
}

Datum float4out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(float_to_text((double)ZQ_GETARG_FLOAT4(0), FLT_DIG, FLOAT4_OUTBUF));
}

Datum float8out(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(float_to_text(ZQ_GETARG_FLOAT8(0), DBL_DIG, FLOAT8_OUTBUF));
}

Datum float4recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_FLOAT4(wz_getmsgfloat4(buf));
}

Datum float4send(ZQ_FUNCTION_ARGS)
{
    float4 num = ZQ_GETARG_FLOAT4(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat4(&buf, num);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum float8recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_FLOAT8(wz_getmsgfloat8(buf));
}

Datum float8send(ZQ_FUNCTION_ARGS)
{
    float8 num = ZQ_GETARG_FLOAT8(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendfloat8(&buf, num);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum float4_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(float4out, ZQ_GETARG_DATUM(0)));
}

Datum float8_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(float8out, ZQ_GETARG_DATUM(0)));
}

Datum text_float4(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(float4in, ZQ_GETARG_DATUM(0));
}

Datum text_float8(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(float8in, ZQ_GETARG_DATUM(0));
}

/* ---- Comparisons ---- */

/* Total order with NaN equal to itself and above every other value. */
static int float4_cmp_internal(float4 a, float4 b)
{
    if (std::isnan(a))
        return std::isnan(b) ? 0 : 1;
    if (std::isnan(b))
        return -1;
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

static int float8_cmp_internal(float8 a, float8 b)
{
    if (std::isnan(a))
        return std::isnan(b) ? 0 : 1;
    if (std::isnan(b))
        return -1;
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    return 0;
}

#define FLOAT_CMP(name, getl, getr, cmpfn, op)                                                     \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(cmpfn(getl(0), getr(1)) op 0);                                              \
    }

/* The six comparisons =, <>, <, <=, >, >= and the B-tree comparison
 * (-1, 0, 1) by cmpfn. */
#define FLOAT_CMP_FAMILY(getl, getr, cmpfn, eq_fn, ne_fn, lt_fn, le_fn, gt_fn, ge_fn, cmp_fn)      \
    FLOAT_CMP(eq_fn, getl, getr, cmpfn, ==)                                                        \
    FLOAT_CMP(ne_fn, getl, getr, cmpfn, !=)                                                        \
    FLOAT_CMP(lt_fn, getl, getr, cmpfn, <)                                                         \
    FLOAT_CMP(le_fn, getl, getr, cmpfn, <=)                                                        \
    FLOAT_CMP(gt_fn, getl, getr, cmpfn, >)                                                         \
    FLOAT_CMP(ge_fn, getl, getr, cmpfn, >=)                                                        \
    Datum cmp_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ZQ_RETURN_INT32(cmpfn(getl(0), getr(1)));                                                  \
    }

/* larger and smaller: the greater and the lesser operand in the order of
 * cmpfn (a NaN above every number). */
#define FLOAT_MINMAX_FAMILY(T, get, ret, cmpfn, larger_fn, smaller_fn)                             \
    Datum larger_fn(ZQ_FUNCTION_ARGS)                                                              \
    {                                                                                              \
        T a = get(0);                                                                              \
        T b = get(1);                                                                              \
        ret(cmpfn(a, b) > 0 ? a : b);                                                              \
    }                                                                                              \
    Datum smaller_fn(ZQ_FUNCTION_ARGS)                                                             \
    {                                                                                              \
        T a = get(0);                                                                              \
        T b = get(1);                                                                              \
        ret(cmpfn(a, b) < 0 ? a : b);                                                              \
    }

/* +, -, *, /: the operands read by getl and getr (as double), the result
 * checked by result and returned by ret; divfn checks the divisor too. */
#define FLOAT_ARITH_FAMILY(getl, getr, ret, result, divfn, pl_fn, mi_fn, mul_fn, div_fn)           \
    Datum pl_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(result(getl(0) + getr(1)));                                                            \
    }                                                                                              \
    Datum mi_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(result(getl(0) - getr(1)));                                                            \
    }                                                                                              \
    Datum mul_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(result(getl(0) * getr(1)));                                                            \
    }                                                                                              \
    Datum div_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(divfn(getl(0), getr(1)));                                                              \
    }

/* float4 widened to float8 for the mixed families. */
#define GETARG_FLOAT4_AS_8(n) ((float8)ZQ_GETARG_FLOAT4(n))

FLOAT_CMP_FAMILY(ZQ_GETARG_FLOAT4, ZQ_GETARG_FLOAT4, float4_cmp_internal, float4eq, float4ne,
                 float4lt, float4le, float4gt, float4ge, btfloat4cmp)
FLOAT_CMP_FAMILY(ZQ_GETARG_FLOAT8, ZQ_GETARG_FLOAT8, float8_cmp_internal, float8eq, float8ne,
                 float8lt, float8le, float8gt, float8ge, btfloat8cmp)
FLOAT_CMP_FAMILY(GETARG_FLOAT4_AS_8, ZQ_GETARG_FLOAT8, float8_cmp_internal, float48eq, float48ne,
                 float48lt, float48le, float48gt, float48ge, btfloat48cmp)
FLOAT_CMP_FAMILY(ZQ_GETARG_FLOAT8, GETARG_FLOAT4_AS_8, float8_cmp_internal, float84eq, float84ne,
                 float84lt, float84le, float84gt, float84ge, btfloat84cmp)

/* ---- float4 arithmetic ---- */

Datum float4abs(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT4(fabsf(ZQ_GETARG_FLOAT4(0)));
}

Datum float4um(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT4(-ZQ_GETARG_FLOAT4(0));
}

Datum float4up(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT4(ZQ_GETARG_FLOAT4(0));
}

FLOAT_MINMAX_FAMILY(float4, ZQ_GETARG_FLOAT4, ZQ_RETURN_FLOAT4, float4_cmp_internal, float4larger,
                    float4smaller)

/* A double result checked against the float4 limits, then rounded. */
static inline float4 float4_result(double result)
{
    CheckFloat4Val(result);
    return (float4)result;
}

static inline float4 float4_div(double a, double b)
{
    if (b == 0.0)
        zq_division_by_zero();
    return float4_result(a / b);
}

/* Done in double, each operand widened exactly, and rounded once. */
FLOAT_ARITH_FAMILY(GETARG_FLOAT4_AS_8, GETARG_FLOAT4_AS_8, ZQ_RETURN_FLOAT4, float4_result,
                   float4_div, float4pl, float4mi, float4mul, float4div)

/* ---- float8 arithmetic ---- */

static inline float8 float8_result(double result)
{
    CheckFloat8Val(result);
    return result;
}

Datum float8abs(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(float8_result(fabs(ZQ_GETARG_FLOAT8(0))));
}

Datum float8um(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    /* A zero is returned as it is, with its sign. */
    ZQ_RETURN_FLOAT8(float8_result(arg == 0.0 ? arg : -arg));
}

Datum float8up(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(ZQ_GETARG_FLOAT8(0));
}

FLOAT_MINMAX_FAMILY(float8, ZQ_GETARG_FLOAT8, ZQ_RETURN_FLOAT8, float8_cmp_internal, float8larger,
                    float8smaller)

static inline float8 float8_div(float8 a, float8 b)
{
    if (b == 0.0)
        zq_division_by_zero();
    return float8_result(a / b);
}

FLOAT_ARITH_FAMILY(ZQ_GETARG_FLOAT8, ZQ_GETARG_FLOAT8, ZQ_RETURN_FLOAT8, float8_result, float8_div,
                   float8pl, float8mi, float8mul, float8div)

/* Mixed operands: the float4 is widened and the operation done as float8. */
FLOAT_ARITH_FAMILY(GETARG_FLOAT4_AS_8, ZQ_GETARG_FLOAT8, ZQ_RETURN_FLOAT8, float8_result,
                   float8_div, float48pl, float48mi, float48mul, float48div)
FLOAT_ARITH_FAMILY(ZQ_GETARG_FLOAT8, GETARG_FLOAT4_AS_8, ZQ_RETURN_FLOAT8, float8_result,
                   float8_div, float84pl, float84mi, float84mul, float84div)

/* ---- Casts ---- */

Datum ftod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8((float8)ZQ_GETARG_FLOAT4(0));
}

Datum dtof(ZQ_FUNCTION_ARGS)
{
    float8 num = ZQ_GETARG_FLOAT8(0);
    CheckFloat4Val(num);
    ZQ_RETURN_FLOAT4((float4)num);
}

/*
 * To an integer: the range is judged on the value before rounding, and a
 * NaN (which has no integer value) fails the same way.
 */
Datum dtoi4(ZQ_FUNCTION_ARGS)
{
    float8 num = ZQ_GETARG_FLOAT8(0);
    if (std::isnan(num) || num < (float8)INT_MIN || num > (float8)INT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    ZQ_RETURN_INT32((int32)rint(num));
}

Datum dtoi2(ZQ_FUNCTION_ARGS)
{
    float8 num = ZQ_GETARG_FLOAT8(0);
    if (std::isnan(num) || num < (float8)SHRT_MIN || num > (float8)SHRT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range")));
    ZQ_RETURN_INT16((int16)rint(num));
}

Datum ftoi4(ZQ_FUNCTION_ARGS)
{
    float8 num = (float8)ZQ_GETARG_FLOAT4(0);
    if (std::isnan(num) || num < -2147483648.0 || num >= 2147483648.0)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    ZQ_RETURN_INT32((int32)rint(num));
}

Datum ftoi2(ZQ_FUNCTION_ARGS)
{
    float8 num = (float8)ZQ_GETARG_FLOAT4(0);
    if (std::isnan(num) || num < (float8)SHRT_MIN || num > (float8)SHRT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range")));
    ZQ_RETURN_INT16((int16)rint(num));
}

Datum i4tod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8((float8)ZQ_GETARG_INT32(0));
}

Datum i2tod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8((float8)ZQ_GETARG_INT16(0));
}

Datum i4tof(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT4((float4)ZQ_GETARG_INT32(0));
}

Datum i2tof(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT4((float4)ZQ_GETARG_INT16(0));
}

/* ---- Mathematical functions ---- */

Datum dround(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(rint(ZQ_GETARG_FLOAT8(0)));
}

Datum dceil(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(ceil(ZQ_GETARG_FLOAT8(0)));
}

Datum dfloor(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(floor(ZQ_GETARG_FLOAT8(0)));
}

Datum dsign(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    ZQ_RETURN_FLOAT8(arg > 0 ? 1.0 : arg < 0 ? -1.0 : 0.0);
}

Datum dtrunc(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    ZQ_RETURN_FLOAT8(arg >= 0 ? floor(arg) : -floor(-arg));
}

Datum dsqrt(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    if (arg < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("cannot take square root of a negative number")));
    ZQ_RETURN_FLOAT8(float8_result(sqrt(arg)));
}

Datum dcbrt(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(cbrt(ZQ_GETARG_FLOAT8(0)));
}

Datum dpow(ZQ_FUNCTION_ARGS)
{
    float8 x = ZQ_GETARG_FLOAT8(0);
    float8 y = ZQ_GETARG_FLOAT8(1);

    if ((x == 0 && y < 0) || (x < 0 && floor(y) != y))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("invalid argument for power function")));

    errno = 0;
    float8 result = pow(x, y);
    if (errno != 0 || !std::isfinite(result))
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("result is out of range")));
    ZQ_RETURN_FLOAT8(float8_result(result));
}

Datum dexp(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    errno = 0;
    float8 result = exp(arg);
    if (errno != 0 || result == 0.0 || !std::isfinite(result))
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("result is out of range")));
    ZQ_RETURN_FLOAT8(float8_result(result));
}

static void check_log_argument(float8 arg)
{
    if (arg == 0.0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
                        errmsg("cannot take logarithm of zero")));
    if (arg < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
                        errmsg("cannot take logarithm of a negative number")));
}

Datum dlog1(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    check_log_argument(arg);
    ZQ_RETURN_FLOAT8(float8_result(log(arg)));
}

Datum dlog10(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    check_log_argument(arg);
    ZQ_RETURN_FLOAT8(float8_result(log10(arg)));
}

/* A trigonometric result: a library error or a non-finite value means the
 * input was outside the function's domain. */
static float8 trig_result(float8 result)
{
    if (errno != 0 || !std::isfinite(result))
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("input is out of range")));
    return float8_result(result);
}

#define TRIG_FUNC(name, cfunc)                                                                     \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        float8 arg = ZQ_GETARG_FLOAT8(0);                                                          \
        errno = 0;                                                                                 \
        float8 result = cfunc(arg);                                                                \
        ZQ_RETURN_FLOAT8(trig_result(result));                                                     \
    }

TRIG_FUNC(dacos, acos)
TRIG_FUNC(dasin, asin)
TRIG_FUNC(datan, atan)
TRIG_FUNC(dcos, cos)
TRIG_FUNC(dsin, sin)
TRIG_FUNC(dtan, tan)

Datum datan2(ZQ_FUNCTION_ARGS)
{
    float8 y = ZQ_GETARG_FLOAT8(0);
    float8 x = ZQ_GETARG_FLOAT8(1);
    errno = 0;
    float8 result = atan2(y, x);
    ZQ_RETURN_FLOAT8(trig_result(result));
}

Datum dcot(ZQ_FUNCTION_ARGS)
{
    float8 arg = ZQ_GETARG_FLOAT8(0);
    errno = 0;
    float8 t = tan(arg);
    if (errno != 0 || t == 0.0 || !std::isfinite(t))
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("input is out of range")));
    ZQ_RETURN_FLOAT8(float8_result(1.0 / t));
}

Datum degrees(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(float8_result(ZQ_GETARG_FLOAT8(0) * (180.0 / ZQ_PI)));
}

Datum radians(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(float8_result(ZQ_GETARG_FLOAT8(0) * (ZQ_PI / 180.0)));
}

Datum dpi(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(ZQ_PI);
}

/* ---- Random numbers (the process's random()/srandom() generator) ---- */

Datum drandom(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8((float8)random() / MAX_RANDOM_VALUE);
}

Datum setseed(ZQ_FUNCTION_ARGS)
{
    float8 seed = ZQ_GETARG_FLOAT8(0);
    /* Outside [-1, 1] the product has no 32-bit value: refuse it. */
    if (!(seed >= -1.0 && seed <= 1.0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("setseed parameter %g is out of allowed range [-1,1]", seed)));
    int32 iseed = (int32)(seed * MAX_RANDOM_VALUE);
    srandom((unsigned int)iseed);
    ZQ_RETURN_INT32(iseed);
}

/*
 * Only a value set during the session (SET, set_config) reseeds: the
 * server's start-up default and the configuration file must not replace the
 * per-connection seed every process draws when it starts.  The setting's
 * range, 0 to 1, is within what setseed accepts.
 */
bool assign_random_seed(double newval, bool doit, GucSource source)
{
    if (doit && source > GUC_S_OVERRIDE)
        (void)DirectFunctionCall1(setseed, Float8GetDatum(newval));
    return true;
}

const char *show_random_seed(void)
{
    return "unavailable";
}

/* ---- Aggregate accumulators ----
 *
 * avg, variance and stddev over float4 and float8 keep their running state
 * in a three-element float8 array {N, sum of X, sum of X squared}.  Under the
 * aggregate executor the state is its own working copy, updated in place;
 * any other caller gets a new array.  No range check: an overflowing sum
 * becomes infinity and flows into the result.
 */

static const Oid FLOAT8_TYPE = 701;

/* The running state: count, sum, sum of squares. */
struct Float8Accum {
    double n, sumX, sumX2;
};

/* The three values' bytes inside a valid state; internal ERROR otherwise.
 * They may sit at a 4-aligned address, so they are copied, never cast. */
static char *check_float8_array(ArrayValue *transarray, const char *caller)
{
    if (ARR_NDIM(transarray) != 1 || ARR_DIMS(transarray)[0] != 3 ||
        ARR_ELEMTYPE(transarray) != FLOAT8_TYPE)
        elog(ERROR, "%s: expected 3-element float8 array", caller);
    return ARR_DATA_PTR(transarray);
}

static Float8Accum read_accum(ArrayValue *transarray, const char *caller)
{
    Float8Accum accum;
    memcpy(&accum, check_float8_array(transarray, caller), sizeof(accum));
    return accum;
}

static_assert(sizeof(Float8Accum) == 3 * sizeof(float8));

/* Adds newval to the state of argument 0. */
static Datum accumulate(FunctionCallInfo fcinfo, float8 newval, const char *caller)
{
    ArrayValue *transarray = ZQ_GETARG_ARRAYVALUE_P(0);
    Float8Accum accum = read_accum(transarray, caller);
    accum.n += 1.0;
    accum.sumX += newval;
    accum.sumX2 += newval * newval;
    if (called_by_aggregate(fcinfo)) {
        memcpy(ARR_DATA_PTR(transarray), &accum, sizeof(accum));
        ZQ_RETURN_ARRAYVALUE_P(transarray);
    }
    Datum values[3] = {Float8GetDatum(accum.n), Float8GetDatum(accum.sumX),
                       Float8GetDatum(accum.sumX2)};
    ZQ_RETURN_ARRAYVALUE_P(construct_array(values, 3, FLOAT8_TYPE, 8, false, 'd'));
}

Datum float8_accum(ZQ_FUNCTION_ARGS)
{
    return accumulate(fcinfo, ZQ_GETARG_FLOAT8(1), "float8_accum");
}

Datum float4_accum(ZQ_FUNCTION_ARGS)
{
    return accumulate(fcinfo, (float8)ZQ_GETARG_FLOAT4(1), "float4_accum");
}

Datum float8_avg(ZQ_FUNCTION_ARGS)
{
    Float8Accum accum = read_accum(ZQ_GETARG_ARRAYVALUE_P(0), "float8_avg");
    if (accum.n == 0.0)
        ZQ_RETURN_NULL();
    ZQ_RETURN_FLOAT8(accum.sumX / accum.n);
}

/* The sample variance's numerator N * sumX2 - sumX^2, clamped at 0 against
 * rounding. */
static double variance_numerator(const Float8Accum &accum)
{
    double numerator = accum.n * accum.sumX2 - accum.sumX * accum.sumX;
    return numerator <= 0.0 ? 0.0 : numerator;
}

Datum float8_variance(ZQ_FUNCTION_ARGS)
{
    Float8Accum accum = read_accum(ZQ_GETARG_ARRAYVALUE_P(0), "float8_variance");
    if (accum.n <= 1.0)
        ZQ_RETURN_NULL();
    ZQ_RETURN_FLOAT8(variance_numerator(accum) / (accum.n * (accum.n - 1.0)));
}

Datum float8_stddev(ZQ_FUNCTION_ARGS)
{
    Float8Accum accum = read_accum(ZQ_GETARG_ARRAYVALUE_P(0), "float8_stddev");
    if (accum.n <= 1.0)
        ZQ_RETURN_NULL();
    ZQ_RETURN_FLOAT8(sqrt(variance_numerator(accum) / (accum.n * (accum.n - 1.0))));
}
