/*
 * Two-phase commit: what shared-memory set-up, the transaction manager,
 * checkpoints and start-up ask of it, and how many transactions may be
 * prepared at once.  Least version in twophase_stub.cpp until prepared
 * transactions exist.
 */
#ifndef ZQ_TRANSAM_TWOPHASE_H
#define ZQ_TRANSAM_TWOPHASE_H

#include "server/foundation/c.h"
#include "server/transam/xlogdefs.h"
#include "server/types/timestamp.h"

Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

extern int max_prepared_xacts;

/* The entry of one prepared transaction. */
typedef struct GlobalTransactionData *GlobalTransaction;

/* PREPARE TRANSACTION: reserves the entry, collects the state records
 * between StartPrepare and EndPrepare, which writes the PREPARE record and
 * the state file and makes the entry valid. */
GlobalTransaction MarkAsPreparing(TransactionId xid, const char *gid, TimestampTz prepared_at,
                                  Oid owner, Oid databaseid);
void StartPrepare(GlobalTransaction gxact);
void EndPrepare(GlobalTransaction gxact);
/* Adds a record of a resource manager's state (between StartPrepare and
 * EndPrepare); info tells the kind, data and len its content. */
void RegisterTwoPhaseRecord(uint8 rmid, uint16 info, const void *data, uint32 len);

/* Checkpoints write out the state of transactions prepared before redo. */
void CheckPointTwoPhase(XLogRecPtr redo_horizon);

/* Start-up: the oldest xid of a prepared transaction's state file (the
 * next xid when there is none), and the prepared transactions restored. */
TransactionId PrescanPreparedTransactions(void);
void RecoverPreparedTransactions(void);

/* Replay of the PREPARE and COMMIT/ROLLBACK PREPARED records. */
void RecreateTwoPhaseFile(TransactionId xid, void *content, int len);
void RemoveTwoPhaseFile(TransactionId xid, bool giveWarning);

#endif
