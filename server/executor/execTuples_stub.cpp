/*
 * Least version of stand-alone tuple slots and of text rows sent to a
 * destination, enough for SHOW and for reading a portal's hold store.  A
 * slot holds a physical row only (no virtual rows); its column arrays are
 * filled on demand by slot_getattr.
 */
#include "server/catalog/lsyscache.h"
#include "server/executor/executor.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"

// Manages row slots that stand outside any plan, and turns arrays of strings into rows for a
// receiver. Storing a row first clears the slot, which frees the old row if the slot owns it;
// dropping clears the slot before releasing its memory. For text output, begin starts the receiver
// and makes one slot, each output call passes a newly formed row through that slot and clears it,
// and end shuts the receiver down before dropping the slot.
TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc)
{
    TupleTableSlot *slot = makeNode(TupleTableSlot);
    slot->isEmpty = true;
    slot->tupleDesc = tupdesc;
    slot->mcxt = CurrentMemoryContext;
    // A row type with no columns still gets arrays of one element, so neither allocation is empty.
    int natts = tupdesc->natts > 0 ? tupdesc->natts : 1;
    slot->values = palloc0_array(Datum, natts);
    slot->isnull = palloc0_array(bool, natts);
    return slot;
}

void ExecDropSingleTupleTableSlot(TupleTableSlot *slot)
{
    ExecClearTuple(slot);
    pfree(slot->values);
    pfree(slot->isnull);
    pfree(slot);
}

TupleTableSlot *ExecStoreTuple(HeapTuple tuple, TupleTableSlot *slot, Buffer buffer,
                               bool shouldFree)
{
    Assert(buffer == InvalidBuffer);
    // Frees the previous row under its own shouldFree flag, before the fields are overwritten. The
    // new tuple must therefore not be one the slot already owns.
    ExecClearTuple(slot);
    slot->isEmpty = false;
    slot->shouldFree = shouldFree;
    slot->tuple = tuple;
    slot->buffer = buffer;
    // No column of the new row is extracted yet; a stale count would make readers take the
    // previous row's values.
    slot->nvalid = 0;
    return slot;
}

TupleTableSlot *ExecClearTuple(TupleTableSlot *slot)
{
    if (slot->shouldFree && slot->tuple != nullptr)
        heap_freetuple(slot->tuple);
    slot->tuple = nullptr;
    slot->shouldFree = false;
    slot->isEmpty = true;
    slot->nvalid = 0;
    return slot;
}

TupOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc)
{
    TupOutputState *tstate = palloc_object(TupOutputState);
    tstate->tupdesc = tupdesc;
    tstate->slot = MakeSingleTupleTableSlot(tupdesc);
    tstate->dest = dest;
    (*dest->rStartup)(dest, 1 /* SELECT */, tupdesc);
    return tstate;
}

// Takes one string per column, in column order; a null pointer stands for SQL null and skips the
// type's input function.
void do_tup_output(TupOutputState *tstate, const char **values)
{
    TupleDesc tupdesc = tstate->tupdesc;
    int natts = tupdesc->natts;
    Datum *dvalues = palloc_array(Datum, natts);
    char *nulls = palloc_array(char, natts);
    for (int i = 0; i < natts; i++) {
        nulls[i] = values[i] == nullptr ? 'n' : ' ';
        if (values[i] == nullptr) {
            dvalues[i] = (Datum)0;
            continue;
        }
        Oid typinput, typioparam;
        getTypeInputInfo(tupdesc->attrs[i]->atttypid, &typinput, &typioparam);
        dvalues[i] =
            OidFunctionCall3(typinput, CStringGetDatum(values[i]), ObjectIdGetDatum(typioparam),
                             Int32GetDatum(tupdesc->attrs[i]->atttypmod));
    }
    HeapTuple tuple = heap_formtuple(tupdesc, dvalues, nulls);
    // The slot owns the row, so the clear after the receiver call frees it.
    ExecStoreTuple(tuple, tstate->slot, InvalidBuffer, true);
    (*tstate->dest->receiveSlot)(tstate->slot, tstate->dest);
    ExecClearTuple(tstate->slot);
    pfree(dvalues);
    pfree(nulls);
}

void end_tup_output(TupOutputState *tstate)
{
    (*tstate->dest->rShutdown)(tstate->dest);
    ExecDropSingleTupleTableSlot(tstate->slot);
    pfree(tstate);
}
