/*
 * Arrays of any element type.
 *
 * Every SQL array is one varlena, an ArrayValue (machine byte order):
 *
 *     int32 size        length word (counts itself; top bits: toast flags)
 *     int32 ndim        number of dimensions, 0..MAXDIM
 *     int32 flags       always 0
 *     Oid   elemtype    type of every element; kept in empty arrays too
 *     int32 dims[ndim]      size of each dimension
 *     int32 lbound[ndim]    first subscript of each dimension
 *     data              at ARR_OVERHEAD(ndim): the elements, row-major
 *
 * Elements are stored as rows store their type: by-value types in their 1,
 * 2 or 4 bytes (zero-extended when fetched into a Datum), fixed-length
 * by-reference types as their bytes, varlenas whole and plain (never
 * compressed or out of line), C strings with their NUL.  Each element starts
 * at its type's alignment counted from the start of the value ('d' aligns to
 * 4 like all stored data, so 8-byte elements are read with memcpy); the
 * padding after the last element is part of the size.  The empty array has
 * ndim 0 and is exactly 16 bytes.  No element is ever null.
 *
 * Invariants of every array built here: 0 <= ndim <= MAXDIM; no dimension
 * is negative; the element count and every upper bound (lbound + dim - 1)
 * fit int32; the whole value fits MaxArraySize bytes.  Dimensions from
 * outside (text and binary input, subscripted assignment, construction) are
 * checked where they enter (ArrayCheckBounds, ArrayGetNItems).
 */
#ifndef ZQ_TYPES_ARRAY_H
#define ZQ_TYPES_ARRAY_H

#include "server/foundation/fmgr.h"
#include "server/foundation/stringinfo.h"

/* The most dimensions an array may have. */
#define MAXDIM 6

/* The largest array, in bytes (the largest allocation). */
#define MaxArraySize ((int)0x3FFFFFFF)

typedef struct ArrayValue {
    int32 size; /* varlena length word */
    int32 ndim;
    int32 flags;
    Oid elemtype;
} ArrayValue;

static_assert(sizeof(ArrayValue) == 16);

#define DatumGetArrayValueP(X) ((ArrayValue *)ZQ_DETOAST_DATUM(X))
#define DatumGetArrayValuePCopy(X) ((ArrayValue *)ZQ_DETOAST_DATUM_COPY(X))
#define ZQ_GETARG_ARRAYVALUE_P(n) DatumGetArrayValueP(ZQ_GETARG_DATUM(n))
#define ZQ_GETARG_ARRAYVALUE_P_COPY(n) DatumGetArrayValuePCopy(ZQ_GETARG_DATUM(n))
#define ZQ_RETURN_ARRAYVALUE_P(x) ZQ_RETURN_POINTER(x)

#define ARR_SIZE(a) ((int)VARSIZE(a))
#define ARR_NDIM(a) ((a)->ndim)
#define ARR_ELEMTYPE(a) ((a)->elemtype)
#define ARR_DIMS(a) ((int *)(((char *)(a)) + sizeof(ArrayValue)))
#define ARR_LBOUND(a) ((int *)(((char *)(a)) + sizeof(ArrayValue) + sizeof(int) * ARR_NDIM(a)))
/* Bytes in front of the data of an array of ndims dimensions. */
#define ARR_OVERHEAD(ndims) MAXALIGN(sizeof(ArrayValue) + 2 * sizeof(int) * (ndims))
#define ARR_DATA_PTR(a) (((char *)(a)) + ARR_OVERHEAD(ARR_NDIM(a)))

/*
 * What array functions keep of their element type in the call's cache slot
 * (fn_extra), refreshed when the element type differs from the cached one.
 */
typedef struct ArrayElemTypeCache {
    Oid element_type;
    int16 typlen;
    bool typbyval;
    char typalign;
    char typdelim;
    Oid typioparam;
    Oid typiofunc;
    FmgrInfo proc; /* the I/O function typiofunc */
} ArrayElemTypeCache;

/* State of accumArrayResult: the values collected so far, copied into the
 * state's own memory context. */
typedef struct ArrayAccumState {
    MemoryContext mcontext;
    Datum *dvalues;
    int nelems;
    Oid element_type;
    int16 typlen;
    bool typbyval;
    char typalign;
} ArrayAccumState;

/* The caller's state for array_map: input and result element types. */
typedef struct ArrayMapCache {
    ArrayElemTypeCache inp_extra;
    ArrayElemTypeCache ret_extra;
} ArrayMapCache;

/* ---- Building and splitting (arrayfuncs.cpp) ---- */

ArrayValue *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
                            char elmalign);
ArrayValue *construct_md_array(Datum *elems, int ndims, int *dims, int *lbs, Oid elmtype,
                               int elmlen, bool elmbyval, char elmalign);
/* The 16-byte array of no dimensions. */
ArrayValue *construct_empty_array(Oid elmtype);
/* The elements in storage order: by-value ones as values, others as
 * pointers into the array; a null pointer and 0 when there are none. */
void deconstruct_array(ArrayValue *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **elemsp, int *nelemsp);

ArrayAccumState *accumArrayResult(ArrayAccumState *astate, Datum dvalue, bool disnull,
                                  Oid element_type, MemoryContext rcontext);
/* The collected values as an array built in rcontext; the state is gone
 * afterwards. */
ArrayValue *makeArrayResult(ArrayAccumState *astate, MemoryContext rcontext);

/* ---- Subscript arithmetic (arrayutils.cpp) ---- */

/* The element count; 54000 when a dimension is negative or the product
 * leaves int32. */
int ArrayGetNItems(int ndim, const int *dims);
/* 54000 unless every dimension is >= 0 and every upper bound fits int32. */
void ArrayCheckBounds(int ndim, const int *dims, const int *lb);
/* Raises "array size exceeds the maximum allowed". */
[[noreturn]] void array_size_error(void);

int ArrayGetOffset(int n, const int *dim, const int *lb, const int *indx);
int ArrayGetOffset0(int n, const int *tup, const int *scale);
void mda_get_range(int n, int *span, const int *st, const int *endp);
void mda_get_prod(int n, const int *range, int *prod);
void mda_get_offset_values(int n, int *dist, const int *prod, const int *span);
int mda_next_tuple(int n, int *curr, const int *span);

/* ---- Subscripts and slices (arraysubs.cpp) ---- */

Datum array_ref(ArrayValue *array, int nSubscripts, int *indx, int arraylen, int elmlen,
                bool elmbyval, char elmalign, bool *isNull);
ArrayValue *array_get_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx,
                            int arraylen, int elmlen, bool elmbyval, char elmalign, bool *isNull);
ArrayValue *array_set(ArrayValue *array, int nSubscripts, int *indx, Datum dataValue, int arraylen,
                      int elmlen, bool elmbyval, char elmalign, bool *isNull);
ArrayValue *array_set_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx,
                            ArrayValue *srcArray, int arraylen, int elmlen, bool elmbyval,
                            char elmalign, bool *isNull);

/* ---- Embedded binary values (arrayio.cpp) ---- */

/*
 * Receives one value embedded in a container's binary form: the next
 * itemlen bytes of buf, presented to the receive function proc as a buffer
 * of their own (ending in a NUL, like every StringInfo).  Advances buf past
 * them; *consumed tells whether proc read all of them.
 */
Datum receive_embedded_value(StringInfo buf, int itemlen, FmgrInfo *proc, Oid typioparam,
                             int32 typmod, bool *consumed);

/* ---- Element mapping (arraymap.cpp) and one-element arrays (arraycat.cpp) ---- */

Datum array_map(FunctionCallInfo fcinfo, Oid inpType, Oid retType, ArrayMapCache *amstate);
ArrayValue *create_singleton_array(FunctionCallInfo fcinfo, Oid element_type, Datum element,
                                   int ndims);

#endif
