/*
 * float4 (real) and float8 (double precision): special values, the range
 * checks every computing function applies, and the output precision.
 */
#ifndef ZQ_TYPES_FLOAT_H
#define ZQ_TYPES_FLOAT_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"

/* Digits added to the standard 6 (float4) or 15 (float8) significant digits
 * of text output; the setting "extra_float_digits", -15 to 2. */
extern int extra_float_digits;

float get_float4_infinity(void);
double get_float8_nan(void);
float get_float4_nan(void);
/* 1 for +Infinity, -1 for -Infinity, 0 otherwise (NaN included). */
int is_infinite(double val);

/* ERROR 22003 when |val| exceeds the type's largest finite value (so the
 * infinities fail) or is a non-zero value below its smallest normal value.
 * NaN and zeros pass. */
void CheckFloat4Val(double val);
void CheckFloat8Val(double val);

/* Hooks of the setting "seed": setting it in a session reseeds the random
 * generator as setseed does; its value is never shown. */
bool assign_random_seed(double newval, bool doit, GucSource source);
const char *show_random_seed(void);

#endif
