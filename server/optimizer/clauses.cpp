/*
 * Clause constructors and tests, and what an expression contains.
 *
 * Every content test is a short walker over expression_tree_walker: it
 * answers true as soon as it meets what it looks for.  Sub-selects (a
 * Query met by a walker) are not entered unless a test says so; a SubLink's
 * left-hand side is.  The tests never change the tree; CommuteClause and
 * set_coercionform_dontcare change the node given to them in place.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/types/datum.h"

/* ---- operator clauses ---- */

Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop)
{
    OpExpr *expr = makeNode(OpExpr);
    expr->opno = opno;
    // Only the operator's OID is recorded here. The function behind it stays unset, the state
    // CommuteClause also restores when it replaces the operator.
    expr->opfuncid = InvalidOid;
    expr->opresulttype = opresulttype;
    expr->opretset = opretset;
    // A null rightop makes a one-operand clause whose operand is leftop, and get_rightop then
    // answers null for it.
    expr->args = rightop != nullptr ? list_make2(leftop, rightop) : list_make1(leftop);
    return (Expr *)expr;
}

// The tag is not checked before the cast, so the caller must already know that clause is laid out
// as an OpExpr. The operand itself is returned, not a copy.
Node *get_leftop(Expr *clause)
{
    OpExpr *expr = (OpExpr *)clause;
    return expr->args != NIL ? (Node *)linitial(expr->args) : nullptr;
}

Node *get_rightop(Expr *clause)
{
    OpExpr *expr = (OpExpr *)clause;
    // The length test keeps one-operand clauses from reaching lsecond, which needs a second cell.
    return list_length(expr->args) >= 2 ? (Node *)lsecond(expr->args) : nullptr;
}

/* ---- boolean clauses ---- */

static bool is_boolop(Node *clause, BoolExprType op)
{
    // Null is tested before IsA reads the tag, so not_clause, or_clause and and_clause may be
    // given a null clause and answer false.
    return clause != nullptr && IsA(clause, BoolExpr) && ((BoolExpr *)clause)->boolop == op;
}

bool not_clause(Node *clause)
{
    return is_boolop(clause, NOT_EXPR);
}

bool or_clause(Node *clause)
{
    return is_boolop(clause, OR_EXPR);
}

bool and_clause(Node *clause)
{
    return is_boolop(clause, AND_EXPR);
}

Expr *make_notclause(Expr *notclause)
{
    return makeBoolExpr(NOT_EXPR, list_make1(notclause));
}

Expr *get_notclausearg(Expr *notclause)
{
    // The cast below relies on the caller having tested the clause with not_clause.
    Assert(not_clause((Node *)notclause));
    return (Expr *)linitial(((BoolExpr *)notclause)->args);
}

Expr *make_orclause(List *orclauses)
{
    return makeBoolExpr(OR_EXPR, orclauses);
}

Expr *make_andclause(List *andclauses)
{
    return makeBoolExpr(AND_EXPR, andclauses);
}

// Null stands for "no condition", so two nulls give null. An input that is already an AND is not
// flattened: (a AND b) joined with c becomes a two-argument AND whose first argument is the old
// AND.
Node *make_and_qual(Node *qual1, Node *qual2)
{
    if (qual1 == nullptr)
        return qual2;
    if (qual2 == nullptr)
        return qual1;
    return (Node *)make_andclause(list_make2(qual1, qual2));
}

// Turns a list with implied AND into one expression, the reverse of make_ands_implicit. An empty
// list restricts nothing and so becomes constant true, and a single clause is returned as it is,
// without an AND around it.
Expr *make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Expr *)makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Expr *)linitial(andclauses);
    return make_andclause(andclauses);
}

// Only the top-level AND is taken apart; an AND nested in one of its arguments stays a single list
// item.
List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (and_clause((Node *)clause))
        return ((BoolExpr *)clause)->args;
    // The null flag must be tested before the value is read. A null or false constant is a real
    // condition that rejects rows, so it falls through and stays in the list.
    if (IsA(clause, Const) && !((Const *)clause)->constisnull &&
        DatumGetBool(((Const *)clause)->constvalue))
        return NIL; /* constant true: no condition at all */
    return list_make1(clause);
}

/* ---- aggregates ---- */

static bool contain_agg_clause_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref))
        return true;
    return expression_tree_walker(node, contain_agg_clause_walker, context);
}

bool contain_agg_clause(Node *clause)
{
    return contain_agg_clause_walker(clause, nullptr);
}

/* The bytes a by-reference transition value of the aggregate adds. */
static Size agg_transition_space(Aggref *aggref)
{
    HeapTuple tuple = SearchSysCache(CACHE_AGG_BY_FN, ObjectIdGetDatum(aggref->aggfnoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for aggregate %u", aggref->aggfnoid);
    // The type is copied out before the release, because the tuple must not be read once its cache
    // reference is given up.
    Oid aggtranstype = ((Form_zq_aggregate)GETSTRUCT(tuple))->aggtranstype;
    ReleaseSysCache(tuple);

    Oid inputType = exprType((Node *)aggref->target);
    // A polymorphic transition type has no width of its own. The concrete type is worked out from
    // the declared argument type and the type of the actual argument.
    if (aggtranstype == ANYARRAYOID || aggtranstype == ANYELEMENTOID) {
        Oid *declaredArgTypes;
        int nargs;
        (void)get_func_signature(aggref->aggfnoid, &declaredArgTypes, &nargs);
        Assert(nargs == 1);
        aggtranstype = resolve_generic_type(aggtranstype, inputType, declaredArgTypes[0]);
    }
    // A by-value state needs no separately allocated space, so it adds nothing to the estimate.
    if (get_typbyval(aggtranstype))
        return 0;
    // The argument's type modifier describes the state only when both have the same type;
    // otherwise -1 says that no modifier is known.
    int32 typmod = aggtranstype == inputType ? exprTypmod((Node *)aggref->target) : -1;
    Size width = (Size)get_typavgwidth(aggtranstype, typmod);
    // An average width of 5 gives (5 + 3) & ~3 = 8, plus 8 makes 16; a width of 32 is already a
    // multiple of 4 and gives 40.
    return ((width + 3) & ~(Size)3) + 8; /* rounded to 4, plus the value's header */
}

static bool count_agg_clauses_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        Aggref *aggref = (Aggref *)node;
        auto *counts = (AggClauseCounts *)context;
        // The counters are added to and not reset, so the caller must initialize them and can
        // total several clauses in one struct.
        counts->numAggs++;
        if (aggref->aggdistinct)
            counts->numDistinctAggs++;
        counts->transitionSpace += agg_transition_space(aggref);
        // The argument is searched separately because the walk does not descend into an Aggref. An
        // aggregate found there is an error, not another one to count.
        if (contain_agg_clause((Node *)aggref->target))
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                            errmsg("aggregate function calls may not be nested")));
        // False also lets the walk go on to the sibling nodes; true would end it and leave later
        // aggregates uncounted.
        return false; /* the argument holds no aggregate: nothing more to count */
    }
    // Sub-selects are expected to have become SubPlans before aggregates are counted.
    Assert(!IsA(node, SubLink));
    return expression_tree_walker(node, count_agg_clauses_walker, context);
}

void count_agg_clauses(Node *clause, AggClauseCounts *counts)
{
    (void)count_agg_clauses_walker(clause, counts);
}

/* ---- set-returning expressions ---- */

static bool expression_returns_set_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_FuncExpr:
        if (((FuncExpr *)node)->funcretset)
            return true;
        // A function that returns no set itself may still have an argument that does, so the walk
        // goes on into the arguments.
        break;
    case T_OpExpr:
        if (((OpExpr *)node)->opretset)
            return true;
        break;
    /* These never return a set, whatever their insides do. */
    case T_Aggref:
    case T_DistinctExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_SubLink:
    case T_SubPlan:
    case T_ArrayExpr:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_NullIfExpr:
        // The operands are not visited, so a set-returning function below one of these nodes is
        // not reported.
        return false;
    // Other kinds, a CaseExpr for example, are judged by what they contain.
    default:
        break;
    }
    return expression_tree_walker(node, expression_returns_set_walker, context);
}

bool expression_returns_set(Node *clause)
{
    return expression_returns_set_walker(clause, nullptr);
}

/* ---- sub-plans ---- */

static bool contain_subplans_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // Both forms count, so the test works before and after SubLinks are turned into SubPlans.
    if (IsA(node, SubPlan) || IsA(node, SubLink))
        return true;
    return expression_tree_walker(node, contain_subplans_walker, context);
}

bool contain_subplans(Node *clause)
{
    return contain_subplans_walker(clause, nullptr);
}

/* ---- volatility ---- */

/* The operators of a node that calls one, by its OID; InvalidOid otherwise. */
static Oid called_operator(Node *node)
{
    switch (nodeTag(node)) {
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        // The cast serves all three tags and relies on DistinctExpr and NullIfExpr having the same
        // layout as OpExpr.
        return ((OpExpr *)node)->opno;
    case T_ScalarArrayOpExpr:
        // This node has a struct of its own, so it needs its own cast to reach the operator.
        return ((ScalarArrayOpExpr *)node)->opno;
    default:
        return InvalidOid;
    }
}

/*
 * True when node calls a function or operator whose volatility is in the
 * set given as context (a string of volatility letters that disqualify).
 */
static bool contain_volatility_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    auto *disqualifying = (const char *)context;
    if (IsA(node, FuncExpr)) {
        if (strchr(disqualifying, func_volatile(((FuncExpr *)node)->funcid)) != nullptr)
            return true;
    } else if (Oid opno = called_operator(node); opno != InvalidOid) {
        if (strchr(disqualifying, op_volatile(opno)) != nullptr)
            return true;
    } else if (IsA(node, SubLink)) {
        // A SubLink may compare with several operators, one for each left-hand column, and a
        // single disqualifying one is enough.
        ListCell *lc;
        foreach (lc, ((SubLink *)node)->operOids)
            if (strchr(disqualifying, op_volatile(lfirst_oid(lc))) != nullptr)
                return true;
    }
    // A node that passes may still have a disqualifying call among its operands.
    return expression_tree_walker(node, contain_volatility_walker, context);
}

bool contain_mutable_functions(Node *clause)
{
    // Stable and volatile both disqualify, so only immutable calls pass. The cast drops const just
    // to fit the walker's signature; the string is only read.
    return contain_volatility_walker(clause, (void *)"sv");
}

bool contain_volatile_functions(Node *clause)
{
    // Stable functions pass here, unlike in contain_mutable_functions.
    return contain_volatility_walker(clause, (void *)"v");
}

/* ---- strictness ---- */

static bool contain_nonstrict_functions_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_Aggref:
        return true; /* an aggregate of no rows may give a non-null result */
    case T_ArrayRef:
        if (((ArrayRef *)node)->refassgnexpr != nullptr)
            return true; /* assigning null to an element gives a non-null array */
        break;
    case T_FuncExpr:
        if (!func_strict(((FuncExpr *)node)->funcid))
            return true;
        // A strict function still passes a non-null result up from a non-strict argument, as in
        // f(coalesce(x, 0)), so the arguments are checked too.
        break;
    case T_OpExpr:
        if (!op_strict(((OpExpr *)node)->opno))
            return true;
        break;
    case T_BoolExpr:
        if (((BoolExpr *)node)->boolop != NOT_EXPR)
            return true; /* AND and OR may turn a null input into false or true */
        // NOT of null is null, so only its argument can make the clause non-strict.
        break;
    case T_DistinctExpr:
    case T_ScalarArrayOpExpr:
    case T_SubLink:
    case T_SubPlan:
    case T_FieldStore:
    case T_CaseExpr:
    case T_CaseWhen:
    case T_RowExpr:
    case T_CoalesceExpr:
    case T_MinMaxExpr:
    case T_NullIfExpr:
    case T_NullTest:
    case T_BooleanTest:
        // These are reported without a closer look. Many can turn null into a value, as IS NULL
        // and COALESCE do, and for the others true is the cautious answer.
        return true;
    // Kinds not listed are taken to pass null through, and only their children are examined.
    default:
        break;
    }
    return expression_tree_walker(node, contain_nonstrict_functions_walker, context);
}

bool contain_nonstrict_functions(Node *clause)
{
    return contain_nonstrict_functions_walker(clause, nullptr);
}

/* ---- pseudo-constants ---- */

bool is_pseudo_constant_clause(Node *clause)
{
    // Having no variables is not enough: random() < 0.5 has none, yet must be evaluated afresh for
    // each row. Stable functions are accepted, since their value holds throughout one scan.
    return !contain_var_clause(clause) && !contain_volatile_functions(clause);
}

// A shortcut for callers that already have the set of relations the clause refers to. relids must
// belong to this very clause, as it replaces the search for variables.
bool is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids)
{
    return bms_is_empty(relids) && !contain_volatile_functions(clause);
}

// Splits quals into two new lists that share the clause nodes and keep their relative order. The
// input list is left as it was, and either result may be NIL.
List *pull_constant_clauses(List *quals, List **constantQual)
{
    List *constqual = NIL;
    List *restqual = NIL;
    ListCell *lc;
    foreach (lc, quals) {
        Node *qual = (Node *)lfirst(lc);
        if (is_pseudo_constant_clause(qual))
            constqual = lappend(constqual, qual);
        else
            restqual = lappend(restqual, qual);
    }
    *constantQual = constqual;
    return restqual;
}

/* ---- DISTINCT ---- */

bool has_distinct_clause(Query *query)
{
    // The two tests exclude each other: a query with a distinctClause satisfies exactly one of
    // them.
    return query->distinctClause != NIL && !has_distinct_on_clause(query);
}

bool has_distinct_on_clause(Query *query)
{
    if (query->distinctClause == NIL)
        return false;
    /*
     * Plain DISTINCT lists every visible column and no junk one; anything
     * else shows that DISTINCT ON was written.
     */
    ListCell *lc;
    foreach (lc, query->targetList) {
        TargetEntry *tle = (TargetEntry *)lfirst(lc);
        // A column without a sort or group reference cannot be in distinctClause. If it is
        // visible, plain DISTINCT would have listed it: in DISTINCT ON (a) a, b the column b ends
        // the search here.
        if (tle->ressortgroupref == 0) {
            if (tle->resjunk)
                continue;
            return true;
        }
        // A junk column in the list must come from an ON expression that is not selected, as in
        // DISTINCT ON (a) b.
        if (targetIsInSortList(tle, query->distinctClause)) {
            if (tle->resjunk)
                return true;
        } else if (!tle->resjunk || targetIsInSortList(tle, query->sortClause)) {
            // Reached by a visible column missing from the list, or by a junk column used for
            // ORDER BY, which plain DISTINCT does not allow. A junk column needed only for
            // grouping proves nothing and is passed over.
            return true;
        }
    }
    // DISTINCT ON (a, b) a, b also ends here. It cannot be told from plain DISTINCT, and both mean
    // the same.
    return false;
}

/* ---- others ---- */

int NumRelids(Node *clause)
{
    // The set holds each relation once, so a.x = a.y counts 1 and a.x = b.y counts 2. It is a
    // temporary of this function and is freed after counting.
    Bitmapset *varnos = pull_varnos(clause);
    int result = bms_num_members(varnos);
    bms_free(varnos);
    return result;
}

void CommuteClause(OpExpr *clause)
{
    if (!IsA(clause, OpExpr) || list_length(clause->args) != 2)
        elog(ERROR, "cannot commute non-binary-operator clause");
    // The lookup comes before any change, so a failure leaves the clause intact.
    Oid opoid = get_commutator(clause->opno);
    if (!OidIsValid(opoid))
        elog(ERROR, "could not find commutator for operator %u", clause->opno);
    clause->opno = opoid;
    // The old function belongs to the old operator; keeping it would run the wrong comparison on
    // the swapped operands.
    clause->opfuncid = InvalidOid;
    /* the result type and set flag stay: a commutator has the same ones */
    ListCell *first = list_head(clause->args);
    ListCell *second = lnext(first);
    // Only the cell contents are exchanged, turning a < b into b > a. Anything else that shares
    // this argument list sees the new order.
    void *temp = lfirst(first);
    lfirst(first) = lfirst(second);
    lfirst(second) = temp;
}

// Peels implicit casts from the top down and stops at the first node that is not one, so an
// explicit cast also shields implicit ones beneath it. The result points into the original tree.
Node *strip_implicit_coercions(Node *node)
{
    while (node != nullptr) {
        // The converted value is the first argument of a cast function; any further arguments are
        // dropped with the call.
        if (IsA(node, FuncExpr) && ((FuncExpr *)node)->funcformat == COERCE_IMPLICIT_CAST)
            node = (Node *)linitial(((FuncExpr *)node)->args);
        else if (IsA(node, RelabelType) &&
                 ((RelabelType *)node)->relabelformat == COERCE_IMPLICIT_CAST)
            node = (Node *)((RelabelType *)node)->arg;
        else if (IsA(node, ConvertRowtypeExpr) &&
                 ((ConvertRowtypeExpr *)node)->convertformat == COERCE_IMPLICIT_CAST)
            node = (Node *)((ConvertRowtypeExpr *)node)->arg;
        else if (IsA(node, CoerceToDomain) &&
                 ((CoerceToDomain *)node)->coercionformat == COERCE_IMPLICIT_CAST)
            node = (Node *)((CoerceToDomain *)node)->arg;
        else
            break;
    }
    return node;
}

// Overwrites the display form of each coercion and row constructor it meets. Afterwards
// strip_implicit_coercions no longer removes these nodes, because it looks for
// COERCE_IMPLICIT_CAST.
static bool set_coercionform_dontcare_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_FuncExpr:
        ((FuncExpr *)node)->funcformat = COERCE_DONTCARE;
        break;
    case T_RelabelType:
        ((RelabelType *)node)->relabelformat = COERCE_DONTCARE;
        break;
    case T_ConvertRowtypeExpr:
        ((ConvertRowtypeExpr *)node)->convertformat = COERCE_DONTCARE;
        break;
    case T_RowExpr:
        ((RowExpr *)node)->row_format = COERCE_DONTCARE;
        break;
    case T_CoerceToDomain:
        ((CoerceToDomain *)node)->coercionformat = COERCE_DONTCARE;
        break;
    default:
        break;
    }
    // No branch answers true, so the walk is not cut short and reaches nested coercions as well.
    return expression_tree_walker(node, set_coercionform_dontcare_walker, context);
}

void set_coercionform_dontcare(Node *node)
{
    (void)set_coercionform_dontcare_walker(node, nullptr);
}
