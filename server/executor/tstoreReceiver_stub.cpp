/*
 * Least version of the receiver that appends rows to a tuple store: rows
 * arrive in slots (projected rows are materialised first) and are copied
 * in the store's context.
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
