/*
 * Array comparison: equality, ordering (the B-tree support function
 * btarraycmp and the operators over it) and the larger/smaller aggregate
 * helpers, element by element with the element type's own equality or
 * comparison function.
 *
 * Only the elements in storage order count, not the dimensions: two arrays
 * with the same elements in the same order are equal whatever their shapes,
 * and an array that is a prefix of another sorts first.  The element
 * functions come from the type cache (kept in the call's cache slot) and
 * are called through one reused call record.  B-tree code calls these in
 * long-lived contexts, so detoasted copies are freed before returning.
 */
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/array_internal.h"
#include "server/types/format_type.h"

using namespace zq_array;

static void check_same_element_type(const ArrayValue *a, const ArrayValue *b)
{
    if (ARR_ELEMTYPE(a) != ARR_ELEMTYPE(b))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("cannot compare arrays of different element types")));
}

/* The element type's cache entry with the wanted function filled; ERROR
 * (what names it) when the type has none. */
static TypeCacheEntry *element_functions(FunctionCallInfo fcinfo, Oid element_type, int flag,
                                         const char *what)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    TypeCacheEntry *typentry = flinfo != nullptr ? (TypeCacheEntry *)flinfo->fn_extra : nullptr;
    if (typentry == nullptr || typentry->typeId != element_type) {
        typentry = lookup_type_cache(element_type, flag);
        if (flinfo != nullptr)
            flinfo->fn_extra = typentry;
    }
    const FmgrInfo *fn =
        flag == TYPECACHE_WANT_EQ_INFO ? &typentry->eqOperatorInfo : &typentry->cmpProcInfo;
    if (!OidIsValid(fn->fn_oid))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_FUNCTION),
                 errmsg("could not identify %s for type %s", what, format_type_be(element_type))));
    return typentry;
}

/* Walks two arrays' elements in step, calling fn on each pair until stop
 * says so; returns the last result, or `none` when no pair was compared. */
template <typename Stop>
static Datum compare_elements(ArrayValue *a, ArrayValue *b, int nitems, TypeCacheEntry *typentry,
                              FmgrInfo *fn, Datum none, Stop stop)
{
    FunctionCallInfoData locfcinfo;
    InitFunctionCallInfoData(locfcinfo, fn, 2, nullptr, nullptr);
    locfcinfo.argnull[0] = locfcinfo.argnull[1] = false;
    const char *p1 = ARR_DATA_PTR(a);
    const char *p2 = ARR_DATA_PTR(b);
    Datum result = none;
    for (int i = 0; i < nitems; i++) {
        locfcinfo.arg[0] = ArrayCast(p1, typentry->typbyval, typentry->typlen);
        locfcinfo.arg[1] = ArrayCast(p2, typentry->typbyval, typentry->typlen);
        p1 += align_to(elem_size(p1, typentry->typlen), typentry->typalign);
        p2 += align_to(elem_size(p2, typentry->typlen), typentry->typalign);
        locfcinfo.isnull = false;
        result = FunctionCallInvoke(&locfcinfo);
        if (stop(result))
            break;
    }
    return result;
}

static bool arrays_equal(FunctionCallInfo fcinfo, ArrayValue *a, ArrayValue *b)
{
    check_same_element_type(a, b);
    int nitems = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
    if (nitems != ArrayGetNItems(ARR_NDIM(b), ARR_DIMS(b)))
        return false;
    TypeCacheEntry *typentry =
        element_functions(fcinfo, ARR_ELEMTYPE(a), TYPECACHE_WANT_EQ_INFO, "an equality operator");
    Datum last = compare_elements(a, b, nitems, typentry, &typentry->eqOperatorInfo,
                                  BoolGetDatum(true), [](Datum r) { return !DatumGetBool(r); });
    return DatumGetBool(last);
}

Datum array_eq(ZQ_FUNCTION_ARGS)
{
    ArrayValue *a = ZQ_GETARG_ARRAYVALUE_P(0);
    ArrayValue *b = ZQ_GETARG_ARRAYVALUE_P(1);
    bool result = arrays_equal(fcinfo, a, b);
    ZQ_FREE_IF_COPY(a, 0);
    ZQ_FREE_IF_COPY(b, 1);
    ZQ_RETURN_BOOL(result);
}

Datum array_ne(ZQ_FUNCTION_ARGS)
{
    return BoolGetDatum(!DatumGetBool(array_eq(fcinfo)));
}

/* -1, 0 or 1: the first unequal pair decides, then the element count. */
static int array_cmp(FunctionCallInfo fcinfo, ArrayValue *a, ArrayValue *b)
{
    check_same_element_type(a, b);
    int n1 = ArrayGetNItems(ARR_NDIM(a), ARR_DIMS(a));
    int n2 = ArrayGetNItems(ARR_NDIM(b), ARR_DIMS(b));
    TypeCacheEntry *typentry = element_functions(fcinfo, ARR_ELEMTYPE(a), TYPECACHE_WANT_CMP_INFO,
                                                 "a comparison function");
    int32 cmp = DatumGetInt32(compare_elements(a, b, n1 < n2 ? n1 : n2, typentry,
                                               &typentry->cmpProcInfo, Int32GetDatum(0),
                                               [](Datum r) { return DatumGetInt32(r) != 0; }));
    if (cmp != 0)
        return cmp < 0 ? -1 : 1;
    return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

/* array_cmp of the two arguments, detoasted copies freed. */
static int array_cmp_args(FunctionCallInfo fcinfo)
{
    ArrayValue *a = ZQ_GETARG_ARRAYVALUE_P(0);
    ArrayValue *b = ZQ_GETARG_ARRAYVALUE_P(1);
    int result = array_cmp(fcinfo, a, b);
    ZQ_FREE_IF_COPY(a, 0);
    ZQ_FREE_IF_COPY(b, 1);
    return result;
}

Datum array_lt(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(array_cmp_args(fcinfo) < 0);
}

Datum array_gt(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(array_cmp_args(fcinfo) > 0);
}

Datum array_le(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(array_cmp_args(fcinfo) <= 0);
}

Datum array_ge(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(array_cmp_args(fcinfo) >= 0);
}

Datum btarraycmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(array_cmp_args(fcinfo));
}

/* The larger and smaller return their (detoasted) arguments themselves;
 * on a tie the second. */
Datum array_larger(ZQ_FUNCTION_ARGS)
{
    ArrayValue *a = ZQ_GETARG_ARRAYVALUE_P(0);
    ArrayValue *b = ZQ_GETARG_ARRAYVALUE_P(1);
    ZQ_RETURN_ARRAYVALUE_P(array_cmp(fcinfo, a, b) > 0 ? a : b);
}

Datum array_smaller(ZQ_FUNCTION_ARGS)
{
    ArrayValue *a = ZQ_GETARG_ARRAYVALUE_P(0);
    ArrayValue *b = ZQ_GETARG_ARRAYVALUE_P(1);
    ZQ_RETURN_ARRAYVALUE_P(array_cmp(fcinfo, a, b) < 0 ? a : b);
}
