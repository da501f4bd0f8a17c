/*
 * Predicate proofs over flattened AND/OR trees.
 *
 * Implication and refutation recurse over the boolean structure of both
 * sides (a RestrictInfo stands for its clause; an AND, and the top-level
 * list, is a list of items) down to pairs of atoms.  Two atoms prove
 * something when they are equal, through strictness (IS [NOT] NULL), or
 * when they compare the same expression with constants by operators of
 * one btree operator class: then a test operator picked from a table is
 * applied to the two constants.  A false answer only means that no proof
 * was found.
 */
#include "server/optimizer/predtest.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/nodes/list.h"
#include "server/nodes/relation.h"
#include "server/optimizer/clauses.h"

namespace {

/* Strategy numbers of btree operators, with "<>" (the negator of an "="
 * member) added as 6. */
constexpr int kBTLess = 1;
constexpr int kBTEqual = 3;
constexpr int kBTNotEqual = 6;
constexpr int kBTMaxStrategy = 6;

/* Test operator strategy for (clause strategy, predicate strategy); 0 no
 * conclusion.  "pred_const test_op clause_const" true proves the case. */
static const int BT_implic_table[kBTMaxStrategy][kBTMaxStrategy] = {
    {4, 4, 0, 0, 0, 4}, /* clause <  */
    {5, 4, 0, 0, 0, 5}, /* clause <= */
    {5, 4, 3, 2, 1, 6}, /* clause =  */
    {0, 0, 0, 2, 1, 1}, /* clause >= */
    {0, 0, 0, 2, 2, 2}, /* clause >  */
    {0, 0, 0, 0, 0, 3}, /* clause <> */
};

static const int BT_refute_table[kBTMaxStrategy][kBTMaxStrategy] = {
    {0, 0, 4, 4, 4, 0}, /* clause <  */
    {0, 0, 5, 5, 4, 0}, /* clause <= */
    {2, 1, 6, 5, 4, 3}, /* clause =  */
    {2, 1, 1, 0, 0, 0}, /* clause >= */
    {2, 2, 2, 0, 0, 0}, /* clause >  */
    {0, 0, 3, 0, 0, 0}, /* clause <> */
};

static Node *strip_restrictinfo(Node *node)
{
    if (node != nullptr && IsA(node, RestrictInfo))
        return (Node *)((RestrictInfo *)node)->clause;
    return node;
}

/* The items of an AND (or of a list) on the clause or predicate side. */
static List *and_items(Node *node)
{
    if (IsA(node, List))
        return (List *)node;
    if (and_clause(node))
        return ((BoolExpr *)node)->args;
    return NIL;
}

static bool is_and(Node *node)
{
    return IsA(node, List) || and_clause(node);
}

/* A two-operand operator clause with a non-null constant on one side:
 * its operator (commuted when the constant is on the left), the other
 * side and the constant. */
static bool split_const_clause(Node *clause, Oid *opno, Node **var, Const **con)
{
    if (!is_opclause(clause) || list_length(((OpExpr *)clause)->args) != 2)
        return false;
    Node *left = get_leftop((Expr *)clause);
    Node *right = get_rightop((Expr *)clause);
    *opno = ((OpExpr *)clause)->opno;
    if (right != nullptr && IsA(right, Const)) {
        *var = left;
        *con = (Const *)right;
    } else if (left != nullptr && IsA(left, Const)) {
        *var = right;
        *con = (Const *)left;
        *opno = get_commutator(*opno);
        if (*opno == InvalidOid)
            return false;
    } else {
        return false;
    }
    return !(*con)->constisnull;
}

/* Applies the test operator to the two constants; a null result proves
 * nothing. */
static bool evaluate_test(Oid test_op, Const *pred_const, Const *clause_const)
{
    FmgrInfo flinfo;
    fmgr_info(get_opcode(test_op), &flinfo);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &flinfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = pred_const->constvalue;
    fcinfo.arg[1] = clause_const->constvalue;
    fcinfo.argnull[0] = false;
    fcinfo.argnull[1] = false;
    Datum result = FunctionCallInvoke(&fcinfo);
    if (fcinfo.isnull) {
        elog(DEBUG2, "null predicate test result");
        return false;
    }
    return DatumGetBool(result);
}

/* The strategy of op in the btree class (6 for the negator of its "="
 * member when negated), with its sub-type; false when op is not usable. */
static bool strategy_in_class(Oid op, Oid opclass, bool negated, int *strategy, Oid *subtype)
{
    bool recheck;
    get_op_opclass_properties(op, opclass, strategy, subtype, &recheck);
    if (!negated)
        return true;
    if (*strategy != kBTEqual)
        return false;
    *strategy = kBTNotEqual;
    return true;
}

/* The test operator of the table's strategy for the clause's sub-type. */
static Oid test_operator(Oid opclass, Oid clause_subtype, int test_strategy)
{
    if (test_strategy == kBTNotEqual) {
        Oid eqop = get_opclass_member(opclass, clause_subtype, kBTEqual);
        return eqop != InvalidOid ? get_negator(eqop) : InvalidOid;
    }
    return get_opclass_member(opclass, clause_subtype, (int16)test_strategy);
}

static bool btree_predicate_proof(Node *predicate, Node *clause, bool refute_it)
{
    Oid pred_op, clause_op;
    Node *pred_var, *clause_var;
    Const *pred_const, *clause_const;

    if (!split_const_clause(predicate, &pred_op, &pred_var, &pred_const) ||
        !split_const_clause(clause, &clause_op, &clause_var, &clause_const) ||
        !equal(pred_var, clause_var))
        return false;

    int nrows;
    bool pred_op_negated = false;
    FormData_zq_amop *memberships = get_op_amop_rows(pred_op, &nrows);
    if (memberships == nullptr) {
        pred_op = get_negator(pred_op);
        if (pred_op == InvalidOid)
            return false;
        memberships = get_op_amop_rows(pred_op, &nrows);
        if (memberships == nullptr)
            return false;
        pred_op_negated = true;
    }
    Oid clause_op_negator = get_negator(clause_op);

    for (int i = 0; i < nrows; i++) {
        Oid opclass = memberships[i].amopclaid;
        /* Only btree classes order values; a sub-type would mean the
         * predicate operator compares different types. */
        if (!opclass_is_btree(opclass) || memberships[i].amopargtype != InvalidOid)
            continue;
        int pred_strategy = memberships[i].amopstrategy;
        if (pred_op_negated) {
            if (pred_strategy != kBTEqual)
                continue;
            pred_strategy = kBTNotEqual;
        }

        int clause_strategy;
        Oid clause_subtype;
        if (op_in_opclass(clause_op, opclass)) {
            if (!strategy_in_class(clause_op, opclass, false, &clause_strategy, &clause_subtype))
                continue;
        } else if (clause_op_negator != InvalidOid && op_in_opclass(clause_op_negator, opclass)) {
            if (!strategy_in_class(clause_op_negator, opclass, true, &clause_strategy,
                                   &clause_subtype))
                continue;
        } else {
            continue;
        }

        const int(*table)[kBTMaxStrategy] = refute_it ? BT_refute_table : BT_implic_table;
        int test_strategy = table[clause_strategy - kBTLess][pred_strategy - kBTLess];
        if (test_strategy == 0)
            continue;
        Oid test_op = test_operator(opclass, clause_subtype, test_strategy);
        if (test_op == InvalidOid || op_volatile(test_op) != 'i')
            continue;
        return evaluate_test(test_op, pred_const, clause_const);
    }
    return false;
}

/* Whether the clause is a strict call with expr among its arguments. */
static bool strict_call_of(Node *clause, Node *expr)
{
    List *args;
    bool strict;
    if (is_opclause(clause)) {
        args = ((OpExpr *)clause)->args;
        strict = op_strict(((OpExpr *)clause)->opno);
    } else if (IsA(clause, FuncExpr)) {
        args = ((FuncExpr *)clause)->args;
        strict = func_strict(((FuncExpr *)clause)->funcid);
    } else {
        return false;
    }
    return strict && list_member(args, expr);
}

static bool predicate_implied_by_simple_clause(Node *predicate, Node *clause)
{
    if (equal(predicate, clause))
        return true;
    if (IsA(predicate, NullTest) && ((NullTest *)predicate)->nulltesttype == IS_NOT_NULL)
        return strict_call_of(clause, (Node *)((NullTest *)predicate)->arg);
    return btree_predicate_proof(predicate, clause, false);
}

static bool predicate_refuted_by_simple_clause(Node *predicate, Node *clause)
{
    if (IsA(predicate, NullTest) && ((NullTest *)predicate)->nulltesttype == IS_NULL)
        return strict_call_of(clause, (Node *)((NullTest *)predicate)->arg);
    return btree_predicate_proof(predicate, clause, true);
}

static bool predicate_implied_by_recurse(Node *clause, Node *predicate);

/* Whether clause implies every item (all_items) or some item of the list. */
static bool implies_items(Node *clause, List *items, bool all_items)
{
    ListCell *item;
    foreach (item, items) {
        bool implied = predicate_implied_by_recurse(clause, (Node *)lfirst(item));
        if (implied != all_items)
            return implied;
    }
    return all_items;
}

/* Whether every (all_items) or some item of the list implies predicate. */
static bool items_imply(List *items, Node *predicate, bool all_items)
{
    ListCell *item;
    foreach (item, items) {
        bool implied = predicate_implied_by_recurse((Node *)lfirst(item), predicate);
        if (implied != all_items)
            return implied;
    }
    return all_items;
}

static bool predicate_implied_by_recurse(Node *clause, Node *predicate)
{
    clause = strip_restrictinfo(clause);
    predicate = strip_restrictinfo(predicate);

    if (is_and(clause)) {
        if (is_and(predicate))
            return implies_items(clause, and_items(predicate), true);
        if (or_clause(predicate))
            return implies_items(clause, ((BoolExpr *)predicate)->args, false) ||
                   items_imply(and_items(clause), predicate, false);
        return items_imply(and_items(clause), predicate, false);
    }
    if (or_clause(clause)) {
        List *arms = ((BoolExpr *)clause)->args;
        if (or_clause(predicate)) {
            ListCell *arm;
            foreach (arm, arms)
                if (!implies_items((Node *)lfirst(arm), ((BoolExpr *)predicate)->args, false))
                    return false;
            return true;
        }
        return items_imply(arms, predicate, true);
    }
    if (is_and(predicate))
        return implies_items(clause, and_items(predicate), true);
    if (or_clause(predicate))
        return implies_items(clause, ((BoolExpr *)predicate)->args, false);
    return predicate_implied_by_simple_clause(predicate, clause);
}

static bool predicate_refuted_by_recurse(Node *clause, Node *predicate);

/* Whether clause refutes every (all_items) or some item of the list. */
static bool refutes_items(Node *clause, List *items, bool all_items)
{
    ListCell *item;
    foreach (item, items) {
        bool refuted = predicate_refuted_by_recurse(clause, (Node *)lfirst(item));
        if (refuted != all_items)
            return refuted;
    }
    return all_items;
}

/* Whether every (all_items) or some item of the list refutes predicate. */
static bool items_refute(List *items, Node *predicate, bool all_items)
{
    ListCell *item;
    foreach (item, items) {
        bool refuted = predicate_refuted_by_recurse((Node *)lfirst(item), predicate);
        if (refuted != all_items)
            return refuted;
    }
    return all_items;
}

static bool predicate_refuted_by_recurse(Node *clause, Node *predicate)
{
    clause = strip_restrictinfo(clause);
    predicate = strip_restrictinfo(predicate);

    if (is_and(clause)) {
        if (is_and(predicate))
            return refutes_items(clause, and_items(predicate), false) ||
                   items_refute(and_items(clause), predicate, false);
        if (or_clause(predicate))
            return refutes_items(clause, ((BoolExpr *)predicate)->args, true);
        return items_refute(and_items(clause), predicate, false);
    }
    if (or_clause(clause)) {
        List *arms = ((BoolExpr *)clause)->args;
        if (or_clause(predicate))
            return refutes_items(clause, ((BoolExpr *)predicate)->args, true);
        if (is_and(predicate)) {
            ListCell *arm;
            foreach (arm, arms)
                if (!refutes_items((Node *)lfirst(arm), and_items(predicate), false))
                    return false;
            return true;
        }
        return items_refute(arms, predicate, true);
    }
    if (is_and(predicate))
        return refutes_items(clause, and_items(predicate), false);
    if (or_clause(predicate))
        return refutes_items(clause, ((BoolExpr *)predicate)->args, true);
    return predicate_refuted_by_simple_clause(predicate, clause);
}

} // namespace

bool predicate_implied_by(List *predicate_list, List *restrictinfo_list)
{
    if (predicate_list == NIL)
        return true;
    if (restrictinfo_list == NIL)
        return false;
    return predicate_implied_by_recurse((Node *)restrictinfo_list,
                                                     (Node *)predicate_list);
}

bool predicate_refuted_by(List *predicate_list, List *restrictinfo_list)
{
    if (predicate_list == NIL || restrictinfo_list == NIL)
        return false;
    return predicate_refuted_by_recurse((Node *)restrictinfo_list,
                                                     (Node *)predicate_list);
}
