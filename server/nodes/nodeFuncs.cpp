/*
 * Generic walker and mutator over expression and query trees.
 *
 * Both know the children of every expression node kind in one switch, so
 * that each analysis elsewhere is a short callback.  Invariants:
 *  - the walker never calls the callback on the node it was given, only on
 *    its children, and stops at the first callback that returns true;
 *  - argument lists of function, operator, boolean, subscript, SubLink
 *    left-hand and SubPlan nodes are walked element by element; every other
 *    child (lists included) is handed to the callback as it is;
 *  - the mutator never changes its input: each node it passes through is a
 *    flat copy whose children are the mutator's results; leaves are copied
 *    whole, a Query is returned as it is and a SubPlan's plan is shared.
 * Both check the stack depth first, so a deep tree ends in the stack-depth
 * error rather than a crash, and for interrupts, so that a cancel or a
 * statement timeout stops the long walks of rewriting and planning a huge
 * expression.
 */
#include "server/nodes/nodeFuncs.h"

#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"

static bool range_table_walker(List *rtable, tree_walker_fn walker, void *context, int flags);
static List *range_table_mutator(List *rtable, tree_mutator_fn mutator, void *context, int flags);

/* Walks the elements of a list one by one (the callback sees each). */
static bool walk_list_elements(List *list, tree_walker_fn walker, void *context)
{
    ListCell *lc;
    // An empty list is a null pointer and gives no rounds, so the result is false. A null element
    // is still handed to the callback.
    foreach (lc, list)
        if (walker((Node *)lfirst(lc), context))
            return true;
    return false;
}

// The result is true as soon as a callback returned true, and a callback that returns this result
// passes the stop up through every level. Optional children are handed over without a test, so a
// callback must check for null before it reads a node's tag.
bool expression_tree_walker(Node *node, tree_walker_fn walker, void *context)
{
    if (node == nullptr)
        return false;
    check_stack_depth();
    CHECK_FOR_INTERRUPTS();

    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_RangeTblRef:
    // A callback that merely passes a Query on to here gets false, as if nothing was found in it.
    // To search sub-selects it has to catch the Query itself first and call query_tree_walker.
    case T_Query:
        return false;
    case T_Aggref:
        return walker((Node *)((Aggref *)node)->target, context);
    case T_ArrayRef: {
        ArrayRef *aref = (ArrayRef *)node;
        // The || chain fixes the order of the visits and skips the remaining children after a
        // true. A plain element fetch such as a[2] has its subscript in the upper list, with the
        // lower list empty and refassgnexpr null.
        return walk_list_elements(aref->refupperindexpr, walker, context) ||
               walk_list_elements(aref->reflowerindexpr, walker, context) ||
               walker((Node *)aref->refexpr, context) ||
               walker((Node *)aref->refassgnexpr, context);
    }
    case T_FuncExpr:
        return walk_list_elements(((FuncExpr *)node)->args, walker, context);
    case T_OpExpr:
    case T_DistinctExpr:
        // DistinctExpr is read through the OpExpr type, which relies on args lying at the same
        // place in both structs.
        return walk_list_elements(((OpExpr *)node)->args, walker, context);
    case T_ScalarArrayOpExpr:
        return walk_list_elements(((ScalarArrayOpExpr *)node)->args, walker, context);
    case T_BoolExpr:
        return walk_list_elements(((BoolExpr *)node)->args, walker, context);
    case T_SubLink: {
        SubLink *sublink = (SubLink *)node;
        // The sub-select goes to the callback as one node, normally a Query, so what happens
        // inside it is the callback's decision.
        return walk_list_elements(sublink->lefthand, walker, context) ||
               walker(sublink->subselect, context);
    }
    case T_SubPlan: {
        SubPlan *subplan = (SubPlan *)node;
        // The plan below the SubPlan is not visited: a search for Vars sees just the expressions
        // that belong to the surrounding query level.
        return walk_list_elements(subplan->exprs, walker, context) ||
               walk_list_elements(subplan->args, walker, context);
    }
    case T_FieldSelect:
        return walker((Node *)((FieldSelect *)node)->arg, context);
    case T_FieldStore: {
        FieldStore *fstore = (FieldStore *)node;
        return walker((Node *)fstore->arg, context) || walker((Node *)fstore->newvals, context);
    }
    case T_RelabelType:
        return walker((Node *)((RelabelType *)node)->arg, context);
    case T_ConvertRowtypeExpr:
        return walker((Node *)((ConvertRowtypeExpr *)node)->arg, context);
    case T_CaseExpr: {
        CaseExpr *caseexpr = (CaseExpr *)node;
        if (walker((Node *)caseexpr->arg, context))
            return true;
        ListCell *lc;
        // Each CaseWhen is opened here, so the callback gets its condition and result but not the
        // CaseWhen itself, which has no case in this switch. For CASE WHEN a THEN 1 ELSE 2 END the
        // calls are: null for the missing arg, then a, 1 and 2. The mutator differs and does hand
        // over the CaseWhen nodes.
        foreach (lc, caseexpr->args) {
            CaseWhen *when = (CaseWhen *)lfirst(lc);
            Assert(IsA(when, CaseWhen));
            if (walker((Node *)when->expr, context) || walker((Node *)when->result, context))
                return true;
        }
        return walker((Node *)caseexpr->defresult, context);
    }
    case T_ArrayExpr:
        // The list goes over as one node. For COALESCE(a, b), handled the same way below, the
        // callback is called once with the list and reaches a and b by recursing into the T_List
        // case; for a function call f(a, b) it is called twice, with a and with b.
        return walker((Node *)((ArrayExpr *)node)->elements, context);
    case T_RowExpr:
        return walker((Node *)((RowExpr *)node)->args, context);
    case T_CoalesceExpr:
        return walker((Node *)((CoalesceExpr *)node)->args, context);
    case T_MinMaxExpr:
        return walker((Node *)((MinMaxExpr *)node)->args, context);
    case T_NullIfExpr:
        return walker((Node *)((NullIfExpr *)node)->args, context);
    case T_NullTest:
        return walker((Node *)((NullTest *)node)->arg, context);
    case T_BooleanTest:
        return walker((Node *)((BooleanTest *)node)->arg, context);
    case T_CoerceToDomain:
        return walker((Node *)((CoerceToDomain *)node)->arg, context);
    case T_TargetEntry:
        return walker((Node *)((TargetEntry *)node)->expr, context);
    case T_JoinExpr: {
        JoinExpr *join = (JoinExpr *)node;
        return walker(join->larg, context) || walker(join->rarg, context) ||
               walker(join->quals, context);
    }
    case T_FromExpr: {
        FromExpr *from = (FromExpr *)node;
        return walker((Node *)from->fromlist, context) || walker(from->quals, context);
    }
    case T_InClauseInfo:
        return walker((Node *)((InClauseInfo *)node)->sub_targetlist, context);
    // This takes lists of nodes alone. Integer and OID lists have tags of their own and would end
    // in the error below, so they must not be handed to a callback that recurses.
    case T_List:
        return walk_list_elements((List *)node, walker, context);
    case T_SetOperationStmt: {
        SetOperationStmt *setop = (SetOperationStmt *)node;
        return walker(setop->larg, context) || walker(setop->rarg, context);
    }
    // A new expression node kind needs a case here and in expression_tree_mutator, or the first
    // traversal that meets it fails. elog(ERROR) does not return, so the final return is not
    // reached from here.
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    }
    return false;
}

// The callback is called on the parts of the Query, not on the Query itself, and WHERE conditions
// are reached through the FromExpr in jointree. Unlike the expression forms this one does not
// accept null. utilityStmt is not visited.
bool query_tree_walker(Query *query, tree_walker_fn walker, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));
    return walker((Node *)query->targetList, context) || walker((Node *)query->jointree, context) ||
           walker(query->setOperations, context) || walker(query->havingQual, context) ||
           walker(query->limitOffset, context) || walker(query->limitCount, context) ||
           range_table_walker(query->rtable, walker, context, flags);
}

// The callback sees what hangs below an entry, not the RangeTblEntry itself, for which
// expression_tree_walker has no case. Plain relations have nothing to visit.
static bool range_table_walker(List *rtable, tree_walker_fn walker, void *context, int flags)
{
    ListCell *lc;
    foreach (lc, rtable) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(lc);
        switch (rte->rtekind) {
        case RTE_RELATION:
        case RTE_SPECIAL:
            break;
        case RTE_SUBQUERY:
            if (!(flags & QTW_IGNORE_RT_SUBQUERIES) && walker((Node *)rte->subquery, context))
                return true;
            break;
        case RTE_JOIN:
            if (!(flags & QTW_IGNORE_JOINALIASES) && walker((Node *)rte->joinaliasvars, context))
                return true;
            break;
        case RTE_FUNCTION:
            if (walker(rte->funcexpr, context))
                return true;
            break;
        }
    }
    return false;
}

bool query_or_expression_tree_walker(Node *node, tree_walker_fn walker, void *context, int flags)
{
    // For a Query at the top the callback is not called on it. A callback that counts query levels
    // whenever it meets a Query therefore starts at level 0 inside the top one and counts just the
    // nested ones.
    if (node != nullptr && IsA(node, Query))
        return query_tree_walker((Query *)node, walker, context, flags);
    return walker(node, context);
}

/* A flat copy of a node: the same field values, children shared. */
template <typename T> static T *flat_copy(const Node *node)
{
    // Copying with memcpy is defined for trivially copyable types alone. T must also be the struct
    // that belongs to the node's tag, since sizeof(T) bytes are read from it.
    static_assert(std::is_trivially_copyable_v<T>);
    T *copy = palloc_object(T);
    memcpy(copy, node, sizeof(T));
    return copy;
}

// Uses the names mutator and context from the surrounding function. The assignment writes to
// field, so it must be applied to a copy and not to the input node. The cast is unchecked: a
// mutator given a List must return a List or null.
#define MUTATE(field, type) ((field) = (type)mutator((Node *)(field), context))

Node *expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context)
{
    if (node == nullptr)
        return nullptr;
    check_stack_depth();
    CHECK_FOR_INTERRUPTS();

    switch (nodeTag(node)) {
    case T_Var:
    case T_Const:
    case T_Param:
    case T_CaseTestExpr:
    case T_CoerceToDomainValue:
    case T_SetToDefault:
    case T_RangeTblRef:
        // copyObject rather than a flat copy, because a leaf can own more than its struct: a
        // by-reference Const has its value copied too. The caller may then change the returned
        // leaf in place.
        return (Node *)copyObject(node);
    case T_Query:
        // The same pointer comes back, so unless the callback handles the Query itself, the new
        // SubLink and the old one share their sub-select.
        return node;
    case T_Aggref: {
        Aggref *n = flat_copy<Aggref>(node);
        MUTATE(n->target, Expr *);
        return (Node *)n;
    }
    case T_ArrayRef: {
        ArrayRef *n = flat_copy<ArrayRef>(node);
        MUTATE(n->refupperindexpr, List *);
        MUTATE(n->reflowerindexpr, List *);
        MUTATE(n->refexpr, Expr *);
        MUTATE(n->refassgnexpr, Expr *);
        return (Node *)n;
    }
    case T_FuncExpr: {
        FuncExpr *n = flat_copy<FuncExpr>(node);
        // Unlike the walker, this hands the argument list to the callback as a whole. For f(a, b)
        // the callback gets the list, recurses into the T_List case, and is called there on a and
        // on b.
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_OpExpr: {
        OpExpr *n = flat_copy<OpExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_DistinctExpr: {
        DistinctExpr *n = flat_copy<DistinctExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpExpr *n = flat_copy<ScalarArrayOpExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_BoolExpr: {
        BoolExpr *n = flat_copy<BoolExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_SubLink: {
        SubLink *n = flat_copy<SubLink>(node);
        MUTATE(n->lefthand, List *);
        MUTATE(n->subselect, Node *);
        return (Node *)n;
    }
    case T_SubPlan: {
        SubPlan *n = flat_copy<SubPlan>(node);
        MUTATE(n->exprs, List *);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_FieldSelect: {
        FieldSelect *n = flat_copy<FieldSelect>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_FieldStore: {
        FieldStore *n = flat_copy<FieldStore>(node);
        MUTATE(n->arg, Expr *);
        MUTATE(n->newvals, List *);
        // These are integers, not nodes, and the switch has no case for an integer list, so the
        // list is copied directly instead of going through the mutator.
        n->fieldnums = list_copy(n->fieldnums);
        return (Node *)n;
    }
    case T_RelabelType: {
        RelabelType *n = flat_copy<RelabelType>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_ConvertRowtypeExpr: {
        ConvertRowtypeExpr *n = flat_copy<ConvertRowtypeExpr>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_CaseExpr: {
        CaseExpr *n = flat_copy<CaseExpr>(node);
        MUTATE(n->arg, Expr *);
        MUTATE(n->args, List *);
        MUTATE(n->defresult, Expr *);
        return (Node *)n;
    }
    // Needed here though the walker has no such case, because the args list of a CaseExpr reaches
    // the callback element by element as CaseWhen nodes.
    case T_CaseWhen: {
        CaseWhen *n = flat_copy<CaseWhen>(node);
        MUTATE(n->expr, Expr *);
        MUTATE(n->result, Expr *);
        return (Node *)n;
    }
    case T_ArrayExpr: {
        ArrayExpr *n = flat_copy<ArrayExpr>(node);
        MUTATE(n->elements, List *);
        return (Node *)n;
    }
    case T_RowExpr: {
        RowExpr *n = flat_copy<RowExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_CoalesceExpr: {
        CoalesceExpr *n = flat_copy<CoalesceExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_MinMaxExpr: {
        MinMaxExpr *n = flat_copy<MinMaxExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_NullIfExpr: {
        NullIfExpr *n = flat_copy<NullIfExpr>(node);
        MUTATE(n->args, List *);
        return (Node *)n;
    }
    case T_NullTest: {
        NullTest *n = flat_copy<NullTest>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_BooleanTest: {
        BooleanTest *n = flat_copy<BooleanTest>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_CoerceToDomain: {
        CoerceToDomain *n = flat_copy<CoerceToDomain>(node);
        MUTATE(n->arg, Expr *);
        return (Node *)n;
    }
    case T_TargetEntry: {
        TargetEntry *n = flat_copy<TargetEntry>(node);
        // The flat copy still shares resname with the input entry, so the string must not be
        // changed in place.
        MUTATE(n->expr, Expr *);
        return (Node *)n;
    }
    case T_JoinExpr: {
        JoinExpr *n = flat_copy<JoinExpr>(node);
        MUTATE(n->larg, Node *);
        MUTATE(n->rarg, Node *);
        MUTATE(n->quals, Node *);
        return (Node *)n;
    }
    case T_FromExpr: {
        FromExpr *n = flat_copy<FromExpr>(node);
        MUTATE(n->fromlist, List *);
        MUTATE(n->quals, Node *);
        return (Node *)n;
    }
    case T_InClauseInfo: {
        InClauseInfo *n = flat_copy<InClauseInfo>(node);
        MUTATE(n->sub_targetlist, List *);
        // Bitmap sets are not handled by the mutator either. Without these copies, adding a member
        // to a set of the result could change the input.
        n->lefthand = bms_copy(n->lefthand);
        n->righthand = bms_copy(n->righthand);
        return (Node *)n;
    }
    case T_List: {
        /* A new list of the mutated elements; the input list is untouched. */
        List *result = NIL;
        ListCell *lc;
        // A null returned by the mutator is appended as a null element, not dropped, so the result
        // keeps the length and positions of the input.
        foreach (lc, (List *)node)
            result = lappend(result, mutator((Node *)lfirst(lc), context));
        return (Node *)result;
    }
    case T_SetOperationStmt: {
        SetOperationStmt *n = flat_copy<SetOperationStmt>(node);
        MUTATE(n->larg, Node *);
        MUTATE(n->rarg, Node *);
        n->colTypes = list_copy(n->colTypes);
        return (Node *)n;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    }
    return nullptr;
}

Query *query_tree_mutator(Query *query, tree_mutator_fn mutator, void *context, int flags)
{
    Assert(query != nullptr && IsA(query, Query));
    // With the flag set, the assignments below write into the caller's Query and the same pointer
    // is returned. Without it they write into a flat copy, whose fields not named below still
    // share their data with the input.
    if (!(flags & QTW_DONT_COPY_QUERY))
        query = flat_copy<Query>((Node *)query);
    MUTATE(query->targetList, List *);
    MUTATE(query->jointree, FromExpr *);
    MUTATE(query->setOperations, Node *);
    MUTATE(query->havingQual, Node *);
    MUTATE(query->limitOffset, Node *);
    MUTATE(query->limitCount, Node *);
    // The range table is built anew even when the Query is changed in place, so pointers to the
    // old entries, taken before the call, do not see the changes.
    query->rtable = range_table_mutator(query->rtable, mutator, context, flags);
    return query;
}

// The result has one entry for each input entry, in the same order. This must stay so, because
// Vars refer to entries by position: varno 2 has to find the same entry before and after.
static List *range_table_mutator(List *rtable, tree_mutator_fn mutator, void *context, int flags)
{
    List *result = NIL;
    ListCell *lc;
    foreach (lc, rtable) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(lc);
        RangeTblEntry *n = flat_copy<RangeTblEntry>((Node *)rte);
        switch (rte->rtekind) {
        case RTE_RELATION:
        case RTE_SPECIAL:
            break;
        case RTE_SUBQUERY:
            // The deep copy is made before the callback sees the sub-select. Even a callback that
            // returns the Query as it is, or changes it in place, then leaves the input's one
            // alone.
            n->subquery = copyObject(rte->subquery);
            if (!(flags & QTW_IGNORE_RT_SUBQUERIES))
                MUTATE(n->subquery, Query *);
            break;
        case RTE_JOIN:
            // Skipped alias lists are still deep-copied, so the new entry does not share them with
            // the old one.
            if (flags & QTW_IGNORE_JOINALIASES)
                n->joinaliasvars = copyObject(rte->joinaliasvars);
            else
                MUTATE(n->joinaliasvars, List *);
            break;
        case RTE_FUNCTION:
            MUTATE(n->funcexpr, Node *);
            break;
        }
        result = lappend(result, n);
    }
    return result;
}

Node *query_or_expression_tree_mutator(Node *node, tree_mutator_fn mutator, void *context,
                                       int flags)
{
    if (node != nullptr && IsA(node, Query))
        return (Node *)query_tree_mutator((Query *)node, mutator, context, flags);
    // Here the callback gets the top node itself, null included, and its result is returned
    // directly; flags matter for a Query alone.
    return mutator(node, context);
}
