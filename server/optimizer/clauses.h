/*
 * Expression utilities of the planner: the generic expression walker,
 * clause constructors and tests, and the content tests the catalog code and
 * the planner use.  Least versions in clauses_stub.cpp until the planner's
 * expression utilities exist.
 */
#ifndef ZQ_OPTIMIZER_CLAUSES_H
#define ZQ_OPTIMIZER_CLAUSES_H

#include "server/nodes/primnodes.h"

struct List;
struct Bitmapset;

/* Folds constant sub-expressions (the tree may be changed in place). */
Node *eval_const_expressions(Node *node);
/* Normalises a condition. */
Expr *canonicalize_qual(Expr *qual);
/* The expression with parameters replaced by their estimated values where
 * known and constants folded, for estimation only. */
Node *estimate_expression_value(Node *node);
/* Fills in the function OIDs of operator nodes. */
void fix_opfuncids(Node *node);
/* Makes the display forms of coercion nodes irrelevant to comparison. */
void set_coercionform_dontcare(Node *node);
/* The implicit-AND list of a condition: the arguments of an AND, NIL for
 * none, else the condition alone. */
struct List *make_ands_implicit(Expr *clause);

/* ---- generic traversal: the walker is called for each child of node,
 * and the walk stops at the first true result ---- */
bool expression_tree_walker(Node *node, bool (*walker)(Node *, void *), void *context);

/* ---- clause constructors and tests ---- */
Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop);
Node *get_leftop(Expr *clause);
Node *get_rightop(Expr *clause);
bool not_clause(Node *clause);
bool or_clause(Node *clause);
bool and_clause(Node *clause);
Expr *make_orclause(struct List *orclauses);
Expr *make_andclause(struct List *andclauses);
Expr *make_ands_explicit(struct List *andclauses);
Expr *get_notclausearg(Expr *notclause);

/* ---- content tests ---- */
bool contain_volatile_functions(Node *clause);
bool contain_mutable_functions(Node *clause);
bool expression_returns_set(Node *clause);
bool is_pseudo_constant_clause(Node *clause);
bool is_pseudo_constant_clause_relids(Node *clause, struct Bitmapset *relids);
int NumRelids(Node *clause);

/* An operator call (OpExpr node). */
static inline bool is_opclause(const void *clause)
{
    return clause != nullptr && nodeTag(clause) == T_OpExpr;
}

#endif
