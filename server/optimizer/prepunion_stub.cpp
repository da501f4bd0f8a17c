/*
 * Least version of inheritance expansion and set operations: a relation
 * with inheritance children in the query and a set-operation query are
 * refused, never planned with a child silently left out.
 */
#include "server/optimizer/prep.h"

#include "server/foundation/elog.h"
#include "server/optimizer/plancat.h"

List *expand_inherited_rtentry(PlannerInfo *root, Index rti)
{
    RangeTblEntry *rte = planner_rt_fetch(rti, root);
    if (rte->inh && has_subclass(rte->relid))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("inheritance children are not supported yet")));
    return NIL;
}

Node *adjust_inherited_attrs(Node *node, Index, Oid, Index, Oid)
{
    return node; /* no inheritance set is ever expanded */
}

struct Plan *plan_set_operations(PlannerInfo *, double, List **)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("set operations are not supported yet")));
    return nullptr;
}

/* Breadth-first over the direct children of each member found so far. */
List *find_all_inheritors(Oid parentrel)
{
    List *examined = NIL;
    List *unexamined = list_make1_oid(parentrel);
    while (unexamined != NIL) {
        Oid currentrel = linitial_oid(unexamined);
        unexamined = list_delete_first(unexamined);
        examined = lappend_oid(examined, currentrel);
        ListCell *lc;
        foreach (lc, find_inheritance_children(currentrel)) {
            Oid child = lfirst_oid(lc);
            if (!list_member_oid(examined, child) && !list_member_oid(unexamined, child))
                unexamined = lappend_oid(unexamined, child);
        }
    }
    return examined;
}
