/*
 * Restrictions derived from join conditions that are ORs.
 *
 * A join condition such as
 *     (p.a = l.a AND p.b = 'X' AND l.q < 5) OR (p.a = l.a AND p.b = 'Y' AND l.q > 9)
 * can only be checked once both relations are joined, but it implies a
 * condition on each relation alone: the OR of what each arm asks of that
 * relation, here (p.b = 'X') OR (p.b = 'Y') for p.  When every arm says
 * something about the relation, that derived OR is added to the
 * relation's restrictions, so its scan drops rows (and may use an index)
 * before the join.  The original OR stays where it was, as the join
 * condition that decides; the derived one only filters early, so answers
 * do not change.
 *
 * Estimates: the join's row estimate multiplies the join OR's selectivity
 * by the base relations' sizes, which now already count the derived
 * restriction.  So the join OR's cached selectivity is divided by the
 * derived restrictions' (the fraction of the surviving pairs that pass),
 * and the rows the derived clauses remove are not removed twice.
 *
 * Only conditions that no outer join holds up (a WHERE condition or an
 * inner join's) and without volatile functions are used; a derived
 * restriction that keeps most rows (over 90%) is not worth its cost and
 * is dropped.  Run for each plain relation before its paths are made, so
 * that its size estimate and its index paths (a bitmap OR of the arms'
 * index conditions) see the restriction.
 */
#include <algorithm>

#include "server/nodes/bitmapset.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/restrictinfo.h"

namespace
{

/* What one arm of the OR asks of relation relid alone (an AND of the
 * arm's conditions on it), or null when the arm asks nothing of it. */
Expr *arm_restriction(Node *arm, int relid)
{
    List *own = NIL;
    if (and_clause(arm)) {
        ListCell *lc;
        foreach (lc, ((BoolExpr *)arm)->args) {
            Node *sub = (Node *)lfirst(lc);
            Assert(IsA(sub, RestrictInfo));
            RestrictInfo *r = (RestrictInfo *)sub;
            if (bms_membership(r->clause_relids) == BMS_SINGLETON &&
                bms_is_member(relid, r->clause_relids))
                own = lappend(own, r->clause);
        }
    } else {
        Assert(IsA(arm, RestrictInfo));
        RestrictInfo *r = (RestrictInfo *)arm;
        if (bms_membership(r->clause_relids) == BMS_SINGLETON &&
            bms_is_member(relid, r->clause_relids))
            own = lappend(own, r->clause);
    }
    if (own == NIL)
        return nullptr;
    return list_length(own) == 1 ? (Expr *)linitial(own) : make_andclause(own);
}

/* The OR of every arm's restriction of relid, or null when some arm has none. */
Expr *derive_restriction(RestrictInfo *orinfo, int relid)
{
    List *arms = NIL;
    ListCell *lc;
    foreach (lc, ((BoolExpr *)orinfo->orclause)->args) {
        Expr *own = arm_restriction((Node *)lfirst(lc), relid);
        if (own == nullptr)
            return nullptr;
        arms = lappend(arms, own);
    }
    return make_orclause(arms);
}

bool usable_join_or(RestrictInfo *rinfo)
{
    return restriction_is_or_clause(rinfo) && !rinfo->outerjoin_delayed &&
           bms_membership(rinfo->required_relids) == BMS_MULTIPLE &&
           !contain_volatile_functions((Node *)rinfo->clause);
}

} // namespace

bool create_or_index_quals(PlannerInfo *root, RelOptInfo *rel)
{
    int relid = bms_singleton_member(rel->relids);
    bool added = false;
    ListCell *lc;
    foreach (lc, rel->joininfo) {
        RestrictInfo *orinfo = (RestrictInfo *)lfirst(lc);
        if (!usable_join_or(orinfo))
            continue;
        Expr *clause = derive_restriction(orinfo, relid);
        if (clause == nullptr)
            continue;
        RestrictInfo *restriction = make_restrictinfo(clause, true, false, rel->relids);
        Selectivity s = clause_selectivity(root, (Node *)restriction, 0, JOIN_INNER);
        if (s > 0.9)
            continue;
        rel->baserestrictinfo = lappend(rel->baserestrictinfo, restriction);
        added = true;
        /* What the restriction removes below the join is not removed again
         * by the join OR (which keeps a correction per relation). */
        if (s > 0) {
            Selectivity whole = clause_selectivity(root, (Node *)orinfo, 0, JOIN_INNER);
            orinfo->cachedSelectivity = std::min(whole / s, 1.0);
        }
    }
    return added;
}
