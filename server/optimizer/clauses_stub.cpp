/*
 * Least versions of the planner's constant folding and qual normalisation
 * until the planner builds them: no constant is folded, conditions stay as
 * written and operator nodes keep the function OIDs they carry.
 */
#include "server/optimizer/clauses.h"

Node *eval_const_expressions(Node *node)
{
    return node;
}

Expr *canonicalize_qual(Expr *qual)
{
    return qual;
}

void fix_opfuncids(Node *) {}

Node *estimate_expression_value(Node *node)
{
    return node;
}
