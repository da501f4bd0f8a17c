/*
 * Slots, junk filters, expression-context callbacks, instrumentation and
 * rows sent from C strings.
 */
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/executor/instrument.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"
#include "tests/support/zq_test.h"
#include "tests/unit/executor/exec_test_util.h"

using namespace exec_test;

namespace
{

// Row shape shared by the slot tests: a by-value int4 and a variable-length text, so both ways of
// holding a column value are covered.
TupleDesc IntText()
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "t", TEXTOID, -1, 0);
    return desc;
}

// Expression-context callbacks are plain functions with one Datum argument and cannot capture
// anything, so the order of calls is kept in a variable at file scope. The test clears it before
// each part.
std::vector<int> callbackOrder;
void Record(Datum arg)
{
    callbackOrder.push_back(DatumGetInt32(arg));
}

// Set by the test before the rescan, because the Datum argument is already used for the number to
// record.
ExprContext *unregisterTarget;
void UnregisterOthers(Datum arg)
{
    callbackOrder.push_back(DatumGetInt32(arg));
    // A callback is matched by function and argument together. This removes only the entry Record
    // with 1 and leaves the other Record entries of the same context in place.
    UnregisterExprContextCallback(unregisterTarget, Record, Int32GetDatum(1));
}

} // namespace

// Takes one slot through its states: empty, holding an owned tuple, holding column values only,
// materialized, and all null. A second part checks the fixed capacity of a tuple table.
TEST_F(ExecutorTest, SlotsHoldVirtualAndPhysicalRows)
{
    InBackend([] {
        TupleDesc desc = IntText();
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        EXPECT_TRUE(TupIsNull(slot));
        char *cols[2] = {(char *)"7", nullptr};
        AttInMetadata *meta = TupleDescGetAttInMetadata(desc);
        // Each string goes through the input function of its column's type, and a null pointer
        // gives a null column, so the row reads 7 and NULL.
        HeapTuple built = BuildTupleFromCStrings(meta, cols);
        // The last argument hands the tuple over to the slot, which frees it when cleared.
        // InvalidBuffer fits a tuple in plain memory, as there is no page to pin.
        ExecStoreTuple(built, slot, InvalidBuffer, true);
        EXPECT_EQ(SlotText(slot), "7|NULL");
        /* An owned row is materialized in place. */
        EXPECT_EQ(ExecMaterializeSlot(slot), built);

        /* A virtual row is formed into a physical copy. */
        ExecClearTuple(slot);
        // The value and null arrays are filled while the slot is empty; ExecStoreVirtualTuple then
        // only declares them valid. Each isnull entry must be set as well, since the arrays keep
        // what was there before.
        slot->values[0] = Int32GetDatum(3);
        slot->isnull[0] = false;
        slot->values[1] = PointerGetDatum(text_from_bytes("x", 1));
        slot->isnull[1] = false;
        ExecStoreVirtualTuple(slot);
        HeapTuple copy = ExecCopySlotTuple(slot);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(copy, 1, desc, &isnull)), 3);
        // Copying leaves the slot virtual: the copy belongs to the caller and the slot still has
        // no physical tuple. Materializing, next, stores the formed tuple in the slot itself and
        // makes the slot its owner.
        EXPECT_EQ(slot->tuple, nullptr);
        HeapTuple mat = ExecMaterializeSlot(slot);
        EXPECT_EQ(slot->tuple, mat);
        EXPECT_TRUE(slot->shouldFree);
        EXPECT_EQ(SlotText(slot), "3|x");

        ExecStoreAllNullTuple(slot);
        EXPECT_EQ(SlotText(slot), "NULL|NULL");
        ExecDropSingleTupleTableSlot(slot);

        // The table has room for one slot and does not grow, so the second allocation is an error.
        TupleTable table = ExecCreateTupleTable(1);
        ExecAllocTableSlot(table);
        EXPECT_ZQ_ERROR(ExecAllocTableSlot(table), ERRCODE_INTERNAL_ERROR,
                        "plan requires more slots than are available");
        ExecDropTupleTable(table, true);
    });
}

// Follows the pin count of one buffer while a slot takes and releases a row on its page. The scan
// holds its own pin throughout, so the counts are compared with a base value and not with zero.
TEST_F(ExecutorTest, SlotsPinTheBuffersOfTheirRows)
{
    InBackend([] {
        Oid relid = CreateTable("t");
        Relation rel = heap_open(relid, RowExclusiveLock);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
        slot->values[0] = Int32GetDatum(1);
        slot->values[1] = Int32GetDatum(2);
        slot->isnull[0] = slot->isnull[1] = false;
        ExecStoreVirtualTuple(slot);
        simple_heap_insert(rel, ExecCopySlotTuple(slot));
        // Without this step the row would belong to the current command, and the SnapshotNow scan
        // below would not see it.
        CommandCounterIncrement();

        HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        HeapTuple tuple = heap_getnext(scan, ForwardScanDirection);
        ASSERT_NE(tuple, nullptr);
        Buffer buf = scan->rs_cbuf;
        // Buffer numbers start at 1 and the array at 0, hence buf - 1. The count is read before
        // the slot gets the row, so it includes the scan's pin but not the slot's.
        int pins = PrivateRefCount[buf - 1];
        ExecStoreTuple(tuple, slot, buf, false);
        EXPECT_EQ(PrivateRefCount[buf - 1], pins + 1);
        /* Materializing copies the row and drops the pin. */
        ExecMaterializeSlot(slot);
        EXPECT_EQ(PrivateRefCount[buf - 1], pins);
        EXPECT_EQ(SlotText(slot), "1|2");
        // The tuple still points into the page, which is valid because the scan has not moved on
        // and keeps its pin. This time the pin is given up by clearing the slot, not by
        // materializing it.
        ExecStoreTuple(tuple, slot, buf, false);
        ExecClearTuple(slot);
        EXPECT_EQ(PrivateRefCount[buf - 1], pins);
        heap_endscan(scan);
        ExecDropSingleTupleTableSlot(slot);
        heap_close(rel, NoLock);
    });
}

// The same input row, 1, 2, 3 with the middle column marked as junk, goes through two filters: one
// that drops the junk column and one that fits the rest to a given row type.
TEST_F(ExecutorTest, JunkFiltersDropJunkAndFillDroppedColumns)
{
    InBackend([] {
        List *tlist = TargetList({Int4(1), Int4(2), Int4(3)});
        TargetEntry *junk = (TargetEntry *)lsecond(tlist);
        junk->resjunk = true;
        junk->resname = pstrdup("ctid");
        // The descriptor is made with junk columns included, so the input slot has three columns
        // and the junk value can still be fetched from it.
        TupleDesc full = ExecTypeFromTL(tlist, false);
        TupleTableSlot *in = MakeSingleTupleTableSlot(full);
        for (int i = 0; i < 3; i++) {
            in->values[i] = Int32GetDatum(i + 1);
            in->isnull[i] = false;
        }
        ExecStoreVirtualTuple(in);

        JunkFilter *jf = ExecInitJunkFilter(tlist, false, nullptr);
        EXPECT_EQ(SlotText(ExecFilterJunk(jf, in)), "1|3");
        Datum value;
        bool isnull;
        ASSERT_TRUE(ExecGetJunkAttribute(jf, in, "ctid", &value, &isnull));
        EXPECT_EQ(DatumGetInt32(value), 2);
        // A name that belongs to no junk entry is reported by a false result and not by an error,
        // so callers have to test the result before they use value.
        EXPECT_FALSE(ExecGetJunkAttribute(jf, in, "c1", &value, &isnull));

        /* An output descriptor with a dropped middle column. */
        TupleDesc out = CreateTemplateTupleDesc(3, false);
        TupleDescInitEntry(out, 1, "x", INT4OID, -1, 0);
        TupleDescInitEntry(out, 2, "gone", INT4OID, -1, 0);
        TupleDescInitEntry(out, 3, "y", INT4OID, -1, 0);
        // A dropped column keeps its place in the row but takes no input. The kept values 1 and 3
        // go to the live columns x and y in order, and the gap is filled with a null.
        out->attrs[1]->attisdropped = true;
        jf = ExecInitJunkFilterConversion(tlist, out, nullptr);
        EXPECT_EQ(SlotText(ExecFilterJunk(jf, in)), "1|NULL|3");
    });
}

// Two contexts of one executor state show that callbacks are kept per context, run in reverse
// order of registration, and are gone after they have run.
TEST_F(ExecutorTest, ExprContextCallbacksRunNewestFirstAndOnce)
{
    InBackend([] {
        callbackOrder.clear();
        ExecutorState *estate = CreateExecutorState();
        ExprContext *first = CreateExprContext(estate);
        ExprContext *second = CreateExprContext(estate);
        RegisterExprContextCallback(first, Record, Int32GetDatum(10));
        RegisterExprContextCallback(second, Record, Int32GetDatum(20));
        RegisterExprContextCallback(second, Record, Int32GetDatum(21));
        /* A callback that unregisters an older one during a rescan. */
        unregisterTarget = second;
        RegisterExprContextCallback(second, Record, Int32GetDatum(1));
        RegisterExprContextCallback(second, UnregisterOthers, Int32GetDatum(2));
        ReScanExprContext(second);
        // The newest entry, 2, runs first and removes entry 1 before its turn, then 21 and 20
        // follow. The 10 is missing because it belongs to the first context, which was not
        // rescanned.
        std::vector<int> want = {2, 21, 20};
        EXPECT_EQ(callbackOrder, want);
        ReScanExprContext(second); /* nothing left to run */
        EXPECT_EQ(callbackOrder, want);

        callbackOrder.clear();
        RegisterExprContextCallback(second, Record, Int32GetDatum(22));
        FreeExecutorState(estate); /* newest context first */
        want = {22, 10};
        EXPECT_EQ(callbackOrder, want);
    });
}

// One loop is made of two timed calls, and its figures are added to the totals only by
// InstrEndLoop.
TEST_F(ExecutorTest, InstrumentationCountsLoops)
{
    Instrumentation *instr = InstrAlloc(1);
    InstrEndLoop(instr); /* never called: no loop */
    EXPECT_EQ(instr->nloops, 0);
    InstrStartNode(instr);
    InstrStopNode(instr, true);
    InstrStartNode(instr);
    InstrStopNodeMulti(instr, 3);
    InstrStopNode(instr, false); /* without start: only logged */
    InstrEndLoop(instr);
    EXPECT_EQ(instr->nloops, 1);
    // One tuple from the first stop plus three from the multi stop; the stop without a start
    // passes false and adds none.
    EXPECT_EQ(instr->ntuples, 4);
    EXPECT_GE(instr->total, instr->startup);
    // The loop has already been closed and no node call came after it, so ending it again must not
    // count a second loop.
    InstrEndLoop(instr);
    EXPECT_EQ(instr->nloops, 1);
    pfree(instr);
}

// A newline ends a line and does not start another: "one\ntwo\n" gives two rows. An empty line
// between two newlines is kept as an empty row, and an empty text sends no row at all.
TEST_F(ExecutorTest, TextOutputSendsOneRowPerLine)
{
    InBackend([] {
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "line", TEXTOID, -1, 0);
        struct {
            const char *text;
            std::vector<std::string> rows;
        } cases[] = {
            {"one\ntwo\n", {"one", "two"}},
            {"", {}},
            {"a\n\nb", {"a", "", "b"}},
        };
        for (auto &c : cases) {
            CollectReceiver dest;
            TupOutputState *tstate = begin_tup_output_tupdesc(&dest.pub, desc);
            // The function takes a modifiable string, so it gets its own copy of the literal.
            do_text_output_multiline(tstate, pstrdup(c.text));
            end_tup_output(tstate);
            EXPECT_EQ(dest.rows, c.rows) << c.text;
            EXPECT_EQ(dest.startups, 1);
            EXPECT_EQ(dest.shutdowns, 1);
        }
    });
}
