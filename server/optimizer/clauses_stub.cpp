/*
 * Least versions of the planner's expression utilities until they exist:
 * no constant is folded, conditions stay as written, operator nodes keep
 * the function OIDs they carry and coercions their display forms.  The
 * walker knows the children of the expression node kinds, the clause
 * constructors and tests are complete, and the volatility tests look at
 * function and operator calls only.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/primnodes.h"
#include "server/optimizer/var.h"

Node *eval_const_expressions(Node *node)
{
    return node;
}

Node *estimate_expression_value(Node *node)
{
    return node;
}

Expr *canonicalize_qual(Expr *qual)
{
    return qual;
}

void fix_opfuncids(Node *) {}

void set_coercionform_dontcare(Node *) {}

List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (and_clause((Node *)clause))
        return ((BoolExpr *)clause)->args;
    if (IsA(clause, Const) && !((Const *)clause)->constisnull &&
        ((Const *)clause)->consttype == BOOLOID && DatumGetBool(((Const *)clause)->constvalue))
        return NIL;
    return list_make1(clause);
}

static bool walk_list(List *list, bool (*walker)(Node *, void *), void *context)
{
    ListCell *lc;
    foreach (lc, list)
        if (walker((Node *)lfirst(lc), context))
            return true;
    return false;
}

bool expression_tree_walker(Node *node, bool (*walker)(Node *, void *), void *context)
{
    if (node == nullptr)
        return false;
    check_stack_depth();
    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_RangeTblRef:
    case T_Query:
        return false;
    case T_Aggref:
        return walker((Node *)((Aggref *)node)->target, context);
    case T_ArrayRef: {
        ArrayRef *aref = (ArrayRef *)node;
        return walk_list(aref->refupperindexpr, walker, context) ||
               walk_list(aref->reflowerindexpr, walker, context) ||
               walker((Node *)aref->refexpr, context) ||
               walker((Node *)aref->refassgnexpr, context);
    }
    case T_FuncExpr:
        return walk_list(((FuncExpr *)node)->args, walker, context);
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        return walk_list(((OpExpr *)node)->args, walker, context);
    case T_ScalarArrayOpExpr:
        return walk_list(((ScalarArrayOpExpr *)node)->args, walker, context);
    case T_BoolExpr:
        return walk_list(((BoolExpr *)node)->args, walker, context);
    case T_SubLink:
        return walk_list(((SubLink *)node)->lefthand, walker, context) ||
               walker(((SubLink *)node)->subselect, context);
    case T_SubPlan:
        return walk_list(((SubPlan *)node)->exprs, walker, context) ||
               walk_list(((SubPlan *)node)->args, walker, context);
    case T_FieldSelect:
        return walker((Node *)((FieldSelect *)node)->arg, context);
    case T_FieldStore:
        return walker((Node *)((FieldStore *)node)->arg, context) ||
               walker((Node *)((FieldStore *)node)->newvals, context);
    case T_RelabelType:
        return walker((Node *)((RelabelType *)node)->arg, context);
    case T_ConvertRowtypeExpr:
        return walker((Node *)((ConvertRowtypeExpr *)node)->arg, context);
    case T_CaseExpr: {
        CaseExpr *caseexpr = (CaseExpr *)node;
        ListCell *lc;
        if (walker((Node *)caseexpr->arg, context))
            return true;
        foreach (lc, caseexpr->args) {
            CaseWhen *when = (CaseWhen *)lfirst(lc);
            if (walker((Node *)when->expr, context) || walker((Node *)when->result, context))
                return true;
        }
        return walker((Node *)caseexpr->defresult, context);
    }
    case T_ArrayExpr:
        return walker((Node *)((ArrayExpr *)node)->elements, context);
    case T_RowExpr:
        return walker((Node *)((RowExpr *)node)->args, context);
    case T_CoalesceExpr:
        return walker((Node *)((CoalesceExpr *)node)->args, context);
    case T_MinMaxExpr:
        return walker((Node *)((MinMaxExpr *)node)->args, context);
    case T_NullTest:
        return walker((Node *)((NullTest *)node)->arg, context);
    case T_BooleanTest:
        return walker((Node *)((BooleanTest *)node)->arg, context);
    case T_CoerceToDomain:
        return walker((Node *)((CoerceToDomain *)node)->arg, context);
    case T_TargetEntry:
        return walker((Node *)((TargetEntry *)node)->expr, context);
    case T_JoinExpr:
        return walker(((JoinExpr *)node)->larg, context) ||
               walker(((JoinExpr *)node)->rarg, context) ||
               walker(((JoinExpr *)node)->quals, context);
    case T_FromExpr:
        return walker((Node *)((FromExpr *)node)->fromlist, context) ||
               walker(((FromExpr *)node)->quals, context);
    case T_InClauseInfo:
        return walker((Node *)((InClauseInfo *)node)->sub_targetlist, context);
    case T_List:
        return walk_list((List *)node, walker, context);
    case T_SetOperationStmt:
        return walker(((SetOperationStmt *)node)->larg, context) ||
               walker(((SetOperationStmt *)node)->rarg, context);
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    }
    return false;
}

Expr *make_opclause(Oid opno, Oid opresulttype, bool opretset, Expr *leftop, Expr *rightop)
{
    OpExpr *expr = makeNode(OpExpr);
    expr->opno = opno;
    expr->opfuncid = InvalidOid;
    expr->opresulttype = opresulttype;
    expr->opretset = opretset;
    expr->args = rightop != nullptr ? list_make2(leftop, rightop) : list_make1(leftop);
    return (Expr *)expr;
}

Node *get_leftop(Expr *clause)
{
    OpExpr *expr = (OpExpr *)clause;
    return expr->args != NIL ? (Node *)linitial(expr->args) : nullptr;
}

Node *get_rightop(Expr *clause)
{
    OpExpr *expr = (OpExpr *)clause;
    return list_length(expr->args) >= 2 ? (Node *)lsecond(expr->args) : nullptr;
}

static bool is_boolop(Node *clause, BoolExprType op)
{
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

Expr *make_orclause(List *orclauses)
{
    return makeBoolExpr(OR_EXPR, orclauses);
}

Expr *make_andclause(List *andclauses)
{
    return makeBoolExpr(AND_EXPR, andclauses);
}

Expr *make_ands_explicit(List *andclauses)
{
    if (andclauses == NIL)
        return (Expr *)makeBoolConst(true, false);
    if (list_length(andclauses) == 1)
        return (Expr *)linitial(andclauses);
    return make_andclause(andclauses);
}

Expr *get_notclausearg(Expr *notclause)
{
    return (Expr *)linitial(((BoolExpr *)notclause)->args);
}

/* Whether some function or operator call of the tree has a volatility
 * class the test rejects. */
static bool volatility_walker(Node *node, void *context)
{
    bool (*rejects)(char) = (bool (*)(char))context;
    if (node == nullptr)
        return false;
    if (IsA(node, FuncExpr) && rejects(func_volatile(((FuncExpr *)node)->funcid)))
        return true;
    if ((IsA(node, OpExpr) || IsA(node, DistinctExpr) || IsA(node, NullIfExpr)) &&
        rejects(op_volatile(((OpExpr *)node)->opno)))
        return true;
    if (IsA(node, ScalarArrayOpExpr) && rejects(op_volatile(((ScalarArrayOpExpr *)node)->opno)))
        return true;
    return expression_tree_walker(node, volatility_walker, context);
}

static bool is_volatile_class(char c)
{
    return c == 'v';
}

static bool is_mutable_class(char c)
{
    return c != 'i';
}

bool contain_volatile_functions(Node *clause)
{
    return volatility_walker(clause, (void *)is_volatile_class);
}

bool contain_mutable_functions(Node *clause)
{
    return volatility_walker(clause, (void *)is_mutable_class);
}

static bool returns_set_walker(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, FuncExpr) && ((FuncExpr *)node)->funcretset)
        return true;
    if (IsA(node, OpExpr) && ((OpExpr *)node)->opretset)
        return true;
    switch (nodeTag(node)) {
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
        return false;
    default:
        return expression_tree_walker(node, returns_set_walker, nullptr);
    }
}

bool expression_returns_set(Node *clause)
{
    return returns_set_walker(clause, nullptr);
}

bool is_pseudo_constant_clause(Node *clause)
{
    return !contain_var_clause(clause) && !contain_volatile_functions(clause);
}

bool is_pseudo_constant_clause_relids(Node *clause, Bitmapset *relids)
{
    return bms_is_empty(relids) && !contain_volatile_functions(clause);
}

int NumRelids(Node *clause)
{
    Bitmapset *varnos = pull_varnos(clause);
    int result = bms_num_members(varnos);
    bms_free(varnos);
    return result;
}
