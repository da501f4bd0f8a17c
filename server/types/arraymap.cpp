/*
 * Element mapping of arrays: array_map applies a function to every element
 * and builds the array of the results; the array casts use it to convert
 * arrays element by element (to another element type, or applying a type
 * modifier such as a length limit to every element).
 *
 * The element function is looked up once per call site and called through
 * a reused call record; the result array is allocated once, after every
 * element result and its size are known.  A cast between binary-compatible
 * element types copies the array in one block and only rewrites its
 * element type.
 */
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/parser/parse_coerce.h"
#include "server/types/array_internal.h"
#include "server/types/datum.h"
#include "server/types/format_type.h"

using namespace zq_array;

Datum array_map(FunctionCallInfo fcinfo, Oid inpType, Oid retType, ArrayMapCache *amstate)
{
    if (fcinfo->nargs < 1)
        elog(ERROR, "invalid nargs: %d", fcinfo->nargs);
    if (ZQ_ARGISNULL(0))
        elog(ERROR, "null input array");
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    int ndim = ARR_NDIM(v);
    int nitems = ArrayGetNItems(ndim, ARR_DIMS(v));
    if (nitems <= 0)
        ZQ_RETURN_ARRAYVALUE_P(construct_empty_array(retType));

    ArrayElemTypeCache *inp = &amstate->inp_extra;
    ArrayElemTypeCache *ret = &amstate->ret_extra;
    fill_elem_layout(inp, inpType);
    fill_elem_layout(ret, retType);

    Datum *values = palloc_array(Datum, nitems);
    const char *s = ARR_DATA_PTR(v);
    for (int i = 0; i < nitems; i++) {
        fcinfo->arg[0] = ArrayCast(s, inp->typbyval, inp->typlen);
        fcinfo->argnull[0] = false;
        s += align_to(elem_size(s, inp->typlen), inp->typalign);
        fcinfo->isnull = false;
        values[i] = FunctionCallInvoke(fcinfo);
        if (fcinfo->isnull)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("null array elements not supported")));
        if (ret->typlen == -1)
            values[i] = PointerGetDatum(ZQ_DETOAST_DATUM(values[i]));
    }
    int nbytes = array_values_size(values, nitems, ndim, ret->typlen, ret->typbyval, ret->typalign);
    ArrayValue *result = array_alloc(ndim, ARR_DIMS(v), ARR_LBOUND(v), retType, nbytes);
    CopyArrayEls(ARR_DATA_PTR(result), values, nitems, ret->typlen, ret->typbyval, ret->typalign,
                 false);
    pfree(values);
    ZQ_RETURN_ARRAYVALUE_P(result);
}

/* ---- Casts ---- */

/* What array_type_coerce and array_type_length_coerce keep per call site. */
struct ArrayCoerceCache {
    Oid srctype;           /* source element type the entry is for */
    Oid desttype;          /* target element type */
    FmgrInfo coerce_finfo; /* element cast; fn_oid 0 when binary-compatible */
    ArrayMapCache amstate;
};

/* What array_length_coerce keeps per call site. */
struct ArrayLengthCache {
    Oid elemtype;
    FmgrInfo coerce_finfo; /* element length coercion; fn_oid 0 when none */
    ArrayMapCache amstate;
};

template <typename T> static T *call_cache(FunctionCallInfo fcinfo, T *local)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    if (flinfo == nullptr) {
        memset(local, 0, sizeof(T));
        return local;
    }
    if (flinfo->fn_extra == nullptr)
        flinfo->fn_extra = MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(T));
    return (T *)flinfo->fn_extra;
}

/* Finds how elements of the source type become the call's target ones. */
static void fill_coerce_cache(FunctionCallInfo fcinfo, ArrayCoerceCache *cache, Oid src_elem)
{
    Oid tgt_type = get_fn_expr_rettype(fcinfo->flinfo);
    if (!OidIsValid(tgt_type))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("could not determine target array type")));
    Oid tgt_elem = get_element_type(tgt_type);
    if (!OidIsValid(tgt_elem))
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("target type is not an array")));
    if (getBaseType(tgt_elem) != tgt_elem)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("array coercion to domain type elements not currently supported")));
    Oid funcId;
    if (!find_coercion_pathway(tgt_elem, src_elem, COERCION_EXPLICIT, &funcId))
        elog(ERROR, "no conversion function from %s to %s", format_type_be(src_elem),
             format_type_be(tgt_elem));
    if (OidIsValid(funcId))
        fmgr_info_cxt(funcId, &cache->coerce_finfo, fcinfo->flinfo->fn_mcxt);
    else
        cache->coerce_finfo.fn_oid = InvalidOid;
    cache->srctype = src_elem;
    cache->desttype = tgt_elem;
}

/* Maps every element of src through finfo(element, typmod, isExplicit). */
static Datum map_elements(ArrayValue *src, FmgrInfo *finfo, int32 typmod, bool isExplicit,
                          Oid inpType, Oid retType, ArrayMapCache *amstate)
{
    FunctionCallInfoData locfcinfo;
    InitFunctionCallInfoData(locfcinfo, finfo, 3, nullptr, nullptr);
    locfcinfo.arg[0] = PointerGetDatum(src);
    locfcinfo.arg[1] = Int32GetDatum(typmod);
    locfcinfo.arg[2] = BoolGetDatum(isExplicit);
    locfcinfo.argnull[0] = locfcinfo.argnull[1] = locfcinfo.argnull[2] = false;
    return array_map(&locfcinfo, inpType, retType, amstate);
}

static Datum array_type_length_coerce_internal(FunctionCallInfo fcinfo, ArrayValue *src,
                                               int32 desttypmod, bool isExplicit)
{
    ArrayCoerceCache local;
    ArrayCoerceCache *cache = call_cache(fcinfo, &local);
    if (cache->srctype != ARR_ELEMTYPE(src))
        fill_coerce_cache(fcinfo, cache, ARR_ELEMTYPE(src));
    if (!OidIsValid(cache->coerce_finfo.fn_oid)) {
        ArrayValue *result =
            (ArrayValue *)DatumGetPointer(datumCopy(PointerGetDatum(src), false, -1));
        result->elemtype = cache->desttype;
        ZQ_RETURN_ARRAYVALUE_P(result);
    }
    return map_elements(src, &cache->coerce_finfo, desttypmod, isExplicit, cache->srctype,
                        cache->desttype, &cache->amstate);
}

Datum array_type_coerce(ZQ_FUNCTION_ARGS)
{
    return array_type_length_coerce_internal(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), -1, false);
}

Datum array_type_length_coerce(ZQ_FUNCTION_ARGS)
{
    return array_type_length_coerce_internal(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), ZQ_GETARG_INT32(1),
                                             ZQ_GETARG_BOOL(2));
}

Datum array_length_coerce(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    int32 len = ZQ_GETARG_INT32(1);
    bool isExplicit = ZQ_GETARG_BOOL(2);
    if (len < 0)
        ZQ_RETURN_ARRAYVALUE_P(v);

    ArrayLengthCache local;
    ArrayLengthCache *cache = call_cache(fcinfo, &local);
    if (cache->elemtype != ARR_ELEMTYPE(v)) {
        Oid funcId = find_typmod_coercion_function(ARR_ELEMTYPE(v));
        MemoryContext cxt =
            fcinfo->flinfo != nullptr ? fcinfo->flinfo->fn_mcxt : CurrentMemoryContext;
        if (OidIsValid(funcId))
            fmgr_info_cxt(funcId, &cache->coerce_finfo, cxt);
        else
            cache->coerce_finfo.fn_oid = InvalidOid;
        cache->elemtype = ARR_ELEMTYPE(v);
    }
    if (!OidIsValid(cache->coerce_finfo.fn_oid))
        ZQ_RETURN_ARRAYVALUE_P(v);
    return map_elements(v, &cache->coerce_finfo, len, isExplicit, cache->elemtype, cache->elemtype,
                        &cache->amstate);
}
