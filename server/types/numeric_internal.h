/*
 * The working form of numeric values and the routines on it, shared by the
 * numeric modules (numeric.cpp, numeric_arith.cpp, numeric_conv.cpp,
 * numeric_transcend.cpp, numeric_funcs.cpp, numeric_agg.cpp,
 * numeric_accum.cpp).
 *
 * A NumericVar owns its digit buffer (buf), which is allocated with one
 * spare digit in front holding 0: rounding may carry into it, and stripping
 * leading zeros only ever advances digits, so the spare position survives.
 * A working value may carry leading or trailing zero digits; make_result
 * removes them.  Variables start zero-filled (NumericVar v = {}) and are
 * released with free_var; a routine that writes a result releases the
 * result's old buffer itself after reading its operands, so a result may be
 * one of the operands.  The constants have no buffer and are never written.
 */
#ifndef ZQ_TYPES_NUMERIC_INTERNAL_H
#define ZQ_TYPES_NUMERIC_INTERNAL_H

#include "server/types/numeric.h"

struct ArrayValue;

namespace zq_numeric
{

struct NumericVar {
    int ndigits;          /* digits in use */
    int weight;           /* power of 10000 of the first digit */
    int sign;             /* NUMERIC_POS, NUMERIC_NEG or NUMERIC_NAN */
    int dscale;           /* display scale */
    NumericDigit *buf;    /* owned allocation, or null */
    NumericDigit *digits; /* first digit, inside buf or static storage */
};

extern const NumericVar const_zero;
extern const NumericVar const_one;
extern const NumericVar const_two;
extern const NumericVar const_zero_point_five;
extern const NumericVar const_zero_point_nine;
extern const NumericVar const_zero_point_01;
extern const NumericVar const_one_point_one;
extern const NumericVar const_nan;

/* ---- Storage and normalisation (numeric.cpp) ---- */

/* A digit buffer for ndigits digits behind its spare digit (buf[0] = 0);
 * zeroed asks for all digits 0.  Every NumericVar buffer comes from here. */
NumericDigit *digit_buf_alloc(int ndigits, bool zeroed);
void digit_buf_free(NumericDigit *buf);

void alloc_var(NumericVar *var, int ndigits);
/* Releases var's buffer (if any); var reads as NaN afterwards. */
inline void free_var(NumericVar *var)
{
    if (var->buf)
        digit_buf_free(var->buf);
    var->buf = nullptr;
    var->digits = nullptr;
    var->sign = NUMERIC_NAN;
}
void zero_var(NumericVar *var);
void set_var_from_num(Numeric num, NumericVar *dest);
/* dest reads num's digits in place (no buffer): only for operands that are
 * not written, and only while num lives. */
inline void init_var_from_num(Numeric num, NumericVar *dest)
{
    dest->ndigits = NUMERIC_NDIGITS(num);
    dest->weight = num->n_weight;
    dest->sign = NUMERIC_SIGN(num);
    dest->dscale = NUMERIC_DSCALE(num);
    dest->buf = nullptr;
    dest->digits = num->n_data;
}
void set_var_from_var(const NumericVar *value, NumericVar *dest);
void set_var_from_str(const char *str, NumericVar *dest);
char *get_str_from_var(NumericVar *var, int dscale);
Numeric make_result(const NumericVar *var);
/* The bytes make_result would take for var (not NaN), and the writing of
 * that value into dest, which has that many bytes. */
int packed_size(const NumericVar *var);
void pack_into(const NumericVar *var, Numeric dest);
/* make_result that may reuse var's buffer for the result; var is released
 * as by free_var. */
Numeric steal_result(NumericVar *var);
void strip_var(NumericVar *var);
void round_var(NumericVar *var, int rscale);
void trunc_var(NumericVar *var, int rscale);

/* A new stored NaN. */
Numeric make_nan_result();
/* A new byte copy of a stored value. */
Numeric copy_numeric(Numeric num);

/* ---- Arithmetic (numeric_arith.cpp) ---- */

int cmp_abs(const NumericVar *var1, const NumericVar *var2);
void add_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
void sub_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result);
int cmp_var(const NumericVar *var1, const NumericVar *var2);
void mul_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale);
void div_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale,
             bool round);
int select_div_scale(const NumericVar *var1, const NumericVar *var2);
int cmp_numerics(Numeric num1, Numeric num2);

/* The body of a two-argument SQL function: unpacks both numeric arguments,
 * applies op and packs its result; NaN in either gives NaN. */
using BinaryVarOp = void (*)(const NumericVar *, const NumericVar *, NumericVar *);
Numeric numeric_binary(FunctionCallInfo fcinfo, BinaryVarOp op);

/* ---- Conversions (numeric_conv.cpp) ---- */

void int8_to_numericvar(int64 val, NumericVar *var);
bool numericvar_to_int8(NumericVar *var, int64 *result);
int32 numericvar_to_int4(NumericVar *var);
double numericvar_to_double_no_overflow(NumericVar *var);

/* ---- Square root, exponential, logarithms, powers (numeric_transcend.cpp) ---- */

void sqrt_var(const NumericVar *arg, NumericVar *result, int rscale);

/* ---- Sign and rounding helpers (numeric_funcs.cpp) ---- */

/* Clamps v to lo..hi. */
inline int clamp_scale(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

/* ---- The moments state {N, sum of X, sum of X^2} (numeric_agg.cpp) ---- */

/* The three stored values of a state as numeric_accum writes it (numerics
 * packed one after another behind a one-dimensional array's header, none
 * NaN); false for any other state, which only the function handles. */
bool moments_state_values(ArrayValue *transarray, Numeric state[3]);
/* The stored size of the state {values[0], values[1], values[2]}. */
int moments_state_size(const NumericVar values[3]);
/* Writes the state {values[0..2]} of the given size into out: a new array
 * when out is null, else out itself, which has room for it. */
ArrayValue *moments_state_write(ArrayValue *out, const NumericVar values[3], int size);

} // namespace zq_numeric

#endif
