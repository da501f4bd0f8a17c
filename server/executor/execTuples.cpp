/*
 * Tuple table slots, row descriptors built from target lists, and rows
 * built from C strings for result receivers.
 *
 * Storage of a query's slots is one allocation (the TupleTable); value
 * arrays are allocated once per descriptor in the slot's own context, so
 * storing and clearing rows allocate nothing.  A row lying in a buffer is
 * never copied: the slot takes one more pin on the buffer, released by
 * the next clear, store or descriptor change.
 */
#include <cstdio>

#include "server/catalog/catalog_oids.h"
#include "server/executor/tuptable.h"

#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/parser/parse_expr.h"
#include "server/process/dest.h"
#include "server/storage/buffer/bufmgr.h"

/* ---- tuple tables ---- */

static void InitSlot(TupleTableSlot *slot)
{
    slot->type = T_TupleTableSlot;
    slot->isEmpty = true;
    slot->shouldFree = false;
    slot->shouldFreeDesc = false;
    slot->tuple = nullptr;
    slot->tupleDesc = nullptr;
    // Value arrays and materialized rows are allocated here, so the context current when a slot is
    // created must live at least as long as the slot is used.
    slot->mcxt = CurrentMemoryContext;
    slot->buffer = InvalidBuffer;
    slot->nvalid = 0;
    slot->values = nullptr;
    slot->isnull = nullptr;
    slot->off = 0;
    slot->slow = false;
}

// The header declares one slot, so a table of 5 allocates the header plus 4 more. The array never
// grows, which keeps the slot pointers handed out by ExecAllocTableSlot valid until the table is
// dropped.
TupleTable ExecCreateTupleTable(int tableSize)
{
    Assert(tableSize >= 1);
    /* The header, then tableSize slots in place of the one declared. */
    Size size = sizeof(TupleTableData) + (Size)(tableSize - 1) * sizeof(TupleTableSlot);
    TupleTable table = (TupleTable)palloc(size);
    // EvalPlanQualStart reads this capacity to give a recheck's table as many slots as the
    // original query's.
    table->size = tableSize;
    table->next = 0;
    for (int i = 0; i < tableSize; i++)
        InitSlot(&table->array[i]);
    return table;
}

/* Frees what a slot holds: its row, its descriptor when owned, its arrays. */
static void ReleaseSlotContents(TupleTableSlot *slot)
{
    // Clearing comes first because it gives up the row and the buffer pin. The pointers are nulled
    // at the end, so a second release of the same slot finds nothing to free.
    ExecClearTuple(slot);
    if (slot->shouldFreeDesc && slot->tupleDesc != nullptr)
        FreeTupleDesc(slot->tupleDesc);
    if (slot->values != nullptr)
        pfree(slot->values);
    if (slot->isnull != nullptr)
        pfree(slot->isnull);
    slot->tupleDesc = nullptr;
    slot->values = nullptr;
    slot->isnull = nullptr;
}

// Only slots below next are visited; the rest were never handed out and still hold what InitSlot
// gave them. With shouldFree false just the table's own memory goes, and the rows, arrays and pins
// of its slots are left as they are.
void ExecDropTupleTable(TupleTable table, bool shouldFree)
{
    if (shouldFree)
        for (int i = 0; i < table->next; i++)
            ReleaseSlotContents(&table->array[i]);
    pfree(table);
}

// next is both the index of the next unused slot and the count handed out. With size 3, the third
// call returns array[2] and leaves next at 3; a fourth call raises the error. Slots are not
// returned one by one.
TupleTableSlot *ExecAllocTableSlot(TupleTable table)
{
    if (table->next >= table->size)
        elog(ERROR, "plan requires more slots than are available");
    return &table->array[table->next++];
}

// The slot stands outside any TupleTable and only borrows tupdesc, so the descriptor must outlive
// it. Release it with ExecDropSingleTupleTableSlot, since no table will do so.
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc)
{
    TupleTableSlot *slot = palloc_object(TupleTableSlot);
    InitSlot(slot);
    ExecSetSlotDescriptor(slot, tupdesc, false);
    return slot;
}

void ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
    ReleaseSlotContents(slot);
    pfree(slot);
}

/* ---- slot contents ---- */

void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc, bool shouldFree)
{
    // The old arrays were sized for the old descriptor, so everything goes before the new one is
    // installed. A descriptor the slot already owns must not be passed in again, because this call
    // frees it.
    ReleaseSlotContents(slot);
    slot->tupleDesc = tupdesc;
    slot->shouldFreeDesc = shouldFree;
    // A null descriptor or one without columns leaves both arrays null, which ReleaseSlotContents
    // accepts.
    if (tupdesc != nullptr && tupdesc->natts > 0) {
        slot->values = MemoryContextAlloc_array<Datum>(slot->mcxt, tupdesc->natts);
        slot->isnull = MemoryContextAlloc_array<bool>(slot->mcxt, tupdesc->natts);
    }
}

// With shouldFree true the slot takes over the row and later frees it with heap_freetuple.
// Otherwise the row must stay valid for as long as the slot refers to it.
TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
                               bool shouldFree)
{
    Assert(tuple != nullptr && slot->tupleDesc != nullptr);
    /* A row in a buffer belongs to the buffer, never to the slot. */
    Assert(buffer == InvalidBuffer || !shouldFree);
    /* A row of the page the slot already pins keeps that pin (a scan
     * storing row after row of one page pins it once). */
    bool samePage = BufferIsValid(buffer) && slot->buffer == buffer;
    // Storing three rows of one buffer in turn takes a pin for the first and skips both the clear
    // and the increment for the next two, so a single ExecClearTuple balances them.
    if (samePage) {
        if (slot->shouldFree && slot->tuple != nullptr)
            heap_freetuple(slot->tuple);
    } else if (!slot->isEmpty) {
        ExecClearTuple(slot);
    }
    slot->isEmpty = false;
    slot->shouldFree = shouldFree;
    slot->tuple = tuple;
    slot->buffer = buffer;
    // This pin is the slot's own, apart from the caller's, so the caller may release its pin while
    // the slot still shows the row.
    if (BufferIsValid(buffer) && !samePage)
        IncrBufferRefCount(buffer);
    // Column values extracted from the previous row no longer count.
    slot->nvalid = 0;
    return slot;
}

TupleTableSlot *ExecClearTuple(TupleTableSlot *slot)
{
    // The row is freed only when the slot owns it, but a valid buffer is always unpinned. The
    // descriptor and value arrays stay, ready for the next row.
    if (slot->shouldFree && slot->tuple != nullptr)
        heap_freetuple(slot->tuple);
    slot->tuple = nullptr;
    slot->shouldFree = false;
    if (BufferIsValid(slot->buffer))
        ReleaseBuffer(slot->buffer);
    slot->buffer = InvalidBuffer;
    slot->isEmpty = true;
    slot->nvalid = 0;
    return slot;
}

// The caller clears the slot, fills values and isnull for all columns, then calls this. No
// physical row exists, so tuple stays null, and nvalid equal to natts marks every column as
// already extracted.
TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot)
{
    Assert(slot->isEmpty && slot->tupleDesc != nullptr);
    slot->isEmpty = false;
    slot->nvalid = slot->tupleDesc->natts;
    return slot;
}

TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot)
{
    // Clearing must come first, as ExecStoreVirtualTuple asserts an empty slot.
    ExecClearTuple(slot);
    int natts = slot->tupleDesc->natts;
    for (int i = 0; i < natts; i++) {
        slot->values[i] = (Datum)0;
        slot->isnull[i] = true;
    }
    return ExecStoreVirtualTuple(slot);
}

// The copy is allocated in the current memory context and belongs to the caller; the slot is
// unchanged. A null tuple in a non-empty slot means a virtual row, which is formed from the
// arrays.
HeapTuple ExecCopySlotTuple(TupleTableSlot *slot)
{
    Assert(!slot->isEmpty);
    if (slot->tuple != nullptr)
        return heap_copytuple(slot->tuple);
    return heap_form_tuple(slot->tupleDesc, slot->values, slot->isnull);
}

// The result still belongs to the slot and the caller must not free it. A virtual row is
// materialized on the first call, so later calls return that same physical row.
HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot)
{
    Assert(!slot->isEmpty);
    if (slot->tuple != nullptr)
        return slot->tuple;
    return ExecMaterializeSlot(slot);
}

HeapTuple ExecMaterializeSlot(TupleTableSlot *slot)
{
    Assert(!slot->isEmpty);
    // A row the slot owns is already independent of any buffer, so repeated calls cost nothing.
    if (slot->tuple != nullptr && slot->shouldFree)
        return slot->tuple;
    // The copy must live as long as the slot, not just as long as the caller's possibly
    // shorter-lived context.
    MemoryContext old = MemoryContextSwitchTo(slot->mcxt);
    HeapTuple copy = ExecCopySlotTuple(slot);
    MemoryContextSwitchTo(old);
    /* Storing clears the slot, dropping the buffer pin and the old row;
     * the copy no longer depends on either. */
    ExecStoreTuple(copy, slot, InvalidBuffer, true);
    return copy;
}

TupleTableSlot *ExecCopySlot(TupleTableSlot *dstslot, TupleTableSlot *srcslot)
{
    // The copy is made in the destination's context because that slot will own it. The source
    // keeps its row and pin.
    MemoryContext old = MemoryContextSwitchTo(dstslot->mcxt);
    HeapTuple copy = ExecCopySlotTuple(srcslot);
    MemoryContextSwitchTo(old);
    return ExecStoreTuple(copy, dstslot, InvalidBuffer, true);
}

/* ---- slots of plan nodes ---- */

void ExecInitResultTupleSlot(ExecutorState *estate, PlanState *planstate)
{
    // The query's tuple table must exist before nodes are initialized; EvalPlanQualStart, for one,
    // creates it before calling ExecInitNode.
    planstate->resultSlot = ExecAllocTableSlot(estate->es_tupleTable);
}

void ExecInitScanTupleSlot(ExecutorState *estate, ScanState *scanstate)
{
    scanstate->scanSlot = ExecAllocTableSlot(estate->es_tupleTable);
}

TupleTableSlot *ExecInitExtraTupleSlot(ExecutorState *estate)
{
    return ExecAllocTableSlot(estate->es_tupleTable);
}

TupleTableSlot *ExecInitNullTupleSlot(ExecutorState *estate, TupleDesc tupType)
{
    TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);
    ExecSetSlotDescriptor(slot, tupType, false);
    return ExecStoreAllNullTuple(slot);
}

/* ---- row descriptors ---- */

static TupleDesc TypeFromTL(List *targetList, bool hasoid, bool skipjunk)
{
    // The length must count exactly the entries the loop below keeps, since the descriptor is
    // created with that many columns.
    int len = skipjunk ? ExecCleanTargetListLength(targetList) : ExecTargetListLength(targetList);
    TupleDesc typeInfo = CreateTemplateTupleDesc(len, hasoid);
    int cur = 1;
    ListCell *l;
    foreach (l, targetList) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        // Skipping before cur advances keeps column numbers dense: for a, a junk entry and b, the
        // result has a as 1 and b as 2.
        if (skipjunk && tle->resjunk)
            continue;
        TupleDescInitEntry(typeInfo, (AttrNumber)cur, tle->resname, exprType((Node *)tle->expr),
                           exprTypmod((Node *)tle->expr), 0);
        cur++;
    }
    return typeInfo;
}

TupleDesc ExecTypeFromTL(List *targetList, bool hasoid)
{
    return TypeFromTL(targetList, hasoid, false);
}

TupleDesc ExecCleanTypeFromTL(List *targetList, bool hasoid)
{
    return TypeFromTL(targetList, hasoid, true);
}

TupleDesc ExecTypeFromExprList(List *exprList)
{
    TupleDesc typeInfo = CreateTemplateTupleDesc(list_length(exprList), false);
    int cur = 1;
    ListCell *l;
    foreach (l, exprList) {
        Node *e = (Node *)lfirst(l);
        char fldname[NAMEDATALEN];
        // Expressions carry no column names, so they become f1, f2 and so on by position.
        snprintf(fldname, sizeof(fldname), "f%d", cur);
        TupleDescInitEntry(typeInfo, (AttrNumber)cur, fldname, exprType(e), exprTypmod(e), 0);
        cur++;
    }
    return typeInfo;
}

TupleDesc BlessTupleDesc(TupleDesc tupdesc)
{
    // Only an anonymous record type without a typmod is registered; named row types and already
    // registered records pass through unchanged.
    if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
        assign_record_type_typmod(tupdesc);
    return tupdesc;
}

TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc)
{
    BlessTupleDesc(tupdesc);
    return MakeSingleTupleTableSlot(tupdesc);
}

Datum heap_copy_tuple_as_datum(HeapTuple tuple, Oid typeId, int32 typmod)
{
    // The datum fields are written into the copy's header, so the source row keeps its own header
    // intact.
    HeapTupleHeader td = (HeapTupleHeader)palloc(tuple->t_len);
    memcpy(td, tuple->t_data, tuple->t_len);
    td->t_choice.t_datum.datum_len = (int32)tuple->t_len;
    td->t_choice.t_datum.datum_typeid = typeId;
    td->t_choice.t_datum.datum_typmod = typmod;
    return PointerGetDatum(td);
}

/* ---- rows from C strings ---- */

AttInMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc)
{
    int natts = tupdesc->natts;
    AttInMetadata *attinmeta = palloc_object(AttInMetadata);
    attinmeta->tupdesc = BlessTupleDesc(tupdesc);
    // Max avoids a zero-sized request for a descriptor without columns. Entries of dropped columns
    // stay zeroed, and BuildTupleFromCStrings never uses them.
    attinmeta->attinfuncs = palloc0_array(FmgrInfo, Max(natts, 1));
    attinmeta->attioparams = palloc0_array(Oid, Max(natts, 1));
    attinmeta->atttypmods = palloc0_array(int32, Max(natts, 1));
    for (int i = 0; i < natts; i++) {
        Form_zq_attribute att = tupdesc->attrs[i];
        if (att->attisdropped)
            continue;
        Oid infunc;
        getTypeInputInfo(att->atttypid, &infunc, &attinmeta->attioparams[i]);
        fmgr_info(infunc, &attinmeta->attinfuncs[i]);
        attinmeta->atttypmods[i] = att->atttypmod;
    }
    return attinmeta;
}

HeapTuple BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values)
{
    TupleDesc tupdesc = attinmeta->tupdesc;
    int natts = tupdesc->natts;
    Datum *dvalues = palloc_array(Datum, Max(natts, 1));
    char *nulls = (char *)palloc(Max(natts, 1) * sizeof(char));
    for (int i = 0; i < natts; i++) {
        // values is indexed by column position with dropped columns included, so it needs natts
        // entries. A null string gives a null column without calling the input function.
        if (values[i] == nullptr || tupdesc->attrs[i]->attisdropped) {
            dvalues[i] = (Datum)0;
            nulls[i] = 'n';
            continue;
        }
        dvalues[i] = FunctionCall3(&attinmeta->attinfuncs[i], CStringGetDatum(values[i]),
                                   ObjectIdGetDatum(attinmeta->attioparams[i]),
                                   Int32GetDatum(attinmeta->atttypmods[i]));
        nulls[i] = ' ';
    }
    // heap_formtuple copies the column data into the new row, so the two work arrays can go right
    // after it.
    HeapTuple tuple = heap_formtuple(tupdesc, dvalues, nulls);
    pfree(dvalues);
    pfree(nulls);
    return tuple;
}

TupOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc)
{
    TupOutputState *tstate = palloc_object(TupOutputState);
    // Building the metadata also blesses tupdesc, so a record type is registered before the
    // receiver sees the descriptor in rStartup.
    tstate->metadata = TupleDescGetAttInMetadata(tupdesc);
    tstate->slot = MakeSingleTupleTableSlot(tupdesc);
    tstate->dest = dest;
    dest->rStartup(dest, (int)CMD_SELECT, tupdesc);
    return tstate;
}

void do_tup_output(TupOutputState *tstate, const char **values)
{
    HeapTuple tuple = BuildTupleFromCStrings(tstate->metadata, const_cast<char **>(values));
    // The slot owns the row from here, and the clear after receiveSlot frees it. A receiver that
    // wants to keep the row must copy it.
    ExecStoreTuple(tuple, tstate->slot, InvalidBuffer, true);
    tstate->dest->receiveSlot(tstate->slot, tstate->dest);
    ExecClearTuple(tstate->slot);
}

// The text is cut up in place, so it must be writable. "a\n\nb" sends the rows "a", "" and "b"; a
// trailing newline adds no extra row, and empty text sends none. Each row supplies a single value,
// so the descriptor must have one column.
void do_text_output_multiline(TupOutputState *tstate, char *text)
{
    while (*text != '\0') {
        char *eol = strchr(text, '\n');
        if (eol != nullptr)
            *eol++ = '\0';
        else
            eol = text + strlen(text);
        const char *line = text;
        do_tup_output(tstate, &line);
        text = eol;
    }
}

void do_text_output_oneline(TupOutputState *tstate, const char *text)
{
    do_tup_output(tstate, &text);
}

void end_tup_output(TupOutputState *tstate)
{
    // The receiver is shut down while the slot and its state still exist.
    tstate->dest->rShutdown(tstate->dest);
    ExecDropSingleTupleTableSlot(tstate->slot);
    pfree(tstate);
}

/* ---- debugging ---- */

/* One line per non-null column, then "\t----\n" (called from a debugger). */
void print_slot(TupleTableSlot *slot)
{
    if (TupIsNull(slot)) {
        printf("tuple is null.\n");
        return;
    }
    TupleDesc typeinfo = slot->tupleDesc;
    if (typeinfo == nullptr) {
        printf("no tuple descriptor.\n");
        return;
    }
    for (int i = 0; i < typeinfo->natts; i++) {
        bool isnull;
        Datum attr = slot_getattr(slot, i + 1, &isnull);
        if (isnull)
            continue;
        Form_zq_attribute att = typeinfo->attrs[i];
        Oid typoutput;
        bool typisvarlena;
        getTypeOutputInfo(att->atttypid, &typoutput, &typisvarlena);
        // Variable-length values may be stored compressed or out of line, so they are expanded
        // before the output function reads them.
        Datum value = typisvarlena ? PointerGetDatum(ZQ_DETOAST_DATUM(attr)) : attr;
        char *text = DatumGetCString(OidFunctionCall1(typoutput, value));
        printf("\t%2d: %s%s%s%s\t(typeid = %u, len = %d, typmod = %d, byval = %c)\n", i + 1,
               NameStr(att->attname), " = \"", text, "\"", att->atttypid, att->attlen,
               att->atttypmod, att->attbyval ? 't' : 'f');
    }
    printf("\t----\n");
}
