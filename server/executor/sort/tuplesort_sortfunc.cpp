/*
 * Choosing and applying the function that orders a sort: SelectSortFunction
 * finds it from the sort operator, ApplySortFunction calls it with the null
 * rules of its kind.  For the built-in comparisons of integers the order is
 * computed directly instead (the same answers without a function call),
 * and the in-memory sort gets that comparison inlined.
 */
#include <cstring>

#include "port/zq_sort.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/sort/tuplesort_internal.h"

using namespace zq_tuplesort;

namespace
{

/* B-tree strategies and the comparison support procedure. */
constexpr int16 BTLessStrategyNumber = 1;
constexpr int16 BTGreaterStrategyNumber = 5;
constexpr int16 BTORDER_PROC = 1;

/* A B-tree class that lists the operator (subtype 0) as "<" gives kind CMP;
 * one that lists it as ">" gives REVCMP, unless a "<" listing follows. */
Oid btree_class_of(Oid sortOperator, SortFunctionKind *kind)
{
    int nrows;
    FormData_zq_amop *rows = get_op_amop_rows(sortOperator, &nrows);
    Oid opclass = InvalidOid;
    for (int i = 0; i < nrows; i++) {
        const FormData_zq_amop &aform = rows[i];
        if (OidIsValid(aform.amopargtype) || !opclass_is_btree(aform.amopclaid))
            continue;
        if (aform.amopstrategy == BTLessStrategyNumber) {
            opclass = aform.amopclaid;
            *kind = SORTFUNC_CMP;
            break;
        }
        if (aform.amopstrategy == BTGreaterStrategyNumber) {
            opclass = aform.amopclaid;
            *kind = SORTFUNC_REVCMP;
        }
    }
    if (rows != nullptr)
        pfree(rows);
    return opclass;
}

/* Small integers sit zero-extended in the low bytes of a Datum. */
template <typename T> int compare_ascending(Datum a, Datum b)
{
    T x = T(a), y = T(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

template <typename T> int compare_descending(Datum a, Datum b)
{
    return compare_ascending<T>(b, a);
}

/* The entries' order: the first keys, compared inline when both are
 * present, and the kind's own comparison for nulls and ties. */
template <int (*Compare)(Datum, Datum)> void sort_in_memory_direct(TuplesortState *state)
{
    zq_sort_unstable_typed(state->memtuples, size_t(state->memtupcount),
                           [state](const SortTuple &a, const SortTuple &b) {
                               if (!a.isnull1 && !b.isnull1) {
                                   int r = Compare(a.datum1, b.datum1);
                                   if (r != 0 || state->firstKeyDecides)
                                       return r;
                               }
                               return state->comparetup(state, &a, &b);
                           });
}

template <int (*Compare)(Datum, Datum)> constexpr DirectComparison direct()
{
    return {Compare, sort_in_memory_direct<Compare>, comparetup_index_tid<Compare>,
            index_tid_replace_top<Compare>};
}

/* Built-in comparisons of by-value integers: the function, the kind it is
 * used with, and the same order computed directly. */
struct KnownFunction {
    ZQFunction function;
    SortFunctionKind kind;
    DirectComparison direct;
};

const KnownFunction known_functions[] = {
    {btint4cmp, SORTFUNC_CMP, direct<compare_ascending<int32>>()},
    {btint4cmp, SORTFUNC_REVCMP, direct<compare_descending<int32>>()},
    {int4lt, SORTFUNC_LT, direct<compare_ascending<int32>>()},
    {int4gt, SORTFUNC_REVLT, direct<compare_descending<int32>>()},
    {btint2cmp, SORTFUNC_CMP, direct<compare_ascending<int16>>()},
    {btint2cmp, SORTFUNC_REVCMP, direct<compare_descending<int16>>()},
    {int2lt, SORTFUNC_LT, direct<compare_ascending<int16>>()},
    {int2gt, SORTFUNC_REVLT, direct<compare_descending<int16>>()},
    {btoidcmp, SORTFUNC_CMP, direct<compare_ascending<Oid>>()},
    {btoidcmp, SORTFUNC_REVCMP, direct<compare_descending<Oid>>()},
    {oidlt, SORTFUNC_LT, direct<compare_ascending<Oid>>()},
    {oidgt, SORTFUNC_REVLT, direct<compare_descending<Oid>>()},
};

} // namespace

const DirectComparison *zq_tuplesort::sort_direct_comparison(const FmgrInfo *sortFunction,
                                                             SortFunctionKind kind)
{
    for (const KnownFunction &f : known_functions)
        if (f.function == sortFunction->fn_addr && f.kind == kind)
            return &f.direct;
    return nullptr;
}

SortDirectCompare SortFunctionDirectCompare(const FmgrInfo *sortFunction, SortFunctionKind kind)
{
    const DirectComparison *direct = sort_direct_comparison(sortFunction, kind);
    return direct != nullptr ? direct->compare : nullptr;
}

void zq_tuplesort::sort_in_memory(TuplesortState *state)
{
    if (state->direct1 != nullptr) {
        state->direct1->sort_in_memory(state);
        return;
    }
    zq_sort_unstable_typed(state->memtuples, size_t(state->memtupcount),
                           [state](const SortTuple &a, const SortTuple &b) {
                               return state->comparetup(state, &a, &b);
                           });
}

void SelectSortFunction(Oid sortOperator, RegProcedure *sortFunction, SortFunctionKind *kind)
{
    Oid opclass = btree_class_of(sortOperator, kind);
    if (OidIsValid(opclass)) {
        *sortFunction = get_opclass_proc(opclass, InvalidOid, BTORDER_PROC);
        if (*sortFunction == InvalidOid)
            elog(ERROR, "missing support function %d for opclass %u", BTORDER_PROC, opclass);
        return;
    }
    /* No B-tree class: the operator's own function, as less-than. */
    char *opname = get_opname(sortOperator);
    if (opname == nullptr)
        elog(ERROR, "cache lookup failed for operator %u", sortOperator);
    *sortFunction = get_opcode(sortOperator);
    *kind = strcmp(opname, ">") == 0 ? SORTFUNC_REVLT : SORTFUNC_LT;
    pfree(opname);
}

int32 ApplySortFunction(FmgrInfo *sortFunction, SortFunctionKind kind, Datum datum1, bool isNull1,
                        Datum datum2, bool isNull2)
{
    return inlineApplySortFunction(sortFunction, kind, datum1, isNull1, datum2, isNull2);
}
