/*
 * Element layout routines shared by the array modules (arrayfuncs, arrayio,
 * arraysubs, arraycmp, arraycat) and nothing else.
 *
 * One element at position p of an array's data takes elem_size(p) bytes:
 * the fixed length, the varlena length word (masked 0x3FFFFFFF), or the C
 * string's length + 1; the next element starts there, rounded up to the
 * alignment ('c' 1, 's' 2, 'i' and 'd' 4; any other code counts as 's').
 * Positions are counted from the start of the value, which is 4-aligned, so
 * rounding a position and rounding a size give the same result.
 */
#ifndef ZQ_TYPES_ARRAY_INTERNAL_H
#define ZQ_TYPES_ARRAY_INTERNAL_H

#include "server/types/array.h"

namespace zq_array
{

/* len rounded up to the alignment code. */
static inline int align_to(int len, char typalign)
{
    switch (typalign) {
    case 'c':
        return len;
    case 'i':
    case 'd':
        return INTALIGN(len);
    default:
        return SHORTALIGN(len);
    }
}

/* Stored size of the element at ptr, before alignment. */
static inline int elem_size(const char *ptr, int typlen)
{
    if (typlen > 0)
        return typlen;
    if (typlen == -1)
        return (int)VARSIZE(ptr);
    return (int)strlen(ptr) + 1;
}

/* The element at ptr: by-value ones as values (1 and 2 bytes
 * zero-extended), others as the pointer itself. */
Datum ArrayCast(const char *ptr, bool byval, int len);
/* Stores value at dest; returns the bytes it takes, aligned. */
int ArrayCastAndSet(Datum value, int typlen, bool typbyval, char typalign, char *dest);
/* Stores nitems values one after another from dest on (freeing each
 * by-reference source after copying it when freedata is set). */
void CopyArrayEls(char *dest, Datum *values, int nitems, int typlen, bool typbyval, char typalign,
                  bool freedata);
/* Byte size of nitems stored elements starting at ptr. */
int array_nelems_size(const char *ptr, int nitems, int typlen, bool typbyval, char typalign);
/* ptr advanced past nitems stored elements. */
char *array_seek(char *ptr, int nitems, int typlen, bool typbyval, char typalign);
/* Copies nitems stored elements from src to dest; returns their size. */
int array_copy(char *dest, int nitems, const char *src, int typlen, bool typbyval, char typalign);

/* Aligned total size of values as elements (varlenas must be plain);
 * 54000 when it exceeds what an array may hold with ndims dimensions. */
int array_values_size(const Datum *values, int nitems, int ndims, int typlen, bool typbyval,
                      char typalign);
/* Replaces every varlena value by its plain form (in place). */
void detoast_values(Datum *values, int nitems);
/* A zeroed array of datasize data bytes with the header, dims and lower
 * bounds filled in. */
ArrayValue *array_alloc(int ndims, const int *dims, const int *lbs, Oid elemtype, int datasize);

/* ERROR unless minimum <= ndims <= MAXDIM: too few is "invalid number of
 * dimensions" with sqlstate, too many 54000. */
void check_ndims(int ndims, int minimum, int sqlstate);

/* Refreshes cache for element_type with its length, by-value flag and
 * alignment (nothing else) when it caches another type. */
void fill_elem_layout(ArrayElemTypeCache *cache, Oid element_type);

} // namespace zq_array

#endif
