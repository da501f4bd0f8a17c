/*
 * Constant folding: eval_const_expressions and estimate_expression_value.
 *
 * One mutator simplifies an expression tree bottom-up (children first, in
 * argument order) and returns a new tree; the input is never changed.  It
 * pre-computes calls of immutable functions and operators whose arguments
 * are all constants (stable ones too when estimating), replaces strict
 * calls with a NULL constant argument by NULL, and simplifies AND, OR, NOT,
 * CASE, COALESCE, IS DISTINCT FROM and boolean equality.
 *
 * Invariants:
 *  - AND and OR results are flat: no AND directly under an AND, no OR
 *    under an OR.  Long chains are flattened with a to-do list, never by
 *    recursion, so the deep left-nested chains the parser builds do not
 *    grow the stack.
 *  - A volatile call is never folded; a stable one only when estimating.
 *    An error raised while evaluating a constant call propagates: a
 *    division by zero among constants fails at plan time.
 *  - Constant calls are evaluated through the function manager in a
 *    throw-away memory context; only the copied result outlives the call.
 *  - A call of a SQL-language function whose body is a bare SELECT of one
 *    expression is replaced by that expression over the call's arguments
 *    (inline_function), unless that could change what the call does: an
 *    argument used more than once must be cheap and stable, a strict
 *    function must use every argument, the body must be no more volatile
 *    than the function is declared.  A function being inlined is never
 *    inlined inside itself.  Polymorphic functions stay calls until the
 *    body's result can be checked against the actual type.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/executor/executor.h"
#include "server/executor/functions.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/params.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/planmain.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"
#include "server/rewrite/rewriteManip.h"
#include "server/foundation/miscadmin.h"
#include "server/parser/parse_expr.h"
#include "server/types/datum.h"

namespace
{

constexpr Oid kBoolType = 16;
constexpr Oid kRecordType = 2249;
constexpr Oid kBooleanEqualOperator = 91;

/* The state of one top-level call. */
struct FoldContext {
    List *active_fns; /* OIDs of the SQL functions being inlined */
    Node *case_val;   /* the constant CASE placeholders stand for, or null */
    bool estimate;    /* estimation: bound parameters and stable calls fold */
};

Node *fold(Node *node, FoldContext *context);

bool IsNullConst(Node *node)
{
    return node != nullptr && IsA(node, Const) && ((Const *)node)->constisnull;
}

bool IsConst(Node *node)
{
    return node != nullptr && IsA(node, Const);
}

/* The simplified arguments of a call, in order. */
List *FoldList(List *args, FoldContext *context)
{
    List *result = NIL;
    ListCell *lc;
    foreach (lc, args)
        result = lappend(result, fold((Node *)lfirst(lc), context));
    return result;
}

/*
 * Calls the function on constant arguments through the function manager in
 * a throw-away context and returns the result as a constant of result_type.
 */
Const *evaluate_expr(Oid funcid, Oid result_type, List *args, Node *call)
{
    int16 typlen;
    bool typbyval;
    get_typlenbyval(result_type, &typlen, &typbyval);

    MemoryContext caller = CurrentMemoryContext;
    MemoryContext scratch =
        AllocSetContextCreate(caller, "constant folding", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    Datum result = 0;
    bool isnull = false;
    ZQ_TRY();
    {
        MemoryContextSwitchTo(scratch);
        auto *finfo = palloc0_object(FmgrInfo);
        fmgr_info(funcid, finfo);
        finfo->fn_expr = call;
        auto *fcinfo = palloc0_object(FunctionCallInfoData);
        fcinfo->flinfo = finfo;
        fcinfo->nargs = (int16)list_length(args);
        int i = 0;
        ListCell *lc;
        foreach (lc, args) {
            Const *arg = (Const *)lfirst(lc);
            Assert(IsA(arg, Const));
            fcinfo->arg[i] = arg->constvalue;
            fcinfo->argnull[i] = arg->constisnull;
            i++;
        }
        result = finfo->fn_addr(fcinfo);
        isnull = fcinfo->isnull;
        MemoryContextSwitchTo(caller);
        if (!isnull)
            result = datumCopy(result, typbyval, typlen);
    }
    ZQ_CATCH();
    {
        MemoryContextSwitchTo(caller);
        MemoryContextDelete(scratch);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    MemoryContextDelete(scratch);
    return makeConst(result_type, typlen, result, isnull, typbyval);
}

/*
 * The constant a call folds to, or null: NULL for a strict function with a
 * NULL constant argument (whatever its volatility and other arguments); the
 * evaluated value when all arguments are constants and the function is
 * immutable (or stable, when estimating).
 */
Expr *evaluate_function(Oid funcid, Oid result_type, List *args, FoldContext *context)
{
    if (get_func_retset(funcid) || result_type == kRecordType)
        return nullptr;
    bool has_null = false, all_const = true;
    ListCell *lc;
    foreach (lc, args) {
        Node *arg = (Node *)lfirst(lc);
        if (IsNullConst(arg))
            has_null = true;
        else if (!IsConst(arg))
            all_const = false;
    }
    if (has_null && func_strict(funcid))
        return (Expr *)makeNullConst(result_type);
    if (!all_const)
        return nullptr;
    char volatility = func_volatile(funcid);
    if (volatility != 'i' && !(volatility == 's' && context->estimate))
        return nullptr;
    FuncExpr *call = makeNode(FuncExpr);
    call->funcid = funcid;
    call->funcresulttype = result_type;
    call->funcretset = false;
    call->funcformat = COERCE_DONTCARE;
    call->args = args;
    return (Expr *)evaluate_expr(funcid, result_type, args, (Node *)call);
}

Expr *inline_function(Oid funcid, Oid result_type, List *args, HeapTuple func_tuple,
                      FoldContext *context);

Expr *simplify_function(Oid funcid, Oid result_type, List *args, bool allow_inline,
                        FoldContext *context)
{
    HeapTuple func_tuple = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(funcid), 0, 0, 0);
    if (!HeapTupleIsValid(func_tuple))
        elog(ERROR, "cache lookup failed for function %u", funcid);
    Expr *newexpr = evaluate_function(funcid, result_type, args, context);
    if (newexpr == nullptr && allow_inline)
        newexpr = inline_function(funcid, result_type, args, func_tuple, context);
    ReleaseSysCache(func_tuple);
    return newexpr;
}

/* bool = constant: the other side, or its negation. */
Expr *simplify_boolean_equality(List *args)
{
    Node *left = (Node *)linitial(args);
    Node *right = (Node *)lsecond(args);
    Node *other = nullptr;
    Const *constant = nullptr;
    if (IsConst(left)) {
        constant = (Const *)left;
        other = right;
    } else if (IsConst(right)) {
        constant = (Const *)right;
        other = left;
    } else
        return nullptr;
    if (constant->constisnull)
        return nullptr;
    return DatumGetBool(constant->constvalue) ? (Expr *)other : make_notclause((Expr *)other);
}

/*
 * The remaining arguments of an AND (is_and) or OR after simplification.
 * *forced is set when a deciding constant (false for AND, true for OR) was
 * met, in which case the list is empty; *have_null when a NULL was dropped.
 */
List *simplify_bool_arguments(List *args, bool is_and, FoldContext *context, bool *have_null,
                              bool *forced)
{
    BoolExprType kind = is_and ? AND_EXPR : OR_EXPR;
    List *todo = list_copy(args);
    List *result = NIL;
    *have_null = *forced = false;
    while (todo != NIL) {
        Node *arg = (Node *)linitial(todo);
        todo = list_delete_first(todo);
        if (IsA(arg, BoolExpr) && ((BoolExpr *)arg)->boolop == kind) {
            todo = list_concat(list_copy(((BoolExpr *)arg)->args), todo);
            continue;
        }
        arg = fold(arg, context);
        if (IsA(arg, BoolExpr) && ((BoolExpr *)arg)->boolop == kind) {
            todo = list_concat(list_copy(((BoolExpr *)arg)->args), todo);
            continue;
        }
        if (IsConst(arg)) {
            Const *c = (Const *)arg;
            if (c->constisnull)
                *have_null = true;
            else if (DatumGetBool(c->constvalue) != is_and) {
                *forced = true;
                return NIL;
            }
            continue;
        }
        result = lappend(result, arg);
    }
    return result;
}

Node *FoldAndOr(BoolExpr *expr, FoldContext *context)
{
    bool is_and = expr->boolop == AND_EXPR;
    bool have_null, forced;
    List *args = simplify_bool_arguments(expr->args, is_and, context, &have_null, &forced);
    if (forced)
        return makeBoolConst(!is_and, false);
    if (have_null)
        args = lappend(args, makeBoolConst(false, true));
    if (args == NIL)
        return makeBoolConst(is_and, false);
    if (list_length(args) == 1)
        return (Node *)linitial(args);
    return (Node *)makeBoolExpr(expr->boolop, args);
}

Node *FoldBool(BoolExpr *expr, FoldContext *context)
{
    switch (expr->boolop) {
    case AND_EXPR:
    case OR_EXPR:
        return FoldAndOr(expr, context);
    case NOT_EXPR: {
        Assert(list_length(expr->args) == 1);
        Node *arg = fold((Node *)linitial(expr->args), context);
        if (IsConst(arg)) {
            Const *c = (Const *)arg;
            if (c->constisnull)
                return makeBoolConst(false, true);
            return makeBoolConst(!DatumGetBool(c->constvalue), false);
        }
        if (not_clause(arg))
            return (Node *)get_notclausearg((Expr *)arg);
        return (Node *)make_notclause((Expr *)arg);
    }
    }
    elog(ERROR, "unrecognized boolop: %d", (int)expr->boolop);
}

Node *FoldFuncExpr(FuncExpr *expr, FoldContext *context)
{
    List *args = FoldList(expr->args, context);
    Expr *simple = simplify_function(expr->funcid, expr->funcresulttype, args, true, context);
    if (simple != nullptr)
        return (Node *)simple;
    FuncExpr *result = makeNode(FuncExpr);
    result->funcid = expr->funcid;
    result->funcresulttype = expr->funcresulttype;
    result->funcretset = expr->funcretset;
    result->funcformat = expr->funcformat;
    result->args = args;
    return (Node *)result;
}

Node *FoldOpExpr(OpExpr *expr, FoldContext *context)
{
    List *args = FoldList(expr->args, context);
    OpExpr *result = (OpExpr *)copyObject(expr);
    result->args = args;
    set_opfuncid(result);
    Expr *simple = simplify_function(result->opfuncid, result->opresulttype, args, true, context);
    if (simple != nullptr)
        return (Node *)simple;
    if (result->opno == kBooleanEqualOperator && list_length(args) == 2) {
        simple = simplify_boolean_equality(args);
        if (simple != nullptr)
            return (Node *)simple;
    }
    return (Node *)result;
}

Node *FoldDistinct(DistinctExpr *expr, FoldContext *context)
{
    List *args = FoldList(expr->args, context);
    bool all_const = true, any_null = false, all_null = true;
    ListCell *lc;
    foreach (lc, args) {
        Node *arg = (Node *)lfirst(lc);
        if (!IsConst(arg))
            all_const = false;
        else if (((Const *)arg)->constisnull)
            any_null = true;
        else
            all_null = false;
    }
    if (all_const) {
        if (all_null)
            return makeBoolConst(false, false);
        if (any_null)
            return makeBoolConst(true, false);
        Oid funcid = expr->opfuncid != InvalidOid ? expr->opfuncid : get_opcode(expr->opno);
        Expr *simple = evaluate_function(funcid, expr->opresulttype, args, context);
        if (simple != nullptr && IsConst((Node *)simple)) {
            Const *c = (Const *)simple;
            c->constvalue = BoolGetDatum(!DatumGetBool(c->constvalue));
            return (Node *)c;
        }
    }
    DistinctExpr *result = (DistinctExpr *)copyObject(expr);
    result->args = args;
    return (Node *)result;
}

/* The row type has that field, live, with exactly that type and typmod. */
bool rowtype_field_matches(Oid rowtypeid, int fieldnum, Oid expectedtype, int32 expectedtypmod)
{
    if (rowtypeid == kRecordType)
        return true;
    Oid relid = get_typ_typrelid(rowtypeid);
    if (!OidIsValid(relid) || fieldnum < 1)
        return false;
    Oid atttype;
    int32 atttypmod;
    if (get_attnum(relid, get_attname(relid, (int16)fieldnum)) != fieldnum)
        return false;
    get_atttypetypmod(relid, (int16)fieldnum, &atttype, &atttypmod);
    return atttype == expectedtype && atttypmod == expectedtypmod;
}

Node *FoldFieldSelect(FieldSelect *fselect, FoldContext *context)
{
    Node *arg = fold((Node *)fselect->arg, context);
    if (arg != nullptr && IsA(arg, Var) && ((Var *)arg)->varattno == 0) {
        Var *whole = (Var *)arg;
        if (rowtype_field_matches(whole->vartype, fselect->fieldnum, fselect->resulttype,
                                  fselect->resulttypmod))
            return (Node *)makeVar(whole->varno, fselect->fieldnum, fselect->resulttype,
                                   fselect->resulttypmod, whole->varlevelsup);
    }
    if (arg != nullptr && IsA(arg, RowExpr)) {
        RowExpr *row = (RowExpr *)arg;
        if (fselect->fieldnum > 0 && fselect->fieldnum <= list_length(row->args)) {
            Node *field = (Node *)list_nth(row->args, fselect->fieldnum - 1);
            if (rowtype_field_matches(row->row_typeid, fselect->fieldnum, fselect->resulttype,
                                      fselect->resulttypmod) &&
                exprType(field) == fselect->resulttype &&
                exprTypmod(field) == fselect->resulttypmod)
                return field;
        }
    }
    FieldSelect *result = (FieldSelect *)copyObject(fselect);
    result->arg = (Expr *)arg;
    return (Node *)result;
}

Node *FoldRelabel(RelabelType *relabel, FoldContext *context)
{
    Node *arg = fold((Node *)relabel->arg, context);
    while (arg != nullptr && IsA(arg, RelabelType))
        arg = (Node *)((RelabelType *)arg)->arg;
    if (IsConst(arg)) {
        Const *c = (Const *)arg;
        c->consttype = relabel->resulttype;
        return (Node *)c;
    }
    RelabelType *result = makeNode(RelabelType);
    result->arg = (Expr *)arg;
    result->resulttype = relabel->resulttype;
    result->resulttypmod = relabel->resulttypmod;
    return (Node *)result;
}

Node *FoldCase(CaseExpr *caseexpr, FoldContext *context)
{
    Node *test = fold((Node *)caseexpr->arg, context);
    Node *saved = context->case_val;
    context->case_val = IsConst(test) ? test : nullptr;

    List *arms = NIL;
    Node *defresult = nullptr;
    bool default_replaced = false;
    ListCell *lc;
    foreach (lc, caseexpr->args) {
        CaseWhen *when = (CaseWhen *)lfirst(lc);
        Assert(IsA(when, CaseWhen));
        Node *cond = fold((Node *)when->expr, context);
        if (IsConst(cond)) {
            Const *c = (Const *)cond;
            if (c->constisnull || !DatumGetBool(c->constvalue))
                continue; /* never taken: its result is not simplified */
            defresult = fold((Node *)when->result, context);
            default_replaced = true;
            break;
        }
        CaseWhen *arm = makeNode(CaseWhen);
        arm->expr = (Expr *)cond;
        arm->result = (Expr *)fold((Node *)when->result, context);
        arms = lappend(arms, arm);
    }
    if (!default_replaced)
        defresult = fold((Node *)caseexpr->defresult, context);
    context->case_val = saved;

    if (arms == NIL)
        return defresult;
    CaseExpr *result = makeNode(CaseExpr);
    result->casetype = caseexpr->casetype;
    result->arg = (Expr *)test;
    result->args = arms;
    result->defresult = (Expr *)defresult;
    return (Node *)result;
}

Node *FoldCoalesce(CoalesceExpr *coalesce, FoldContext *context)
{
    List *args = NIL;
    ListCell *lc;
    foreach (lc, coalesce->args) {
        Node *arg = fold((Node *)lfirst(lc), context);
        if (IsConst(arg)) {
            if (((Const *)arg)->constisnull)
                continue;
            if (args == NIL)
                return arg; /* the first non-null value, always */
        }
        args = lappend(args, arg);
    }
    if (args == NIL)
        return (Node *)makeNullConst(coalesce->coalescetype);
    CoalesceExpr *result = makeNode(CoalesceExpr);
    result->coalescetype = coalesce->coalescetype;
    result->args = args;
    return (Node *)result;
}

Node *FoldParam(Param *param, FoldContext *context)
{
    if (context->estimate) {
        if (Const *value = bound_param_const(param, PlannerBoundParamList))
            return (Node *)value;
    }
    return copyObject(param);
}

Node *FoldChildren(Node *node, FoldContext *context)
{
    return expression_tree_mutator(
        node, [](Node *child, void *cxt) { return fold(child, (FoldContext *)cxt); }, context);
}

/* The value of an expression over constants only, computed by the
 * executor in a state of its own, as a constant of result_type. */
Const *evaluate_const_expr(Expr *expr, Oid result_type)
{
    int16 typlen;
    bool typbyval;
    get_typlenbyval(result_type, &typlen, &typbyval);

    ExecutorState *estate = CreateExecutorState();
    MemoryContext caller = MemoryContextSwitchTo(estate->es_query_cxt);
    ExprState *exprstate = ExecPrepareExpr(expr, estate);
    bool isnull = false;
    Datum value = ExecEvalExprSwitchContext(exprstate, GetPerTupleExprContext(estate), &isnull,
                                            nullptr);
    MemoryContextSwitchTo(caller);
    /* Copied out before the executor state's memory goes. */
    if (!isnull)
        value = datumCopy(value, typbyval, typlen);
    FreeExecutorState(estate);
    return makeConst(result_type, typlen, value, isnull, typbyval);
}

/* An ARRAY constructor whose elements all fold to constants becomes the
 * array constant itself. */
Node *FoldArray(ArrayExpr *array, FoldContext *context)
{
    auto *newarray = (ArrayExpr *)FoldChildren((Node *)array, context);
    ListCell *lc;
    foreach (lc, newarray->elements) {
        if (!IsConst((Node *)lfirst(lc)))
            return (Node *)newarray;
    }
    return (Node *)evaluate_const_expr((Expr *)newarray, newarray->array_typeid);
}

Node *fold(Node *node, FoldContext *context)
{
    if (node == nullptr)
        return nullptr;
    switch (nodeTag(node)) {
    case T_Param:
        return FoldParam((Param *)node, context);
    case T_FuncExpr:
        return FoldFuncExpr((FuncExpr *)node, context);
    case T_OpExpr:
        return FoldOpExpr((OpExpr *)node, context);
    case T_DistinctExpr:
        return FoldDistinct((DistinctExpr *)node, context);
    case T_BoolExpr:
        return FoldBool((BoolExpr *)node, context);
    case T_SubPlan:
        return node; /* shared, not copied */
    case T_FieldSelect:
        return FoldFieldSelect((FieldSelect *)node, context);
    case T_RelabelType:
        return FoldRelabel((RelabelType *)node, context);
    case T_CaseExpr:
        return FoldCase((CaseExpr *)node, context);
    case T_CaseTestExpr:
        return context->case_val != nullptr ? copyObject(context->case_val) : copyObject(node);
    case T_CoalesceExpr:
        return FoldCoalesce((CoalesceExpr *)node, context);
    case T_ArrayExpr:
        return FoldArray((ArrayExpr *)node, context);
    default:
        return FoldChildren(node, context);
    }
}


/* ---- SQL function inlining ---- */

struct SubstituteContext {
    int nargs;
    List *args;
    int *usecounts;
};

Node *SubstituteActualParametersMutator(Node *node, void *ctx)
{
    auto *context = (SubstituteContext *)ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Param)) {
        Param *param = (Param *)node;
        if (param->paramkind != PARAM_NUM)
            elog(ERROR, "unexpected paramkind: %d", (int)param->paramkind);
        if (param->paramid <= 0 || param->paramid > context->nargs)
            elog(ERROR, "invalid paramid: %d", param->paramid);
        context->usecounts[param->paramid - 1]++;
        /* The argument itself, shared: the caller copies the result. */
        return (Node *)list_nth(context->args, param->paramid - 1);
    }
    return expression_tree_mutator(node, SubstituteActualParametersMutator, ctx);
}

/* The body with $n replaced by the n-th argument; usecounts receives how
 * often each was used. */
Node *substitute_actual_parameters(Node *expr, int nargs, List *args, int *usecounts)
{
    SubstituteContext context = {nargs, args, usecounts};
    return SubstituteActualParametersMutator(expr, &context);
}

struct InlineErrorInfo {
    const char *proname;
    const char *prosrc;
};

/* Names the function being inlined, and moves a cursor position into its
 * source text, which becomes the report's internal query. */
void sql_inline_error_callback(void *arg)
{
    auto *info = (InlineErrorInfo *)arg;
    int syntaxerrposition = geterrposition();
    if (syntaxerrposition > 0) {
        if (info->prosrc == nullptr)
            elog(ERROR, "null prosrc");
        errposition(0);
        internalerrposition(syntaxerrposition);
        internalerrquery(info->prosrc);
    }
    errcontext("SQL function \"%s\" during inlining", info->proname);
}

/* The single expression of a body that is a bare SELECT of one value, or
 * null. */
Node *InlinableBody(List *querytree_list)
{
    if (list_length(querytree_list) != 1)
        return nullptr;
    Query *querytree = (Query *)linitial(querytree_list);
    if (!IsA(querytree, Query) || querytree->commandType != CMD_SELECT ||
        querytree->utilityStmt != nullptr || querytree->resultRelation != 0 ||
        querytree->into != nullptr || querytree->hasAggs || querytree->hasSubLinks ||
        querytree->rtable != NIL || querytree->jointree == nullptr ||
        querytree->jointree->fromlist != NIL || querytree->jointree->quals != nullptr ||
        querytree->groupClause != NIL || querytree->havingQual != nullptr ||
        querytree->distinctClause != NIL || querytree->sortClause != NIL ||
        querytree->limitOffset != nullptr || querytree->limitCount != nullptr ||
        querytree->setOperations != nullptr || list_length(querytree->targetList) != 1)
        return nullptr;
    return (Node *)((TargetEntry *)linitial(querytree->targetList))->expr;
}

/* Whether argument i may replace its parameter as often as it is used. */
bool ArgumentSubstitutable(Node *arg, int usecount, bool strict)
{
    if (usecount == 0)
        return !strict; /* a strict function would have returned NULL for a NULL */
    if (usecount == 1)
        return true;
    /* Used more than once: it must be cheap and give the same value each
     * time. */
    if (contain_subplans(arg) || checkExprHasSubLink(arg))
        return false;
    QualCost eval_cost;
    cost_qual_eval(&eval_cost, list_make1(arg));
    if (eval_cost.startup + eval_cost.per_tuple > 10 * cpu_operator_cost)
        return false;
    return !contain_volatile_functions(arg);
}

/* The function's body as an expression over the arguments, checked as
 * inline_function requires, in the current (temporary) context; null when
 * it may not be inlined.  A polymorphic argument is analysed as the type of
 * the actual argument, and the body is checked against the call's actual
 * result type. */
Node *InlineCandidate(Oid funcid, Oid result_type, List *args, Form_zq_proc funcform,
                      const char *src)
{
    int nargs = list_length(args);
    Oid *argtypes = palloc_array<Oid>(nargs > 0 ? nargs : 1);
    int i = 0;
    ListCell *lc;
    foreach (lc, args) {
        argtypes[i] = funcform->proargtypes.values[i];
        if (argtypes[i] == ANYARRAYOID || argtypes[i] == ANYELEMENTOID)
            argtypes[i] = exprType((Node *)lfirst(lc));
        i++;
    }

    List *raw_parsetree_list = raw_parser(src);
    if (list_length(raw_parsetree_list) != 1)
        return nullptr;
    List *querytree_list =
        parse_analyze((Node *)linitial(raw_parsetree_list), argtypes, nargs);
    Node *newexpr = InlinableBody(querytree_list);
    if (newexpr == nullptr)
        return nullptr;
    /* The body is analysed anew each time, and the types it reads may have
     * changed since the function was made: a body that no longer gives the
     * declared type is an error, as when the function is called. */
    (void)check_sql_fn_retval(funcid, result_type, querytree_list, nullptr);

    if (expression_returns_set(newexpr))
        return nullptr;
    if (funcform->provolatile == 'i' && contain_mutable_functions(newexpr))
        return nullptr;
    if (funcform->provolatile == 's' && contain_volatile_functions(newexpr))
        return nullptr;
    if (funcform->proisstrict && contain_nonstrict_functions(newexpr))
        return nullptr;

    int *usecounts = palloc0_array<int>(nargs > 0 ? nargs : 1);
    newexpr = substitute_actual_parameters(newexpr, nargs, args, usecounts);
    i = 0;
    ListCell *arg;
    foreach (arg, args) {
        if (!ArgumentSubstitutable((Node *)lfirst(arg), usecounts[i], funcform->proisstrict))
            return nullptr;
        i++;
    }
    return newexpr;
}

Expr *inline_function(Oid funcid, Oid result_type, List *args, HeapTuple func_tuple,
                      FoldContext *context)
{
    auto *funcform = (Form_zq_proc)GETSTRUCT(func_tuple);
    if (funcform->prolang != SQLlanguageId || funcform->prosecdef || funcform->proretset ||
        funcform->pronargs != list_length(args))
        return nullptr;
    if (list_member_oid(context->active_fns, funcid))
        return nullptr; /* a recursive call stays a call */
    /* Without EXECUTE the call stays, so the error comes when it runs. */
    if (zq_proc_aclcheck(funcid, GetUserId(), ACL_EXECUTE) != ACLCHECK_OK)
        return nullptr;

    bool isNull;
    Datum tmp = SysCacheGetAttr(CACHE_PROC_BY_OID, func_tuple, Anum_zq_proc_prosrc, &isNull);
    if (isNull)
        elog(ERROR, "null prosrc for function %u", funcid);
    /* In the caller's context: the callback may need it after the
     * temporary context is gone. */
    InlineErrorInfo info = {NameStr(funcform->proname),
                            DatumGetCString(DirectFunctionCall1(textout, tmp))};

    ErrorContextFrame sqlerrcontext;
    sqlerrcontext.callback = sql_inline_error_callback;
    sqlerrcontext.arg = &info;
    sqlerrcontext.previous = error_context_stack;
    error_context_stack = &sqlerrcontext;

    MemoryContext mycxt = AllocSetContextCreate(CurrentMemoryContext, "inline_function", 0, 8192,
                                                8 * 1024 * 1024);
    MemoryContext oldcxt = MemoryContextSwitchTo(mycxt);
    Node *newexpr = InlineCandidate(funcid, result_type, args, funcform, info.prosrc);
    MemoryContextSwitchTo(oldcxt);

    if (newexpr == nullptr) {
        MemoryContextDelete(mycxt);
        error_context_stack = sqlerrcontext.previous;
        return nullptr;
    }
    newexpr = (Node *)copyObject(newexpr);
    MemoryContextDelete(mycxt);

    /* Calls in the body are folded, and inlined, in their turn. */
    context->active_fns = lcons_oid(funcid, context->active_fns);
    newexpr = fold(newexpr, context);
    context->active_fns = list_delete_first(context->active_fns);

    error_context_stack = sqlerrcontext.previous;
    return (Expr *)newexpr;
}

} // namespace

Const *bound_param_const(const Param *param, ParamListInfo params)
{
    if (param->paramkind == PARAM_EXEC || params == nullptr)
        return nullptr;
    ParamListInfo entry =
        lookupParam(params, param->paramkind, param->paramname, param->paramid, true);
    if (entry == nullptr)
        return nullptr;
    int16 typlen;
    bool typbyval;
    get_typlenbyval(param->paramtype, &typlen, &typbyval);
    return makeConst(param->paramtype, typlen, entry->value, entry->isnull, typbyval);
}

Node *eval_const_expressions(Node *node)
{
    FoldContext context = {NIL, nullptr, false};
    return fold(node, &context);
}

Node *estimate_expression_value(Node *node)
{
    FoldContext context = {NIL, nullptr, true};
    return fold(node, &context);
}
