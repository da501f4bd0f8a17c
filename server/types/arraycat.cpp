/*
 * Array concatenation and one-element arrays: array_push (appending or
 * prepending one element to a one-dimensional or empty array), array_cat
 * (joining two arrays of the same element type whose dimensions fit) and
 * create_singleton_array (a one-element array of any number of
 * dimensions, for other built-in functions).
 *
 * array_cat copies both data areas as blocks: data sizes are whole
 * multiples of the element alignment, so the copied elements stay aligned.
 * array_push reuses array_set's one-element growth.
 */
#include <climits>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/array_internal.h"
#include "server/types/format_type.h"

using namespace zq_array;

/* The element cache in the call's slot (a fresh one without FmgrInfo). */
static ArrayElemTypeCache *elem_layout_cache(FunctionCallInfo fcinfo, Oid element_type,
                                             ArrayElemTypeCache *local)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    ArrayElemTypeCache *cache = local;
    if (flinfo != nullptr) {
        if (flinfo->fn_extra == nullptr)
            flinfo->fn_extra = MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(ArrayElemTypeCache));
        cache = (ArrayElemTypeCache *)flinfo->fn_extra;
    } else {
        memset(local, 0, sizeof(*local));
    }
    fill_elem_layout(cache, element_type);
    return cache;
}

/* A subscript computed next to a bound; 54000 beyond int32. */
static int checked_subscript(int64 subscript)
{
    if (subscript > INT_MAX || subscript < INT_MIN)
        array_size_error();
    return (int)subscript;
}

Datum array_push(ZQ_FUNCTION_ARGS)
{
    Oid arg0_typeid = get_fn_expr_argtype(fcinfo->flinfo, 0);
    Oid arg1_typeid = get_fn_expr_argtype(fcinfo->flinfo, 1);
    if (!OidIsValid(arg0_typeid) || !OidIsValid(arg1_typeid))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("could not determine input data types")));
    bool append;
    if (OidIsValid(get_element_type(arg0_typeid)))
        append = true;
    else if (OidIsValid(get_element_type(arg1_typeid)))
        append = false;
    else
        ereport(ERROR,
                (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("neither input type is an array")));
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(append ? 0 : 1);
    Datum newelem = ZQ_GETARG_DATUM(append ? 1 : 0);

    int indx;
    if (ARR_NDIM(v) == 1) {
        int64 lb = ARR_LBOUND(v)[0];
        indx = checked_subscript(append ? lb + ARR_DIMS(v)[0] : lb - 1);
    } else if (ARR_NDIM(v) == 0) {
        indx = 1;
    } else {
        ereport(ERROR, (errcode(ERRCODE_DATA_EXCEPTION),
                        errmsg("argument must be empty or one-dimensional array")));
    }
    ArrayElemTypeCache local;
    ArrayElemTypeCache *cache = elem_layout_cache(fcinfo, ARR_ELEMTYPE(v), &local);
    bool isNull;
    ArrayValue *result = array_set(v, 1, &indx, newelem, -1, cache->typlen, cache->typbyval,
                                   cache->typalign, &isNull);
    ZQ_RETURN_ARRAYVALUE_P(result);
}

[[noreturn]] static void incompatible(const char *detail)
{
    ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("cannot concatenate incompatible arrays"), errdetail("%s", detail)));
}

/*
 * The result's dimensions when the smaller array becomes one more element
 * of the larger one's outer dimension: dims/lbs start as the larger's.
 */
static void fit_as_element(int nsmall, const int *dims_small, const int *lbs_small, int *dims,
                           int *lbs)
{
    for (int i = 0; i < nsmall; i++)
        if (dims_small[i] != dims[i + 1] || lbs_small[i] != lbs[i + 1])
            incompatible("Arrays with differing dimensions are not compatible for concatenation.");
    dims[0] = checked_subscript((int64)dims[0] + 1);
}

Datum array_cat(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v1 = ZQ_GETARG_ARRAYVALUE_P(0);
    ArrayValue *v2 = ZQ_GETARG_ARRAYVALUE_P(1);
    if (ARR_ELEMTYPE(v1) != ARR_ELEMTYPE(v2))
        ereport(ERROR,
                (errcode(ERRCODE_DATATYPE_MISMATCH),
                 errmsg("cannot concatenate incompatible arrays"),
                 errdetail("Arrays with element types %s and %s are not compatible for "
                           "concatenation.",
                           format_type_be(ARR_ELEMTYPE(v1)), format_type_be(ARR_ELEMTYPE(v2)))));
    int ndims1 = ARR_NDIM(v1), ndims2 = ARR_NDIM(v2);
    if (ndims1 == 0 && ndims2 > 0)
        ZQ_RETURN_ARRAYVALUE_P(v2);
    if (ndims2 == 0)
        ZQ_RETURN_ARRAYVALUE_P(v1);
    if (ndims1 != ndims2 && ndims1 != ndims2 - 1 && ndims1 != ndims2 + 1)
        ereport(ERROR,
                (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                 errmsg("cannot concatenate incompatible arrays"),
                 errdetail("Arrays of %d and %d dimensions are not compatible for concatenation.",
                           ndims1, ndims2)));

    int *dims1 = ARR_DIMS(v1), *lbs1 = ARR_LBOUND(v1);
    int *dims2 = ARR_DIMS(v2), *lbs2 = ARR_LBOUND(v2);
    int ndims = ndims1 > ndims2 ? ndims1 : ndims2;
    int dims[MAXDIM], lbs[MAXDIM];
    if (ndims1 == ndims2) {
        memcpy(dims, dims1, ndims * sizeof(int));
        memcpy(lbs, lbs1, ndims * sizeof(int));
        for (int i = 1; i < ndims; i++)
            if (dims1[i] != dims2[i] || lbs1[i] != lbs2[i])
                incompatible("Arrays with differing element dimensions are not compatible for "
                             "concatenation.");
        dims[0] = checked_subscript((int64)dims1[0] + dims2[0]);
    } else if (ndims1 < ndims2) {
        /* the first array becomes a new first element of the second */
        memcpy(dims, dims2, ndims * sizeof(int));
        memcpy(lbs, lbs2, ndims * sizeof(int));
        fit_as_element(ndims1, dims1, lbs1, dims, lbs);
        lbs[0] = checked_subscript((int64)lbs[0] - 1);
    } else {
        /* the second array becomes a new last element of the first */
        memcpy(dims, dims1, ndims * sizeof(int));
        memcpy(lbs, lbs1, ndims * sizeof(int));
        fit_as_element(ndims2, dims2, lbs2, dims, lbs);
    }
    ArrayCheckBounds(ndims, dims, lbs);
    ArrayGetNItems(ndims, dims);

    int ndatabytes1 = ARR_SIZE(v1) - (int)ARR_OVERHEAD(ndims1);
    int ndatabytes2 = ARR_SIZE(v2) - (int)ARR_OVERHEAD(ndims2);
    if ((int64)ndatabytes1 + ndatabytes2 > MaxArraySize)
        array_size_error();
    ArrayValue *result = array_alloc(ndims, dims, lbs, ARR_ELEMTYPE(v1), ndatabytes1 + ndatabytes2);
    memcpy(ARR_DATA_PTR(result), ARR_DATA_PTR(v1), ndatabytes1);
    memcpy(ARR_DATA_PTR(result) + ndatabytes1, ARR_DATA_PTR(v2), ndatabytes2);
    ZQ_RETURN_ARRAYVALUE_P(result);
}

ArrayValue *create_singleton_array(FunctionCallInfo fcinfo, Oid element_type, Datum element,
                                   int ndims)
{
    if (!OidIsValid(element_type))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid array element type OID: %u", element_type)));
    check_ndims(ndims, 1, ERRCODE_INVALID_PARAMETER_VALUE);
    int dims[MAXDIM], lbs[MAXDIM];
    for (int i = 0; i < ndims; i++) {
        dims[i] = 1;
        lbs[i] = 1;
    }
    ArrayElemTypeCache local;
    ArrayElemTypeCache *cache = elem_layout_cache(fcinfo, element_type, &local);
    return construct_md_array(&element, ndims, dims, lbs, element_type, cache->typlen,
                              cache->typbyval, cache->typalign);
}
