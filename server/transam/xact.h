/*
 * The transaction state machine: what the storage modules and the SQL
 * current-time functions ask of it.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/foundation/c.h"
#include "server/types/timestamp.h"

#define TopSubTransactionId ((SubTransactionId)1)

/* The current top-level transaction id (0 when none is assigned). */
TransactionId GetTopTransactionId(void);
/* Does xid belong to this backend's open transaction tree? */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
bool IsTransactionState(void);
bool IsTransactionOrTransactionBlock(void);
CommandId GetCurrentCommandId(void);
SubTransactionId GetCurrentSubTransactionId(void);
void StartTransactionCommand(void);
void CommitTransactionCommand(void);

/* The isolation level of the current transaction (XACT_* values). */
extern int XactIsoLevel;

/* The start time of the current top-level transaction, fixed for the whole
 * transaction. */
TimestampTz GetCurrentTransactionStartTimestamp(void);

#endif
