/*
 * int8 (bigint): the scanner shared with the SQL parser.
 */
#ifndef ZQ_TYPES_INT8_H
#define ZQ_TYPES_INT8_H

#include "server/foundation/c.h"

/* Longest text form: "-9223372036854775808" and a NUL. */
#define MAXINT8LEN 25

/* Parses str as a decimal 64-bit integer, blanks allowed around it.  On
 * success stores it in *result and returns true.  On bad syntax or overflow
 * returns false without storing anything when errorOK, else raises the
 * error (22P02 or 22003). */
bool scanint8(const char *str, bool errorOK, int64 *result);

#endif
