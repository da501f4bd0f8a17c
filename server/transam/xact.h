/*
 * The transaction state machine: what the storage modules and the SQL
 * current-time functions ask of it.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/foundation/c.h"
#include "server/transam/xlog.h"
#include "server/types/timestamp.h"

#define TopSubTransactionId ((SubTransactionId)1)

/* The current top-level transaction id (0 when none is assigned). */
TransactionId GetTopTransactionId(void);
/* The current (sub)transaction's id, 0 when it has none (the xid of WAL
 * records). */
TransactionId GetCurrentTransactionIdIfAny(void);
bool IsTransactionState(void);
bool IsTransactionOrTransactionBlock(void);
CommandId GetCurrentCommandId(void);
SubTransactionId GetCurrentSubTransactionId(void);
void StartTransactionCommand(void);
void CommitTransactionCommand(void);

/* The start time of the current top-level transaction, fixed for the whole
 * transaction. */
TimestampTz GetCurrentTransactionStartTimestamp(void);

/* Replay and description of commit and abort records (resource manager 1). */
void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void xact_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
