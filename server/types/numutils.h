/*
 * Decimal text of the narrow integer types: the parser shared by int2, int4
 * and int2vector input, and the printers of int2 and int4 output.
 */
#ifndef ZQ_TYPES_NUMUTILS_H
#define ZQ_TYPES_NUMUTILS_H

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"

/* Parses s as a decimal integer that fits size bytes (1, 2 or 4).  Blanks
 * may surround the number; parsing ends at NUL or at the terminator c.
 * Bad syntax is ERROR 22P02, a value out of range ERROR 22003. */
int32 zq_atoi(const char *s, int size, int c);

/* Decimal text of an int2 (buf: 7 bytes) or an int4 (buf: 12 bytes). */
void zq_itoa(int16 i, char *a);
void zq_ltoa(int32 l, char *a);

/* For the casts from text to the number types: a new NUL-terminated copy of
 * a text value's characters (detoasted first). */
char *numtext_to_cstring(Datum textval);

/* The cast from text to a number type: input applied to textval's
 * characters. */
Datum numtext_call_input(ZQFunction input, Datum textval);

/* The cast from a number type to text: the text that output writes for
 * value. */
text *numtext_call_output(ZQFunction output, Datum value);

/* True when the aggregate executor makes this call (the call context is its
 * AggState): the transition value passed in then belongs to the aggregate
 * and may be updated in place. */
bool called_by_aggregate(FunctionCallInfo fcinfo);

/* Adds one to an int8 count the aggregate executor owns, with int8inc's
 * overflow error: int8inc's step when the aggregate executor calls it. */
void int8inc_in_place(Datum state);

/* Adds n to an aggregate's own int8 state in place (an input of sum(int2)
 * or sum(int4), or n rows counted at once), with int2_sum's and int4_sum's
 * overflow error. */
void int_agg_add_in_place(Datum state, int64 n);

/* ERROR 22003 "integer out of range": an int4 result that does not fit. */
[[noreturn]] void int4_out_of_range();

/* ERROR 22012 "division by zero", shared by the integer and float operators. */
[[noreturn]] void zq_division_by_zero();

/*
 * Checked arithmetic on a signed integer type T, shared by int2, int4 and
 * int8 (and their mixed forms).  out_of_range reports the result type's
 * overflow and does not return.  Sums, differences, negations and products
 * use the compiler's overflow-checking builtins, which compute the wrapped
 * result and tell whether it differs from the exact one; the only quotient
 * that can overflow (T's minimum divided by -1) is caught before dividing,
 * and a remainder by -1 is 0 without dividing, so nothing can trap in
 * hardware.
 */
using IntRangeError = void (*)();

template <typename T> inline T int_checked_add(T a, T b, IntRangeError out_of_range)
{
    T result;
    if (__builtin_add_overflow(a, b, &result))
        out_of_range();
    return result;
}

template <typename T> inline T int_checked_sub(T a, T b, IntRangeError out_of_range)
{
    T result;
    if (__builtin_sub_overflow(a, b, &result))
        out_of_range();
    return result;
}

template <typename T> inline T int_checked_mul(T a, T b, IntRangeError out_of_range)
{
    T result;
    if (__builtin_mul_overflow(a, b, &result))
        out_of_range();
    return result;
}

template <typename T> inline T int_checked_neg(T arg, IntRangeError out_of_range)
{
    return int_checked_sub<T>(0, arg, out_of_range);
}

template <typename T> inline T int_checked_abs(T arg, IntRangeError out_of_range)
{
    return arg < 0 ? int_checked_neg(arg, out_of_range) : arg;
}

template <typename T> inline T int_checked_div(T a, T b, IntRangeError out_of_range)
{
    if (b == 0)
        zq_division_by_zero();
    if (b == -1)
        return int_checked_neg<T>(a, out_of_range);
    return (T)(a / b);
}

template <typename T> inline T int_checked_mod(T a, T b)
{
    if (b == 0)
        zq_division_by_zero();
    if (b == -1)
        return 0;
    return (T)(a % b);
}

/*
 * Families of SQL-callable operators of the integer types.  Each family
 * macro takes the full names of the functions it defines, so that every
 * name can be found in the source.  get, getl and getr read an argument of
 * the type's width; ret returns the result type; T is the type the
 * operation is done in; out_of_range reports its overflow.
 */

/* One comparison: a op b. */
#define INT_CMP(name, T, getl, getr, op)                                                           \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        T a = getl(0);                                                                             \
        T b = getr(1);                                                                             \
        ZQ_RETURN_BOOL(a op b);                                                                    \
    }

/* The six comparisons =, <>, <, <=, >, >=. */
#define INT_CMP_FAMILY(T, getl, getr, eq_fn, ne_fn, lt_fn, le_fn, gt_fn, ge_fn)                    \
    INT_CMP(eq_fn, T, getl, getr, ==)                                                              \
    INT_CMP(ne_fn, T, getl, getr, !=)                                                              \
    INT_CMP(lt_fn, T, getl, getr, <)                                                               \
    INT_CMP(le_fn, T, getl, getr, <=)                                                              \
    INT_CMP(gt_fn, T, getl, getr, >)                                                               \
    INT_CMP(ge_fn, T, getl, getr, >=)

/* The checked arithmetic of one type: negation, unary plus, +, -, *, /, %,
 * absolute value, larger, smaller. */
#define INT_ARITH_FAMILY(T, get, ret, out_of_range, um_fn, up_fn, pl_fn, mi_fn, mul_fn, div_fn,    \
                         mod_fn, abs_fn, larger_fn, smaller_fn)                                    \
    Datum um_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(int_checked_neg<T>(get(0), out_of_range));                                             \
    }                                                                                              \
    Datum up_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(get(0));                                                                               \
    }                                                                                              \
    Datum pl_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(int_checked_add<T>(get(0), get(1), out_of_range));                                     \
    }                                                                                              \
    Datum mi_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(int_checked_sub<T>(get(0), get(1), out_of_range));                                     \
    }                                                                                              \
    Datum mul_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_mul<T>(get(0), get(1), out_of_range));                                     \
    }                                                                                              \
    Datum div_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_div<T>(get(0), get(1), out_of_range));                                     \
    }                                                                                              \
    Datum mod_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_mod<T>(get(0), get(1)));                                                   \
    }                                                                                              \
    Datum abs_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_abs<T>(get(0), out_of_range));                                             \
    }                                                                                              \
    Datum larger_fn(ZQ_FUNCTION_ARGS)                                                              \
    {                                                                                              \
        T a = get(0);                                                                              \
        T b = get(1);                                                                              \
        ret(a > b ? a : b);                                                                        \
    }                                                                                              \
    Datum smaller_fn(ZQ_FUNCTION_ARGS)                                                             \
    {                                                                                              \
        T a = get(0);                                                                              \
        T b = get(1);                                                                              \
        ret(a < b ? a : b);                                                                        \
    }

/* +, -, * and / of a wide and a narrow operand, done in the wide type T.
 * The narrow operand is never T's minimum, and a quotient by it never
 * overflows. */
#define INT_MIXED_ARITH_FAMILY(T, getl, getr, ret, out_of_range, pl_fn, mi_fn, mul_fn, div_fn)     \
    Datum pl_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(int_checked_add<T>(getl(0), getr(1), out_of_range));                                   \
    }                                                                                              \
    Datum mi_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret(int_checked_sub<T>(getl(0), getr(1), out_of_range));                                   \
    }                                                                                              \
    Datum mul_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_mul<T>(getl(0), getr(1), out_of_range));                                   \
    }                                                                                              \
    Datum div_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret(int_checked_div<T>(getl(0), getr(1), out_of_range));                                   \
    }

/* The bitwise operators &, |, #, ~. */
#define INT_BITWISE_FAMILY(T, get, ret, and_fn, or_fn, xor_fn, not_fn)                             \
    Datum and_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret((T)(get(0) & get(1)));                                                                 \
    }                                                                                              \
    Datum or_fn(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        ret((T)(get(0) | get(1)));                                                                 \
    }                                                                                              \
    Datum xor_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret((T)(get(0) ^ get(1)));                                                                 \
    }                                                                                              \
    Datum not_fn(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        ret((T)~get(0));                                                                           \
    }

#endif
