/*
 * Query preprocessing on a bootstrapped cluster: constant folding, qual
 * canonicalisation and target-list completion, over expressions built by
 * hand on one table t(x int4, y int4, flag bool).
 */
#include <functional>
#include <string>

#include "server/access/common/heaptuple.h"
#include "server/catalog/heap.h"
#include "server/foundation/errcodes.h"
#include "server/nodes/print.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/prep.h"
#include "server/parser/parse_expr.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/optimizer/planner_inputs.h"

namespace
{

// Builds expression trees and target lists by hand, runs them through the planner's folding, qual
// and target-list routines, and compares the printed result with an exact string. WithTable
// creates the table in a backend and hands its Oid to the test body, where small builders assemble
// the nodes; Op looks operators up by type, so it has to run inside that body. Show and ShowTlist
// turn a result back into text, so the expected strings depend on their spelling as well as on the
// planner. The target-list test also sets the global PlannerQueryLevel before its calls.
class PreprocessTest : public ZqBackendTest
{
  protected:
    /* Runs fn in a backend inside a transaction, with table t created. */
    void WithTable(const std::function<void(Oid)> &fn)
    {
        InBackend([&fn] {
            // The column numbers given here are the ones the tests put into their Vars: 1 is x, 2
            // is y and 3 is flag, so a change of order has to be made in both places.
            TupleDesc desc = CreateTemplateTupleDesc(3, false);
            TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
            TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
            TupleDescInitEntry(desc, 3, "flag", BOOLOID, -1, 0);
            Oid t = heap_create_with_catalog("t", ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r',
                                             false, true, 0, 0, true);
            // Makes the new table's catalog rows visible to later commands of the same
            // transaction; without it, lookups made by fn would not find t.
            CommandCounterIncrement();
            fn(t);
        });
    }
};

/* Text of an expression: boolean, CASE and COALESCE nodes spelled out, the
 * rest as the expression printer shows it. */
std::string Show(Node *node, List *rtable)
{
    // Ends the recursion for an absent child, such as a CASE without an ELSE, before IsA would
    // read its node tag.
    if (node == nullptr)
        return "<>";
    // Joins the arguments with sep between them. Each argument goes back through Show, so nested
    // boolean nodes bring their own parentheses, and a missing level of flattening shows up in the
    // text.
    auto list = [&](List *args, const char *sep) {
        std::string out;
        ListCell *lc;
        foreach (lc, args) {
            if (!out.empty())
                out += sep;
            out += Show((Node *)lfirst(lc), rtable);
        }
        return out;
    };
    if (IsA(node, BoolExpr)) {
        BoolExpr *b = (BoolExpr *)node;
        // NOT has one argument, so only the head of the list is read. No parentheses are added:
        // NOT over an AND prints as "NOT (a AND b)" because the inner node supplies them.
        if (b->boolop == NOT_EXPR)
            return "NOT " + Show((Node *)linitial(b->args), rtable);
        return "(" + list(b->args, b->boolop == AND_EXPR ? " AND " : " OR ") + ")";
    }
    // The operand c->arg is left out of the text. An arm of a simple CASE shows the comparison
    // with the placeholder instead, which is why the expected string for a CASE over x does not
    // mention x.
    if (IsA(node, CaseExpr)) {
        CaseExpr *c = (CaseExpr *)node;
        std::string out = "CASE";
        ListCell *lc;
        foreach (lc, c->args) {
            CaseWhen *w = (CaseWhen *)lfirst(lc);
            out += " WHEN " + Show((Node *)w->expr, rtable) + " THEN " +
                   Show((Node *)w->result, rtable);
        }
        return out + " ELSE " + Show((Node *)c->defresult, rtable) + " END";
    }
    if (IsA(node, CoalesceExpr))
        return "COALESCE(" + list(((CoalesceExpr *)node)->args, ", ") + ")";
    // The null test matters: a NULL boolean has no usable value, so it falls through to
    // format_expr and appears as NULL, as in "(t.x = 1 AND NULL)".
    if (IsA(node, Const) && ((Const *)node)->consttype == BOOLOID && !((Const *)node)->constisnull)
        return DatumGetBool(((Const *)node)->constvalue) ? "true" : "false";
    return format_expr(node, rtable);
}

Node *Int(int v)
{
    return (Node *)IntConst(v);
}

Node *Op(Node *l, const char *op, Node *r)
{
    // The operand types select the operator, so "=" means integer equality for x and 1 but boolean
    // equality for flag and false.
    Oid opno =
        compatible_oper_opid(list_make1(makeString(pstrdup(op))), exprType(l), exprType(r), false);
    // The result type is judged from the first character alone: + and / give int4, anything else
    // gives bool. Another arithmetic operator has to be added to this test before it is used.
    return (Node *)make_opclause(opno, op[0] == '+' || op[0] == '/' ? INT4OID : BOOLOID, false,
                                 (Expr *)l, (Expr *)r);
}

/* l IS DISTINCT FROM r over int4 values. */
Node *Distinct(Node *l, Node *r)
{
    DistinctExpr *d = makeNode(DistinctExpr);
    // The node holds the equality operator, not its negation. It is true where equality is false,
    // and it treats NULL as a comparable value: 3 and 3 give false, NULL and 4 give true.
    d->opno = IntOp("=");
    d->opresulttype = BOOLOID;
    d->args = list_make2(l, r);
    return (Node *)d;
}

Node *And(Node *a, Node *b)
{
    // Takes exactly two arguments, so a longer conjunction has to be nested; the flattening cases
    // get their input that way.
    return (Node *)makeBoolExpr(AND_EXPR, list_make2(a, b));
}

Node *Or(Node *a, Node *b)
{
    return (Node *)makeBoolExpr(OR_EXPR, list_make2(a, b));
}

Node *Not(Node *a)
{
    return (Node *)makeBoolExpr(NOT_EXPR, list_make1(a));
}

// With isnull true the result is the boolean NULL whatever value says, so Bool(false, true) is
// NULL and not false.
Node *Bool(bool value, bool isnull = false)
{
    return makeBoolConst(value, isnull);
}

/* CASE test WHEN when THEN then ELSE otherwise END over int4 values. */
Node *SimpleCase(Node *test, Node *when, Node *then, Node *otherwise)
{
    // Stands for the operand's value inside the arm. Its type must be set before Op is called
    // below, because Op reads it to find the operator. With test 1 and when 0 the arm's condition
    // becomes 1 = 0, which folds to false, so the arm goes and the ELSE remains.
    CaseTestExpr *placeholder = makeNode(CaseTestExpr);
    placeholder->typeId = INT4OID;
    placeholder->typeMod = -1;
    CaseWhen *arm = makeNode(CaseWhen);
    arm->expr = (Expr *)Op((Node *)placeholder, "=", when);
    arm->result = (Expr *)then;
    CaseExpr *c = makeNode(CaseExpr);
    c->casetype = INT4OID;
    c->arg = (Expr *)test;
    c->args = list_make1(arm);
    c->defresult = (Expr *)otherwise;
    return (Node *)c;
}

Node *Coalesce(std::initializer_list<Node *> args)
{
    CoalesceExpr *c = makeNode(CoalesceExpr);
    c->coalescetype = INT4OID;
    // makeNode zeroes the node, so args starts as NIL and the first lappend creates the list. The
    // order of the arguments is kept, which COALESCE depends on.
    for (Node *a : args)
        c->args = lappend(c->args, a);
    return (Node *)c;
}

TEST_F(PreprocessTest, ConstantFolding)
{
    WithTable([](Oid t) {
        // The names are listed in column order, so that a Var for column 1 of entry 1 prints as
        // t.x.
        List *rtable = list_make1(TableRte(t, "t", {"x", "y", "flag"}));
        Node *x = (Node *)IntVar(1, 1), *y = (Node *)IntVar(1, 2);
        Node *flag = (Node *)makeVar(1, 3, BOOLOID, -1, 0);
        Node *null_int = (Node *)makeNullConst(INT4OID);
        // The two CASE rows with 1 / 0 in the branch not taken prove more than their text:
        // evaluating that branch would raise an error instead of giving a result. In the row with
        // AND and a NULL, the true is dropped as neutral, while the NULL must stay, since x = 1
        // being false would still make the whole false.
        struct Case {
            const char *what;
            Node *expr;
            const char *folded;
        } cases[] = {
            {"immutable operator on constants", Op(Int(2), "+", Int(2)), "4"},
            {"nested constant sub-expression", Op(x, "+", Op(Int(1), "+", Int(2))), "t.x + 3"},
            {"CASE arm chosen without evaluating the ELSE",
             SimpleCase(Int(0), Int(0), Int(1), Op(Int(1), "/", Int(0))), "1"},
            {"CASE arm never taken is dropped",
             SimpleCase(Int(1), Int(0), Op(Int(1), "/", Int(0)), x), "t.x"},
            {"CASE over a column stays", SimpleCase(x, Int(0), Int(1), Int(2)),
             /* the printer does not know the placeholder */
             "CASE WHEN unknown expr = 0 THEN 1 ELSE 2 END"},
            {"COALESCE stops at its first constant", Coalesce({null_int, Int(2), x}), "2"},
            {"COALESCE keeps what follows a column", Coalesce({x, Int(2), y}),
             "COALESCE(t.x, 2, t.y)"},
            {"COALESCE of NULLs only", Coalesce({null_int, null_int}), "NULL"},
            {"strict call with a NULL argument", Op(x, "+", null_int), "NULL"},
            {"equal constants are not distinct", Distinct(Int(3), Int(3)), "false"},
            {"different constants are distinct", Distinct(Int(3), Int(4)), "true"},
            {"NULL is distinct from a value", Distinct(null_int, Int(4)), "true"},
            {"NULL is not distinct from NULL", Distinct(null_int, null_int), "false"},
            {"flag = false", Op(flag, "=", Bool(false)), "NOT t.flag"},
            {"true = flag", Op(Bool(true), "=", flag), "t.flag"},
            {"AND with a NULL keeps one NULL at the end",
             And(And(Op(x, "=", Int(1)), Bool(false, true)), Bool(true)), "(t.x = 1 AND NULL)"},
            {"OR with true", Or(Op(x, "=", Int(1)), Bool(true)), "true"},
            {"AND with false", And(Op(x, "=", Int(1)), Bool(false)), "false"},
            {"nested ANDs flattened",
             And(And(Op(x, "=", Int(1)), Op(y, "=", Int(2))), And(flag, Op(x, "<", y))),
             "(t.x = 1 AND t.y = 2 AND t.flag AND t.x < t.y)"},
            {"OR of false only", Or(Bool(false), Bool(false)), "false"},
            {"double negation", Not(Not(flag)), "t.flag"},
            {"NOT of a constant", Not(Bool(true)), "false"},
        };
        for (const Case &c : cases) {
            // The trees share the nodes x, y and flag, so a folder that wrote into its input could
            // spoil a later case. The dump taken before the call is compared with one taken after
            // it.
            std::string before = nodeToString(c.expr);
            EXPECT_EQ(Show(eval_const_expressions(c.expr), rtable), c.folded) << c.what;
            EXPECT_EQ(nodeToString(c.expr), before) << c.what << ": input changed";
        }
    });
}

TEST_F(PreprocessTest, FoldingVolatilityAndErrors)
{
    WithTable([](Oid) {
        /* now() is stable: a call for planning, a constant for estimates */
        Node *now = (Node *)makeFuncExpr(F_NOW, TIMESTAMPTZOID, NIL, COERCE_EXPLICIT_CALL);
        // A plan may be executed in a later transaction, where now() has another value, so the
        // call has to survive. An estimate only needs a plausible value at planning time.
        EXPECT_TRUE(IsA(eval_const_expressions(now), FuncExpr));
        EXPECT_TRUE(IsA(estimate_expression_value(now), Const));
        /* random() is volatile: never folded */
        Node *random = (Node *)makeFuncExpr(F_DRANDOM, FLOAT8OID, NIL, COERCE_EXPLICIT_CALL);
        // Checked with the more eager of the two folders, the one that does replace the stable
        // now() above.
        EXPECT_TRUE(IsA(estimate_expression_value(random), FuncExpr));
        /* a division by zero among constants fails at plan time */
        EXPECT_ZQ_ERROR(eval_const_expressions(Op(Int(1), "/", Int(0))), ERRCODE_DIVISION_BY_ZERO,
                        "division by zero");
        BoolExpr *bad = makeNode(BoolExpr);
        /* 3 is no member, but within the values the enumeration can hold
         * (two bits), so the folder's guard meets it without a load the
         * language leaves undefined */
        bad->boolop = (BoolExprType)3;
        bad->args = list_make1(Bool(true));
        EXPECT_ZQ_ERROR(eval_const_expressions((Node *)bad), ERRCODE_INTERNAL_ERROR,
                        "unrecognized boolop: 3");
    });
}

TEST_F(PreprocessTest, QualCanonicalisation)
{
    WithTable([](Oid t) {
        List *rtable = list_make1(TableRte(t, "t", {"x", "y", "flag"}));
        Node *x = (Node *)IntVar(1, 1), *y = (Node *)IntVar(1, 2);
        Node *flag = (Node *)makeVar(1, 3, BOOLOID, -1, 0);
        Node *a = Op(x, "=", Int(1)), *b = Op(y, "=", Int(2)), *c = Op(x, ">", y);
        Node *d = Op(y, "<", Int(9));
        // The same comparison as x = y, but written as a function call. It carries no operator
        // whose negator could be looked up, so NOT stays in front of it, whereas NOT (x = y) turns
        // into x <> y.
        Node *call =
            (Node *)makeFuncExpr(F_INT4EQ, BOOLOID, list_make2(x, y), COERCE_EXPLICIT_CALL);
        // Factoring takes a out of both arms: (a AND b) OR (a AND c) becomes a AND (b OR c). In (a
        // AND b) OR a, removing a leaves the second arm empty, hence true, so the remaining OR
        // adds nothing and only a is left.
        struct Case {
            const char *what;
            Node *qual;
            const char *canonical;
        } cases[] = {
            {"NOT pushed through AND with negators", Not(And(Op(x, "<", y), Op(x, "=", y))),
             "(t.x >= t.y OR t.x <> t.y)"},
            {"NOT pushed through OR", Not(Or(a, flag)), "(t.x <> 1 AND NOT t.flag)"},
            {"NOT NOT", Not(Not(a)), "t.x = 1"},
            {"NOT of a function call stays", Not(call), "NOT int4eq(t.x,t.y)"},
            {"common clause factored out", Or(And(a, b), And(a, c)),
             "(t.x = 1 AND (t.y = 2 OR t.x > t.y))"},
            {"an arm implied by the common clause", Or(And(a, b), a), "t.x = 1"},
            {"nothing in common", Or(And(a, b), And(c, d)),
             "((t.x = 1 AND t.y = 2) OR (t.x > t.y AND t.y < 9))"},
            {"nested ANDs flattened", And(a, And(b, c)), "(t.x = 1 AND t.y = 2 AND t.x > t.y)"},
        };
        for (const Case &cs : cases)
            EXPECT_EQ(Show((Node *)canonicalize_qual((Expr *)cs.qual), rtable), cs.canonical)
                << cs.what;
        // A null qual means there is no condition, and it comes back as null.
        EXPECT_EQ(canonicalize_qual(nullptr), nullptr);
    });
}

/* A planner over a query of the command type on t (range-table index 1). */
PlannerInfo *CommandOn(Oid t, CmdType cmd, List *tlist)
{
    PlannerInfo *root = PlannerFor(list_make1(TableRte(t, "t", {"x", "y", "flag"})));
    root->parse->commandType = cmd;
    // A SELECT writes to no table, so it has no result relation; the other commands name t by its
    // range-table index, 1.
    root->parse->resultRelation = cmd == CMD_SELECT ? 0 : 1;
    root->parse->targetList = tlist;
    return root;
}

std::string ShowTlist(List *tlist, List *rtable)
{
    std::string out;
    ListCell *lc;
    foreach (lc, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(lc);
        // A missing name prints as "?", since appending a null char pointer to a std::string is
        // undefined. Each entry ends in "; ", the last included, so the expected strings end that
        // way too.
        out += std::to_string(tle->resno) + " " + (tle->resname ? tle->resname : "?") +
               (tle->resjunk ? " junk" : "") + " = " + Show((Node *)tle->expr, rtable) + "; ";
    }
    return out;
}

TEST_F(PreprocessTest, TargetListCompletion)
{
    WithTable([](Oid t) {
        // Level 1 is the outermost query. The FOR UPDATE case needs it, because row marks at a
        // deeper level are refused, as the end of this test shows.
        PlannerQueryLevel = 1;
        TargetEntry *set_y = makeTargetEntry((Expr *)IntConst(7), 2, pstrdup("y"), false);
        // A column absent from the list is filled in by command: INSERT gives NULL, UPDATE the
        // row's present value. With only y set, the INSERT yields x = NULL, y = 7, flag = NULL,
        // and the UPDATE yields t.x, 7, t.flag. UPDATE and DELETE also get a junk ctid, which
        // locates the row to change.
        struct Case {
            const char *what;
            CmdType cmd;
            List *tlist;
            // Range-table indexes of the entries to lock. The index becomes part of the junk
            // column's name, so 1 and 2 give ctid1 and ctid2.
            List *rowmarks;
            const char *completed;
        } cases[] = {
            {"INSERT naming one column", CMD_INSERT, list_make1(set_y), NIL,
             "1 x = NULL; 2 y = 7; 3 flag = NULL; "},
            {"UPDATE of one column", CMD_UPDATE, list_make1(set_y), NIL,
             "1 x = t.x; 2 y = 7; 3 flag = t.flag; 4 ctid junk = t.ctid; "},
            {"DELETE", CMD_DELETE, NIL, NIL, "1 ctid junk = t.ctid; "},
            {"FOR UPDATE of two entries", CMD_SELECT,
             list_make1(makeTargetEntry((Expr *)IntVar(1, 1), 1, pstrdup("x"), false)),
             list_make2_int(1, 2), "1 x = t.x; 2 ctid1 junk = t.ctid; 3 ctid2 junk = u.ctid; "},
        };
        for (const Case &c : cases) {
            PlannerInfo *root = CommandOn(t, c.cmd, c.tlist);
            // Row mark 2 needs a second range-table entry to refer to. It is the same table again
            // under the alias u, which is enough to tell the two ctid columns apart.
            if (c.rowmarks != NIL)
                root->parse->rtable =
                    lappend(root->parse->rtable, TableRte(t, "u", {"x", "y", "flag"}));
            root->parse->rowMarks = c.rowmarks;
            List *done = preprocess_targetlist(root, root->parse->targetList);
            EXPECT_EQ(ShowTlist(done, root->parse->rtable), c.completed) << c.what;
            EXPECT_EQ(list_length(root->parse->targetList), list_length(c.tlist))
                << c.what << ": the query's own list changed length";
        }

        /* a column given out of order is a caller's fault */
        TargetEntry *late = makeTargetEntry((Expr *)IntConst(1), 1, pstrdup("x"), false);
        // The entries stand in the order 2, 1, while the routine requires ascending column
        // numbers.
        PlannerInfo *root = CommandOn(t, CMD_INSERT, list_make2(set_y, late));
        EXPECT_ZQ_ERROR(preprocess_targetlist(root, root->parse->targetList),
                        ERRCODE_INTERNAL_ERROR, "targetlist is not sorted correctly");

        PlannerQueryLevel = 2;
        // An empty target list is enough here, as the refusal comes from the row mark combined
        // with level 2.
        root = CommandOn(t, CMD_SELECT, NIL);
        root->parse->rowMarks = list_make1_int(1);
        EXPECT_ZQ_ERROR(preprocess_targetlist(root, NIL), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "SELECT FOR UPDATE/SHARE is not allowed in subqueries");
        // The level is global state, so it is put back to 0 after the last call that depends on
        // it.
        PlannerQueryLevel = 0;
    });
}

} // namespace
