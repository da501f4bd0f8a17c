/*
 * Expression utilities of the planner that the catalog code uses on stored
 * index expressions and predicates.  Least versions in clauses_stub.cpp
 * until the planner exists.
 */
#ifndef ZQ_OPTIMIZER_CLAUSES_H
#define ZQ_OPTIMIZER_CLAUSES_H

#include "server/nodes/primnodes.h"

struct List;

/* Folds constant sub-expressions (the tree may be changed in place). */
Node *eval_const_expressions(Node *node);
/* Normalises a condition. */
Expr *canonicalize_qual(Expr *qual);
/* Fills in the function OIDs of operator nodes. */
void fix_opfuncids(Node *node);
/* Makes the display forms of coercion nodes irrelevant to comparison. */
void set_coercionform_dontcare(Node *node);
/* The implicit-AND list of a condition: the arguments of an AND, NIL for
 * none, else the condition alone. */
struct List *make_ands_implicit(Expr *clause);

#endif
