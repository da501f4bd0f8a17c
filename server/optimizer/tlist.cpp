/*
 * Flat target-list helpers: lists of distinct Vars numbered from 1, and
 * the entry a sort or group item refers to.
 */
#include "server/optimizer/tlist.h"

#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/var.h"

// Builds target lists of distinct Vars by testing each candidate with equal() against the entries
// gathered so far, and resolves sort or group items to their entries by reference number, not by
// comparing expressions.
TargetEntry *tlist_member(Node *node, List *targetlist)
{
    ListCell *lc;
    foreach (lc, targetlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(lc);
        if (equal(node, tle->expr))
            return tle;
    }
    return nullptr;
}

List *flatten_tlist(List *tlist)
{
    List *vlist = pull_var_clause((Node *)tlist, false);
    List *new_tlist = add_to_flat_tlist(NIL, vlist);
    list_free(vlist);
    return new_tlist;
}

List *add_to_flat_tlist(List *tlist, List *vars)
{
    // Numbering by length assumes existing entries run 1..n without gaps: three entries make the
    // next one 4.
    int next_resno = list_length(tlist) + 1;
    ListCell *lc;
    foreach (lc, vars) {
        Var *var = (Var *)lfirst(lc);
        // Searches the growing list, so repeats within vars are dropped too: a, b, a added to NIL
        // gives a=1, b=2.
        if (tlist_member((Node *)var, tlist) != nullptr)
            continue;
        TargetEntry *tle = makeTargetEntry(copyObject(var), next_resno++, nullptr, false);
        tlist = lappend(tlist, tle);
    }
    return tlist;
}

TargetEntry *get_sortgroupclause_tle(SortClause *sortClause, List *targetList)
{
    ListCell *lc;
    foreach (lc, targetList) {
        TargetEntry *tle = (TargetEntry *)lfirst(lc);
        if (tle->ressortgroupref == sortClause->tleSortGroupRef)
            return tle;
    }
    // ERROR does not return, so get_sortgroupclause_expr can dereference the result without a null
    // check.
    elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
    return nullptr;
}

Node *get_sortgroupclause_expr(SortClause *sortClause, List *targetList)
{
    return (Node *)get_sortgroupclause_tle(sortClause, targetList)->expr;
}

// Follows the order of sortClauses, not of targetList; an empty clause list gives NIL.
List *get_sortgrouplist_exprs(List *sortClauses, List *targetList)
{
    List *result = NIL;
    ListCell *lc;
    foreach (lc, sortClauses)
        result = lappend(result, get_sortgroupclause_expr((SortClause *)lfirst(lc), targetList));
    return result;
}
