/*
 * Array values and their building blocks: storing and fetching elements,
 * building arrays from element values and splitting them again, collecting
 * values one by one into an array, and the SQL functions that report an
 * array's dimensions.
 *
 * Building computes the exact size first and allocates once, zeroed, so
 * alignment padding is always zero and equal arrays are equal byte for
 * byte.  Every builder checks the dimensions it is given (array.h states
 * the invariants), whatever their source.
 */
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "server/types/array_internal.h"
#include "server/types/datum.h"
#include "server/types/varlena.h"

// Turns element values into one contiguous array and back. Values are detoasted if needed,
// measured by array_values_size, given a zeroed block by array_alloc and packed into it by
// CopyArrayEls, with the header ahead of the data. Elements lie back to back, each padded to its
// alignment and with no offset table, so variable-length ones can be reached only by walking from
// the front. accumArrayResult gathers copies in a private memory context until makeArrayResult
// builds the array and drops that context. The dimension functions read only the header.
static ArrayValue *makeMdArrayResult(ArrayAccumState *astate, int ndims, int *dims, int *lbs,
                              MemoryContext rcontext);

namespace zq_array
{

// By-reference elements come back as pointers into the array itself, so they live only as long as
// it does and must not be freed singly.
Datum ArrayCast(const char *ptr, bool byval, int len)
{
    if (!byval)
        return PointerGetDatum(ptr);
    switch (len) {
    case 1:
        return CharGetDatum(*ptr);
    case 2: {
        int16 v;
        memcpy(&v, ptr, sizeof(v));
        return Int16GetDatum(v);
    }
    // Takes the remaining by-value lengths as 4 bytes; ArrayCastAndSet stores none but 1, 2 and 4.
    // memcpy spares ptr any alignment requirement.
    default: {
        int32 v;
        memcpy(&v, ptr, sizeof(v));
        return Int32GetDatum(v);
    }
    }
}

// Stores one element and returns how far dest must advance, padding included: a 5-byte value under
// 4-byte alignment copies 5 bytes and returns 8. The 3 padding bytes are not written, so they keep
// whatever dest held; array_alloc's zeroed block makes them zero.
int ArrayCastAndSet(Datum value, int typlen, bool typbyval, char typalign, char *dest)
{
    int inc;
    if (typbyval) {
        switch (typlen) {
        case 1:
            *dest = DatumGetChar(value);
            break;
        case 2: {
            int16 v = DatumGetInt16(value);
            memcpy(dest, &v, sizeof(v));
            break;
        }
        case 4: {
            int32 v = DatumGetInt32(value);
            memcpy(dest, &v, sizeof(v));
            break;
        }
        default:
            elog(ERROR, "unsupported byval length: %d", typlen);
        }
        inc = typlen;
    } else {
        const char *src = DatumGetPointer(value);
        inc = elem_size(src, typlen);
        memmove(dest, src, inc);
    }
    return align_to(inc, typalign);
}

// With freedata, each by-reference value is freed once copied, so the pointers left in values are
// dead and no pointer may occur twice. The values vector itself stays with the caller.
void CopyArrayEls(char *dest, Datum *values, int nitems, int typlen, bool typbyval, char typalign,
                  bool freedata)
{
    for (int i = 0; i < nitems; i++) {
        dest += ArrayCastAndSet(values[i], typlen, typbyval, typalign, dest);
        if (freedata && !typbyval)
            pfree(DatumGetPointer(values[i]));
    }
}

// Counts bytes including the padding after the last element. Fixed-length types need no look at
// the data; otherwise each length is read at ptr, which must therefore stand on an element
// boundary. The sum is plain int, meant for elements already inside an array; array_values_size
// does the checked sum for new ones.
int array_nelems_size(const char *ptr, int nitems, int typlen, bool typbyval, char typalign)
{
    (void)typbyval;
    if (typlen > 0)
        return nitems * align_to(typlen, typalign);
    int size = 0;
    for (int i = 0; i < nitems; i++) {
        int inc = align_to(elem_size(ptr, typlen), typalign);
        ptr += inc;
        size += inc;
    }
    return size;
}

char *array_seek(char *ptr, int nitems, int typlen, bool typbyval, char typalign)
{
    return ptr + array_nelems_size(ptr, nitems, typlen, typbyval, typalign);
}

int array_copy(char *dest, int nitems, const char *src, int typlen, bool typbyval, char typalign)
{
    int numbytes = array_nelems_size(src, nitems, typlen, typbyval, typalign);
    memmove(dest, src, numbytes);
    return numbytes;
}

// Returns the data size alone; ndims matters only for checking that header plus data fit in
// MaxArraySize. Three 6-byte elements under 4-byte alignment give 24.
int array_values_size(const Datum *values, int nitems, int ndims, int typlen, bool typbyval,
                      char typalign)
{
    int64 total = 0;
    if (typlen > 0) {
        total = (int64)nitems * align_to(typlen, typalign);
    } else {
        for (int i = 0; i < nitems; i++) {
            Assert(typlen != -1 || !VARATT_IS_EXTENDED(DatumGetPointer(values[i])));
            total += align_to(elem_size(DatumGetPointer(values[i]), typlen), typalign);
            // Checked on every step, so an oversized input stops early and the running total stays
            // far from int64 overflow.
            if (total > MaxArraySize)
                array_size_error();
        }
    }
    (void)typbyval;
    if (total + (int64)ARR_OVERHEAD(ndims) > MaxArraySize)
        array_size_error();
    return (int)total;
}

// Overwrites the caller's vector in place and does not free the values it replaces.
void detoast_values(Datum *values, int nitems)
{
    for (int i = 0; i < nitems; i++)
        values[i] = PointerGetDatum(ZQ_DETOAST_DATUM(values[i]));
}

// The data area is returned zeroed for the caller to fill. With ndims 0, dims and lbs are not read
// and may be null.
ArrayValue *array_alloc(int ndims, const int *dims, const int *lbs, Oid elemtype, int datasize)
{
    Assert(ndims >= 0 && ndims <= MAXDIM && datasize >= 0);
    int64 nbytes = (int64)ARR_OVERHEAD(ndims) + datasize;
    if (nbytes > MaxArraySize)
        array_size_error();
    ArrayValue *result = palloc0_sized<ArrayValue>(nbytes);
    result->size = (int32)nbytes;
    result->ndim = ndims;
    result->flags = 0;
    result->elemtype = elemtype;
    if (ndims > 0) {
        memcpy(ARR_DIMS(result), dims, ndims * sizeof(int));
        memcpy(ARR_LBOUND(result), lbs, ndims * sizeof(int));
    }
    return result;
}

// sqlstate serves only the too-few case; too many dimensions has its own code, which is why
// callers testing just the upper limit can pass 0.
void check_ndims(int ndims, int minimum, int sqlstate)
{
    if (ndims < minimum)
        ereport(ERROR, (errcode(sqlstate), errmsg("invalid number of dimensions: %d", ndims)));
    if (ndims > MAXDIM)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)",
                               ndims, MAXDIM)));
}

void fill_elem_layout(ArrayElemTypeCache *cache, Oid element_type)
{
    if (cache->element_type == element_type)
        return;
    get_typlenbyvalalign(element_type, &cache->typlen, &cache->typbyval, &cache->typalign);
    // Set after the lookup, so a lookup that raises an error does not mark the entry as filled for
    // this type.
    cache->element_type = element_type;
}

} // namespace zq_array

using namespace zq_array;

/* ---- Building and splitting ---- */

ArrayValue *construct_array(Datum *elems, int nelems, Oid elmtype, int elmlen, bool elmbyval,
                            char elmalign)
{
    int dims[1] = {nelems};
    int lbs[1] = {1};
    return construct_md_array(elems, 1, dims, lbs, elmtype, elmlen, elmbyval, elmalign);
}

ArrayValue *construct_empty_array(Oid elmtype)
{
    return array_alloc(0, nullptr, nullptr, elmtype, 0);
}

// For elmlen -1 the caller's elems are replaced by their detoasted forms.
ArrayValue *construct_md_array(Datum *elems, int ndims, int *dims, int *lbs, Oid elmtype,
                               int elmlen, bool elmbyval, char elmalign)
{
    check_ndims(ndims, 0, ERRCODE_INVALID_PARAMETER_VALUE);
    if (ndims == 0)
        return construct_empty_array(elmtype);

    ArrayCheckBounds(ndims, dims, lbs);
    int nelems = ArrayGetNItems(ndims, dims);
    // Must come before sizing: the size and the copy both have to see the plain form of each
    // value.
    if (elmlen == -1)
        detoast_values(elems, nelems);
    int nbytes = array_values_size(elems, nelems, ndims, elmlen, elmbyval, elmalign);
    ArrayValue *result = array_alloc(ndims, dims, lbs, elmtype, nbytes);
    CopyArrayEls(ARR_DATA_PTR(result), elems, nelems, elmlen, elmbyval, elmalign, false);
    return result;
}

// Only the Datum vector is allocated; by-reference entries point into array, which must outlive
// them. An empty array yields a null vector and count 0.
void deconstruct_array(ArrayValue *array, Oid elmtype, int elmlen, bool elmbyval, char elmalign,
                       Datum **elemsp, int *nelemsp)
{
    (void)elmtype;
    int nelems = ArrayGetNItems(ARR_NDIM(array), ARR_DIMS(array));
    *nelemsp = nelems;
    if (nelems <= 0) {
        *elemsp = nullptr;
        return;
    }
    Datum *elems = palloc_array(Datum, nelems);
    const char *p = ARR_DATA_PTR(array);
    for (int i = 0; i < nelems; i++) {
        elems[i] = ArrayCast(p, elmbyval, elmlen);
        p += align_to(elem_size(p, elmlen), elmalign);
    }
    *elemsp = elems;
}

/* ---- Collecting values one by one ---- */

/* The value array grows in steps of this many entries. */
static const int ACCUM_CHUNK = 64;

// Pass null to start, then the returned state each time; rcontext is used only on that first call.
// A null element raises an error.
ArrayAccumState *accumArrayResult(ArrayAccumState *astate, Datum dvalue, bool disnull,
                                  Oid element_type, MemoryContext rcontext)
{
    MemoryContext oldcontext;
    if (astate == nullptr) {
        MemoryContext arr_context =
            AllocSetContextCreate(rcontext, "accumArrayResult", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        oldcontext = MemoryContextSwitchTo(arr_context);
        astate = palloc0_object(ArrayAccumState);
        astate->mcontext = arr_context;
        astate->dvalues = palloc_array(Datum, ACCUM_CHUNK);
        astate->nelems = 0;
        astate->element_type = element_type;
        get_typlenbyvalalign(element_type, &astate->typlen, &astate->typbyval, &astate->typalign);
    } else {
        oldcontext = MemoryContextSwitchTo(astate->mcontext);
        Assert(astate->element_type == element_type);
        // The first chunk covers entries 0 to 63; at nelems 64 the vector grows to 128, at 128 to
        // 192.
        if (astate->nelems % ACCUM_CHUNK == 0)
            astate->dvalues = repalloc_array(astate->dvalues, astate->nelems + ACCUM_CHUNK);
    }
    if (disnull) {
        MemoryContextSwitchTo(oldcontext);
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("null array elements not supported")));
    }
    // Copied while the private context is current, so the state does not depend on the caller's
    // value afterwards.
    astate->dvalues[astate->nelems++] = datumCopy(dvalue, astate->typbyval, astate->typlen);
    MemoryContextSwitchTo(oldcontext);
    return astate;
}

// Needs a state, so a caller that accumulated nothing must handle that case itself.
ArrayValue *makeArrayResult(ArrayAccumState *astate, MemoryContext rcontext)
{
    Assert(astate != nullptr);
    int dims[1] = {astate->nelems};
    int lbs[1] = {1};
    return makeMdArrayResult(astate, 1, dims, lbs, rcontext);
}

static ArrayValue *makeMdArrayResult(ArrayAccumState *astate, int ndims, int *dims, int *lbs,
                              MemoryContext rcontext)
{
    // The result must be built outside the state's own context, which is deleted below.
    MemoryContext oldcontext = MemoryContextSwitchTo(rcontext);
    ArrayValue *result = construct_md_array(astate->dvalues, ndims, dims, lbs, astate->element_type,
                                            astate->typlen, astate->typbyval, astate->typalign);
    MemoryContextSwitchTo(oldcontext);
    // Frees the copied values, the vector and astate itself, so the state cannot be used again.
    MemoryContextDelete(astate->mcontext);
    return result;
}

/* ---- SQL functions: dimensions ---- */

static bool has_valid_ndim(const ArrayValue *v)
{
    // Zero-dimensional (empty) arrays fail this test, so the functions below return NULL for them.
    return ARR_NDIM(v) > 0 && ARR_NDIM(v) <= MAXDIM;
}

Datum array_dims(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    if (!has_valid_ndim(v))
        ZQ_RETURN_NULL();
    StringInfoData buf;
    initStringInfo(&buf);
    for (int i = 0; i < ARR_NDIM(v); i++) {
        int lb = ARR_LBOUND(v)[i];
        // The upper bound is inclusive: lower bound 0 with 3 elements prints [0:2].
        appendStringInfo(&buf, "[%d:%d]", lb, lb + ARR_DIMS(v)[i] - 1);
    }
    ZQ_RETURN_TEXT_P(text_from_bytes(buf.data, buf.len));
}

Datum array_lower(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    int reqdim = ZQ_GETARG_INT32(1);
    // reqdim counts from 1; a dimension the array lacks gives NULL, not an error.
    if (!has_valid_ndim(v) || reqdim <= 0 || reqdim > ARR_NDIM(v))
        ZQ_RETURN_NULL();
    ZQ_RETURN_INT32(ARR_LBOUND(v)[reqdim - 1]);
}

Datum array_upper(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    int reqdim = ZQ_GETARG_INT32(1);
    if (!has_valid_ndim(v) || reqdim <= 0 || reqdim > ARR_NDIM(v))
        ZQ_RETURN_NULL();
    // Lower bound 5 with 3 elements gives 7.
    ZQ_RETURN_INT32(ARR_LBOUND(v)[reqdim - 1] + ARR_DIMS(v)[reqdim - 1] - 1);
}
