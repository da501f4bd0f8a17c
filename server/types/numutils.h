/*
 * Decimal text of the narrow integer types: the parser shared by int2, int4
 * and int2vector input, and the printers of int2 and int4 output.
 */
#ifndef ZQ_TYPES_NUMUTILS_H
#define ZQ_TYPES_NUMUTILS_H

#include "server/foundation/c.h"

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

#endif
