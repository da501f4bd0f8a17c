/*
 * Aggregation on plans built by hand: the built-in aggregates with nulls,
 * DISTINCT and by-reference transition values; plain aggregation over no
 * input; sorted and hashed grouping with HAVING; the Group node; shared
 * aggregate calls; a hashed rescan; aggregates called outside an Agg.
 */
#include <algorithm>

#include "server/catalog/catalog_oids.h"
#include "server/executor/nodeAgg.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/transam/xact.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

/* Aggregate function OIDs of the built-in rows. */
constexpr Oid kCount = 5500, kMaxInt4 = 5502, kMaxText = 5506, kMinInt4 = 5510, kMinText = 5514,
              kSumFloat8 = 5518, kBoolAnd = 5519, kBoolOr = 5520, kEvery = 5521;

// Builds the call node directly, without the parser. Nothing looks up the result type, so the
// caller must pass the one that belongs to aggfnoid; rows are later printed according to their
// column types.
Expr *AggCall(Oid aggfnoid, Oid aggtype, Expr *target, bool distinct = false)
{
    Aggref *aggref = makeNode(Aggref);
    aggref->aggfnoid = aggfnoid;
    aggref->aggtype = aggtype;
    aggref->target = target;
    aggref->aggdistinct = distinct;
    return (Expr *)aggref;
}

// The constant argument is never null, so no row is skipped as it would be for count(a). Every
// call builds a new node, so a count(*) in HAVING and one in the target list are equal in content
// but not the same pointer.
Expr *CountStar()
{
    Aggref *aggref = (Aggref *)AggCall(kCount, INT8OID, Int4(1));
    aggref->aggstar = true;
    return (Expr *)aggref;
}

// A and B name columns 1 and 2 of the table made by CreateTable. The same Vars are used above the
// scan too, which works because AggInput emits the columns in table order.
Expr *A()
{
    return ScanVar(1, INT4OID);
}

Expr *B()
{
    return ScanVar(2, INT4OID);
}

// Grouping columns are positions in the child's output. There is room for one, fixed to the first
// column, so ngroup may be 0 (no grouping) or 1 (group by a).
Plan *MakeAgg(AggStrategy strategy, List *tlist, List *having, Plan *child, int ngroup = 0)
{
    Agg *agg = makeNode(Agg);
    agg->aggstrategy = strategy;
    agg->targetlist = tlist;
    agg->qual = having;
    agg->lefttree = child;
    agg->numCols = ngroup;
    agg->numGroups = 4;
    if (ngroup > 0) {
        agg->grpColIdx = palloc_array<AttrNumber>(1);
        agg->grpColIdx[0] = 1;
    }
    return (Plan *)agg;
}

// Keep a first and b second: MakeAgg groups on output column 1, and the aggregates' Vars find
// their inputs by these positions.
Plan *AggInput(Expr *qual = nullptr)
{
    return MakeSeqScan(TargetList({A(), B()}), qual ? list_make1(qual) : NIL);
}

/* The scan sorted on a (nulls last). */
Plan *SortedOnA(Plan *child)
{
    Sort *sort = makeNode(Sort);
    sort->targetlist = child->targetlist;
    sort->lefttree = child;
    sort->numCols = 1;
    sort->sortColIdx = palloc_array<AttrNumber>(1);
    sort->sortColIdx[0] = 1;
    sort->sortOperators = palloc_array<Oid>(1);
    // The sort needs an operator's OID, not a function's. Op finds it from the function name; the
    // two zero constants merely fill its arguments and are thrown away with the node.
    sort->sortOperators[0] = ((OpExpr *)Op("int4lt", Int4(0), Int4(0)))->opno;
    return (Plan *)sort;
}

// Fill stores a null for this value, so the rows of a test cannot hold INT32_MIN as a number.
const int NUL = INT32_MIN;

} // namespace

TEST_F(ExecutorTest, PlainAggregatesOverRowsAndOverNoRows)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Fill(relid, {{3, 1}, {1, 2}, {NUL, 3}, {2, 4}, {3, 5}, {1, NUL}});
        // Over the six rows, count(*) is 6 and count(a) is 5, as one a is null. The sum is 3 + 1 +
        // 2 + 3 + 1 = 10. All non-null a exceed 0 and one exceeds 2, so the first two booleans are
        // true; the last is false because of a = 1.
        List *tlist = TargetList({CountStar(), AggCall(kCount, INT8OID, A()),
                                  AggCall(kCount, INT8OID, A(), true), AggCall(kMaxInt4, INT4OID, A()),
                                  AggCall(kMinInt4, INT4OID, B()),
                                  AggCall(kSumFloat8, FLOAT8OID, Call("i4tod", {A()})),
                                  AggCall(kBoolAnd, BOOLOID, Op("int4gt", A(), Int4(0))),
                                  AggCall(kBoolOr, BOOLOID, Op("int4gt", A(), Int4(2))),
                                  AggCall(kEvery, BOOLOID, Op("int4gt", A(), Int4(1)))});
        /* Nulls are skipped; count(DISTINCT a) counts 1, 2, 3 once. */
        EXPECT_EQ(RunPlan(relid, MakeAgg(AGG_PLAIN, tlist, NIL, AggInput())),
                  (Rows{"6|5|3|3|1|10|t|t|f"}));
        /* WHERE false: one row, from the initial values. */
        EXPECT_EQ(RunPlan(relid, MakeAgg(AGG_PLAIN, tlist, NIL, AggInput(Bool(false)))),
                  (Rows{"0|0|0|NULL|NULL|NULL|NULL|NULL|NULL"}));
        /* ... which a HAVING can still reject. */
        EXPECT_TRUE(RunPlan(relid, MakeAgg(AGG_PLAIN, tlist,
                                       list_make1(Op("int8gt", CountStar(), (Expr *)makeConst(
                                                             INT8OID, 8, Int64GetDatum(0), false,
                                                             false))),
                                       AggInput(Bool(false))))
                        .empty());

        /* By-reference transition values: max and min of text. */
        Append *texts = makeNode(Append);
        // Each string becomes a one-row Result under the Append. Neither extreme comes first, so
        // the transition value must be replaced on the way: pear gives way to quince for max and
        // to apple for min.
        for (const char *s : {"pear", "apple", "quince", "fig"})
            texts->appendplans = lappend(texts->appendplans,
                                         MakeResult(TargetList({Text(s)}), nullptr, nullptr));
        // The Append refers to its children's output through OUTER, whereas the aggregates'
        // argument below uses relation number 1 like the scan Vars.
        texts->targetlist = TargetList({(Expr *)makeVar(OUTER, 1, TEXTOID, -1, 0)});
        Expr *t = (Expr *)makeVar(1, 1, TEXTOID, -1, 0);
        EXPECT_EQ(RunPlan(relid, MakeAgg(AGG_PLAIN,
                                     TargetList({AggCall(kMaxText, TEXTOID, t), AggCall(kMinText, TEXTOID, t)}),
                                     NIL, (Plan *)texts)),
                  (Rows{"quince|apple"}));
    });
}

TEST_F(ExecutorTest, GroupedAggregationSortedHashedAndGroupNode)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Fill(relid, {{3, 1}, {1, 2}, {NUL, 3}, {2, 4}, {3, 5}, {1, NUL}, {3, 7}});
        Expr *count = CountStar();
        List *tlist = TargetList({A(), count, AggCall(kMaxInt4, INT4OID, B())});
        // The rows are listed in text order, digits before NULL. That is also the order of a sort
        // on a with nulls last, so one list serves both the sorted and the hashed plan.
        Rows all = {"1|2|2", "2|1|4", "3|3|7", "NULL|1|3"};
        /* HAVING count(*) > 1 reuses the target list's count(*). */
        Expr *having = Op("int8gt", CountStar(),
                          (Expr *)makeConst(INT8OID, 8, Int64GetDatum(1), false, false));
        Rows big = {"1|2|2", "3|3|7"};
        EXPECT_EQ(RunPlan(relid, MakeAgg(AGG_SORTED, tlist, NIL, SortedOnA(AggInput()), 1)), all);
        // A hash table returns groups in no promised order, so the rows are sorted before
        // comparing; the sorted plan is compared as it comes, which checks its order too.
        EXPECT_EQ(Sorted(RunPlan(relid, MakeAgg(AGG_HASHED, tlist, NIL, AggInput(), 1))), all);
        EXPECT_EQ(RunPlan(relid, MakeAgg(AGG_SORTED, tlist, list_make1(having), SortedOnA(AggInput()), 1)),
                  big);
        EXPECT_EQ(Sorted(RunPlan(relid, MakeAgg(AGG_HASHED, tlist, list_make1(having), AggInput(), 1))),
                  big);
        /* Grouped over no input: no rows at all. */
        for (AggStrategy s : {AGG_SORTED, AGG_HASHED})
            EXPECT_TRUE(RunPlan(relid, MakeAgg(s, tlist, NIL, SortedOnA(AggInput(Bool(false))), 1)).empty());

        /* The shared call is computed once; a rescan of a filled hash table
         * reads it again. */
        CollectReceiver dest;
        // The query is driven by hand because the test needs the plan state between start and end.
        // Rows are pulled straight from the node, so dest receives none of them.
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid,
                                  MakeAgg(AGG_HASHED, tlist, list_make1(having), AggInput(), 1),
                                  &dest.pub);
        ExecutorStart(qd, false);
        // Three calls appear in the plan, two in the target list and one in HAVING, but the two
        // count(*) nodes are equal and share one slot, leaving count(*) and max(b).
        EXPECT_EQ(((AggState *)qd->planstate)->numaggs, 2);
        Rows first, second;
        // Each row is turned into text at once, since the next ExecProcNode call may reuse the
        // slot.
        for (TupleTableSlot *s; !TupIsNull(s = ExecProcNode(qd->planstate));)
            first.push_back(SlotText(s));
        ExecReScan(qd->planstate, nullptr);
        for (TupleTableSlot *s; !TupIsNull(s = ExecProcNode(qd->planstate));)
            second.push_back(SlotText(s));
        EXPECT_EQ(first, second);
        ExecutorEnd(qd);

        /* Group: the first row of each group, HAVING a <> 2 skipping one. */
        Group *group = makeNode(Group);
        group->targetlist = TargetList({A()});
        // The group of nulls is dropped as well: NULL <> 2 is null, and a qualification passes a
        // row only when it is true.
        group->qual = list_make1(Op("int4ne", A(), Int4(2)));
        // Group compares neighbouring rows, so equal values of a must arrive together.
        group->lefttree = SortedOnA(AggInput());
        group->numCols = 1;
        group->grpColIdx = palloc_array<AttrNumber>(1);
        group->grpColIdx[0] = 1;
        EXPECT_EQ(RunPlan(relid, (Plan *)group), (Rows{"1", "3"}));
    });
}

TEST_F(ExecutorTest, AggregateCalledAsNormalFunction)
{
    InBackend([] {
        FuncExpr *call = makeNode(FuncExpr);
        // The OID of max(int4) is placed in an ordinary function call, which has no Agg node to
        // supply a transition state; the error quotes this OID.
        call->funcid = kMaxInt4;
        call->funcresulttype = INT4OID;
        call->args = list_make1(Int4(1));
        EXPECT_ZQ_ERROR(Eval((Expr *)call), ERRCODE_INTERNAL_ERROR,
                        "aggregate function 5502 called as normal function");
    });
}
