/*
 * The transaction state machine: what the storage modules, the SQL
 * current-time functions and the configuration registry ask of it, and its
 * settings.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/foundation/c.h"
#include "server/transam/xlog.h"
#include "server/types/timestamp.h"

#define TopSubTransactionId ((SubTransactionId)1)

/* The current top-level transaction id (0 when none is assigned). */
TransactionId GetTopTransactionId(void);
/* Does xid belong to this backend's open transaction tree? */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
/* The current (sub)transaction's id, assigned on first use. */
TransactionId GetCurrentTransactionId(void);
/* The current (sub)transaction's id, 0 when it has none (the xid of WAL
 * records). */
TransactionId GetCurrentTransactionIdIfAny(void);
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

/* Replay and description of commit and abort records (resource manager 1). */
void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void xact_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

/* Isolation levels */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3

extern int DefaultXactIsoLevel;
extern bool DefaultXactReadOnly, XactReadOnly;
/* Commit delay in microseconds, and the other open transactions needed. */
extern int CommitDelay, CommitSiblings;

/* Nesting depth of the current transaction: 0 outside any, 1 for the top
 * level, one more per open subtransaction. */
int GetCurrentTransactionNestLevel(void);
bool IsSubTransaction(void);

/* Test hook of the stand-in: the nesting level the two functions above
 * report (no transactions exist yet). */
extern int xact_stub_nest_level;

#endif
