/*
 * Array subscripting: fetching one element or a slice, and replacing one
 * element or a slice, for expressions and for the assignment targets of
 * INSERT and UPDATE.
 *
 * The routines also work on fixed-length types that have an element type
 * (a name is 64 one-byte elements): such a value (arraylen > 0) is one
 * dimension of arraylen / elmlen elements with lower bound 0, its own bytes
 * the data.  Fetches never fail on bad subscripts, they give null.  Updates
 * never modify their input: they build the new array in one allocation of
 * exactly its size, copying the unchanged bytes before and after the
 * changed part as blocks.  A one-dimensional array may grow by assignment
 * just past either end (a slice may also reach further out, as long as it
 * leaves no hole); any other subscript outside the array is an error.
 *
 * Callers pass subscript arrays of MAXDIM entries: the slice routines fill
 * the positions beyond nSubscripts with the full range of their dimension.
 */
#include <climits>

#include "server/foundation/elog.h"
#include "server/types/array_internal.h"

using namespace zq_array;

[[noreturn]] static void invalid_subscripts(void)
{
    ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("invalid array subscripts")));
}

/* Whether subscript x lies within lb .. lb + dim - 1. */
static bool within(int x, int dim, int lb)
{
    return x >= lb && (int64)x - lb < dim;
}

/* A dimension computed from subscripts; 54000 beyond int32. */
static int checked_extent(int64 extent)
{
    if (extent > INT_MAX)
        array_size_error();
    return (int)extent;
}

static int aligned_size(const char *p, int elmlen, char elmalign)
{
    return align_to(elem_size(p, elmlen), elmalign);
}

/* ---- Slice walks ---- */

/* What a walk over the slice st .. endp of an array needs. */
struct SliceWalk {
    int ndim;
    int span[MAXDIM];
    int dist[MAXDIM];
    int indx[MAXDIM];
    int j; /* dimension to skip for before the next element */
};

/* Starts a walk; returns the element number of the slice's first element. */
static int start_walk(SliceWalk *w, int ndim, const int *dim, const int *lb, const int *st,
                      const int *endp)
{
    int prod[MAXDIM];
    w->ndim = ndim;
    mda_get_range(ndim, w->span, st, endp);
    mda_get_prod(ndim, dim, prod);
    mda_get_offset_values(ndim, w->dist, prod, w->span);
    for (int i = 0; i < ndim; i++)
        w->indx[i] = 0;
    w->j = ndim - 1;
    return ArrayGetOffset(ndim, dim, lb, st);
}

/* Elements to skip before the next slice element, or -1 when done. */
static int next_skip(SliceWalk *w)
{
    if (w->j < 0)
        return -1;
    int skip = w->dist[w->j];
    w->j = mda_next_tuple(w->ndim, w->indx, w->span);
    return skip;
}

static int array_slice_size(int ndim, const int *dim, const int *lb, char *arraydataptr,
                            const int *st, const int *endp, int typlen, bool typbyval,
                            char typalign)
{
    int span[MAXDIM];
    mda_get_range(ndim, span, st, endp);
    if (typlen > 0)
        return ArrayGetNItems(ndim, span) * align_to(typlen, typalign);
    SliceWalk w;
    char *ptr = array_seek(arraydataptr, start_walk(&w, ndim, dim, lb, st, endp), typlen, typbyval,
                           typalign);
    int count = 0;
    for (int skip; (skip = next_skip(&w)) >= 0;) {
        ptr = array_seek(ptr, skip, typlen, typbyval, typalign);
        int inc = aligned_size(ptr, typlen, typalign);
        ptr += inc;
        count += inc;
    }
    return count;
}

static void array_extract_slice(int ndim, const int *dim, const int *lb, char *arraydataptr,
                                const int *st, const int *endp, char *destPtr, int typlen,
                                bool typbyval, char typalign)
{
    SliceWalk w;
    char *srcPtr = array_seek(arraydataptr, start_walk(&w, ndim, dim, lb, st, endp), typlen,
                              typbyval, typalign);
    for (int skip; (skip = next_skip(&w)) >= 0;) {
        srcPtr = array_seek(srcPtr, skip, typlen, typbyval, typalign);
        int inc = array_copy(destPtr, 1, srcPtr, typlen, typbyval, typalign);
        destPtr += inc;
        srcPtr += inc;
    }
}

/* Writes at destPtr the old data with the slice's elements replaced by
 * consecutive elements from srcPtr. */
static void array_insert_slice(int ndim, const int *dim, const int *lb, char *origPtr,
                               int origdatasize, char *destPtr, const int *st, const int *endp,
                               char *srcPtr, int typlen, bool typbyval, char typalign)
{
    SliceWalk w;
    int first = start_walk(&w, ndim, dim, lb, st, endp);
    int inc = array_copy(destPtr, first, origPtr, typlen, typbyval, typalign);
    destPtr += inc;
    origPtr += inc;
    origdatasize -= inc;
    for (int skip; (skip = next_skip(&w)) >= 0;) {
        inc = array_copy(destPtr, skip, origPtr, typlen, typbyval, typalign);
        destPtr += inc;
        origPtr += inc;
        origdatasize -= inc;
        inc = array_copy(destPtr, 1, srcPtr, typlen, typbyval, typalign);
        destPtr += inc;
        srcPtr += inc;
        inc = aligned_size(origPtr, typlen, typalign);
        origPtr += inc;
        origdatasize -= inc;
    }
    memcpy(destPtr, origPtr, origdatasize);
}

/* ---- Fetching ---- */

Datum array_ref(ArrayValue *array, int nSubscripts, int *indx, int arraylen, int elmlen,
                bool elmbyval, char elmalign, bool *isNull)
{
    *isNull = true;
    if (array == nullptr)
        return (Datum)0;
    int ndim, fixed_dim[1], fixed_lb[1];
    int *dim, *lb;
    char *data;
    if (arraylen > 0) {
        ndim = 1;
        fixed_dim[0] = arraylen / elmlen;
        fixed_lb[0] = 0;
        dim = fixed_dim;
        lb = fixed_lb;
        data = (char *)array;
    } else {
        array = DatumGetArrayValueP(PointerGetDatum(array));
        ndim = ARR_NDIM(array);
        dim = ARR_DIMS(array);
        lb = ARR_LBOUND(array);
        data = ARR_DATA_PTR(array);
    }
    if (ndim != nSubscripts || ndim <= 0 || ndim > MAXDIM)
        return (Datum)0;
    for (int i = 0; i < ndim; i++)
        if (!within(indx[i], dim[i], lb[i]))
            return (Datum)0;
    int offset = ArrayGetOffset(nSubscripts, dim, lb, indx);
    char *retptr = array_seek(data, offset, elmlen, elmbyval, elmalign);
    *isNull = false;
    return ArrayCast(retptr, elmbyval, elmlen);
}

ArrayValue *array_get_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx,
                            int arraylen, int elmlen, bool elmbyval, char elmalign, bool *isNull)
{
    *isNull = true;
    if (array == nullptr)
        return nullptr;
    if (arraylen > 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("slices of fixed-length arrays not implemented")));
    array = DatumGetArrayValueP(PointerGetDatum(array));
    int ndim = ARR_NDIM(array);
    int *dim = ARR_DIMS(array);
    int *lb = ARR_LBOUND(array);
    if (ndim < nSubscripts || ndim <= 0 || ndim > MAXDIM)
        return nullptr;
    for (int i = 0; i < ndim; i++) {
        int last = lb[i] + dim[i] - 1;
        if (i >= nSubscripts) {
            lowerIndx[i] = lb[i];
            upperIndx[i] = last;
        }
        if (lowerIndx[i] < lb[i])
            lowerIndx[i] = lb[i];
        if (upperIndx[i] > last)
            upperIndx[i] = last;
        if (lowerIndx[i] > upperIndx[i])
            return nullptr;
    }

    char *data = ARR_DATA_PTR(array);
    int span[MAXDIM], lbs[MAXDIM];
    mda_get_range(ndim, span, lowerIndx, upperIndx);
    for (int i = 0; i < ndim; i++)
        lbs[i] = 1;
    int bytes =
        array_slice_size(ndim, dim, lb, data, lowerIndx, upperIndx, elmlen, elmbyval, elmalign);
    ArrayValue *result = array_alloc(ndim, span, lbs, ARR_ELEMTYPE(array), bytes);
    array_extract_slice(ndim, dim, lb, data, lowerIndx, upperIndx, ARR_DATA_PTR(result), elmlen,
                        elmbyval, elmalign);
    *isNull = false;
    return result;
}

/* ---- Replacing one element ---- */

/* array_set on a fixed-length array-like value. */
static ArrayValue *set_fixed_length(ArrayValue *array, int nSubscripts, const int *indx,
                                    Datum dataValue, int arraylen, int elmlen, bool elmbyval,
                                    char elmalign)
{
    if (nSubscripts != 1 || indx[0] < 0 || (int64)indx[0] * elmlen >= arraylen)
        invalid_subscripts();
    char *result = (char *)palloc(arraylen);
    memcpy(result, array, arraylen);
    ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, result + indx[0] * elmlen);
    return (ArrayValue *)result;
}

/*
 * Grows dims/lbs (copies of the array's) so that indx is inside: only a
 * one-dimensional array, and only by one element at either end.  Returns
 * -1 when it grew at the front, 1 at the end, 0 when indx was inside.
 */
static int extend_for_element(int ndim, int *dim, int *lb, const int *indx)
{
    int grown = 0;
    for (int i = 0; i < ndim; i++) {
        if (within(indx[i], dim[i], lb[i]))
            continue;
        if (ndim == 1 && (int64)indx[i] == (int64)lb[i] - 1) {
            dim[i]++;
            lb[i]--;
            grown = -1;
        } else if (ndim == 1 && (int64)indx[i] == (int64)lb[i] + dim[i]) {
            dim[i]++;
            grown = 1;
        } else {
            invalid_subscripts();
        }
    }
    ArrayGetNItems(ndim, dim);
    return grown;
}

ArrayValue *array_set(ArrayValue *array, int nSubscripts, int *indx, Datum dataValue, int arraylen,
                      int elmlen, bool elmbyval, char elmalign, bool *isNull)
{
    *isNull = true;
    if (array == nullptr)
        return nullptr;
    *isNull = false;
    if (arraylen > 0)
        return set_fixed_length(array, nSubscripts, indx, dataValue, arraylen, elmlen, elmbyval,
                                elmalign);
    if (elmlen == -1)
        dataValue = PointerGetDatum(ZQ_DETOAST_DATUM(dataValue));
    array = DatumGetArrayValueP(PointerGetDatum(array));
    int ndim = ARR_NDIM(array);
    Oid elemtype = ARR_ELEMTYPE(array);

    if (ndim == 0) {
        int dim[MAXDIM], lb[MAXDIM];
        for (int i = 0; i < nSubscripts && i < MAXDIM; i++) {
            dim[i] = 1;
            lb[i] = indx[i];
        }
        return construct_md_array(&dataValue, nSubscripts, dim, lb, elemtype, elmlen, elmbyval,
                                  elmalign);
    }
    if (ndim != nSubscripts || ndim > MAXDIM)
        invalid_subscripts();

    int dim[MAXDIM], lb[MAXDIM];
    memcpy(dim, ARR_DIMS(array), ndim * sizeof(int));
    memcpy(lb, ARR_LBOUND(array), ndim * sizeof(int));
    int grown = extend_for_element(ndim, dim, lb, indx);

    char *data = ARR_DATA_PTR(array);
    int olddatasize = ARR_SIZE(array) - (int)ARR_OVERHEAD(ndim);
    int lenbefore, olditemlen;
    if (grown < 0) {
        lenbefore = 0;
        olditemlen = 0;
    } else if (grown > 0) {
        lenbefore = olddatasize;
        olditemlen = 0;
    } else {
        char *elt_ptr =
            array_seek(data, ArrayGetOffset(ndim, dim, lb, indx), elmlen, elmbyval, elmalign);
        lenbefore = (int)(elt_ptr - data);
        olditemlen = aligned_size(elt_ptr, elmlen, elmalign);
    }
    int lenafter = olddatasize - lenbefore - olditemlen;
    int newitemlen = elmbyval ? align_to(elmlen, elmalign)
                              : aligned_size(DatumGetPointer(dataValue), elmlen, elmalign);

    int64 datasize = (int64)lenbefore + newitemlen + lenafter;
    if (datasize > MaxArraySize)
        array_size_error();
    ArrayValue *result = array_alloc(ndim, dim, lb, elemtype, (int)datasize);
    char *dest = ARR_DATA_PTR(result);
    memcpy(dest, data, lenbefore);
    ArrayCastAndSet(dataValue, elmlen, elmbyval, elmalign, dest + lenbefore);
    memcpy(dest + lenbefore + newitemlen, data + lenbefore + olditemlen, lenafter);
    return result;
}

/* ---- Replacing a slice ---- */

/* Slice assignment into the empty array: the slice becomes the array. */
static ArrayValue *set_slice_of_empty(ArrayValue *array, int nSubscripts, const int *upperIndx,
                                      const int *lowerIndx, ArrayValue *srcArray, int elmlen,
                                      bool elmbyval, char elmalign)
{
    Oid elemtype = ARR_ELEMTYPE(array);
    int dim[MAXDIM], lb[MAXDIM];
    if (nSubscripts > MAXDIM)
        invalid_subscripts();
    for (int i = 0; i < nSubscripts; i++) {
        if (upperIndx[i] < lowerIndx[i])
            invalid_subscripts();
        dim[i] = checked_extent((int64)upperIndx[i] - lowerIndx[i] + 1);
        lb[i] = lowerIndx[i];
    }
    Datum *dvalues;
    int nelems;
    deconstruct_array(srcArray, elemtype, elmlen, elmbyval, elmalign, &dvalues, &nelems);
    if (nelems < ArrayGetNItems(nSubscripts, dim))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("source array too small")));
    return construct_md_array(dvalues, nSubscripts, dim, lb, elemtype, elmlen, elmbyval, elmalign);
}

/*
 * Checks the slice against the array's dims/lbs (copies), growing a
 * one-dimensional array to the slice when it leaves no hole, and fills the
 * positions beyond nSubscripts with their full range.
 */
static void fit_slice(int ndim, int nSubscripts, int *dim, int *lb, int *upperIndx, int *lowerIndx)
{
    if (ndim == 1) {
        if (lowerIndx[0] > upperIndx[0])
            invalid_subscripts();
        if (lowerIndx[0] < lb[0]) {
            if ((int64)upperIndx[0] < (int64)lb[0] - 1)
                invalid_subscripts();
            dim[0] = checked_extent((int64)dim[0] + lb[0] - lowerIndx[0]);
            lb[0] = lowerIndx[0];
        }
        if (!within(upperIndx[0], dim[0], lb[0])) {
            if ((int64)lowerIndx[0] > (int64)lb[0] + dim[0])
                invalid_subscripts();
            dim[0] = checked_extent((int64)upperIndx[0] - lb[0] + 1);
        }
        return;
    }
    for (int i = 0; i < ndim; i++) {
        if (i >= nSubscripts) {
            lowerIndx[i] = lb[i];
            upperIndx[i] = lb[i] + dim[i] - 1;
        }
        if (lowerIndx[i] > upperIndx[i] || !within(lowerIndx[i], dim[i], lb[i]) ||
            !within(upperIndx[i], dim[i], lb[i]))
            invalid_subscripts();
    }
}

ArrayValue *array_set_slice(ArrayValue *array, int nSubscripts, int *upperIndx, int *lowerIndx,
                            ArrayValue *srcArray, int arraylen, int elmlen, bool elmbyval,
                            char elmalign, bool *isNull)
{
    *isNull = true;
    if (array == nullptr)
        return nullptr;
    *isNull = false;
    if (srcArray == nullptr)
        return array;
    if (arraylen > 0)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("updates on slices of fixed-length arrays not implemented")));
    array = DatumGetArrayValueP(PointerGetDatum(array));
    srcArray = DatumGetArrayValueP(PointerGetDatum(srcArray));
    int ndim = ARR_NDIM(array);
    if (ndim == 0)
        return set_slice_of_empty(array, nSubscripts, upperIndx, lowerIndx, srcArray, elmlen,
                                  elmbyval, elmalign);
    if (ndim < nSubscripts || ndim > MAXDIM || (ndim == 1 && nSubscripts != 1))
        invalid_subscripts();

    int dim[MAXDIM], lb[MAXDIM];
    memcpy(dim, ARR_DIMS(array), ndim * sizeof(int));
    memcpy(lb, ARR_LBOUND(array), ndim * sizeof(int));
    fit_slice(ndim, nSubscripts, dim, lb, upperIndx, lowerIndx);
    ArrayCheckBounds(ndim, dim, lb);
    ArrayGetNItems(ndim, dim);

    int span[MAXDIM];
    mda_get_range(ndim, span, lowerIndx, upperIndx);
    int nsrcitems = ArrayGetNItems(ndim, span);
    if (nsrcitems > ArrayGetNItems(ARR_NDIM(srcArray), ARR_DIMS(srcArray)))
        ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR), errmsg("source array too small")));

    char *data = ARR_DATA_PTR(array);
    int olddatasize = ARR_SIZE(array) - (int)ARR_OVERHEAD(ndim);
    int lenbefore = 0, olditemsize;
    if (ndim > 1) {
        olditemsize = array_slice_size(ndim, ARR_DIMS(array), ARR_LBOUND(array), data, lowerIndx,
                                       upperIndx, elmlen, elmbyval, elmalign);
    } else {
        /* The overlap of the slice with the old elements. */
        int oldlb = ARR_LBOUND(array)[0];
        int64 oldub = (int64)oldlb + ARR_DIMS(array)[0] - 1;
        int64 slicelb = lowerIndx[0] > oldlb ? lowerIndx[0] : oldlb;
        int64 sliceub = upperIndx[0] < oldub ? upperIndx[0] : oldub;
        int itemsbefore = (int)((slicelb < oldub + 1 ? slicelb : oldub + 1) - oldlb);
        lenbefore = array_nelems_size(data, itemsbefore, elmlen, elmbyval, elmalign);
        olditemsize = slicelb > sliceub
                          ? 0
                          : array_nelems_size(data + lenbefore, (int)(sliceub - slicelb + 1),
                                              elmlen, elmbyval, elmalign);
    }
    char *srcdata = ARR_DATA_PTR(srcArray);
    int newitemsize = array_nelems_size(srcdata, nsrcitems, elmlen, elmbyval, elmalign);
    int64 datasize = (int64)olddatasize - olditemsize + newitemsize;
    if (datasize > MaxArraySize)
        array_size_error();
    ArrayValue *result = array_alloc(ndim, dim, lb, ARR_ELEMTYPE(array), (int)datasize);
    char *dest = ARR_DATA_PTR(result);
    if (ndim > 1) {
        array_insert_slice(ndim, dim, lb, data, olddatasize, dest, lowerIndx, upperIndx, srcdata,
                           elmlen, elmbyval, elmalign);
    } else {
        int lenafter = olddatasize - lenbefore - olditemsize;
        memcpy(dest, data, lenbefore);
        memcpy(dest + lenbefore, srcdata, newitemsize);
        memcpy(dest + lenbefore + newitemsize, data + lenbefore + olditemsize, lenafter);
    }
    return result;
}
