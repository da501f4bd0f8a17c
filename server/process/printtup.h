/*
 * The row senders: the client's (row description 'T' and data rows 'D' in
 * the forms of protocol 3 and of the older protocols, text or binary) and
 * the stand-alone backend's printer on standard output.
 */
#ifndef ZQ_PROCESS_PRINTTUP_H
#define ZQ_PROCESS_PRINTTUP_H

#include "server/process/dest.h"

struct List;

/* A new row sender for the portal's rows (dest DestRemote sends a row
 * description at start-up, DestRemoteExecute does not). */
DestReceiver *printtup_create_DR(DestKind dest, Portal portal);

/* Sends 'T' for the descriptor; targetlist (or NIL) gives the source
 * table and column of each result column, formats (or null: all text)
 * the format code of each. */
void SendRowDescriptionMessage(TupleDesc typeinfo, struct List *targetlist, int16 *formats);

/* The stand-alone printer (DestDebug). */
void debugStartup(DestReceiver *self, int operation, TupleDesc typeinfo);
void debugtup(struct TupleTableSlot *slot, DestReceiver *self);

#endif
