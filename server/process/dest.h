/*
 * Result destinations: where a command's rows go (a DestReceiver) and the
 * three replies that frame a command for the client (command-complete,
 * empty-query and ReadyForQuery).
 *
 * A receiver is a table of operations followed by its kind; one that needs
 * private state is a larger record beginning with DestReceiver.  The
 * executor calls startup, then receive once per row, then shutdown; a
 * receiver may see several startup/shutdown pairs (one per cursor fetch).
 * Whoever made the receiver calls destroy when done with it.
 */
#ifndef ZQ_PROCESS_DEST_H
#define ZQ_PROCESS_DEST_H

#include "server/access/common/tupdesc.h"
#include "server/foundation/miscadmin.h"

struct TupleTableSlot;
typedef struct PortalData *Portal;

/* Size of every completion text buffer. */
#define COMPLETION_TAG_BUFSIZE 64

typedef struct DestReceiver DestReceiver;
struct DestReceiver {
    void (*receiveSlot)(struct TupleTableSlot *slot, DestReceiver *self);
    void (*rStartup)(DestReceiver *self, int operation, TupleDesc typeinfo);
    void (*rShutdown)(DestReceiver *self);
    void (*rDestroy)(DestReceiver *self);
    DestKind mydest;
};

/* The shared receiver that drops every row (MOVE, SELECT INTO, rows of
 * rule-added queries under the extended protocol). */
extern DestReceiver *None_Receiver;

/* The receiver for a destination; portal is needed by DestRemote,
 * DestRemoteExecute and DestTuplestore. */
DestReceiver *CreateDestReceiver(DestKind dest, Portal portal);

void BeginCommand(const char *commandTag, DestKind dest);
/* Sends the command-complete message to a client destination. */
void EndCommand(const char *commandTag, DestKind dest);
/* Sends the empty-query reply to a client destination. */
void NullCommand(DestKind dest);
/* Sends ReadyForQuery with the transaction status and flushes. */
void ReadyForQuery(DestKind dest);

#endif
