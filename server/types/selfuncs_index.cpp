/*
 * Index cost estimators, one per access method (named in zq_am), all built
 * on genericcostestimate: the conditions select a fraction of the index's
 * entries; the pages read are that fraction of the index's pages (at
 * sequential cost: index pages are usually cached or near each other), and
 * every entry read costs its evaluation of the conditions.
 *
 * The B-tree estimator counts the entries from the conditions that bound
 * the scan only (those on a leading run of columns, each but the last
 * fixed by an equality), and reports the physical order correlation of the
 * first column from its statistics.
 */
#include <cmath>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/restrictinfo.h"
#include "server/types/selfuncs.h"

void genericcostestimate(PlannerInfo *root, IndexOptInfo *index, List *indexQuals,
                         double numIndexTuples, Cost *indexStartupCost, Cost *indexTotalCost,
                         Selectivity *indexSelectivity, double *indexCorrelation)
{
    /* a partial index's predicate restricts the rows as well */
    List *selectivityQuals = indexQuals;
    if (index->indpred != NIL) {
        List *predExtraQuals = list_difference(index->indpred, get_actual_clauses(indexQuals));
        selectivityQuals = list_concat(predExtraQuals, list_copy(indexQuals));
    }
    *indexSelectivity =
        clauselist_selectivity(root, selectivityQuals, (int)index->rel->relid, JOIN_INNER);

    if (numIndexTuples <= 0.0)
        numIndexTuples = *indexSelectivity * index->rel->tuples;
    if (numIndexTuples > index->tuples)
        numIndexTuples = index->tuples;
    if (numIndexTuples < 1.0)
        numIndexTuples = 1.0;

    double numIndexPages = 1.0;
    if (index->pages > 1 && index->tuples > 0)
        numIndexPages =
            std::ceil(numIndexTuples / index->tuples * (double)(index->pages - 1) + 1.0);
    *indexTotalCost = numIndexPages;

    /* the operators run per entry; their arguments are computed once */
    QualCost index_qual_cost;
    cost_qual_eval(&index_qual_cost, indexQuals);
    double qual_op_cost = cpu_operator_cost * list_length(indexQuals);
    double qual_arg_cost = index_qual_cost.startup + index_qual_cost.per_tuple - qual_op_cost;
    if (qual_arg_cost < 0)
        qual_arg_cost = 0;
    *indexStartupCost = qual_arg_cost;
    *indexTotalCost += qual_arg_cost;
    *indexTotalCost += numIndexTuples * (cpu_index_tuple_cost + qual_op_cost);
    *indexCorrelation = 0.0;
}

namespace
{

constexpr int BTEqualStrategyNumber = 3;

/* The operator of clause as "index column op value" when its side that is
 * index column indexcol; InvalidOid when neither side is. */
Oid clause_op_for_column(Expr *clause, int indexcol, IndexOptInfo *index)
{
    Oid op = ((OpExpr *)clause)->opno;
    if (match_index_to_operand(get_leftop(clause), indexcol, index))
        return op;
    if (match_index_to_operand(get_rightop(clause), indexcol, index)) {
        Oid commutator = get_commutator(op);
        return OidIsValid(commutator) ? commutator : InvalidOid;
    }
    return InvalidOid;
}

/* The conditions that bound a B-tree scan: those on a leading run of
 * columns, each column but the last fixed by an equality.  *lastcol and
 * *eqlast tell where the run ended and whether that column has an
 * equality. */
List *btree_bound_quals(List *indexQuals, IndexOptInfo *index, int *lastcol, bool *eqlast)
{
    List *bound = NIL;
    int indexcol = 0;
    bool eqQualHere = false;
    ListCell *l;
    foreach (l, indexQuals) {
        auto *rinfo = (RestrictInfo *)lfirst(l);
        Assert(IsA(rinfo, RestrictInfo));
        Expr *clause = rinfo->clause;
        if (!IsA(clause, OpExpr) || list_length(((OpExpr *)clause)->args) != 2)
            break;
        Oid clause_op = clause_op_for_column(clause, indexcol, index);
        if (!OidIsValid(clause_op)) {
            /* past this column's conditions: go on only after an equality */
            if (!eqQualHere || indexcol + 1 >= index->ncolumns)
                break;
            indexcol++;
            eqQualHere = false;
            clause_op = clause_op_for_column(clause, indexcol, index);
            if (!OidIsValid(clause_op))
                break;
        }
        if (get_op_opclass_strategy(clause_op, index->opclasses[indexcol]) ==
            BTEqualStrategyNumber)
            eqQualHere = true;
        bound = lappend(bound, rinfo);
    }
    *lastcol = indexcol;
    *eqlast = eqQualHere;
    return bound;
}

/* Whether the rows sharing one value of the first column take up about a
 * page or less: then the later columns of an index reorder its entries only
 * within the pages one value occupies, and the page order the first column's
 * correlation describes holds for the whole index. */
bool leading_value_fits_a_page(HeapTuple stats_row, RelOptInfo *rel)
{
    double stadistinct = ((Form_zq_statistic)GETSTRUCT(stats_row))->stadistinct;
    double ndistinct = stadistinct < 0.0 ? -stadistinct * rel->tuples : stadistinct;
    return ndistinct > 0.0 && ndistinct >= (double)rel->pages;
}

/* The order correlation of the index's first column, from the statistics
 * of the table column or of the index's expression column. */
double btree_correlation(PlannerInfo *root, IndexOptInfo *index)
{
    if (index->sortOps == nullptr || !OidIsValid(index->sortOps[0]))
        return 0.0;
    ExaminedVariable stats = {};
    Oid relid;
    AttrNumber colnum;
    if (index->indexKeys[0] != 0) {
        relid = planner_rt_fetch(index->rel->relid, root)->relid;
        colnum = (AttrNumber)index->indexKeys[0];
    } else {
        relid = index->indexoid;
        colnum = 1;
    }
    stats.stats_row = SearchSysCache(CACHE_STAT_BY_REL_ATT, ObjectIdGetDatum(relid),
                                     Int16GetDatum(colnum), 0, 0);
    if (stats.stats_row == nullptr)
        return 0.0;
    get_atttypetypmod(relid, colnum, &stats.stats_type, &stats.stats_typmod);
    double correlation = 0.0;
    StatsSlot slot;
    if (get_stats_slot(&stats, STATISTIC_KIND_CORRELATION, index->sortOps[0], false, true,
                       &slot)) {
        correlation = slot.numbers[0];
        if (index->ncolumns > 1 && !leading_value_fits_a_page(stats.stats_row, index->rel))
            correlation *= 0.75; /* later columns blur the order */
        free_stats_slot(&stats, &slot);
    }
    ReleaseVariableStats(&stats);
    return correlation;
}

/* The arguments every index cost estimator takes. */
struct CostArgs {
    PlannerInfo *root;
    IndexOptInfo *index;
    List *indexQuals;
    Cost *startup, *total;
    Selectivity *selectivity;
    double *correlation;
};

CostArgs cost_args(FunctionCallInfo fcinfo)
{
    return {(PlannerInfo *)ZQ_GETARG_POINTER(0), (IndexOptInfo *)ZQ_GETARG_POINTER(1),
            (List *)ZQ_GETARG_POINTER(2),        (Cost *)ZQ_GETARG_POINTER(3),
            (Cost *)ZQ_GETARG_POINTER(4),        (Selectivity *)ZQ_GETARG_POINTER(5),
            (double *)ZQ_GETARG_POINTER(6)};
}

/* The estimators of the methods with no better knowledge. */
Datum generic_method_cost(FunctionCallInfo fcinfo)
{
    CostArgs a = cost_args(fcinfo);
    genericcostestimate(a.root, a.index, a.indexQuals, 0.0, a.startup, a.total, a.selectivity,
                        a.correlation);
    ZQ_RETURN_VOID();
}

} // namespace

Datum btcostestimate(ZQ_FUNCTION_ARGS)
{
    CostArgs a = cost_args(fcinfo);
    IndexOptInfo *index = a.index;
    int lastcol;
    bool eqlast;
    List *bound = btree_bound_quals(a.indexQuals, index, &lastcol, &eqlast);

    double numIndexTuples;
    if (index->unique && lastcol == index->ncolumns - 1 && eqlast) {
        numIndexTuples = 1.0; /* a unique key fully given */
    } else {
        Selectivity sel =
            clauselist_selectivity(a.root, bound, (int)index->rel->relid, JOIN_INNER);
        numIndexTuples = sel * index->rel->tuples;
    }
    genericcostestimate(a.root, index, a.indexQuals, numIndexTuples, a.startup, a.total,
                        a.selectivity, a.correlation);
    *a.correlation = btree_correlation(a.root, index);
    ZQ_RETURN_VOID();
}

Datum rtcostestimate(ZQ_FUNCTION_ARGS)
{
    return generic_method_cost(fcinfo);
}

Datum hashcostestimate(ZQ_FUNCTION_ARGS)
{
    return generic_method_cost(fcinfo);
}

Datum gistcostestimate(ZQ_FUNCTION_ARGS)
{
    return generic_method_cost(fcinfo);
}
