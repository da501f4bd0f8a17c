/*
 * Single values of any type, given the type's length and by-value flag.
 *
 * Lengths: > 0 fixed, -1 variable-length (a varlena; its length word counts
 * itself, the top two bits are the compression and out-of-line flags), -2 a
 * NUL-terminated C string.  Nothing here detoasts.
 */
#ifndef ZQ_TYPES_DATUM_H
#define ZQ_TYPES_DATUM_H

#include "server/foundation/c.h"

/* Size in bytes of the value. */
Size datumGetSize(Datum value, bool typByVal, int typLen);
/* By-value values as they are; others copied into the current context. */
Datum datumCopy(Datum value, bool typByVal, int typLen);
/* Same word (by value), or same size and bytes (by reference). */
bool datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen);

#endif
