/*
 * Scans by tuple identifier: create_tidscan_paths offers a TID scan for a
 * base relation when one of its restrictions fixes the row's ctid to
 * values known before the scan (ctid = constant or parameter, ORs of such
 * equalities, or an AND containing one).  The first restriction, in list
 * order, that yields values decides; the rest stay quals of the scan.
 */
#include "server/optimizer/paths.h"

#include "server/access/common/heaptuple.h"
#include "server/nodes/list.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_expr.h"

namespace
{

constexpr Oid kTidType = 27;
constexpr Oid kTidEqualOperator = 387;

bool IsCtidOf(Node *node, Index varno)
{
    if (node == nullptr || !IsA(node, Var))
        return false;
    Var *var = (Var *)node;
    return var->varattno == SelfItemPointerAttributeNumber && var->vartype == kTidType &&
           var->varno == varno && var->varlevelsup == 0;
}

/* ctid = value (either way round): the value, else null. */
Node *TidEqualValue(OpExpr *node, Index varno)
{
    if (node->opno != kTidEqualOperator || list_length(node->args) != 2)
        return nullptr;
    Node *left = (Node *)linitial(node->args);
    Node *right = (Node *)lsecond(node->args);
    Node *other;
    if (IsCtidOf(left, varno))
        other = right;
    else if (IsCtidOf(right, varno))
        other = left;
    else
        return nullptr;
    if (exprType(other) != kTidType || !is_pseudo_constant_clause(other))
        return nullptr;
    return other;
}

/* The TID values the expression fixes, or NIL. */
List *TidQualFromExpr(Node *expr, Index varno)
{
    if (is_opclause(expr)) {
        Node *value = TidEqualValue((OpExpr *)expr, varno);
        return value != nullptr ? list_make1(value) : NIL;
    }
    if (and_clause(expr)) {
        ListCell *lc;
        foreach (lc, ((BoolExpr *)expr)->args) {
            List *found = TidQualFromExpr((Node *)lfirst(lc), varno);
            if (found != NIL)
                return found;
        }
        return NIL;
    }
    if (or_clause(expr)) {
        List *all = NIL;
        ListCell *lc;
        foreach (lc, ((BoolExpr *)expr)->args) {
            List *found = TidQualFromExpr((Node *)lfirst(lc), varno);
            if (found == NIL)
                return NIL; /* one arm without TIDs: the OR fixes nothing */
            all = list_concat(all, found);
        }
        return all;
    }
    return NIL;
}

List *TidQualFromRestrictinfo(List *restrictinfo, Index varno)
{
    ListCell *lc;
    foreach (lc, restrictinfo) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(lc);
        List *found = TidQualFromExpr((Node *)rinfo->clause, varno);
        if (found != NIL)
            return found;
    }
    return NIL;
}

} // namespace

void create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel)
{
    List *tideval = TidQualFromRestrictinfo(rel->baserestrictinfo, rel->relid);
    if (tideval != NIL)
        add_path(rel, (Path *)create_tidscan_path(root, rel, tideval));
}
