/*
 * Whole plans through ExecutorStart/Run/End: an INSERT of a Result's rows,
 * a SeqScan with a qualification and a projection, counts and directions,
 * privileges on the relations, NOT NULL and CHECK constraints, the
 * read-only transaction rule, relation kinds that cannot change, and
 * rescans.
 */
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/heap.h"
#include "server/catalog/syscache.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodes.h"
#include "server/nodes/bitmapset.h"
#include "server/transam/xact.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

/* INSERT INTO rel VALUES (a, b) through a Result plan. */
void InsertRow(Oid relid, Expr *a, Expr *b)
{
    // The receiver lives in this stack frame and the query keeps a pointer to its pub member, so
    // the run has to be over before the function returns. With no child plan and no qualification
    // the Result yields a single row, which becomes the inserted one.
    CollectReceiver dest;
    QueryDesc *qd = MakeQuery(CMD_INSERT, relid, MakeResult(TargetList({a, b}), nullptr, nullptr),
                              &dest.pub);
    RunQuery(qd);
}

// Returns one string per row in the order the scan meets them, with columns joined by '|' and a
// null shown as NULL. Passing NIL as qual keeps every row, and a scan that finds nothing gives an
// empty vector.
std::vector<std::string> Select(Oid relid, List *tlist, List *qual)
{
    CollectReceiver dest;
    return RunQuery(MakeQuery(CMD_SELECT, relid, MakeSeqScan(tlist, qual), &dest.pub));
}

/* Adds CHECK (a > 0) named "t_a_check" to the table. */
void AddCheckConstraint(Oid relid)
{
    // Attribute 1 is column a. The tree is built by hand and stored as text, so the text must be
    // one the node reader can turn back into the same expression.
    Expr *check = Op("int4gt", ScanVar(1, INT4OID), Int4(0));
    Relation rel = heap_open(relid, AccessExclusiveLock);
    StoreRelCheck(rel, "t_a_check", nodeToString(check));
    // The count in the relation's own catalog row has to agree with the stored constraints,
    // because it tells readers of the relation how many checks to load.
    SetRelationNumChecks(rel, 1);
    // NoLock closes the relation but keeps the exclusive lock until the transaction ends. The
    // counter increment that follows makes the new catalog rows visible to the later commands of
    // this transaction.
    heap_close(rel, NoLock);
    CommandCounterIncrement();
}

} // namespace

// Each row goes in through its own query, and the two scans then read the same five rows: once as
// stored, once filtered and with the columns swapped.
TEST_F(ExecutorTest, InsertThenScanWithQualificationAndProjection)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        for (int i = 1; i <= 5; i++)
            InsertRow(relid, Int4(i), i == 3 ? Null(INT4OID) : Int4(i * 10));
        std::vector<std::string> all = {"1|10", "2|20", "3|NULL", "4|40", "5|50"};
        /* The target list is the scan row: no projection, rows as stored. */
        EXPECT_EQ(Select(relid, TargetList({ScanVar(1, INT4OID), ScanVar(2, INT4OID)}), NIL), all);
        /* (a + b) * 2 > 50 AND a <> 4, projecting b, a. */
        Expr *cond = And({Op("int4gt", Op("int4mul", Op("int4pl", ScanVar(1, INT4OID), ScanVar(2, INT4OID)), Int4(2)), Int4(40)),
                          Op("int4ne", ScanVar(1, INT4OID), Int4(4))});
        // Row 1 gives (1 + 10) * 2 = 22 and fails, row 2 gives (2 + 20) * 2 = 44 and passes. Row 3
        // has a null b, so its condition is null, which a qualification treats as false. Row 4
        // reaches 88 but is cut by a <> 4, and row 5 passes with 110. The projection puts b first,
        // hence "20|2".
        std::vector<std::string> want = {"20|2", "50|5"};
        EXPECT_EQ(Select(relid, TargetList({ScanVar(2, INT4OID), ScanVar(1, INT4OID)}),
                         list_make1(cond)),
                  want);
    });
}

// One descriptor is started once and run four times. The runs share the plan's position and the
// receiver, so each run goes on where the last one stopped and the rows pile up in dest.
TEST_F(ExecutorTest, RunsHonourCountAndDirection)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        for (int i = 1; i <= 3; i++)
            InsertRow(relid, Int4(i), Int4(i));
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid,
                                  MakeSeqScan(TargetList({ScanVar(1, INT4OID)}), NIL), &dest.pub);
        ExecutorStart(qd, false);
        /* No movement: start-up and shut-down, nothing run. */
        EXPECT_EQ(ExecutorRun(qd, NoMovementScanDirection, 0), nullptr);
        EXPECT_EQ(dest.startups, 1);
        EXPECT_EQ(dest.shutdowns, 1);
        EXPECT_TRUE(dest.rows.empty());
        // A count of 2 stops the run after two rows and returns the slot of the last one, leaving
        // the scan open in front of row 3.
        TupleTableSlot *last = ExecutorRun(qd, ForwardScanDirection, 2);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(SlotText(last), "2");
        EXPECT_EQ(qd->estate->es_processed, 2u);
        // A count of 0 means no limit. This run delivers the remaining row 3, and the null result
        // shows that it stopped at the end of the plan and not at a count.
        EXPECT_EQ(ExecutorRun(qd, ForwardScanDirection, 0), nullptr);
        ExecutorRewind(qd);
        ExecutorRun(qd, ForwardScanDirection, 1);
        // The rows 1 and 2 come from the counted run, 3 from the unlimited one, and the second 1
        // from the run after the rewind.
        std::vector<std::string> want = {"1", "2", "3", "1"};
        EXPECT_EQ(dest.rows, want);
        ExecutorEnd(qd);
        EXPECT_EQ(qd->estate, nullptr);
    });
}

// The cases run in order against one table. The failing rows raise their error before they are
// stored, so only the two accepted rows are left for the final scan.
TEST_F(ExecutorTest, NotNullAndCheckConstraints)
{
    InBackend([] {
        // The second argument makes column b NOT NULL; the CHECK on a is added afterwards, so both
        // kinds of constraint apply to the same inserts.
        Oid relid = CreateTable("t", true);
        AddCheckConstraint(relid);
        struct {
            Expr *a, *b;
            int sqlstate;
            const char *message;
        } cases[] = {
            {Int4(1), Null(INT4OID), ERRCODE_NOT_NULL_VIOLATION,
             "null value in column \"b\" violates not-null constraint"},
            {Int4(0), Int4(1), ERRCODE_CHECK_VIOLATION,
             "new row for relation \"t\" violates check constraint \"t_a_check\""},
            {Null(INT4OID), Int4(1), 0, nullptr}, /* a null CHECK result passes */
            {Int4(5), Int4(1), 0, nullptr},
        };
        // A null message marks a row that must be accepted. That insert runs outside the error
        // check, so an unexpected error there fails the test by itself.
        for (auto &c : cases) {
            if (c.message != nullptr)
                EXPECT_ZQ_ERROR(InsertRow(relid, c.a, c.b), c.sqlstate, c.message);
            else
                InsertRow(relid, c.a, c.b);
        }
        std::vector<std::string> want = {"NULL|1", "5|1"};
        EXPECT_EQ(Select(relid, TargetList({ScanVar(1, INT4OID), ScanVar(2, INT4OID)}), NIL), want);
    });
}

// Both refusals come from ExecutorStart, before a row is produced, so neither query is run or
// ended.
TEST_F(ExecutorTest, ReadOnlyTransactionsAndUnchangeableRelations)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        CollectReceiver dest;
        // The flag is set directly, after the table has been created, since the creation itself
        // writes. It is put back to false below, before the view is created.
        XactReadOnly = true;
        QueryDesc *qd = MakeQuery(CMD_INSERT, relid,
                                  MakeResult(TargetList({Int4(1), Int4(2)}), nullptr, nullptr),
                                  &dest.pub);
        EXPECT_ZQ_ERROR(ExecutorStart(qd, false), ERRCODE_READ_ONLY_SQL_TRANSACTION,
                        "transaction is read-only");
        EXPECT_EQ(qd->estate, nullptr); /* failed before anything was allocated */
        /* Reading is allowed. */
        EXPECT_TRUE(Select(relid, TargetList({ScanVar(1, INT4OID)}), NIL).empty());
        XactReadOnly = false;

        /* A view cannot be an INSERT target. */
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        // The relation kind 'v' is what makes this a view for the executor. It has no rule or
        // query behind it, which is enough here because the kind alone decides the refusal.
        Oid viewid = heap_create_with_catalog("v", ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'v',
                                              false, true, 0, 0, true);
        CommandCounterIncrement();
        qd = MakeQuery(CMD_INSERT, viewid, MakeResult(TargetList({Int4(1)}), nullptr, nullptr),
                       &dest.pub);
        EXPECT_ZQ_ERROR(ExecutorStart(qd, false), ERRCODE_WRONG_OBJECT_TYPE,
                        "cannot change view \"v\"");
    });
}

// The current user is switched within one backend: first a role without rights on t tries to read
// and to write, then the same role reads a table of its own.
TEST_F(ExecutorTest, PrivilegesOnTheQuerysRelations)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Oid saved = GetUserId();
        /* A role that is no superuser and owns nothing. */
        Oid kOtherRole = ZqBackendTest::InsertCatalogRow(
            ZQ_AUTHID_RELATION_ID, 0,
            {"other", "f", "t", "f", "f", "f", "t", "-1", nullptr, nullptr, nullptr});
        // The new role's row must be visible before the switch, as privilege checks look the role
        // up in the catalog.
        CommandCounterIncrement();
        SetUserId(kOtherRole);
        EXPECT_ZQ_ERROR(Select(relid, TargetList({ScanVar(1, INT4OID)}), NIL),
                        ERRCODE_INSUFFICIENT_PRIVILEGE, "permission denied for relation t");
        EXPECT_ZQ_ERROR(InsertRow(relid, Int4(1), Int4(2)), ERRCODE_INSUFFICIENT_PRIVILEGE,
                        "permission denied for relation t");
        /* The owner holds every right on its table. */
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        // The fifth argument is the owner. With kOtherRole there, the same kind of SELECT that was
        // refused on t is allowed, though no right was ever granted.
        Oid own = heap_create_with_catalog("mine", ZQ_CATALOG_NAMESPACE, 0, 0, kOtherRole, desc,
                                           'r', false, true, 0, 0, true);
        CommandCounterIncrement();
        EXPECT_TRUE(Select(own, TargetList({ScanVar(1, INT4OID)}), NIL).empty());
        // Puts the first user back, so the end of the transaction does not run as the restricted
        // role.
        SetUserId(saved);
    });
}

// Covers a Result with a constant qualification, a Result that projects over a child, the
// backward-scan question, and an error raised while the plan is running.
TEST_F(ExecutorTest, ResultNodes)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        InsertRow(relid, Int4(1), Int4(2));
        CollectReceiver dest;
        /* A false constant qualification: no row, the child is not run. */
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid,
                                  MakeResult(TargetList({Int4(1)}), nullptr,
                                             (Node *)list_make1(Bool(false))),
                                  &dest.pub);
        EXPECT_TRUE(RunQuery(qd).empty());
        /* Over a child: one projected row per child row. */
        Plan *scan = MakeSeqScan(TargetList({ScanVar(1, INT4OID), ScanVar(2, INT4OID)}), NIL);
        // OUTER makes each variable refer to a column of the child plan's output row, not to a
        // table column. For the stored row (1, 2) the sum is 3.
        Expr *sum = Op("int4pl", (Expr *)makeVar(OUTER, 1, INT4OID, -1, 0),
                       (Expr *)makeVar(OUTER, 2, INT4OID, -1, 0));
        qd = MakeQuery(CMD_SELECT, relid, MakeResult(TargetList({sum}), scan, nullptr), &dest.pub);
        std::vector<std::string> want = {"3"};
        EXPECT_EQ(RunQuery(qd), want);
        // A Result without a child cannot be run backward, while one over a child depends on that
        // child, and a sequential scan can go both ways.
        EXPECT_FALSE(ExecSupportsBackwardScan(MakeResult(NIL, nullptr, nullptr)));
        EXPECT_TRUE(ExecSupportsBackwardScan(MakeResult(NIL, scan, nullptr)));

        /* An error in the middle of a run gives the caller's active
         * snapshot back. */
        Snapshot callers = ActiveSnapshot;
        // The division sits in a hand-built tree that no planner has folded, so ExecutorStart
        // succeeds and the error comes up only when the row is computed.
        qd = MakeQuery(CMD_SELECT, relid,
                       MakeResult(TargetList({Op("int4div", Int4(1), Int4(0))}), nullptr, nullptr),
                       &dest.pub);
        ExecutorStart(qd, false);
        EXPECT_ZQ_ERROR(ExecutorRun(qd, ForwardScanDirection, 0), ERRCODE_DIVISION_BY_ZERO,
                        "division by zero");
        EXPECT_EQ(ActiveSnapshot, callers);
        // The query's snapshot differs from the caller's. Without this the check above would prove
        // nothing, since a run that never switched snapshots would pass it too.
        EXPECT_NE(qd->estate->es_snapshot, callers);
        ExecutorEnd(qd);
    });
}

// Drives the plan state node by node through ExecProcNode instead of ExecutorRun, so the scan
// position can be checked between single rows.
TEST_F(ExecutorTest, ChangedParametersRescanAndMarkRestore)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        for (int i = 1; i <= 3; i++)
            InsertRow(relid, Int4(i), Int4(i));
        CollectReceiver dest;
        QueryDesc *qd = MakeQuery(CMD_SELECT, relid,
                                  MakeSeqScan(TargetList({ScanVar(1, INT4OID)}), NIL), &dest.pub);
        ExecutorStart(qd, false);
        PlanState *ps = qd->planstate;
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "1");
        // The mark is taken while the scan stands on row 1. After row 2 has been read, restoring
        // goes back to row 1, so the next call returns 2 again.
        ExecMarkPos(ps);
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "2");
        ExecRestrPos(ps);
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "2");
        /* A changed parameter forces a rescan before the next row. */
        ps->chgParam = bms_make_singleton(0);
        EXPECT_EQ(SlotText(ExecProcNode(ps)), "1");
        // The rescan has to clear the set; if it stayed, every later call would start the scan
        // over and return row 1 for ever.
        EXPECT_EQ(ps->chgParam, nullptr);
        ExecutorEnd(qd);

        /* Result has no mark support: marking only logs, restoring fails. */
        qd = MakeQuery(CMD_SELECT, relid, MakeResult(TargetList({Int4(1)}), nullptr, nullptr),
                       &dest.pub);
        ExecutorStart(qd, false);
        ExecMarkPos(qd->planstate);
        // The expected text holds the numeric tag of the node type, so renumbering the node tags
        // changes this message.
        EXPECT_ZQ_ERROR(ExecRestrPos(qd->planstate), ERRCODE_INTERNAL_ERROR,
                        "unrecognized node type: 201");
        ExecutorEnd(qd);
    });
}
