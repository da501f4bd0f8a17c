/*
 * Types of catalog columns that the fixed parts of catalog rows use, beyond
 * the basic ones of c.h.
 */
#ifndef ZQ_CATALOG_CATALOG_TYPES_H
#define ZQ_CATALOG_CATALOG_TYPES_H

#include "server/foundation/c.h"

/* A function OID stored in a catalog (text form: the function's name). */
typedef Oid regproc;

/*
 * int2vector and oidvector: one-dimensional arrays with lower bound 0, laid
 * out as the generic array header (length word, ndim 1, flags 0, element
 * type, dimension, lower bound) followed by the values.  They sit behind the
 * fixed-width columns of a catalog row and are read in place.
 */
typedef struct {
    int32 size; /* varlena length word: 24 + 2 * dim1 */
    int32 ndim;
    int32 flags;
    Oid elemtype;
    int32 dim1;
    int32 lbound1;
    int16 values[]; /* GCC extension: flexible array member */
} int2vector;

typedef struct {
    int32 size; /* varlena length word: 24 + 4 * dim1 */
    int32 ndim;
    int32 flags;
    Oid elemtype;
    int32 dim1;
    int32 lbound1;
    Oid values[];
} oidvector;

static_assert(sizeof(int2vector) == 24);
static_assert(sizeof(oidvector) == 24);

#endif
