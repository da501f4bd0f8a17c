/*
 * Result receivers: where the executor hands every result row.
 * Least version in dest_stub.cpp (the discarding receiver only) until the
 * backend's receivers exist.
 */
#ifndef ZQ_PROCESS_DEST_H
#define ZQ_PROCESS_DEST_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/miscadmin.h"

struct TupleTableSlot;
struct PortalData;

typedef struct DestReceiver DestReceiver;
struct DestReceiver {
    void (*receiveSlot)(struct TupleTableSlot *slot, DestReceiver *self);
    void (*rStartup)(DestReceiver *self, int operation, TupleDesc typeinfo);
    void (*rShutdown)(DestReceiver *self);
    void (*rDestroy)(DestReceiver *self);
    DestKind mydest;
};

/* Discards every row. */
extern DestReceiver *None_Receiver;

DestReceiver *CreateDestReceiver(DestKind dest, struct PortalData *portal);

#endif
