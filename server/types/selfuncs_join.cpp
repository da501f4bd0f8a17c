/*
 * Join selectivity, merge-join scan fractions, group counts and hash
 * bucket sizes.
 *
 * An equality join compares the common-value lists of both sides when both
 * have one: matched pairs contribute the product of their frequencies, and
 * what is left of each side is spread over the distinct values the other
 * side has beyond its matches.  Without lists, each value of the side with
 * more distinct values is assumed to meet one of the other's.
 *
 * Group counts multiply the distinct counts of the grouping variables
 * relation by relation, clamped so that several columns of one table never
 * make more groups than a tenth of its rows (unless one column alone has
 * more distinct values), and scaled by the fraction of the table's rows the
 * relation's conditions keep.
 */
#include <cmath>
#include <cstring>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"
#include "server/types/datum.h"
#include "server/types/selfuncs.h"

namespace
{

/* One distinct grouping variable of estimate_num_groups. */
struct GroupingVariable {
    Node *var;
    RelOptInfo *rel;
    double ndistinct;
};

bool is_in_join(JoinType jointype)
{
    return jointype == JOIN_IN || jointype == JOIN_REVERSE_IN || jointype == JOIN_UNIQUE_OUTER ||
           jointype == JOIN_UNIQUE_INNER;
}

/* Both sides have common-value lists: match them value by value. */
double eqjoinsel_with_mcvs(Oid operator_, JoinType jointype, double nd1, double nd2,
                           const ExaminedVariable *v1, const ExaminedVariable *v2, StatsSlot *mcv1,
                           StatsSlot *mcv2)
{
    double nullfrac1 = variable_nullfrac(v1), nullfrac2 = variable_nullfrac(v2);
    FmgrInfo eqproc;
    fmgr_info(get_opcode(operator_), &eqproc);
    bool *hasmatch1 = palloc0_array(bool, mcv1->nvalues);
    bool *hasmatch2 = palloc0_array(bool, mcv2->nvalues);

    /* In an IN join each inner value counts once, whatever its frequency. */
    if (is_in_join(jointype)) {
        float4 oneovern = (float4)(1.0 / nd2);
        for (int i = 0; i < mcv2->nvalues; i++)
            mcv2->numbers[i] = oneovern;
        nullfrac2 = oneovern;
    }

    double matchprodfreq = 0.0;
    int nmatches = 0;
    for (int i = 0; i < mcv1->nvalues; i++) {
        for (int j = 0; j < mcv2->nvalues; j++) {
            if (hasmatch2[j])
                continue;
            if (DatumGetBool(FunctionCall2(&eqproc, mcv1->values[i], mcv2->values[j]))) {
                hasmatch1[i] = hasmatch2[j] = true;
                matchprodfreq += mcv1->numbers[i] * mcv2->numbers[j];
                nmatches++;
                break;
            }
        }
    }
    matchprodfreq = clamp_probability(matchprodfreq);

    auto split = [](const StatsSlot *mcv, const bool *hasmatch, double *matchfreq,
                    double *unmatchfreq) {
        *matchfreq = *unmatchfreq = 0.0;
        for (int i = 0; i < mcv->nvalues; i++)
            (hasmatch[i] ? *matchfreq : *unmatchfreq) += mcv->numbers[i];
        *matchfreq = clamp_probability(*matchfreq);
        *unmatchfreq = clamp_probability(*unmatchfreq);
    };
    double matchfreq1, unmatchfreq1, matchfreq2, unmatchfreq2;
    split(mcv1, hasmatch1, &matchfreq1, &unmatchfreq1);
    split(mcv2, hasmatch2, &matchfreq2, &unmatchfreq2);
    pfree(hasmatch1);
    pfree(hasmatch2);
    double otherfreq1 = clamp_probability(1.0 - nullfrac1 - matchfreq1 - unmatchfreq1);
    double otherfreq2 = clamp_probability(1.0 - nullfrac2 - matchfreq2 - unmatchfreq2);

    /* the rest from each side's point of view; the smaller is kept */
    double totalsel1 = matchprodfreq;
    if (nd2 > mcv2->nvalues)
        totalsel1 += unmatchfreq1 * otherfreq2 / (nd2 - mcv2->nvalues);
    if (nd2 > nmatches)
        totalsel1 += otherfreq1 * (otherfreq2 + unmatchfreq2) / (nd2 - nmatches);
    double totalsel2 = matchprodfreq;
    if (nd1 > mcv1->nvalues)
        totalsel2 += unmatchfreq2 * otherfreq1 / (nd1 - mcv1->nvalues);
    if (nd1 > nmatches)
        totalsel2 += otherfreq2 * (otherfreq1 + unmatchfreq1) / (nd1 - nmatches);
    return totalsel1 < totalsel2 ? totalsel1 : totalsel2;
}

double eqjoinsel_of(PlannerInfo *root, Oid operator_, List *args, JoinType jointype)
{
    ExaminedVariable v1, v2;
    get_join_variables(root, args, &v1, &v2);
    double nd1 = get_variable_numdistinct(&v1), nd2 = get_variable_numdistinct(&v2);
    StatsSlot mcv1, mcv2;
    bool have1 = get_stats_slot(&v1, STATISTIC_KIND_MCV, InvalidOid, true, true, &mcv1);
    bool have2 = get_stats_slot(&v2, STATISTIC_KIND_MCV, InvalidOid, true, true, &mcv2);

    double selec;
    if (have1 && have2) {
        selec = eqjoinsel_with_mcvs(operator_, jointype, nd1, nd2, &v1, &v2, &mcv1, &mcv2);
    } else {
        selec = (1.0 - variable_nullfrac(&v1)) * (1.0 - variable_nullfrac(&v2));
        selec /= nd1 > nd2 ? nd1 : nd2;
    }
    if (have1)
        free_stats_slot(&v1, &mcv1);
    if (have2)
        free_stats_slot(&v2, &mcv2);
    ReleaseVariableStats(&v1);
    ReleaseVariableStats(&v2);
    return clamp_probability(selec);
}

/* The largest value of the variable by the sort operator, from its
 * histogram and common values. */
bool get_variable_maximum(const ExaminedVariable *vardata, Oid sortop, Datum *max)
{
    if (vardata->stats_row == nullptr)
        return false;
    int16 typlen;
    bool typbyval;
    get_typlenbyval(vardata->stats_type, &typlen, &typbyval);

    bool have_max = false;
    Datum tmax = 0;
    StatsSlot slot;
    Oid rsortop;
    if (get_stats_slot(vardata, STATISTIC_KIND_HISTOGRAM, sortop, true, false, &slot)) {
        if (slot.nvalues > 0) {
            tmax = datumCopy(slot.values[slot.nvalues - 1], typbyval, typlen);
            have_max = true;
        }
        free_stats_slot(vardata, &slot);
    } else if (OidIsValid(rsortop = get_commutator(sortop)) &&
               get_stats_slot(vardata, STATISTIC_KIND_HISTOGRAM, rsortop, true, false, &slot)) {
        if (slot.nvalues > 0) {
            tmax = datumCopy(slot.values[0], typbyval, typlen);
            have_max = true;
        }
        free_stats_slot(vardata, &slot);
    } else if (get_stats_slot(vardata, STATISTIC_KIND_HISTOGRAM, InvalidOid, false, false,
                              &slot)) {
        /* sorted by some unrelated operator: its ends tell nothing */
        free_stats_slot(vardata, &slot);
        return false;
    }

    if (get_stats_slot(vardata, STATISTIC_KIND_MCV, InvalidOid, true, false, &slot)) {
        FmgrInfo opproc;
        fmgr_info(get_opcode(sortop), &opproc);
        for (int i = 0; i < slot.nvalues; i++) {
            if (!have_max || DatumGetBool(FunctionCall2(&opproc, tmax, slot.values[i]))) {
                tmax = datumCopy(slot.values[i], typbyval, typlen);
                have_max = true;
            }
        }
        free_stats_slot(vardata, &slot);
    }
    *max = tmax;
    return have_max;
}

/* Adds the variable unless an equal one, or one known equal with no more
 * distinct values, is already listed. */
List *add_unique_group_var(PlannerInfo *root, List *varinfos, Node *var,
                           ExaminedVariable *vardata)
{
    double ndistinct = get_variable_numdistinct(vardata);
    ListCell *lc, *prev = nullptr, *next;
    for (lc = list_head(varinfos); lc != nullptr; lc = next) {
        auto *varinfo = (GroupingVariable *)lfirst(lc);
        next = lnext(lc);
        if (equal(var, varinfo->var))
            return varinfos;
        if (vardata->relation != varinfo->rel && exprs_known_equal(root, var, varinfo->var)) {
            if (varinfo->ndistinct <= ndistinct)
                return varinfos;
            varinfos = list_delete_cell(varinfos, lc, prev);
        } else {
            prev = lc;
        }
    }
    auto *varinfo = palloc_object(GroupingVariable);
    varinfo->var = var;
    varinfo->rel = vardata->relation;
    varinfo->ndistinct = ndistinct;
    return lappend(varinfos, varinfo);
}

} // namespace

Datum eqjoinsel(ZQ_FUNCTION_ARGS)
{
    PlannerInfo *root = (PlannerInfo *)ZQ_GETARG_POINTER(0);
    Oid operator_ = ZQ_GETARG_OID(1);
    List *args = (List *)ZQ_GETARG_POINTER(2);
    auto jointype = (JoinType)ZQ_GETARG_INT16(3);
    ZQ_RETURN_FLOAT8(eqjoinsel_of(root, operator_, args, jointype));
}

Datum neqjoinsel(ZQ_FUNCTION_ARGS)
{
    PlannerInfo *root = (PlannerInfo *)ZQ_GETARG_POINTER(0);
    Oid operator_ = ZQ_GETARG_OID(1);
    List *args = (List *)ZQ_GETARG_POINTER(2);
    auto jointype = (JoinType)ZQ_GETARG_INT16(3);
    Oid eqop = get_negator(operator_);
    double eq = OidIsValid(eqop) ? eqjoinsel_of(root, eqop, args, jointype) : DEFAULT_EQ_SEL;
    ZQ_RETURN_FLOAT8(clamp_probability(1.0 - eq));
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

void mergejoinscansel(PlannerInfo *root, Node *clause, Selectivity *leftscan,
                      Selectivity *rightscan)
{
    *leftscan = *rightscan = 1.0;
    if (clause == nullptr || !IsA(clause, OpExpr) || list_length(((OpExpr *)clause)->args) != 2)
        return;
    Oid opno = ((OpExpr *)clause)->opno;
    Node *left = get_leftop((Expr *)clause), *right = get_rightop((Expr *)clause);
    ExaminedVariable leftvar, rightvar;
    examine_variable(root, left, 0, &leftvar);
    examine_variable(root, right, 0, &rightvar);
    Oid lefttype = exprType(left), righttype = exprType(right);

    Oid lsortop, rsortop, ltop, gtop;
    Datum leftmax, rightmax;
    if (op_mergejoinable(opno, &lsortop, &rsortop) &&
        get_variable_maximum(&leftvar, lsortop, &leftmax) &&
        get_variable_maximum(&rightvar, rsortop, &rightmax)) {
        op_mergejoin_crossops(opno, &ltop, &gtop, nullptr, nullptr);
        /* left <= right is not (left > right); right <= left is not (right > left) */
        Oid leop = OidIsValid(gtop) ? get_negator(gtop) : InvalidOid;
        Oid revltop = OidIsValid(ltop) ? get_commutator(ltop) : InvalidOid;
        Oid revleop = OidIsValid(revltop) ? get_negator(revltop) : InvalidOid;
        if (OidIsValid(leop) && OidIsValid(revleop)) {
            double selec = scalarineqsel(root, leop, false, &leftvar, rightmax, righttype);
            if (selec != DEFAULT_INEQ_SEL)
                *leftscan = selec;
            selec = scalarineqsel(root, revleop, false, &rightvar, leftmax, lefttype);
            if (selec != DEFAULT_INEQ_SEL)
                *rightscan = selec;
            /* only the input whose values end first stops early */
            if (*leftscan > *rightscan)
                *leftscan = 1.0;
            else if (*leftscan < *rightscan)
                *rightscan = 1.0;
            else
                *leftscan = *rightscan = 1.0;
        }
    }
    ReleaseVariableStats(&leftvar);
    ReleaseVariableStats(&rightvar);
}

double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows)
{
    List *varinfos = NIL;
    ListCell *l;
    foreach (l, groupExprs) {
        Node *groupexpr = (Node *)lfirst(l);
        ExaminedVariable vardata;
        /* an expression with its own statistics counts as one variable */
        examine_variable(root, groupexpr, 0, &vardata);
        if (vardata.stats_row != nullptr || vardata.is_unique) {
            varinfos = add_unique_group_var(root, varinfos, groupexpr, &vardata);
            ReleaseVariableStats(&vardata);
            continue;
        }
        ReleaseVariableStats(&vardata);
        /* otherwise the columns it uses */
        List *varshere = pull_var_clause(groupexpr, false);
        if (varshere == NIL) {
            if (contain_volatile_functions(groupexpr))
                return input_rows; /* every row its own group */
            continue;                 /* a constant groups nothing */
        }
        ListCell *l2;
        foreach (l2, varshere) {
            Node *var = (Node *)lfirst(l2);
            examine_variable(root, var, 0, &vardata);
            varinfos = add_unique_group_var(root, varinfos, var, &vardata);
            ReleaseVariableStats(&vardata);
        }
    }
    if (varinfos == NIL)
        return 1.0;

    double numdistinct = 1.0;
    do {
        auto *varinfo1 = (GroupingVariable *)linitial(varinfos);
        RelOptInfo *rel = varinfo1->rel;
        double reldistinct = 1.0, relmaxndistinct = 1.0;
        int relvarcount = 0;
        List *newvarinfos = NIL;
        foreach (l, varinfos) {
            auto *varinfo2 = (GroupingVariable *)lfirst(l);
            if (varinfo2->rel == rel) {
                reldistinct *= varinfo2->ndistinct;
                if (relmaxndistinct < varinfo2->ndistinct)
                    relmaxndistinct = varinfo2->ndistinct;
                relvarcount++;
            } else {
                newvarinfos = lcons(varinfo2, newvarinfos);
            }
        }
        if (rel != nullptr && rel->tuples > 0) {
            /* columns of one table are seldom independent */
            double clamp = rel->tuples;
            if (relvarcount > 1) {
                clamp *= 0.1;
                if (clamp < relmaxndistinct) {
                    clamp = relmaxndistinct;
                    if (clamp > rel->tuples)
                        clamp = rel->tuples;
                }
            }
            if (reldistinct > clamp)
                reldistinct = clamp;
            numdistinct *= (rel->rows / rel->tuples) * reldistinct;
        }
        varinfos = newvarinfos;
    } while (varinfos != NIL);

    numdistinct = std::ceil(numdistinct);
    if (numdistinct > input_rows)
        numdistinct = input_rows;
    if (numdistinct < 1.0)
        numdistinct = 1.0;
    return numdistinct;
}

Selectivity estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets)
{
    ExaminedVariable vardata;
    examine_variable(root, hashkey, 0, &vardata);
    double ndistinct = get_variable_numdistinct(&vardata);
    if (vardata.stats_row == nullptr && ndistinct == DEFAULT_NUM_DISTINCT) {
        /* nothing known at all */
        ReleaseVariableStats(&vardata);
        return 0.1;
    }
    double avgfreq = (1.0 - variable_nullfrac(&vardata)) / ndistinct;

    /* the relation's conditions may leave fewer distinct values */
    if (vardata.relation != nullptr && vardata.relation->tuples > 0)
        ndistinct *= vardata.relation->rows / vardata.relation->tuples;
    double estfract = ndistinct > nbuckets ? 1.0 / nbuckets : 1.0 / ndistinct;

    /* a skewed distribution crowds the bucket of its commonest value */
    StatsSlot mcv;
    if (get_stats_slot(&vardata, STATISTIC_KIND_MCV, InvalidOid, false, true, &mcv)) {
        double mcvfreq = mcv.numbers[0];
        free_stats_slot(&vardata, &mcv);
        if (avgfreq > 0.0 && mcvfreq > avgfreq)
            estfract *= mcvfreq / avgfreq;
    }
    ReleaseVariableStats(&vardata);
    if (!(estfract >= 1.0e-6))
        estfract = 1.0e-6;
    else if (estfract > 1.0)
        estfract = 1.0;
    return estfract;
}
