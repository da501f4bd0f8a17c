/*
 * The receiver that appends every row it is sent to a tuple store: held
 * cursors and utility statements that return rows keep their results in
 * one.  The store takes its own copy of each row, made in the context the
 * receiver was given (the store's owner's), so the row may come from a
 * slot that is reused for the next one.
 */
#include "server/executor/executor.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/palloc.h"
#include "server/nodes/execnodes.h"

namespace
{

struct TStoreState {
    DestReceiver pub;
    TuplestoreState *tstore;
    MemoryContext cxt;
};

void tstoreStartupReceiver(DestReceiver *, int, TupleDesc) {}

void tstoreReceiveSlot(TupleTableSlot *slot, DestReceiver *self)
{
    auto *myState = reinterpret_cast<TStoreState *>(self);
    MemoryContext oldcxt = MemoryContextSwitchTo(myState->cxt);
    /* A slot holding only column values gets a physical row first. */
    tuplestore_puttuple(myState->tstore, ExecFetchSlotTuple(slot));
    MemoryContextSwitchTo(oldcxt);
}

void tstoreShutdownReceiver(DestReceiver *) {}

void tstoreDestroyReceiver(DestReceiver *self)
{
    pfree(self);
}

} // namespace

DestReceiver *CreateTuplestoreDestReceiver(TuplestoreState *tStore, MemoryContext tContext)
{
    TStoreState *self = palloc0_object(TStoreState);
    self->pub.receiveSlot = tstoreReceiveSlot;
    self->pub.rStartup = tstoreStartupReceiver;
    self->pub.rShutdown = tstoreShutdownReceiver;
    self->pub.rDestroy = tstoreDestroyReceiver;
    self->pub.mydest = DestTuplestore;
    self->tstore = tStore;
    self->cxt = tContext;
    return &self->pub;
}
