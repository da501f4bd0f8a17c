/*
 * Plan nodes on plans built by hand over real tables: Limit windows and
 * cursor movement, Sort, Unique and Material in both directions, the four
 * SetOp commands, Append across empty inputs, nested-loop join types, tid
 * scans of repeated and out-of-range tids, sub-select and function scans,
 * merge joins over duplicate and null keys, hash joins that spill to batches.
 */
#include <sys/stat.h>

#include <algorithm>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/index.h"
#include "server/commands/indexcmds.h"
#include "server/executor/nodeHash.h"
#include "server/nodes/tidbitmap.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodes.h"
#include "server/nodes/value.h"
#include "server/process/pquery.h"
#include "server/storage/itemptr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

constexpr int NONE = INT32_MIN; /* a null column in Fill */

/* A table named name holding a = b = 1..n. */
Oid Counting(const char *name, int n)
{
    Oid relid = CreateTable(name);
    std::vector<std::pair<int, int>> rows;
    for (int i = 1; i <= n; i++)
        rows.push_back({i, i});
    Fill(relid, rows);
    return relid;
}

RangeTblEntry *RelationEntry(Oid relid)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RTE_RELATION;
    rte->relid = relid;
    rte->requiredPerms = ACL_SELECT;
    return rte;
}

/* A SELECT over the given range table. */
QueryDesc *SelectQuery(List *rtable, Plan *plan, DestReceiver *dest)
{
    Query *query = makeNode(Query);
    query->commandType = CMD_SELECT;
    query->rtable = rtable;
    Snapshot snapshot = CopySnapshot(GetTransactionSnapshot());
    return CreateQueryDesc(query, plan, snapshot, nullptr, dest, nullptr, false);
}

Expr *Outer(AttrNumber attno)
{
    return (Expr *)makeVar(OUTER, attno, INT4OID, -1, 0);
}

Expr *Inner(AttrNumber attno)
{
    return (Expr *)makeVar(INNER, attno, INT4OID, -1, 0);
}

/* The int4 operator of that function ("int4lt", "int4gt"). */
Oid Int4Operator(const char *cname)
{
    return ((OpExpr *)Op(cname, Int4(0), Int4(0)))->opno;
}

/* SELECT a, b of range-table entry rti, with an optional qualification. */
Plan *ScanAB(Index rti = 1, Expr *qual = nullptr)
{
    Plan *scan = MakeSeqScan(TargetList({(Expr *)makeVar(rti, 1, INT4OID, -1, 0),
                                         (Expr *)makeVar(rti, 2, INT4OID, -1, 0)}),
                             qual ? list_make1(qual) : NIL);
    ((SeqScan *)scan)->scanrelid = rti;
    return scan;
}

/* The output columns of a non-projecting node over a two-column child. */
List *PassAB()
{
    return TargetList({Outer(1), Outer(2)});
}

/* Sort on columns 1..ncols ascending (descending with int4gt). */
Plan *MakeSort(Plan *child, int ncols, const char *op = "int4lt")
{
    Sort *sort = makeNode(Sort);
    sort->targetlist = PassAB();
    sort->lefttree = child;
    sort->numCols = ncols;
    sort->sortColIdx = palloc_array<AttrNumber>(ncols);
    sort->sortOperators = palloc_array<Oid>(ncols);
    for (int i = 0; i < ncols; i++) {
        sort->sortColIdx[i] = (AttrNumber)(i + 1);
        sort->sortOperators[i] = Int4Operator(op);
    }
    return (Plan *)sort;
}

Plan *MakeLimit(Plan *child, Expr *offset, Expr *count)
{
    Limit *limit = makeNode(Limit);
    limit->targetlist = PassAB();
    limit->lefttree = child;
    limit->limitOffset = (Node *)offset;
    limit->limitCount = (Node *)count;
    return (Plan *)limit;
}

/* The next row in the direction as text, "" at the end. */
std::string Step(PlanState *ps, ScanDirection dir)
{
    ps->state->es_direction = dir;
    TupleTableSlot *slot = ExecProcNode(ps);
    return TupIsNull(slot) ? "" : SlotText(slot);
}

Rows Steps(PlanState *ps, ScanDirection dir, int n)
{
    Rows out;
    for (int i = 0; i < n; i++)
        out.push_back(Step(ps, dir));
    return out;
}

} // namespace

TEST_F(ExecutorTest, LimitWindowsAndCursorMovement)
{
    InBackend([] {
        Oid relid = Counting("t", 10);
        struct {
            Expr *offset, *count;
            Rows want;
        } cases[] = {
            {nullptr, Int4(-1), {}},                 /* a negative count is 0 */
            {nullptr, Null(INT4OID), Rows{"1|1", "2|2", "3|3", "4|4", "5|5", "6|6", "7|7", "8|8",
                                          "9|9", "10|10"}}, /* LIMIT NULL: all */
            {Int4(8), nullptr, {"9|9", "10|10"}},
            {Int4(-3), Int4(2), {"1|1", "2|2"}},     /* a negative offset is 0 */
            {Null(INT4OID), Int4(1), {"1|1"}},
            {Int4(10), Int4(5), {}},                 /* the offset passes every row */
        };
        for (auto &c : cases)
            EXPECT_EQ(RunPlan(relid, MakeLimit(ScanAB(), c.offset, c.count)), c.want);

        /* OFFSET 2 LIMIT 3 read as a cursor. */
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid, MakeLimit(ScanAB(), Int4(2), Int4(3)), &dest.pub);
        ExecutorStart(qd, false);
        PlanState *ps = qd->planstate;
        EXPECT_EQ(Steps(ps, ForwardScanDirection, 5), (Rows{"3|3", "4|4", "5|5", "", ""}));
        EXPECT_EQ(Steps(ps, BackwardScanDirection, 4), (Rows{"5|5", "4|4", "3|3", ""}));
        /* Forward again from before the window: its first row, no new fetch. */
        EXPECT_EQ(Steps(ps, ForwardScanDirection, 2), (Rows{"3|3", "4|4"}));
        ExecutorEnd(qd);
    });
}

TEST_F(ExecutorTest, SortUniqueAndMaterialInBothDirections)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Fill(relid, {{3, 1}, {1, 2}, {NONE, 3}, {2, 4}, {3, 5}, {1, 6}, {3, 7}});
        /* Nulls sort last ascending and first descending. */
        EXPECT_EQ(RunPlan(relid, MakeSort(ScanAB(), 2)),
                  (Rows{"1|2", "1|6", "2|4", "3|1", "3|5", "3|7", "NULL|3"}));
        EXPECT_EQ(RunPlan(relid, MakeSort(ScanAB(), 2, "int4gt")),
                  (Rows{"NULL|3", "3|7", "3|5", "3|1", "2|4", "1|6", "1|2"}));

        /* Unique on a over rows sorted on (a, b): the first row of each group
         * forward, the last one backward. */
        Unique *uniq = makeNode(Unique);
        uniq->targetlist = PassAB();
        uniq->lefttree = MakeSort(ScanAB(), 2);
        uniq->numCols = 1;
        uniq->uniqColIdx = palloc_array<AttrNumber>(1);
        uniq->uniqColIdx[0] = 1;
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid, (Plan *)uniq, &dest.pub);
        ExecutorStart(qd, false);
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 5),
                  (Rows{"1|2", "2|4", "3|1", "NULL|3", ""}));
        EXPECT_EQ(Steps(qd->planstate, BackwardScanDirection, 5),
                  (Rows{"NULL|3", "3|7", "2|4", "1|6", ""}));
        ExecutorEnd(qd);

        /* Material: turning back at the end of what it stored returns the row
         * before the last one returned; a rewind reads the store again. */
        Material *mat = makeNode(Material);
        mat->targetlist = PassAB();
        mat->lefttree = ScanAB(1, Op("int4lt", ScanVar(2, INT4OID), Int4(5)));
        qd = MakeQuery(CMD_SELECT, relid, (Plan *)mat, &dest.pub);
        ExecutorStart(qd, false);
        PlanState *ps = qd->planstate;
        EXPECT_EQ(Steps(ps, ForwardScanDirection, 3), (Rows{"3|1", "1|2", "NULL|3"}));
        EXPECT_EQ(Steps(ps, BackwardScanDirection, 3), (Rows{"1|2", "3|1", ""}));
        EXPECT_EQ(Steps(ps, ForwardScanDirection, 5), (Rows{"3|1", "1|2", "NULL|3", "2|4", ""}));
        /* Once the subplan has ended, turning back gives the last row. */
        EXPECT_EQ(Step(ps, BackwardScanDirection), "2|4");
        ExecReScan(ps, nullptr);
        EXPECT_EQ(Steps(ps, ForwardScanDirection, 2), (Rows{"3|1", "1|2"}));
        ExecutorEnd(qd);
    });
}

TEST_F(ExecutorTest, SetOpCommands)
{
    InBackend([] {
        /* b is the flag: 0 for a row of the left input, 1 for the right. */
        Oid relid = CreateTable("t");
        Fill(relid, {{1, 0}, {2, 1}, {1, 0}, {4, 0}, {1, 1}, {2, 0}, {3, 1}, {1, 0}, {2, 1}});
        struct {
            SetOpCmd cmd;
            Rows want;
        } cases[] = {
            {SETOPCMD_INTERSECT, {"1|0", "2|0"}},
            {SETOPCMD_INTERSECT_ALL, {"1|0", "2|0"}},
            {SETOPCMD_EXCEPT, {"4|0"}},
            /* three 1s minus one 1: two copies; one 2 minus two 2s: none */
            {SETOPCMD_EXCEPT_ALL, {"1|0", "1|0", "4|0"}},
        };
        for (auto &c : cases) {
            SetOp *setop = makeNode(SetOp);
            setop->targetlist = PassAB();
            setop->lefttree = MakeSort(ScanAB(), 2);
            setop->cmd = c.cmd;
            setop->numCols = 1;
            setop->dupColIdx = palloc_array<AttrNumber>(1);
            setop->dupColIdx[0] = 1;
            setop->flagColIdx = 2;
            EXPECT_EQ(RunPlan(relid, (Plan *)setop), c.want) << (int)c.cmd;
        }
    });
}

TEST_F(ExecutorTest, AppendSkipsEmptyInputsInBothDirections)
{
    InBackend([] {
        Oid relid = Counting("t", 10);
        Append *append = makeNode(Append);
        append->targetlist = PassAB();
        append->appendplans = list_make3(ScanAB(1, Op("int4le", ScanVar(1, INT4OID), Int4(2))),
                                         ScanAB(1, Bool(false)),
                                         ScanAB(1, Op("int4ge", ScanVar(1, INT4OID), Int4(9))));
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid, (Plan *)append, &dest.pub);
        ExecutorStart(qd, false);
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 5),
                  (Rows{"1|1", "2|2", "9|9", "10|10", ""}));
        EXPECT_EQ(Steps(qd->planstate, BackwardScanDirection, 5),
                  (Rows{"10|10", "9|9", "2|2", "1|1", ""}));
        ExecutorEnd(qd);
    });
}

TEST_F(ExecutorTest, NestLoopJoinTypes)
{
    InBackend([] {
        Oid lrel = CreateTable("l");
        Fill(lrel, {{1, 10}, {2, 20}, {2, 21}, {3, 30}, {NONE, 40}});
        Oid rrel = CreateTable("r");
        Fill(rrel, {{2, 200}, {2, 201}, {3, 300}, {4, 400}, {NONE, 500}});
        struct {
            JoinType jointype;
            Expr *joinqual;
            Expr *qual;
            Rows want;
        } cases[] = {
            {JOIN_INNER, Op("int4eq", Outer(1), Inner(1)), nullptr,
             {"20|200", "20|201", "21|200", "21|201", "30|300"}},
            {JOIN_LEFT, Op("int4eq", Outer(1), Inner(1)), nullptr,
             {"10|NULL", "20|200", "20|201", "21|200", "21|201", "30|300", "40|NULL"}},
            /* IN: one row per matched outer row. */
            {JOIN_IN, Op("int4eq", Outer(1), Inner(1)), nullptr, {"20|200", "21|200", "30|300"}},
            /* Not an equality; the other qualification filters joined rows. */
            {JOIN_INNER, Op("int4lt", Outer(1), Inner(1)), Op("int4gt", Inner(2), Int4(300)),
             {"10|400", "20|400", "21|400", "30|400"}},
            /* A left join's null-extended row must pass the other qualification too. */
            {JOIN_LEFT, Op("int4eq", Outer(1), Inner(1)), Op("int4lt", Outer(2), Int4(25)),
             {"10|NULL", "20|200", "20|201", "21|200", "21|201"}},
        };
        for (auto &c : cases) {
            NestLoop *join = makeNode(NestLoop);
            join->jointype = c.jointype;
            join->joinqual = list_make1(c.joinqual);
            join->qual = c.qual ? list_make1(c.qual) : NIL;
            join->targetlist = TargetList({Outer(2), Inner(2)});
            join->lefttree = ScanAB(1);
            Material *mat = makeNode(Material);
            mat->targetlist = PassAB();
            mat->lefttree = ScanAB(2);
            join->righttree = (Plan *)mat;
            CollectReceiver dest;
            QueryDesc *qd = SelectQuery(list_make2(RelationEntry(lrel), RelationEntry(rrel)),
                                        (Plan *)join, &dest.pub);
            EXPECT_EQ(RunQuery(qd), c.want) << (int)c.jointype;
        }
        NestLoop *full = makeNode(NestLoop);
        full->jointype = JOIN_FULL;
        full->lefttree = ScanAB(1);
        full->righttree = ScanAB(2);
        CollectReceiver dest;
        QueryDesc *qd = SelectQuery(list_make2(RelationEntry(lrel), RelationEntry(rrel)),
                                    (Plan *)full, &dest.pub);
        EXPECT_ZQ_ERROR(ExecutorStart(qd, false), ERRCODE_INTERNAL_ERROR,
                        "unrecognized join type: 2");
    });
}

namespace
{
Expr *Tid(BlockNumber block, OffsetNumber offset)
{
    ItemPointer tid = palloc_array<ItemPointerData>(1);
    ItemPointerSet(tid, block, offset);
    return (Expr *)makeConst(TIDOID, 6, PointerGetDatum(tid), false, false);
}
} // namespace

TEST_F(ExecutorTest, TidScanReturnsEachNamedRowOnce)
{
    InBackend([] {
        Oid relid = Counting("t", 3);
        TidScan *scan = makeNode(TidScan);
        scan->scanrelid = 1;
        scan->targetlist = TargetList({ScanVar(1, INT4OID)});
        /* Repeated, null, invalid and past-the-end tids. */
        for (Expr *tid : {Tid(0, 2), Tid(0, 2), Null(TIDOID), Tid(0, 0), Tid(200000, 1), Tid(0, 1),
                          Tid(0, 9) /* no such row */})
            scan->tideval = lappend(scan->tideval, tid);
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid, (Plan *)scan, &dest.pub);
        ExecutorStart(qd, false);
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 3), (Rows{"2", "1", ""}));
        EXPECT_EQ(Steps(qd->planstate, BackwardScanDirection, 4), (Rows{"1", "2", "", ""}));
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 1), (Rows{"2"}));
        ExecutorEnd(qd);

        /* The tid past the table's end touched no storage: block 200000
         * would live in the relation's second segment file. */
        Relation rel = heap_open(relid, AccessShareLock);
        std::string segment = std::string(relpath(rel->node)) + ".1";
        heap_close(rel, AccessShareLock);
        struct stat st;
        EXPECT_NE(stat(segment.c_str(), &st), 0) << segment;
        EXPECT_EQ(RelationGetNumberOfBlocks(heap_open(relid, NoLock)), 1u);
    });
}

TEST_F(ExecutorTest, SubqueryAndFunctionScans)
{
    InBackend([] {
        Oid relid = Counting("t", 4);
        /* SELECT a * 10 FROM (SELECT a, b FROM t WHERE a > 2) s */
        Query *sub = makeNode(Query);
        sub->commandType = CMD_SELECT;
        sub->rtable = list_make1(RelationEntry(relid));
        RangeTblEntry *srte = makeNode(RangeTblEntry);
        srte->rtekind = RTE_SUBQUERY;
        srte->subquery = sub;
        SubqueryScan *sscan = makeNode(SubqueryScan);
        sscan->scanrelid = 1;
        sscan->subplan = ScanAB(1, Op("int4gt", ScanVar(1, INT4OID), Int4(2)));
        sscan->targetlist = TargetList({Op("int4mul", ScanVar(1, INT4OID), Int4(10))});
        CollectReceiver dest;
        EXPECT_EQ(RunQuery(SelectQuery(list_make1(srte), (Plan *)sscan, &dest.pub)),
                  (Rows{"30", "40"}));

        /* SELECT g FROM generate_series(1, 3) g, read forward then back. */
        RangeTblEntry *frte = makeNode(RangeTblEntry);
        frte->rtekind = RTE_FUNCTION;
        frte->funcexpr = (Node *)Call("generate_series_int4", {Int4(1), Int4(3)});
        frte->eref = makeAlias("g", list_make1(makeString(pstrdup("g"))));
        FunctionScan *fscan = makeNode(FunctionScan);
        fscan->scanrelid = 1;
        fscan->targetlist = TargetList({ScanVar(1, INT4OID)});
        QueryDesc *qd = SelectQuery(list_make1(frte), (Plan *)fscan, &dest.pub);
        ExecutorStart(qd, false);
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 4), (Rows{"1", "2", "3", ""}));
        EXPECT_EQ(Steps(qd->planstate, BackwardScanDirection, 2), (Rows{"3", "2"}));
        ExecReScan(qd->planstate, nullptr);
        EXPECT_EQ(Steps(qd->planstate, ForwardScanDirection, 1), (Rows{"1"}));
        ExecutorEnd(qd);
    });
}

TEST_F(ExecutorTest, MergeJoinTypesOverDuplicateAndNullKeys)
{
    InBackend([] {
        Oid lrel = CreateTable("l");
        Fill(lrel, {{3, 30}, {2, 21}, {NONE, 40}, {1, 10}, {2, 20}});
        Oid rrel = CreateTable("r");
        Fill(rrel, {{4, 400}, {2, 201}, {NONE, 500}, {3, 300}, {2, 200}});
        Rows matched = {"20|200", "20|201", "21|200", "21|201", "30|300"};
        auto with = [&matched](Rows before, Rows after) {
            before.insert(before.end(), matched.begin(), matched.end());
            before.insert(before.end(), after.begin(), after.end());
            return before;
        };
        struct {
            JoinType jointype;
            Rows want;
        } cases[] = {
            {JOIN_INNER, matched},
            {JOIN_LEFT, with({"10|NULL"}, {"40|NULL"})},
            {JOIN_RIGHT, with({}, {"NULL|400", "NULL|500"})},
            /* null keys never match: both null-keyed rows come out alone */
            {JOIN_FULL, with({"10|NULL"}, {"40|NULL", "NULL|400", "NULL|500"})},
            {JOIN_IN, {"20|200", "21|200", "30|300"}},
        };
        auto makeJoin = [](JoinType jointype) {
            MergeJoin *join = makeNode(MergeJoin);
            join->jointype = jointype;
            join->mergeclauses = list_make1(Op("int4eq", Outer(1), Inner(1)));
            join->targetlist = TargetList({Outer(2), Inner(2)});
            join->lefttree = MakeSort(ScanAB(1), 2);
            join->righttree = MakeSort(ScanAB(2), 2);
            return join;
        };
        for (auto &c : cases) {
            CollectReceiver dest;
            QueryDesc *qd = SelectQuery(list_make2(RelationEntry(lrel), RelationEntry(rrel)),
                                        (Plan *)makeJoin(c.jointype), &dest.pub);
            EXPECT_EQ(RunQuery(qd), c.want) << (int)c.jointype;
        }
        struct {
            JoinType jointype;
            const char *message;
        } errors[] = {
            {JOIN_RIGHT, "RIGHT JOIN is only supported with merge-joinable join conditions"},
            {JOIN_FULL, "FULL JOIN is only supported with merge-joinable join conditions"},
        };
        for (auto &e : errors) {
            MergeJoin *join = makeJoin(e.jointype);
            join->joinqual = list_make1(Op("int4lt", Outer(2), Inner(2)));
            CollectReceiver dest;
            QueryDesc *qd = SelectQuery(list_make2(RelationEntry(lrel), RelationEntry(rrel)),
                                        (Plan *)join, &dest.pub);
            EXPECT_ZQ_ERROR(ExecutorStart(qd, false), ERRCODE_FEATURE_NOT_SUPPORTED, e.message);
        }
    });
}

namespace
{
/* INSERT INTO rel SELECT a(g), b(g) FROM generate_series(1, n) g, with the
 * expressions of the series column g given. */
void FillSeries(Oid relid, int n, Expr *a, Expr *b)
{
    RangeTblEntry *frte = makeNode(RangeTblEntry);
    frte->rtekind = RTE_FUNCTION;
    frte->funcexpr = (Node *)Call("generate_series_int4", {Int4(1), Int4(n)});
    frte->eref = makeAlias("g", list_make1(makeString(pstrdup("g"))));
    RangeTblEntry *target = RelationEntry(relid);
    target->requiredPerms = ACL_INSERT;
    Query *query = makeNode(Query);
    query->commandType = CMD_INSERT;
    query->rtable = list_make2(target, frte);
    query->resultRelation = 1;
    FunctionScan *fscan = makeNode(FunctionScan);
    fscan->scanrelid = 2;
    fscan->targetlist = TargetList({a, b});
    CollectReceiver dest;
    RunQuery(CreateQueryDesc(query, (Plan *)fscan, CopySnapshot(GetTransactionSnapshot()), nullptr,
                             &dest.pub, nullptr, false));
}

Expr *G()
{
    return (Expr *)makeVar(2, 1, INT4OID, -1, 0);
}

/* A hash join of l and r on l.a = r.a returning (l.b, r.b); the inner
 * side's row estimate sizes the table. */
Plan *MakeHashJoin(JoinType jointype, double innerRows)
{
    Plan *inner = ScanAB(2);
    inner->plan_rows = innerRows;
    inner->plan_width = 8;
    Hash *hash = makeNode(Hash);
    hash->targetlist = PassAB();
    hash->lefttree = inner;
    HashJoin *join = makeNode(HashJoin);
    join->jointype = jointype;
    join->hashclauses = list_make1(Op("int4eq", Outer(1), Inner(1)));
    join->targetlist = TargetList({Outer(2), Inner(2)});
    join->lefttree = ScanAB(1);
    join->righttree = (Plan *)hash;
    return (Plan *)join;
}

/* Runs the join to its end; its rows sorted, and the batch count it ended with. */
Rows RunJoin(List *rtable, Plan *join, int *nbatch)
{
    CollectReceiver dest;
    QueryDesc *qd = SelectQuery(rtable, join, &dest.pub);
    ExecutorStart(qd, false);
    Rows rows;
    for (std::string row; !(row = Step(qd->planstate, ForwardScanDirection)).empty();)
        rows.push_back(row);
    HashJoinTable table = ((HashJoinState *)qd->planstate)->hj_HashTable;
    *nbatch = table ? table->nbatch : 0;
    ExecutorEnd(qd);
    std::sort(rows.begin(), rows.end());
    return rows;
}
} // namespace

TEST_F(ExecutorTest, HashJoinSpillsToBatchesBeyondWorkMem)
{
    InBackend([] {
        /* l: a = g (null when g % 97 = 0), b = g for g in 1..1200;
         * r: a = g % 1000, b = g for g in 1..3000: keys 0..999, three rows each,
         * far more than 64 kB in memory. */
        Oid lrel = CreateTable("l");
        Expr *la = (Expr *)makeNode(CaseExpr);
        {
            CaseExpr *c = (CaseExpr *)la;
            c->casetype = INT4OID;
            CaseWhen *w = makeNode(CaseWhen);
            w->expr = Op("int4eq", Op("int4mod", G(), Int4(97)), Int4(0));
            w->result = Null(INT4OID);
            c->args = list_make1(w);
            c->defresult = G();
        }
        FillSeries(lrel, 1200, la, G());
        Oid rrel = CreateTable("r");
        FillSeries(rrel, 3000, Op("int4mod", G(), Int4(1000)), G());

        Rows inner, left;
        for (int g = 1; g <= 1200; g++) {
            bool matched = false;
            for (int k = 0; k < 3 && g % 97 != 0 && g < 1000; k++) {
                int rb = g + 1000 * k;
                inner.push_back(std::to_string(g) + "|" + std::to_string(rb));
                matched = true;
            }
            if (!matched)
                left.push_back(std::to_string(g) + "|NULL");
        }
        left.insert(left.end(), inner.begin(), inner.end());
        std::sort(inner.begin(), inner.end());
        std::sort(left.begin(), left.end());

        work_mem = 64;
        List *rtable = list_make2(RelationEntry(lrel), RelationEntry(rrel));
        /* An estimate of 1 row starts with one batch that must grow; the
         * true count starts with several. */
        for (double estimate : {1.0, 3000.0}) {
            int nbatch;
            EXPECT_EQ(RunJoin(rtable, MakeHashJoin(JOIN_INNER, estimate), &nbatch), inner);
            EXPECT_GT(nbatch, 1) << estimate;
            EXPECT_EQ(RunJoin(rtable, MakeHashJoin(JOIN_LEFT, estimate), &nbatch), left);
            EXPECT_GT(nbatch, 1) << estimate;
        }
        /* IN: each matched outer row once, with one of its matches. */
        auto outerColumn = [](const Rows &rows) {
            Rows out;
            for (const std::string &row : rows)
                out.push_back(row.substr(0, row.find('|')));
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
            return out;
        };
        int nbatch;
        Rows in = RunJoin(rtable, MakeHashJoin(JOIN_IN, 1.0), &nbatch);
        EXPECT_EQ(in.size(), outerColumn(inner).size());
        EXPECT_EQ(outerColumn(in), outerColumn(inner));

        /* One key value for every inner row: splitting cannot help, growth
         * stops and the join still completes in memory. */
        Oid srel = CreateTable("s");
        FillSeries(srel, 3000, Int4(7), G());
        List *rtable2 = list_make2(RelationEntry(lrel), RelationEntry(srel));
        Rows same = RunJoin(rtable2, MakeHashJoin(JOIN_INNER, 1.0), &nbatch);
        ASSERT_EQ(same.size(), 3000u);
        EXPECT_EQ(same.front(), "7|1");
        work_mem = 1024;
    });
}

TEST_F(ExecutorTest, HashJoinEmptySides)
{
    InBackend([] {
        Oid lrel = Counting("l", 3);
        Oid rrel = CreateTable("r");
        Oid erel = CreateTable("e");
        Fill(rrel, {{2, 20}, {NONE, 30}});
        int nbatch;
        /* An empty outer side: nothing, and the inner side is never read. */
        Plan *join = MakeHashJoin(JOIN_INNER, 2);
        join->lefttree->startup_cost = 0;
        join->righttree->total_cost = 10;
        EXPECT_TRUE(RunJoin(list_make2(RelationEntry(erel), RelationEntry(rrel)), join, &nbatch).empty());
        EXPECT_EQ(nbatch, 0);
        /* An empty inner side of a left join: every outer row null-extended. */
        EXPECT_EQ(RunJoin(list_make2(RelationEntry(lrel), RelationEntry(erel)),
                          MakeHashJoin(JOIN_LEFT, 2), &nbatch),
                  (Rows{"1|NULL", "2|NULL", "3|NULL"}));
        /* A null inner key matches nothing. */
        EXPECT_EQ(RunJoin(list_make2(RelationEntry(lrel), RelationEntry(rrel)),
                          MakeHashJoin(JOIN_LEFT, 2), &nbatch),
                  (Rows{"1|NULL", "2|20", "3|NULL"}));
    });
}

namespace
{
constexpr Oid kBtreeAm = 403;

/* A btree index on column a of the table, built. */
Oid IndexOnA(Oid relid, const char *name)
{
    IndexInfo *ii = makeNode(IndexInfo);
    ii->ii_NumIndexAttrs = 1;
    ii->ii_KeyAttrNumbers = palloc0_array<AttrNumber>(INDEX_MAX_KEYS);
    ii->ii_KeyAttrNumbers[0] = 1;
    Oid classes[1] = {GetDefaultOpClass(INT4OID, kBtreeAm)};
    Oid indexid = index_create(relid, name, 0, ii, kBtreeAm, 0, classes, false, false, true, false);
    CommandCounterIncrement();
    return indexid;
}

/* The index condition "a <op> value" (op an int4 comparison function) with
 * its btree strategy. */
struct IndexCond {
    const char *op;
    int strategy;
};

template <typename T> T *IndexQuals(T *scan, std::vector<std::pair<IndexCond, Expr *>> conds)
{
    for (auto &c : conds) {
        Expr *clause = Op(c.first.op, ScanVar(1, INT4OID), c.second);
        scan->indexqual = lappend(scan->indexqual, clause);
        scan->indexqualorig = lappend(scan->indexqualorig, clause);
        scan->indexstrategy = lappend_int(scan->indexstrategy, c.first.strategy);
        scan->indexsubtype = lappend_oid(scan->indexsubtype, InvalidOid);
    }
    return scan;
}

const IndexCond EQ = {"int4eq", 3}, LE = {"int4le", 2}, GE = {"int4ge", 4};

Plan *MakeIndexScan(Oid indexid, Index rti, std::vector<std::pair<IndexCond, Expr *>> conds,
                    int dir = ForwardScanDirection)
{
    IndexScan *scan = makeNode(IndexScan);
    scan->scanrelid = rti;
    scan->indexid = indexid;
    scan->indexorderdir = dir;
    scan->targetlist = TargetList({(Expr *)makeVar(rti, 1, INT4OID, -1, 0),
                                   (Expr *)makeVar(rti, 2, INT4OID, -1, 0)});
    return (Plan *)IndexQuals(scan, conds);
}

Plan *MakeBitmapIndexScan(Oid indexid, std::vector<std::pair<IndexCond, Expr *>> conds)
{
    BitmapIndexScan *scan = makeNode(BitmapIndexScan);
    scan->scanrelid = 1;
    scan->indexid = indexid;
    return (Plan *)IndexQuals(scan, conds);
}

Plan *MakeBitmapHeapScan(Plan *bitmap, List *recheck)
{
    BitmapHeapScan *scan = makeNode(BitmapHeapScan);
    scan->scanrelid = 1;
    scan->targetlist = TargetList({ScanVar(1, INT4OID), ScanVar(2, INT4OID)});
    scan->bitmapqualorig = recheck;
    scan->lefttree = bitmap;
    return (Plan *)scan;
}

} // namespace

TEST_F(ExecutorTest, IndexScansWithConstantAndRuntimeKeys)
{
    InBackend([] {
        /* a = g % 50, b = g for g in 1..500: ten rows per key. */
        Oid relid = CreateTable("t");
        FillSeries(relid, 500, Op("int4mod", G(), Int4(50)), G());
        Oid indexid = IndexOnA(relid, "t_a");
        auto filtered = [relid](Expr *cond) {
            return Sorted(RunPlan(relid, ScanAB(1, cond)));
        };
        EXPECT_EQ(Sorted(RunPlan(relid, MakeIndexScan(indexid, 1, {{EQ, Int4(7)}}))),
                  filtered(Op("int4eq", ScanVar(1, INT4OID), Int4(7))));
        /* A null key matches nothing. */
        EXPECT_TRUE(RunPlan(relid, MakeIndexScan(indexid, 1, {{EQ, Null(INT4OID)}})).empty());
        /* Index order, forward and reversed. */
        Rows up = RunPlan(relid, MakeIndexScan(indexid, 1, {{GE, Int4(47)}, {LE, Int4(48)}}));
        ASSERT_EQ(up.size(), 20u);
        EXPECT_EQ(up.front().substr(0, 3), "47|");
        EXPECT_EQ(up.back().substr(0, 3), "48|");
        Rows down = RunPlan(relid, MakeIndexScan(indexid, 1, {{GE, Int4(47)}, {LE, Int4(48)}},
                                                 BackwardScanDirection));
        EXPECT_EQ(down.front().substr(0, 3), "48|");
        EXPECT_EQ(Sorted(up), Sorted(down));

        /* The inner index scan of a nested loop takes the outer row's value as
         * a run-time key, evaluated once per outer row. */
        Oid orel = Counting("o", 3);
        NestLoop *join = makeNode(NestLoop);
        join->jointype = JOIN_INNER;
        join->targetlist = TargetList({Outer(1), Inner(2)});
        join->lefttree = ScanAB(1);
        join->righttree = MakeIndexScan(indexid, 2, {{EQ, Op("int4pl", Outer(1), Int4(10))}});
        CollectReceiver dest;
        Rows rows = Sorted(RunQuery(SelectQuery(list_make2(RelationEntry(orel), RelationEntry(relid)),
                                                (Plan *)join, &dest.pub)));
        Rows want;
        for (int o = 1; o <= 3; o++)
            for (int g = o + 10; g <= 500; g += 50)
                want.push_back(std::to_string(o) + "|" + std::to_string(g));
        EXPECT_EQ(rows, Sorted(want));
    });
}

TEST_F(ExecutorTest, BitmapScansExactAndLossy)
{
    InBackend([] {
        /* a = g % 10 for g in 1..5000: every key on every one of ~25 pages. */
        Oid relid = CreateTable("t");
        FillSeries(relid, 5000, Op("int4mod", G(), Int4(10)), G());
        Oid indexid = IndexOnA(relid, "t_a");
        auto filtered = [relid](Expr *cond) {
            return Sorted(RunPlan(relid, ScanAB(1, cond)));
        };
        Expr *a3 = Op("int4eq", ScanVar(1, INT4OID), Int4(3));
        Expr *a5 = Op("int4eq", ScanVar(1, INT4OID), Int4(5));
        Expr *b_small = Op("int4le", ScanVar(2, INT4OID), Int4(100));
        BitmapOr *bor = makeNode(BitmapOr);
        bor->bitmapplans = list_make2(MakeBitmapIndexScan(indexid, {{EQ, Int4(3)}}),
                                      MakeBitmapIndexScan(indexid, {{EQ, Int4(5)}}));
        BitmapAnd *band = makeNode(BitmapAnd);
        band->bitmapplans = list_make2(MakeBitmapIndexScan(indexid, {{GE, Int4(3)}}),
                                       MakeBitmapIndexScan(indexid, {{LE, Int4(3)}}));
        BitmapAnd *bempty = makeNode(BitmapAnd);
        bempty->bitmapplans = list_make2(MakeBitmapIndexScan(indexid, {{EQ, Int4(42)}}),
                                         MakeBitmapIndexScan(indexid, {{EQ, Int4(3)}}));
        struct {
            Plan *bitmap;
            List *recheck;
            Rows want;
        } cases[] = {
            {MakeBitmapIndexScan(indexid, {{EQ, Int4(3)}}), list_make1(a3), filtered(a3)},
            {(Plan *)bor, list_make1(Or({a3, a5})), filtered(Or({a3, a5}))},
            {(Plan *)band, list_make1(a3), filtered(a3)},
            {(Plan *)bempty, NIL, {}},
        };
        /* With 1 kB for the bitmap, pages turn lossy and every row of them is
         * rechecked; the rows stay the same. */
        for (int mem : {1024, 1}) {
            work_mem = mem;
            for (auto &c : cases) {
                Plan *scan = MakeBitmapHeapScan((Plan *)copyObject(c.bitmap), c.recheck);
                EXPECT_EQ(Sorted(RunPlan(relid, scan)), c.want) << mem;
            }
            /* A residual condition on top of the bitmap. */
            Plan *scan = MakeBitmapHeapScan(MakeBitmapIndexScan(indexid, {{EQ, Int4(3)}}),
                                            list_make1(a3));
            scan->qual = list_make1(b_small);
            EXPECT_EQ(Sorted(RunPlan(relid, scan)), filtered(And({a3, b_small})));
        }
        /* The small budget did make the bitmap lossy. */
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid,
                                  MakeBitmapHeapScan(MakeBitmapIndexScan(indexid, {{EQ, Int4(3)}}),
                                                     list_make1(a3)),
                                  &dest.pub);
        ExecutorStart(qd, false);
        TIDBitmap *tbm = (TIDBitmap *)MultiExecProcNode(qd->planstate->lefttree);
        int entries, exactPages, chunks, limit, status;
        tbm_counts(tbm, &entries, &exactPages, &chunks, &limit, &status);
        EXPECT_GT(chunks, 0);
        tbm_free(tbm);
        ExecutorEnd(qd);
        work_mem = 1024;

        BitmapOr *none = makeNode(BitmapOr);
        qd = MakeQuery(CMD_SELECT, relid, MakeBitmapHeapScan((Plan *)none, NIL), &dest.pub);
        EXPECT_ZQ_ERROR(RunQuery(qd), ERRCODE_INTERNAL_ERROR, "BitmapOr doesn't support zero inputs");
    });
}
