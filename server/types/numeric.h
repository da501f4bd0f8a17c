/*
 * numeric: exact decimal numbers of arbitrary precision, and NaN.
 *
 * The stored form (a varlena) is a 2-byte weight, a 2-byte word holding the
 * sign code in its top two bits and the display scale in the low 14, then
 * base-10000 digits, most significant first, with no leading or trailing
 * zero digit.  The value is sign * sum(digit[i] * 10000^(weight - i)); the
 * display scale is the number of decimal places the value shows.
 *
 * Computations are done on the unpacked working form (numeric_internal.h);
 * this header is what other modules need: the stored layout, the limits of
 * the type modifier and the conversion that the planner calls directly.
 */
#ifndef ZQ_TYPES_NUMERIC_H
#define ZQ_TYPES_NUMERIC_H

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"

/* Largest precision of numeric(p, s) and limit of an input exponent. */
#define NUMERIC_MAX_PRECISION 1000
/* Display scales chosen for computed results. */
#define NUMERIC_MIN_DISPLAY_SCALE 0
#define NUMERIC_MAX_DISPLAY_SCALE NUMERIC_MAX_PRECISION
/* Clamp of round/trunc places and of exponent estimates. */
#define NUMERIC_MAX_RESULT_SCALE (NUMERIC_MAX_PRECISION * 2)
/* Significant digits that division and the transcendental functions keep. */
#define NUMERIC_MIN_SIG_DIGITS 16

/* Sign codes of the stored form and of working values. */
#define NUMERIC_SIGN_MASK 0xC000
#define NUMERIC_POS 0x0000
#define NUMERIC_NEG 0x4000
#define NUMERIC_NAN 0xC000
#define NUMERIC_DSCALE_MASK 0x3FFF

/* One base-10000 digit. */
typedef int16 NumericDigit;
#define NBASE 10000
#define HALF_NBASE 5000
#define DEC_DIGITS 4

typedef struct NumericData {
    int32 varlen;          /* length word, 8 + 2 * digit count */
    int16 n_weight;        /* power of 10000 of the first digit */
    uint16 n_sign_dscale;  /* sign code | display scale */
    NumericDigit n_data[]; /* the digits */
} NumericData;

typedef NumericData *Numeric;

#define NUMERIC_HDRSZ ((int)offsetof(NumericData, n_data))
static_assert(NUMERIC_HDRSZ == 8, "stored numeric header is 8 bytes");

#define NUMERIC_SIGN(n) ((n)->n_sign_dscale & NUMERIC_SIGN_MASK)
#define NUMERIC_DSCALE(n) ((n)->n_sign_dscale & NUMERIC_DSCALE_MASK)
#define NUMERIC_NDIGITS(n) ((int)((VARSIZE(n) - NUMERIC_HDRSZ) / sizeof(NumericDigit)))
/* Any code but positive and negative reads as NaN. */
#define NUMERIC_IS_NAN(n) (NUMERIC_SIGN(n) != NUMERIC_POS && NUMERIC_SIGN(n) != NUMERIC_NEG)

/* Type modifier numeric(p, s): ((p << 16) | s) + VARHDRSZ; below that, none. */
#define NUMERIC_TYPMOD(precision, scale) ((int32)((((precision) << 16) | (scale)) + VARHDRSZ))

/* A plain value as it is; a compressed or out-of-line one expanded. */
static inline Numeric DatumGetNumeric(Datum X)
{
    struct varlena *v = (struct varlena *)DatumGetPointer(X);
    return (Numeric)(VARATT_IS_EXTENDED(v) ? zq_detoast_datum(v) : v);
}
#define NumericGetDatum(X) PointerGetDatum(X)
#define ZQ_GETARG_NUMERIC(n) DatumGetNumeric(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_NUMERIC(x) return NumericGetDatum(x)

/* numeric -> float8 without range errors (a value beyond the double range
 * becomes infinity or zero); NaN gives NaN.  Not an SQL function: the
 * selectivity estimators call it by address. */
Datum numeric_float8_no_overflow(ZQ_FUNCTION_ARGS);

/*
 * Running values the aggregate executor keeps unpacked between rows for
 * the transition functions numeric_add (sum) and numeric_accum (the state
 * {N, sum of X, sum of X^2}) (numeric_accum.cpp): the value made at the end
 * is the one the function would have returned after the same inputs.
 */
enum NumericAccumKind { NUMERIC_ACCUM_SUM, NUMERIC_ACCUM_MOMENTS };
struct NumericAccum;
/* An accumulator in the current memory context, starting from a stored
 * value (a numeric; for the moments a state array), or null when that
 * state has a shape only the function itself handles (for the moments,
 * also an N that is not a whole number of zero or more). */
NumericAccum *numeric_accum_begin(NumericAccumKind kind, Datum stored);
/* One non-null input value (NaN included). */
void numeric_accum_add(NumericAccum *acc, Datum value);
/* The stored value (numeric or state array), new in the current context. */
Datum numeric_accum_result(const NumericAccum *acc);
void numeric_accum_end(NumericAccum *acc);

#endif
