/*
 * Restriction selectivity: what fraction of a relation's rows pass
 * "variable op constant" for equality, inequality and ordering operators,
 * and the boolean and null tests.
 *
 * Each operand is first examined (examine_variable): is it a column, or an
 * expression over one relation, and does a statistics row describe it (the
 * column's own, or the row of an index built on exactly that expression)?
 * Estimates then come from that row's null fraction, distinct count and two
 * slots: the most common values with their frequencies, and a histogram of
 * the remaining values in equal-population bins.
 *
 * Invariants: an ExaminedVariable holds its statistics row from the cache
 * until ReleaseVariableStats; every estimator releases what it examined
 * before returning.  A slot is used only when its values are of the type the
 * statistics describe (and a common-values slot has one frequency per
 * value); anything else counts as a missing slot.
 */
#include "server/types/selfuncs.h"

#include <cmath>
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"
#include "server/types/array.h"

/* ---- Examining operands ---- */

static HeapTuple stats_row_of(Oid relid, AttrNumber attnum)
{
    return SearchSysCache(CACHE_STAT_BY_REL_ATT, ObjectIdGetDatum(relid), Int16GetDatum(attnum), 0,
                          0);
}

static Node *strip_relabel(Node *node)
{
    if (node != nullptr && IsA(node, RelabelType))
        return (Node *)((RelabelType *)node)->arg;
    return node;
}

/* The statistics of an index expression column equal to the variable's
 * expression, if an index of its one relation has one. */
static void examine_index_expressions(RelOptInfo *onerel, ExaminedVariable *vardata)
{
    ListCell *ilist;
    foreach (ilist, onerel->indexlist) {
        IndexOptInfo *index = (IndexOptInfo *)lfirst(ilist);
        if (index->indexprs == NIL || index->indpred != NIL)
            continue;
        ListCell *indexpr_item = list_head(index->indexprs);
        for (int pos = 0; pos < index->ncolumns; pos++) {
            if (index->indexKeys[pos] != 0)
                continue;
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            Node *indexkey = strip_relabel((Node *)lfirst(indexpr_item));
            indexpr_item = lnext(indexpr_item);
            if (!equal(vardata->expr, indexkey))
                continue;
            if (index->unique && index->ncolumns == 1 && index->indpred == NIL)
                vardata->is_unique = true;
            vardata->stats_row = stats_row_of(index->indexoid, (AttrNumber)(pos + 1));
            if (vardata->stats_row != nullptr)
                return;
        }
    }
}

void examine_variable(PlannerInfo *root, Node *node, int varRelid, ExaminedVariable *vardata)
{
    memset(vardata, 0, sizeof(*vardata));
    vardata->expr_type = exprType(node);
    Node *basenode = strip_relabel(node);

    if (IsA(basenode, Var) && ((Var *)basenode)->varlevelsup == 0 &&
        (varRelid == 0 || varRelid == (int)((Var *)basenode)->varno)) {
        Var *var = (Var *)basenode;
        vardata->expr = basenode;
        vardata->relation = find_base_rel(root, (int)var->varno);
        vardata->stats_type = var->vartype;
        vardata->stats_typmod = var->vartypmod;
        RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
        if (OidIsValid(rte->relid))
            vardata->stats_row = stats_row_of(rte->relid, var->varattno);
        return;
    }

    /* An expression: which relations does it reference? */
    Bitmapset *varnos = pull_varnos(basenode);
    RelOptInfo *onerel = nullptr;
    switch (bms_membership(varnos)) {
    case BMS_EMPTY_SET:
        break; /* a constant expression */
    case BMS_SINGLETON:
        if (varRelid == 0 || bms_is_member(varRelid, varnos)) {
            onerel = find_base_rel(root, varRelid ? varRelid : bms_singleton_member(varnos));
            vardata->relation = onerel;
            node = basenode;
        }
        break;
    case BMS_MULTIPLE:
        if (varRelid == 0) {
            vardata->relation = find_join_rel(root, varnos);
            node = basenode;
        } else if (bms_is_member(varRelid, varnos)) {
            vardata->relation = find_base_rel(root, varRelid);
            node = basenode;
        }
        break;
    }
    bms_free(varnos);

    vardata->expr = node;
    vardata->stats_type = exprType(node);
    vardata->stats_typmod = exprTypmod(node);
    if (onerel != nullptr)
        examine_index_expressions(onerel, vardata);
}

void ReleaseVariableStats(ExaminedVariable *vardata)
{
    if (vardata->stats_row != nullptr)
        ReleaseSysCache(vardata->stats_row);
    vardata->stats_row = nullptr;
}

bool get_restriction_variable(PlannerInfo *root, List *args, int varRelid,
                              ExaminedVariable *vardata, Node **other, bool *varonleft)
{
    if (list_length(args) != 2)
        return false;
    ExaminedVariable left, right;
    examine_variable(root, (Node *)linitial(args), varRelid, &left);
    examine_variable(root, (Node *)lsecond(args), varRelid, &right);

    if (left.relation != nullptr && right.relation == nullptr) {
        *vardata = left;
        *other = estimate_expression_value(right.expr);
        *varonleft = true;
        ReleaseVariableStats(&right);
        return true;
    }
    if (left.relation == nullptr && right.relation != nullptr) {
        *vardata = right;
        *other = estimate_expression_value(left.expr);
        *varonleft = false;
        ReleaseVariableStats(&left);
        return true;
    }
    ReleaseVariableStats(&left);
    ReleaseVariableStats(&right);
    return false;
}

void get_join_variables(PlannerInfo *root, List *args, ExaminedVariable *vardata1,
                        ExaminedVariable *vardata2)
{
    if (list_length(args) != 2)
        elog(ERROR, "join operator should take two arguments");
    examine_variable(root, (Node *)linitial(args), 0, vardata1);
    examine_variable(root, (Node *)lsecond(args), 0, vardata2);
}

double get_variable_numdistinct(ExaminedVariable *vardata)
{
    double stadistinct;
    Var *var = vardata->expr != nullptr && IsA(vardata->expr, Var) ? (Var *)vardata->expr : nullptr;

    if (vardata->stats_row != nullptr) {
        stadistinct = ((Form_zq_statistic)GETSTRUCT(vardata->stats_row))->stadistinct;
    } else if (vardata->expr_type == BOOLOID) {
        stadistinct = 2.0;
    } else if (var != nullptr) {
        switch (var->varattno) {
        case TableOidAttributeNumber:
            stadistinct = 1.0;
            break;
        case ObjectIdAttributeNumber:
        case SelfItemPointerAttributeNumber:
            stadistinct = -1.0;
            break;
        default:
            stadistinct = 0.0;
            break;
        }
    } else {
        stadistinct = 0.0;
    }

    /* A unique index makes every value distinct, whatever the row says. */
    if (stadistinct != -1.0 &&
        (vardata->is_unique ||
         (var != nullptr && vardata->relation != nullptr &&
          has_unique_index(vardata->relation, var->varattno))))
        stadistinct = -1.0;

    if (stadistinct > 0.0)
        return stadistinct;
    if (vardata->relation != nullptr && vardata->relation->tuples > 0.0) {
        double ntuples = vardata->relation->tuples;
        if (stadistinct < 0.0)
            return std::floor(-stadistinct * ntuples + 0.5);
        if (ntuples < DEFAULT_NUM_DISTINCT)
            return ntuples;
    }
    return DEFAULT_NUM_DISTINCT;
}

/* ---- Statistics slots ---- */

/* The 0-based slot of the row with that kind (and operator, when valid),
 * or -1. */
static int find_stats_slot(HeapTuple statstuple, int kind, Oid op)
{
    auto *stats = (Form_zq_statistic)GETSTRUCT(statstuple);
    const int16 kinds[4] = {stats->stakind1, stats->stakind2, stats->stakind3, stats->stakind4};
    const Oid ops[4] = {stats->staop1, stats->staop2, stats->staop3, stats->staop4};
    for (int i = 0; i < 4; i++)
        if (kinds[i] == kind && (!OidIsValid(op) || ops[i] == op))
            return i;
    return -1;
}

/* The number of elements of a slot's array column when it is a
 * one-dimensional array of elemtype; -1 otherwise. */
static int slot_array_length(HeapTuple statstuple, AttrNumber attnum, Oid elemtype)
{
    bool isnull;
    Datum val = SysCacheGetAttr(CACHE_STAT_BY_REL_ATT, statstuple, attnum, &isnull);
    if (isnull)
        return -1;
    auto *array = (ArrayValue *)ZQ_DETOAST_DATUM(val);
    int n = (ARR_NDIM(array) == 1 && ARR_ELEMTYPE(array) == elemtype) ? ARR_DIMS(array)[0] : -1;
    if ((Pointer)array != DatumGetPointer(val))
        pfree(array);
    return n;
}

bool get_stats_slot(const ExaminedVariable *vardata, int kind, Oid op, bool want_values,
                    bool want_numbers, StatsSlot *slot)
{
    memset(slot, 0, sizeof(*slot));
    if (vardata->stats_row == nullptr)
        return false;
    int i = find_stats_slot(vardata->stats_row, kind, op);
    if (i < 0)
        return false;
    int nvalues = -1, nnumbers = -1;
    if (want_values) {
        nvalues = slot_array_length(vardata->stats_row,
                                    (AttrNumber)(Anum_zq_statistic_stavalues1 + i),
                                    vardata->stats_type);
        if (nvalues < 0)
            return false;
    }
    if (want_numbers) {
        nnumbers = slot_array_length(vardata->stats_row,
                                     (AttrNumber)(Anum_zq_statistic_stanumbers1 + i), FLOAT4OID);
        if (nnumbers <= 0)
            return false;
    }
    if (want_values && want_numbers && nvalues != nnumbers)
        return false;
    /* find_stats_slot and get_attstatsslot pick the same (first) slot */
    return get_attstatsslot(vardata->stats_row, vardata->stats_type, vardata->stats_typmod, kind,
                            op, want_values ? &slot->values : nullptr,
                            want_values ? &slot->nvalues : nullptr,
                            want_numbers ? &slot->numbers : nullptr,
                            want_numbers ? &slot->nnumbers : nullptr);
}

void free_stats_slot(const ExaminedVariable *vardata, StatsSlot *slot)
{
    free_attstatsslot(vardata->stats_type, slot->values, slot->nvalues, slot->numbers,
                      slot->nnumbers);
    memset(slot, 0, sizeof(*slot));
}

double variable_nullfrac(const ExaminedVariable *vardata)
{
    if (vardata->stats_row == nullptr)
        return 0.0;
    return ((Form_zq_statistic)GETSTRUCT(vardata->stats_row))->stanullfrac;
}

/* ---- Equality and inequality ---- */

/* var = constant, given the variable and the other operand. */
static double eqsel_of(PlannerInfo *root, Oid operator_, ExaminedVariable *vardata, Node *other,
                       bool varonleft)
{
    (void)root;
    if (IsA(other, Const) && ((Const *)other)->constisnull)
        return 0.0; /* the operator is strict */

    if (vardata->stats_row == nullptr)
        return 1.0 / get_variable_numdistinct(vardata);

    double nullfrac = variable_nullfrac(vardata);
    double selec;
    StatsSlot mcv;
    if (IsA(other, Const)) {
        Datum constval = ((Const *)other)->constvalue;
        bool have_mcv = get_stats_slot(vardata, STATISTIC_KIND_MCV, InvalidOid, true, true, &mcv);
        bool match = false;
        int i = 0;
        if (have_mcv) {
            FmgrInfo eqproc;
            fmgr_info(get_opcode(operator_), &eqproc);
            for (i = 0; i < mcv.nvalues; i++) {
                Datum r = varonleft ? FunctionCall2(&eqproc, mcv.values[i], constval)
                                    : FunctionCall2(&eqproc, constval, mcv.values[i]);
                if (DatumGetBool(r)) {
                    match = true;
                    break;
                }
            }
        }
        if (match) {
            selec = mcv.numbers[i];
        } else {
            /* spread what the common values leave over the other distinct values */
            double sumcommon = 0.0;
            for (i = 0; i < mcv.nnumbers; i++)
                sumcommon += mcv.numbers[i];
            selec = clamp_probability(1.0 - sumcommon - nullfrac);
            double others = get_variable_numdistinct(vardata) - mcv.nnumbers;
            if (others > 1)
                selec /= others;
            if (mcv.nnumbers > 0 && selec > mcv.numbers[mcv.nnumbers - 1])
                selec = mcv.numbers[mcv.nnumbers - 1];
        }
        if (have_mcv)
            free_stats_slot(vardata, &mcv);
    } else {
        /* a value known only at run time: an average distinct value */
        selec = 1.0 - nullfrac;
        double ndistinct = get_variable_numdistinct(vardata);
        if (ndistinct > 1)
            selec /= ndistinct;
        if (get_stats_slot(vardata, STATISTIC_KIND_MCV, InvalidOid, false, true, &mcv)) {
            if (mcv.nnumbers > 0 && selec > mcv.numbers[0])
                selec = mcv.numbers[0];
            free_stats_slot(vardata, &mcv);
        }
    }
    return selec;
}

/* eqsel for a direct caller: operator, arguments and target relation. */
static double eqsel_for(PlannerInfo *root, Oid operator_, List *args, int varRelid)
{
    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
        return DEFAULT_EQ_SEL;
    double selec = eqsel_of(root, operator_, &vardata, other, varonleft);
    ReleaseVariableStats(&vardata);
    return clamp_probability(selec);
}

RestrictionArgs restriction_args(FunctionCallInfo fcinfo)
{
    return {(PlannerInfo *)ZQ_GETARG_POINTER(0), ZQ_GETARG_OID(1), (List *)ZQ_GETARG_POINTER(2),
            ZQ_GETARG_INT32(3)};
}

Datum eqsel(ZQ_FUNCTION_ARGS)
{
    RestrictionArgs a = restriction_args(fcinfo);
    ZQ_RETURN_FLOAT8(eqsel_for(a.root, a.operator_, a.args, a.varRelid));
}

Datum neqsel(ZQ_FUNCTION_ARGS)
{
    RestrictionArgs a = restriction_args(fcinfo);
    Oid eqop = get_negator(a.operator_);
    double eq = OidIsValid(eqop) ? eqsel_for(a.root, eqop, a.args, a.varRelid) : DEFAULT_EQ_SEL;
    ZQ_RETURN_FLOAT8(clamp_probability(1.0 - eq));
}

/* The position of the constant in the histogram, as the share of the
 * histogram's values for which "value op constant" holds; -1 without a
 * usable histogram. */
static double histogram_share(ExaminedVariable *vardata, FmgrInfo *opproc, bool isgt,
                              Datum constval, Oid consttype)
{
    StatsSlot hist;
    if (!get_stats_slot(vardata, STATISTIC_KIND_HISTOGRAM, InvalidOid, true, false, &hist))
        return -1.0;
    double share = -1.0;
    if (hist.nvalues > 1) {
        auto below = [&](int i) {
            bool ltcmp = DatumGetBool(FunctionCall2(opproc, hist.values[i], constval));
            return isgt ? !ltcmp : ltcmp;
        };
        double histfrac;
        if (!below(0)) {
            histfrac = 0.0; /* the constant is below the lowest bound */
        } else {
            int i;
            for (i = 1; i < hist.nvalues; i++)
                if (!below(i))
                    break;
            if (i >= hist.nvalues) {
                histfrac = 1.0; /* above the highest bound */
            } else {
                /* between bounds i-1 and i: interpolate */
                double val, low, high, binfrac;
                if (convert_to_scalar(constval, consttype, &val, hist.values[i - 1], hist.values[i],
                                      vardata->expr_type, &low, &high)) {
                    if (high <= low)
                        binfrac = 0.5;
                    else if (val <= low)
                        binfrac = 0.0;
                    else if (val >= high)
                        binfrac = 1.0;
                    else {
                        binfrac = (val - low) / (high - low);
                        if (std::isnan(binfrac) || binfrac < 0.0 || binfrac > 1.0)
                            binfrac = 0.5;
                    }
                } else {
                    binfrac = 0.5;
                }
                histfrac = ((double)(i - 1) + binfrac) / (double)(hist.nvalues - 1);
            }
        }
        share = isgt ? 1.0 - histfrac : histfrac;
        /* never quite 0 or 1: the histogram's ends are only samples */
        if (share < 0.0001)
            share = 0.0001;
        else if (share > 0.9999)
            share = 0.9999;
    }
    free_stats_slot(vardata, &hist);
    return share;
}

Selectivity scalarineqsel(PlannerInfo *, Oid operator_, bool isgt, ExaminedVariable *vardata,
                          Datum constval, Oid consttype)
{
    if (vardata->stats_row == nullptr)
        return DEFAULT_INEQ_SEL;
    FmgrInfo opproc;
    fmgr_info(get_opcode(operator_), &opproc);

    /* the common values, tested one by one */
    double mcv_selec = 0.0, sumcommon = 0.0;
    StatsSlot mcv;
    if (get_stats_slot(vardata, STATISTIC_KIND_MCV, InvalidOid, true, true, &mcv)) {
        for (int i = 0; i < mcv.nvalues; i++) {
            if (DatumGetBool(FunctionCall2(&opproc, mcv.values[i], constval)))
                mcv_selec += mcv.numbers[i];
            sumcommon += mcv.numbers[i];
        }
        free_stats_slot(vardata, &mcv);
    }

    double hist_selec = histogram_share(vardata, &opproc, isgt, constval, consttype);
    double selec = 1.0 - variable_nullfrac(vardata) - sumcommon;
    selec *= hist_selec > 0.0 ? hist_selec : DEFAULT_RANGE_INEQ_SEL;
    selec += mcv_selec;
    return clamp_probability(selec);
}

/* scalarltsel and scalargtsel: isgt says which one. */
static double scalarsel(FunctionCallInfo fcinfo, bool isgt)
{
    RestrictionArgs a = restriction_args(fcinfo);
    PlannerInfo *root = a.root;
    Oid operator_ = a.operator_;

    ExaminedVariable vardata;
    Node *other;
    bool varonleft;
    if (!get_restriction_variable(root, a.args, a.varRelid, &vardata, &other, &varonleft))
        return DEFAULT_INEQ_SEL;
    if (!IsA(other, Const)) {
        ReleaseVariableStats(&vardata);
        return DEFAULT_INEQ_SEL;
    }
    Const *con = (Const *)other;
    if (con->constisnull) {
        ReleaseVariableStats(&vardata);
        return 0.0;
    }
    if (!varonleft) {
        /* "constant op var" is "var commutator constant" */
        operator_ = get_commutator(operator_);
        if (!OidIsValid(operator_)) {
            ReleaseVariableStats(&vardata);
            return DEFAULT_INEQ_SEL;
        }
        isgt = !isgt;
    }
    double selec = scalarineqsel(root, operator_, isgt, &vardata, con->constvalue, con->consttype);
    ReleaseVariableStats(&vardata);
    return selec;
}

Datum scalarltsel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(scalarsel(fcinfo, false));
}

Datum scalargtsel(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8(scalarsel(fcinfo, true));
}

/* ---- Boolean and null tests ---- */

/* The estimate of a boolean test from the shares of true, not true, false
 * and not false rows and the null fraction. */
static double booltest_from_shares(BoolTestType booltesttype, double is_true, double not_true,
                                   double is_false, double not_false, double nullfrac)
{
    switch (booltesttype) {
    case IS_TRUE:
        return is_true;
    case IS_NOT_TRUE:
        return not_true;
    case IS_FALSE:
        return is_false;
    case IS_NOT_FALSE:
        return not_false;
    case IS_UNKNOWN:
        return nullfrac;
    case IS_NOT_UNKNOWN:
        return 1.0 - nullfrac;
    }
    elog(ERROR, "unrecognized booltesttype: %d", (int)booltesttype);
    return 0.0;
}

Selectivity booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid,
                        JoinType jointype)
{
    ExaminedVariable vardata;
    examine_variable(root, arg, varRelid, &vardata);
    double selec;

    if (vardata.stats_row != nullptr) {
        double nullfrac = variable_nullfrac(&vardata);
        StatsSlot mcv;
        if (get_stats_slot(&vardata, STATISTIC_KIND_MCV, InvalidOid, true, true, &mcv)) {
            /* the first common value is true or false; the other is the rest */
            double freq_true = DatumGetBool(mcv.values[0]) ? mcv.numbers[0]
                                                           : 1.0 - mcv.numbers[0] - nullfrac;
            double freq_false = 1.0 - freq_true - nullfrac;
            free_stats_slot(&vardata, &mcv);
            selec = booltest_from_shares(booltesttype, freq_true, 1.0 - freq_true, freq_false,
                                         1.0 - freq_false, nullfrac);
        } else {
            double half = (1.0 - nullfrac) / 2.0; /* nothing tells true from false */
            selec = booltest_from_shares(booltesttype, half, half, half, half, nullfrac);
        }
    } else {
        /* the argument's own selectivity, for want of statistics */
        bool needs_arg = booltesttype != IS_UNKNOWN && booltesttype != IS_NOT_UNKNOWN;
        double s = needs_arg ? clause_selectivity(root, arg, varRelid, jointype) : 0.0;
        selec = booltest_from_shares(booltesttype, s, 1.0 - s, 1.0 - s, s, DEFAULT_EQ_SEL);
    }
    ReleaseVariableStats(&vardata);
    return clamp_probability(selec);
}

Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid)
{
    if (nulltesttype != IS_NULL && nulltesttype != IS_NOT_NULL)
        elog(ERROR, "unrecognized nulltesttype: %d", (int)nulltesttype);
    ExaminedVariable vardata;
    examine_variable(root, arg, varRelid, &vardata);
    double nullfrac = vardata.stats_row != nullptr ? variable_nullfrac(&vardata) : DEFAULT_EQ_SEL;
    ReleaseVariableStats(&vardata);
    return clamp_probability(nulltesttype == IS_NULL ? nullfrac : 1.0 - nullfrac);
}
