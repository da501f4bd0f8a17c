/*
 * Least version of sub-select planning: a query with a sub-link is
 * refused before anything is planned, so no plan ever carries parameters.
 */
#include "server/optimizer/subselect.h"

#include "server/foundation/elog.h"

static void refuse_subqueries()
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("subqueries are not supported yet")));
}

Node *convert_IN_to_join(PlannerInfo *, SubLink *)
{
    refuse_subqueries();
    return nullptr;
}

Node *SS_process_sublinks(Node *, bool)
{
    refuse_subqueries();
    return nullptr;
}

Node *SS_replace_correlation_vars(Node *expr)
{
    /* Outer references come only from sub-links, refused above. */
    return expr;
}

void SS_finalize_plan(struct Plan *, List *) {}

/* No init-plan is attached to a plan yet (SS_finalize_plan above does
 * nothing), so none is made: the caller keeps its ordinary plan. */
Param *SS_make_initplan_from_plan(PlannerInfo *, struct Plan *, Oid)
{
    return nullptr;
}
