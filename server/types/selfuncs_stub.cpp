/*
 * Least versions of the selectivity estimators until they exist: every
 * estimator answers its documented default (equality 0.005, inequality
 * 1/3, a range's halves 1/3 each), except that a null test reads the
 * column's null fraction from its zq_statistic row when there is one.  The
 * index cost estimators count pages and entries in proportion to the
 * selectivity of the index conditions.
 */
#include "server/types/selfuncs.h"

#include <algorithm>
#include <cmath>

#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/optimizer/cost.h"

Datum eqsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_EQ_SEL);
}

Datum neqsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_EQ_SEL);
}

Datum scalarltsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_INEQ_SEL);
}

Datum scalargtsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_INEQ_SEL);
}

Datum eqjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_EQ_SEL);
}

Datum neqjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(1.0 - DEFAULT_EQ_SEL);
}

Datum scalarltjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_INEQ_SEL);
}

Datum scalargtjoinsel(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_FLOAT8(DEFAULT_INEQ_SEL);
}

/* The null fraction of a plain column of a table, from its statistics
 * row; -1 when there is none. */
static double column_null_fraction(PlannerInfo *root, Node *arg, int varRelid)
{
    while (arg != nullptr && IsA(arg, RelabelType))
        arg = (Node *)((RelabelType *)arg)->arg;
    if (root == nullptr || root->parse == nullptr || arg == nullptr || !IsA(arg, Var))
        return -1.0;
    Var *var = (Var *)arg;
    if (var->varlevelsup != 0 || (varRelid != 0 && var->varno != (Index)varRelid))
        return -1.0;
    RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
    if (rte->rtekind != RTE_RELATION)
        return -1.0;
    HeapTuple tuple = SearchSysCache(CACHE_STAT_BY_REL_ATT, ObjectIdGetDatum(rte->relid),
                                     Int16GetDatum(var->varattno), 0, 0);
    if (tuple == nullptr)
        return -1.0;
    double nullfrac = ((FormData_zq_statistic *)GETSTRUCT(tuple))->stanullfrac;
    ReleaseSysCache(tuple);
    return nullfrac;
}

Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid)
{
    double nullfrac = column_null_fraction(root, arg, varRelid);
    if (nullfrac < 0)
        return nulltesttype == IS_NULL ? DEFAULT_EQ_SEL : 1.0 - DEFAULT_EQ_SEL;
    return nulltesttype == IS_NULL ? nullfrac : 1.0 - nullfrac;
}

Selectivity booltestsel(PlannerInfo *, BoolTestType booltesttype, Node *, int, JoinType)
{
    switch (booltesttype) {
    case IS_UNKNOWN:
        return DEFAULT_EQ_SEL;
    case IS_NOT_UNKNOWN:
        return 1.0 - DEFAULT_EQ_SEL;
    default:
        return 0.5;
    }
}

void mergejoinscansel(PlannerInfo *, Node *, Selectivity *leftscan, Selectivity *rightscan)
{
    *leftscan = 1.0;
    *rightscan = 1.0;
}

double estimate_num_groups(PlannerInfo *, List *groupExprs, double input_rows)
{
    double groups = std::pow(DEFAULT_NUM_DISTINCT, list_length(groupExprs));
    return clamp_row_est(std::min(groups, input_rows));
}

Selectivity estimate_hash_bucketsize(PlannerInfo *, Node *, double nbuckets)
{
    return std::max(1.0 / DEFAULT_NUM_DISTINCT, 1.0 / nbuckets);
}

/* The generic index cost: the conditions select the same fraction of the
 * index's pages and entries as of the table's rows. */
static void generic_index_cost(FunctionCallInfo fcinfo)
{
    PlannerInfo *root = (PlannerInfo *)ZQ_GETARG_POINTER(0);
    IndexOptInfo *index = (IndexOptInfo *)ZQ_GETARG_POINTER(1);
    List *indexQuals = (List *)ZQ_GETARG_POINTER(2);
    Cost *indexStartupCost = (Cost *)ZQ_GETARG_POINTER(3);
    Cost *indexTotalCost = (Cost *)ZQ_GETARG_POINTER(4);
    Selectivity *indexSelectivity = (Selectivity *)ZQ_GETARG_POINTER(5);
    double *indexCorrelation = (double *)ZQ_GETARG_POINTER(6);

    Selectivity selec = clauselist_selectivity(root, indexQuals, (int)index->rel->relid, JOIN_INNER);
    double numIndexTuples = std::max(1.0, std::rint(selec * index->rel->tuples));
    double numIndexPages = index->pages > 1 ? std::ceil(numIndexTuples * index->pages /
                                                        std::max(index->tuples, 1.0))
                                            : 1.0;
    QualCost qualcost;
    cost_qual_eval(&qualcost, indexQuals);

    *indexStartupCost = qualcost.startup;
    *indexTotalCost = qualcost.startup + numIndexPages * random_page_cost +
                      numIndexTuples * (cpu_index_tuple_cost + qualcost.per_tuple);
    *indexSelectivity = selec;
    *indexCorrelation = 0.0;
}

Datum btcostestimate(ZQ_FUNCTION_ARGS)
{
    generic_index_cost(fcinfo);
    ZQ_RETURN_VOID();
}

Datum hashcostestimate(ZQ_FUNCTION_ARGS)
{
    generic_index_cost(fcinfo);
    ZQ_RETURN_VOID();
}
