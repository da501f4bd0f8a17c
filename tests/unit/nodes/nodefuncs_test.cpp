// The generic walker and mutator, and the clause, Var and target-list
// helpers built on them, over small hand-made trees (no catalog needed).
#include <string>
#include <vector>

#include "server/catalog/catalog_ids.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/relation.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "tests/support/zq_test.h"

namespace
{

// Builds a non-null constant of four bytes passed by value, so the number can be read straight out
// of constvalue.
Const *int4const(int32 v)
{
    return makeConst(INT4OID, 4, Int32GetDatum(v), false, true);
}

// With levelsup left at 0 the Var belongs to the query it appears in; n means a query n levels
// further out.
Var *int4var(Index varno, AttrNumber attno, Index levelsup = 0)
{
    return makeVar(varno, attno, INT4OID, -1, levelsup);
}

// makeFuncExpr leaves funcretset false, so the set-returning mark is put on afterwards.
FuncExpr *call(Oid funcid, List *args, bool retset = false)
{
    FuncExpr *f = makeFuncExpr(funcid, INT4OID, args, COERCE_EXPLICIT_CALL);
    f->funcretset = retset;
    return f;
}

// Records the tag of every node the walk reaches, depth first.
bool record_walker(Node *node, void *context)
{
    // The context pointer is passed unchanged through the generic walker, so its type is a
    // convention between this function and the tests that call it.
    auto *seen = (std::vector<std::string> *)context;
    if (node == nullptr)
        return false;
    // Constants are noted by value and Vars by column number. Other kinds leave no mark, but the
    // walk still goes down into them.
    if (IsA(node, Const))
        seen->push_back("c" + std::to_string(DatumGetInt32(((Const *)node)->constvalue)));
    else if (IsA(node, Var))
        seen->push_back("v" + std::to_string(((Var *)node)->varattno));
    else if (IsA(node, Query))
        seen->push_back("query");
    // The generic walker calls this function for the children, and so the two recurse in turn. No
    // branch here returns true, so the walk runs to its end.
    return expression_tree_walker(node, record_walker, context);
}

// Counts the nodes it is given and ends the walk at the first Var, by returning true.
bool stop_at_var_walker(Node *node, void *context)
{
    // Null children are left out before the count, so an unset field does not raise it.
    if (node == nullptr)
        return false;
    (*(int *)context)++;
    if (IsA(node, Var))
        return true;
    // A true result from any child has to be passed up unchanged; that is what stops the remaining
    // siblings from being visited.
    return expression_tree_walker(node, stop_at_var_walker, context);
}

// Adds 100 to every int4 constant.
Node *bump_mutator(Node *node, void *context)
{
    // A constant is replaced by a new node and not edited, which keeps the input tree intact. Null
    // and other kinds go to the generic mutator, which calls back here for the children.
    if (node != nullptr && IsA(node, Const))
        return (Node *)int4const(DatumGetInt32(((Const *)node)->constvalue) + 100);
    return expression_tree_mutator(node, bump_mutator, context);
}

// Joins the entries with single spaces and gives an empty string for no entries, so an expected
// visiting order can be written as one literal.
std::string join(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

} // namespace

// Fixes the order in which the generic walker reaches children. The leaves carry different
// numbers, so the joined trace shows both the order and any child that was missed or seen twice.
TEST(Walker, VisitsChildrenInDocumentedOrder)
{
    CaseWhen *w1 = makeNode(CaseWhen);
    w1->expr = (Expr *)int4var(1, 1);
    w1->result = (Expr *)int4const(1);
    CaseExpr *cexpr = makeNode(CaseExpr);
    // The tested value gets column 9 but must come out first, ahead of the WHEN condition, its
    // result and the default.
    cexpr->arg = (Expr *)int4var(1, 9);
    cexpr->args = list_make1(w1);
    cexpr->defresult = (Expr *)int4const(2);

    SubLink *sublink = makeNode(SubLink);
    sublink->lefthand = list_make2(int4const(3), int4var(1, 3));
    // The empty Query is reported itself, and the generic walker does not go into its fields.
    sublink->subselect = (Node *)makeNode(Query);

    ArrayRef *aref = makeNode(ArrayRef);
    // Upper subscripts come before lower ones, then the array and last the assigned value, giving
    // c4 c5 v6 c7.
    aref->refupperindexpr = list_make1(int4const(4));
    aref->reflowerindexpr = list_make1(int4const(5));
    aref->refexpr = (Expr *)int4var(1, 6);
    aref->refassgnexpr = (Expr *)int4const(7);

    struct Case {
        const char *what;
        Node *tree;
        const char *expected;
    } cases[] = {
        {"CASE", (Node *)cexpr, "v9 v1 c1 c2"},
        {"SubLink: left side, then the sub-select (not entered)", (Node *)sublink, "c3 v3 query"},
        {"subscripts, array, value", (Node *)aref, "c4 c5 v6 c7"},
        {"function in a list", (Node *)list_make1(call(1, list_make2(int4const(8), int4var(1, 2)))),
         "c8 v2"},
        {"null", nullptr, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> seen;
        // A full walk returns false, since record_walker does not ask to stop; a null tree returns
        // false with an empty trace.
        EXPECT_FALSE(record_walker(c.tree, &seen));
        EXPECT_EQ(join(seen), c.expected) << c.what;
    }
}

TEST(Walker, StopsAtFirstTrueAndRefusesUnknownKinds)
{
    // The Var stands between two constants, so a walk that failed to stop would count the second
    // constant too.
    BoolExpr *andexpr =
        (BoolExpr *)makeBoolExpr(AND_EXPR, list_make3(int4const(1), int4var(1, 1), int4const(2)));
    int visited = 0;
    EXPECT_TRUE(stop_at_var_walker((Node *)andexpr, &visited));
    // The argument list itself is not handed to the walker, otherwise the count would be 4.
    EXPECT_EQ(visited, 3); // the AND, the first constant, the Var: the last constant is not seen

    // ColumnRef belongs to the raw parse tree, which the expression walker and mutator do not
    // know. They raise an error instead of skipping it, so an unsupported kind cannot go
    // unnoticed.
    Node *raw = (Node *)makeNode(ColumnRef);
    EXPECT_ZQ_ERROR(expression_tree_walker(raw, stop_at_var_walker, &visited),
                    ERRCODE_INTERNAL_ERROR,
                    ("unrecognized node type: " + std::to_string((int)T_ColumnRef)).c_str());
    EXPECT_ZQ_ERROR(expression_tree_mutator(raw, bump_mutator, nullptr), ERRCODE_INTERNAL_ERROR,
                    ("unrecognized node type: " + std::to_string((int)T_ColumnRef)).c_str());
}

TEST(Mutator, ReplacesChildrenAndLeavesTheInputAlone)
{
    // A SubPlan has expressions of its own, arguments and a plan. The mutator must rebuild the
    // first two and keep the pointer to the third.
    SubPlan *subplan = makeNode(SubPlan);
    subplan->exprs = list_make1(int4const(1));
    subplan->args = list_make1(int4var(2, 1));
    subplan->plan = (Plan *)makeNode(Result);
    Node *tree = (Node *)makeBoolExpr(
        OR_EXPR, list_make2(call(5, list_make2(int4const(1), int4var(1, 1))), subplan));
    // The text form serves as a snapshot; comparing it after the mutation catches an edit at any
    // depth that the text shows.
    char *before = nodeToString(tree);

    Node *result = bump_mutator(tree, nullptr);
    EXPECT_STREQ(nodeToString(tree), before);
    std::vector<std::string> seen;
    record_walker(result, &seen);
    // The first pair comes from the function call, the second from the SubPlan's exprs and then
    // args. Both constants went from 1 to 101, and the Vars kept their column.
    EXPECT_EQ(join(seen), "c101 v1 c101 v1");
    SubPlan *newplan = (SubPlan *)lsecond(((BoolExpr *)result)->args);
    EXPECT_NE(newplan, subplan);
    EXPECT_EQ(newplan->plan, subplan->plan); // the plan is shared, not copied
}

TEST(QueryWalk, FlagsSkipSubqueriesAndJoinAliases)
{
    Query *sub = makeNode(Query);
    // The constant 1 in here does not turn up in any expected trace, because record_walker notes a
    // Query without going into it.
    sub->targetList = list_make1(makeTargetEntry((Expr *)int4const(1), 1, nullptr, false));
    RangeTblEntry *subrte = makeNode(RangeTblEntry);
    subrte->rtekind = RTE_SUBQUERY;
    subrte->subquery = sub;
    RangeTblEntry *joinrte = makeNode(RangeTblEntry);
    joinrte->rtekind = RTE_JOIN;
    joinrte->joinaliasvars = list_make1(int4var(1, 7));
    Query *query = makeNode(Query);
    query->targetList = list_make1(makeTargetEntry((Expr *)int4var(1, 1), 1, nullptr, false));
    query->limitCount = (Node *)int4const(9);
    // The range table is walked after the target list and the limit, so the sub-query and the join
    // alias come last in the trace.
    query->rtable = list_make2(subrte, joinrte);

    struct Case {
        int flags;
        const char *expected;
    } cases[] = {
        {0, "v1 c9 query v7"},
        {QTW_IGNORE_RT_SUBQUERIES, "v1 c9 v7"},
        {QTW_IGNORE_JOINALIASES, "v1 c9 query"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> seen;
        // The walk starts on the fields of the query, so the outer query is not recorded; the one
        // "query" in a trace is the sub-select. Each flag removes just its own part of the range
        // table.
        query_tree_walker(query, record_walker, &seen, c.flags);
        EXPECT_EQ(join(seen), c.expected) << c.flags;
    }

    char *before = nodeToString(query);
    // Given a Query, this entry point goes over its fields and returns a changed copy. The limit
    // becomes 9 + 100 = 109 there, while the original still prints as before.
    Query *copied =
        (Query *)query_or_expression_tree_mutator((Node *)query, bump_mutator, nullptr, 0);
    EXPECT_STREQ(nodeToString(query), before);
    EXPECT_NE(copied, query);
    EXPECT_EQ(DatumGetInt32(((Const *)copied->limitCount)->constvalue), 109);
    // This flag makes the mutator write into the query it was given, so the step comes last, after
    // the checks that need the original.
    Query *inplace = query_tree_mutator(query, bump_mutator, nullptr, QTW_DONT_COPY_QUERY);
    EXPECT_EQ(inplace, query);
}

TEST(Clauses, ImplicitAndExplicitAnds)
{
    Node *t = makeBoolConst(true, false);
    Node *f = makeBoolConst(false, false);
    // The second argument marks the constant as null, which makes its truth value irrelevant.
    Node *n = makeBoolConst(false, true);
    Expr *andexpr = makeBoolExpr(AND_EXPR, list_make2(int4var(1, 1), int4var(1, 2)));
    struct Case {
        const char *what;
        Expr *clause;
        int length;
    } cases[] = {
        {"null", nullptr, 0},
        {"constant true", (Expr *)t, 0},
        {"constant false", (Expr *)f, 1},
        {"null constant", (Expr *)n, 1},
        {"AND", andexpr, 2},
        {"other", (Expr *)int4var(1, 1), 1},
    };
    // A missing clause and constant true both mean no condition and give an empty list. False and
    // null must stay as one element, since dropping them would let rows through.
    for (const Case &c : cases)
        EXPECT_EQ(list_length(make_ands_implicit(c.clause)), c.length) << c.what;

    // The way back turns an empty list into constant true. A single clause is returned as it is,
    // and an AND node is built from two clauses on.
    EXPECT_TRUE(equal(make_ands_explicit(NIL), t));
    Expr *one = (Expr *)int4var(1, 1);
    EXPECT_EQ(make_ands_explicit(list_make1(one)), one);
    EXPECT_TRUE(and_clause((Node *)make_ands_explicit(list_make2(one, one))));
    // When one side is missing, the other is returned itself with no AND around it.
    EXPECT_EQ(make_and_qual(nullptr, (Node *)one), (Node *)one);
    EXPECT_EQ(make_and_qual((Node *)one, nullptr), (Node *)one);
    EXPECT_TRUE(not_clause((Node *)make_notclause(one)));
    EXPECT_EQ(get_notclausearg(make_notclause(one)), one);
    // An operator with one argument keeps it on the left, and asking for the right one gives null
    // instead of an error.
    Expr *unary = make_opclause(1, BOOLOID, false, one, nullptr);
    EXPECT_EQ(get_leftop(unary), (Node *)one);
    EXPECT_EQ(get_rightop(unary), nullptr);
}

TEST(Clauses, ContentTestsThatNeedNoCatalog)
{
    // The true flag marks this call as returning a set; the cases below hide it inside other
    // nodes.
    FuncExpr *srf = call(1, NIL, true);
    CoalesceExpr *coalesce = makeNode(CoalesceExpr);
    coalesce->args = list_make1(srf);
    // Here the operator itself is marked as returning a set, through the third argument.
    OpExpr *setop = (OpExpr *)make_opclause(1, INT4OID, true, (Expr *)int4const(1), nullptr);
    Aggref *agg = makeNode(Aggref);
    agg->target = (Expr *)int4var(1, 1);
    SubLink *sublink = makeNode(SubLink);
    sublink->subselect = (Node *)makeNode(Query);

    EXPECT_TRUE(expression_returns_set((Node *)call(2, list_make1(srf))));
    EXPECT_TRUE(expression_returns_set((Node *)setop));
    EXPECT_FALSE(expression_returns_set((Node *)coalesce)); // COALESCE is not searched
    EXPECT_FALSE(expression_returns_set((Node *)call(2, list_make1(agg))));
    EXPECT_TRUE(contain_agg_clause((Node *)call(2, list_make1(agg))));
    // An unplanned SubLink already counts as a subplan, and the search accepts a bare list as its
    // root.
    EXPECT_TRUE(contain_subplans((Node *)list_make1(sublink)));
    EXPECT_FALSE(contain_subplans((Node *)srf));
    // AND and OR can turn a null input into a non-null result; an aggregate
    // of no rows too
    EXPECT_TRUE(contain_nonstrict_functions(
        (Node *)makeBoolExpr(AND_EXPR, list_make2(int4var(1, 1), int4var(1, 2)))));
    EXPECT_TRUE(contain_nonstrict_functions((Node *)agg));
}

TEST(Clauses, CommuteAndCoercionForms)
{
    // Swapping sides needs exactly two arguments, so an operator with one is refused.
    EXPECT_ZQ_ERROR(
        CommuteClause((OpExpr *)make_opclause(1, BOOLOID, false, (Expr *)int4const(1), nullptr)),
        ERRCODE_INTERNAL_ERROR, "cannot commute non-binary-operator clause");

    Expr *inner = (Expr *)int4var(1, 1);
    RelabelType *relabel = makeRelabelType(inner, INT4OID, -1, COERCE_IMPLICIT_CAST);
    // Both layers are implicit casts, the function over the relabel, so stripping passes through
    // both and reaches the Var. The explicit cast below stops at once, even with an implicit
    // relabel inside.
    FuncExpr *implicit = makeFuncExpr(1, INT8OID, list_make1(relabel), COERCE_IMPLICIT_CAST);
    FuncExpr *explicitcast = makeFuncExpr(1, INT8OID, list_make1(relabel), COERCE_EXPLICIT_CAST);
    EXPECT_EQ(strip_implicit_coercions((Node *)implicit), (Node *)inner);
    EXPECT_EQ(strip_implicit_coercions((Node *)explicitcast), (Node *)explicitcast);

    // The relabel is copied because set_coercionform_dontcare edits nodes in place; with a shared
    // node, changing one tree would change the other.
    FuncExpr *other =
        makeFuncExpr(1, INT8OID, list_make1(copyObject(relabel)), COERCE_EXPLICIT_CALL);
    // The calls differ in nothing but how they were written, and equal() counts that until the
    // forms are marked as not mattering.
    EXPECT_FALSE(equal(implicit, other));
    set_coercionform_dontcare((Node *)implicit);
    set_coercionform_dontcare((Node *)other);
    EXPECT_TRUE(equal(implicit, other));
}

TEST(VarCollectors, LevelsCountFromTheExpression)
{
    // Var(1,1) here; a sub-select holding Var(3,1) one level out (this
    // level) and Var(4,1) two levels out.
    Query *sub = makeNode(Query);
    sub->targetList = list_make2(makeTargetEntry((Expr *)int4var(3, 1, 1), 1, nullptr, false),
                                 makeTargetEntry((Expr *)int4var(4, 1, 2), 2, nullptr, false));
    // Entering the sub-select goes one level down, so a Var inside it with levelsup 1 belongs to
    // the query holding this expression, and one with levelsup 2 belongs to the next query out.
    SubLink *sublink = makeNode(SubLink);
    sublink->subselect = (Node *)sub;
    Node *expr = (Node *)list_make2(int4var(1, 1), sublink);

    // Collects table numbers of this level: 1 directly and 3 through the sub-select. Table 4
    // belongs further out and is left out, so two members remain.
    Bitmapset *varnos = pull_varnos(expr);
    EXPECT_TRUE(bms_is_member(1, varnos));
    EXPECT_TRUE(bms_is_member(3, varnos));
    EXPECT_EQ(bms_num_members(varnos), 2);
    EXPECT_EQ(NumRelids(expr), 2);
    // The last argument is a level counted from the expression, not the levelsup stored in the
    // Var. Var(4,1) has levelsup 2 inside the sub-select and is therefore found at level 1.
    EXPECT_TRUE(contain_var_reference(expr, 3, 1, 0));
    EXPECT_FALSE(contain_var_reference(expr, 4, 1, 0));
    EXPECT_TRUE(contain_var_reference(expr, 4, 1, 1));
    EXPECT_TRUE(contain_vars_of_level(expr, 1));
    // The farthest reference is one level out, so nothing lies above level 1, while something does
    // lie above level 0.
    EXPECT_FALSE(contain_vars_above_level(expr, 1));
    EXPECT_TRUE(contain_vars_above_level(expr, 0));
    EXPECT_EQ(list_length(pull_var_clause(expr, false)), 1); // sub-selects not entered
    EXPECT_EQ(linitial(pull_var_clause(expr, false)), linitial((List *)expr)); // not a copy

    struct Case {
        const char *what;
        Node *expr;
        int level;
    } cases[] = {{"constants only", (Node *)list_make1(int4const(1)), -1},
                 {"outer Var in a sub-select", (Node *)list_make1(sublink), 0},
                 {"Var two levels out", (Node *)int4var(1, 1, 2), 2},
                 {"aggregate one level out", (Node *)[]{Aggref *a = makeNode(Aggref);
    // The aggregate's own level counts: its argument is a constant, which alone would give -1, yet
    // the expected answer is 1.
    a->agglevelsup = 1;
    a->target = (Expr *)int4const(1);
    return a;
}
(), 1
}
,
}
;
// The answer is the smallest level found, or -1 with no Var or aggregate. For the sub-select the
// levels are 1 - 1 = 0 and 2 - 1 = 1, so 0 is returned.
for (const Case &c : cases)
    EXPECT_EQ(find_minimum_var_level(c.expr), c.level) << c.what;
// The null pointer is the empty set of relations; a clause that depends on no relation and is a
// plain constant qualifies.
EXPECT_TRUE(is_pseudo_constant_clause_relids((Node *)int4const(1), nullptr));
}

TEST(VarCollectors, JoinAliasesFlattenAndDroppedColumnsLeaveTheRow)
{
    // Range table: 1 the table, 2 a join over it whose second column was
    // dropped (a null constant), 3 a join whose first column is join 2's
    // first column.
    RangeTblEntry *rel = makeNode(RangeTblEntry);
    rel->rtekind = RTE_RELATION;
    RangeTblEntry *join = makeNode(RangeTblEntry);
    join->rtekind = RTE_JOIN;
    // The alias list gives, for each join column, the expression it stands for; the middle null
    // constant marks the dropped column.
    join->joinaliasvars = list_make3(int4var(1, 1), makeNullConst(INT4OID), int4var(1, 3));
    RangeTblEntry *outer = makeNode(RangeTblEntry);
    outer->rtekind = RTE_JOIN;
    outer->joinaliasvars = list_make1(int4var(2, 1));
    Query *query = makeNode(Query);
    query->rtable = list_make3(rel, join, outer);
    // This one lives on the stack and not in makeNode memory, so it is zeroed here and its tag is
    // set by hand.
    PlannerInfo root{};
    root.type = T_PlannerInfo;
    root.parse = query;

    // Column 0 means the whole row. It is replaced by a row built from the join's columns, where
    // the dropped one is skipped, leaving 2 of 3.
    Var *wholerow = makeVar(2, 0, RECORDOID, -1, 0);
    RowExpr *row = (RowExpr *)flatten_join_alias_vars(&root, (Node *)wholerow);
    // An assertion that ends the test, because the lines below read fields that exist only in a
    // RowExpr.
    ASSERT_TRUE(IsA(row, RowExpr));
    EXPECT_EQ(row->row_typeid, (Oid)RECORDOID);
    EXPECT_EQ(row->row_format, COERCE_IMPLICIT_CAST);
    ASSERT_EQ(list_length(row->args), 2);
    EXPECT_TRUE(equal(linitial(row->args), int4var(1, 1)));
    EXPECT_TRUE(equal(lsecond(row->args), int4var(1, 3)));

    // Through two joins; inside a sub-select the reference is one level out
    // and the result is raised to match.
    EXPECT_TRUE(equal(flatten_join_alias_vars(&root, (Node *)int4var(3, 1)), int4var(1, 1)));
    Query *sub = makeNode(Query);
    sub->targetList = list_make1(makeTargetEntry((Expr *)int4var(3, 1, 1), 1, nullptr, false));
    SubLink *sublink = makeNode(SubLink);
    sublink->subselect = (Node *)sub;
    SubLink *flat = (SubLink *)flatten_join_alias_vars(&root, (Node *)sublink);
    TargetEntry *tle = (TargetEntry *)linitial(((Query *)flat->subselect)->targetList);
    // The replacement is stored with levelsup 0; used one level down, it has to be raised to 1 to
    // still mean the same table.
    EXPECT_TRUE(equal(tle->expr, int4var(1, 1, 1)));
    // the input is untouched
    EXPECT_TRUE(equal(((TargetEntry *)linitial(sub->targetList))->expr, int4var(3, 1, 1)));
}

TEST(TargetLists, FlatListsAndSortGroupEntries)
{
    List *tlist =
        list_make3(makeTargetEntry((Expr *)call(1, list_make2(int4var(1, 2), int4var(1, 1))), 1,
                                   nullptr, false),
                   makeTargetEntry((Expr *)int4var(1, 1), 2, nullptr, false),
                   makeTargetEntry((Expr *)int4var(2, 5, 1), 3, nullptr, false));
    // Collects the distinct Vars of this level in the order met: (1,2) and (1,1) from the call,
    // after which the second entry adds nothing. Numbering restarts at 1.
    List *flat = flatten_tlist(tlist);
    ASSERT_EQ(list_length(flat), 2); // once each, outer-level Vars left out
    EXPECT_TRUE(equal(((TargetEntry *)linitial(flat))->expr, int4var(1, 2)));
    EXPECT_EQ(((TargetEntry *)lsecond(flat))->resno, 2);
    // Var(1,1) is already there, so just Var(1,4) is added, and it takes the next number, 3.
    flat = add_to_flat_tlist(flat, list_make2(int4var(1, 1), int4var(1, 4)));
    ASSERT_EQ(list_length(flat), 3);
    EXPECT_EQ(((TargetEntry *)lthird(flat))->resno, 3);
    // Matching goes by equal(), so a freshly made Var finds the entry, and the entry itself is
    // returned, or null for no match.
    EXPECT_EQ(tlist_member((Node *)int4var(1, 4), flat), lthird(flat));
    EXPECT_EQ(tlist_member((Node *)int4var(9, 9), flat), nullptr);

    ((TargetEntry *)lsecond(tlist))->ressortgroupref = 7;
    SortClause *sort = makeNode(SortClause);
    sort->tleSortGroupRef = 7;
    EXPECT_EQ(get_sortgroupclause_tle(sort, tlist), lsecond(tlist));
    // One expression comes back per clause, so the same clause given twice yields two.
    EXPECT_EQ(list_length(get_sortgrouplist_exprs(list_make2(sort, sort), tlist)), 2);
    // No entry carries reference 8, and a clause pointing nowhere is an internal error, not a null
    // result.
    sort->tleSortGroupRef = 8;
    EXPECT_ZQ_ERROR(get_sortgroupclause_tle(sort, tlist), ERRCODE_INTERNAL_ERROR,
                    "ORDER/GROUP BY expression not found in targetlist");
}

TEST(Clauses, DistinctOnIsToldFromPlainDistinct)
{
    // Makes an entry for column resno of table 1. A ref of 0 means no sort or distinct clause
    // points to it, and junk marks a column left out of the visible output.
    auto tle = [](int resno, Index ref, bool junk) {
        TargetEntry *t = makeTargetEntry((Expr *)int4var(1, resno), resno, nullptr, junk);
        t->ressortgroupref = ref;
        return t;
    };
    auto clause = [](Index ref) {
        SortClause *s = makeNode(SortClause);
        s->tleSortGroupRef = ref;
        return s;
    };
    Query *q = makeNode(Query);
    // Without a DISTINCT list both tests answer no, so they are not simply opposites of each
    // other.
    EXPECT_FALSE(has_distinct_on_clause(q));
    EXPECT_FALSE(has_distinct_clause(q));

    struct Case {
        const char *what;
        List *tlist;
        List *distinct;
        List *sort;
        bool on;
    } cases[] = {
        {"plain DISTINCT", list_make2(tle(1, 1, false), tle(2, 2, false)),
         list_make2(clause(1), clause(2)), NIL, false},
        {"visible column not distinct", list_make2(tle(1, 1, false), tle(2, 0, false)),
         list_make1(clause(1)), NIL, true},
        {"junk column in DISTINCT list", list_make2(tle(1, 1, false), tle(2, 2, true)),
         list_make2(clause(1), clause(2)), NIL, true},
        {"junk ORDER BY column outside DISTINCT", list_make2(tle(1, 1, false), tle(2, 2, true)),
         list_make1(clause(1)), list_make1(clause(2)), true},
        {"junk column with another reference", list_make2(tle(1, 1, false), tle(2, 2, true)),
         list_make1(clause(1)), NIL, false},
    };
    // The same query is reused, so all three fields are set in every round. With a non-empty
    // DISTINCT list exactly one of the two tests must hold. A visible column missing from that
    // list, a junk column in it, or an ORDER BY junk column outside it each show DISTINCT ON; junk
    // that neither clause refers to does not.
    for (const Case &c : cases) {
        q->targetList = c.tlist;
        q->distinctClause = c.distinct;
        q->sortClause = c.sort;
        EXPECT_EQ(has_distinct_on_clause(q), c.on) << c.what;
        EXPECT_EQ(has_distinct_clause(q), !c.on) << c.what;
    }
}
