/*
 * Tuple table slots: how rows travel between plan nodes, expressions and
 * result receivers.
 *
 * A slot (TupleTableSlot, a node declared in nodes.def) is empty, holds a
 * physical row (owned or not; a row lying in a buffer is never owned and is
 * kept in memory by one extra pin the slot holds), or holds a "virtual" row
 * given only by its values and isnull arrays.  Column extraction
 * (slot_getattr and friends) lives with the tuple code and fills the arrays
 * up to nvalid.  The slots of one query are preallocated in one
 * TupleTable; stand-alone slots serve code outside plans.
 *
 * Invariants: a non-empty slot has a descriptor; a slot with a valid
 * buffer holds a pin on it and does not own its tuple; a virtual row has
 * every column valid.
 */
#ifndef ZQ_EXECUTOR_TUPTABLE_H
#define ZQ_EXECUTOR_TUPTABLE_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/nodes/execnodes.h"
#include "server/storage/buffer/buf.h"

typedef struct TupleTableData {
    int size;                  /* slots allocated */
    int next;                  /* next free slot */
    TupleTableSlot array[1];   /* size slots follow */
} TupleTableData;
typedef TupleTableData *TupleTable;

/* Input-function data for building rows from C strings. */
typedef struct AttInMetadata {
    TupleDesc tupdesc;    /* blessed */
    FmgrInfo *attinfuncs; /* per column */
    Oid *attioparams;
    int32 *atttypmods;
} AttInMetadata;

struct DestReceiver;
typedef struct TupOutputState {
    AttInMetadata *metadata;
    TupleTableSlot *slot;
    struct DestReceiver *dest;
} TupOutputState;

TupleTable ExecCreateTupleTable(int tableSize);
void ExecDropTupleTable(TupleTable table, bool shouldFree);
TupleTableSlot *ExecAllocTableSlot(TupleTable table);
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
void ExecDropSingleTupleTableSlot(TupleTableSlot *slot);

void ExecSetSlotDescriptor(TupleTableSlot *slot, TupleDesc tupdesc, bool shouldFree);
TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
                               bool shouldFree);
TupleTableSlot *ExecClearTuple(TupleTableSlot *slot);
TupleTableSlot *ExecStoreVirtualTuple(TupleTableSlot *slot);
TupleTableSlot *ExecStoreAllNullTuple(TupleTableSlot *slot);
HeapTuple ExecCopySlotTuple(TupleTableSlot *slot);
HeapTuple ExecFetchSlotTuple(TupleTableSlot *slot);
HeapTuple ExecMaterializeSlot(TupleTableSlot *slot);
TupleTableSlot *ExecCopySlot(TupleTableSlot *dstslot, TupleTableSlot *srcslot);

static inline bool TupIsNull(const TupleTableSlot *slot)
{
    return slot == nullptr || slot->isEmpty;
}

TupleDesc ExecTypeFromTL(List *targetList, bool hasoid);
TupleDesc ExecCleanTypeFromTL(List *targetList, bool hasoid);
TupleDesc ExecTypeFromExprList(List *exprList);
TupleTableSlot *TupleDescGetSlot(TupleDesc tupdesc);

/* Rows built by loadable modules (C linkage). */
extern "C" {
TupleDesc BlessTupleDesc(TupleDesc tupdesc);
AttInMetadata *TupleDescGetAttInMetadata(TupleDesc tupdesc);
HeapTuple BuildTupleFromCStrings(AttInMetadata *attinmeta, char **values);
}

TupOutputState *begin_tup_output_tupdesc(struct DestReceiver *dest, TupleDesc tupdesc);
/* One row: one C string per column, null for a null value. */
void do_tup_output(TupOutputState *tstate, const char **values);
void do_text_output_multiline(TupOutputState *tstate, char *text);
/* One row holding the text as it is, an empty text included. */
void do_text_output_oneline(TupOutputState *tstate, const char *text);
void end_tup_output(TupOutputState *tstate);

/* A composite value (the row header as a variable-length datum) of a
 * physical row, in the current memory context, stamped with the row type. */
Datum heap_copy_tuple_as_datum(HeapTuple tuple, Oid typeId, int32 typmod);

#endif
