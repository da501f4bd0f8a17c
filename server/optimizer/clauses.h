/*
 * Clause constructors and tests, and the content tests of expressions
 * (clauses.cpp); constant folding (util/constfold.cpp), qual normalisation
 * (prep/prepqual.cpp) and the operator function look-up (plan/setrefs.cpp).
 */
#ifndef ZQ_OPTIMIZER_CLAUSES_H
#define ZQ_OPTIMIZER_CLAUSES_H

#include "server/nodes/params.h"
#include "server/nodes/primnodes.h"

struct List;
struct Bitmapset;

/* What count_agg_clauses adds up. */
typedef struct AggClauseCounts {
    int numAggs;          /* aggregates found */
    int numDistinctAggs;  /* of which with DISTINCT */
    Size transitionSpace; /* bytes of by-reference transition values */
} AggClauseCounts;

/* Operator clauses. */
static inline bool is_opclause(const void *clause)
{
    return clause != nullptr && nodeTag(clause) == T_OpExpr;
}
Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop);
Node *get_leftop(Expr *clause);
Node *get_rightop(Expr *clause);

/* Boolean clauses. */
bool not_clause(Node *clause);
bool or_clause(Node *clause);
bool and_clause(Node *clause);
Expr *make_notclause(Expr *notclause);
Expr *get_notclausearg(Expr *notclause);
Expr *make_orclause(struct List *orclauses);
Expr *make_andclause(struct List *andclauses);
Node *make_and_qual(Node *qual1, Node *qual2);
Expr *make_ands_explicit(struct List *andclauses);
/* The implicit-AND list of a condition: the arguments of an AND, NIL for
 * none or a constant true, else the condition alone. */
struct List *make_ands_implicit(Expr *clause);

/* Content tests. */
bool contain_agg_clause(Node *clause);
void count_agg_clauses(Node *clause, AggClauseCounts *counts);
bool expression_returns_set(Node *clause);
bool contain_subplans(Node *clause);
bool contain_mutable_functions(Node *clause);
bool contain_volatile_functions(Node *clause);
bool contain_nonstrict_functions(Node *clause);
bool is_pseudo_constant_clause(Node *clause);
bool is_pseudo_constant_clause_relids(Node *clause, struct Bitmapset *relids);
struct List *pull_constant_clauses(struct List *quals, struct List **constantQual);

bool has_distinct_clause(Query *query);
bool has_distinct_on_clause(Query *query);

int NumRelids(Node *clause);
void CommuteClause(OpExpr *clause);
Node *strip_implicit_coercions(Node *node);
/* Makes the display forms of coercion nodes irrelevant to comparison. */
void set_coercionform_dontcare(Node *node);

/* A simplified copy of the expression: immutable calls on constants folded,
 * strict calls with a NULL argument made NULL, boolean and conditional
 * expressions simplified (the input is not changed). */
Node *eval_const_expressions(Node *node);
/* The same for estimates only: bound parameters become constants and stable
 * calls fold too. */
Node *estimate_expression_value(Node *node);
/* The value params binds to the parameter, as a constant of its type; null
 * when params binds it none (and for the executor's own parameters). */
Const *bound_param_const(const Param *param, ParamListInfo params);
/* NOTs pushed down to the leaves and clauses repeated in every arm of an OR
 * factored out; new AND/OR/NOT nodes over the input's leaves. */
Expr *canonicalize_qual(Expr *qual);
/* Fills in the function OIDs of the operator nodes of a tree, in place. */
void fix_opfuncids(Node *node);
/* Fills in the function OID of one operator node (also DistinctExpr and
 * NullIfExpr, which share its layout) when it is still 0. */
void set_opfuncid(OpExpr *opexpr);

#endif
