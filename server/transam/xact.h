/*
 * The transaction manager: the stack of open transaction levels of this
 * process (the top-level transaction and its subtransactions), the block
 * states that map client commands onto them, savepoints, the command
 * counter, the transaction's start time and settings, and the commit and
 * abort WAL records of resource manager 1 with their replay.
 *
 * Query-boundary entry points are called around every command
 * (StartTransactionCommand, CommitTransactionCommand, and
 * AbortCurrentTransaction after an error); the transaction statements set a
 * pending block state that the CommitTransactionCommand ending the statement
 * acts on.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/storage/relfilenode.h"
#include "server/transam/xlog.h"
#include "server/types/timestamp.h"

#define TopSubTransactionId ((SubTransactionId)1)

/* Isolation levels */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3

/* default_transaction_isolation and default_transaction_read_only, and the
 * current transaction's copies (SET TRANSACTION changes those). */
extern int DefaultXactIsoLevel;
extern int XactIsoLevel;
extern bool DefaultXactReadOnly, XactReadOnly;
/* Commit delay in microseconds, and the other open transactions needed. */
extern int CommitDelay, CommitSiblings;

/* ---- Query boundaries ---- */

void StartTransactionCommand(void);
void CommitTransactionCommand(void);
void AbortCurrentTransaction(void);
/* Leaves every level whatever its state (process exit, clean-up). */
void AbortOutOfAnyTransaction(void);

/* ---- Transaction statements ---- */

void BeginTransactionBlock(void);
/* COMMIT: false when the block will roll back instead (tag ROLLBACK). */
bool EndTransactionBlock(void);
void UserAbortTransactionBlock(void);
/* PREPARE TRANSACTION: false when nothing will be prepared. */
bool PrepareTransactionBlock(char *gid);

/* Savepoints; options is the statement's option list, whose
 * "savepoint_name" element names the savepoint. */
void DefineSavepoint(char *name);
void ReleaseSavepoint(List *options);
void RollbackToSavepoint(List *options);
/* Subtransactions that take effect at once (procedural languages). */
void BeginInternalSubTransaction(char *name);
void ReleaseCurrentSubTransaction(void);
void RollbackAndReleaseCurrentSubTransaction(void);

/* Guards of statements that must, or must not, run inside a block. */
void PreventTransactionChain(void *stmtNode, const char *stmtType);
void RequireTransactionChain(void *stmtNode, const char *stmtType);
bool IsInTransactionChain(void *stmtNode);

/* ---- State ---- */

bool IsTransactionState(void);
bool IsAbortedTransactionBlockState(void);
bool IsTransactionBlock(void);
bool IsTransactionOrTransactionBlock(void);
bool IsSubTransaction(void);
/* 'I' idle, 'T' in a block, 'E' in a failed block. */
char TransactionBlockStatusCode(void);

/* The top level's id (0 when none is assigned). */
TransactionId GetTopTransactionId(void);
/* The current level's id, assigned first if the level has none. */
TransactionId GetCurrentTransactionId(void);
/* The current level's id, 0 if none (for the WAL record header). */
TransactionId GetCurrentTransactionIdIfAny(void);
SubTransactionId GetCurrentSubTransactionId(void);
CommandId GetCurrentCommandId(void);
/* The start time of the current top-level transaction, fixed for the whole
 * transaction. */
TimestampTz GetCurrentTransactionStartTimestamp(void);
/* Nesting depth of the current transaction: 0 outside any, 1 for the top
 * level, one more per open subtransaction. */
int GetCurrentTransactionNestLevel(void);
/* Does xid belong to this backend's open transaction tree (its own level
 * ids and committed children, not aborted subtransactions)? */
bool TransactionIdIsCurrentTransactionId(TransactionId xid);
void CommandCounterIncrement(void);

/* ---- Callbacks for loadable modules ---- */

typedef enum XactCallbackEvent {
    XACT_CB_COMMIT = 0,
    XACT_CB_ABORT = 1,
    XACT_CB_PREPARE = 2
} XactCallbackEvent;
typedef void (*XactCallback)(XactCallbackEvent event, void *arg);

typedef enum SubXactCallbackEvent {
    SUBXACT_CB_START = 0,
    SUBXACT_CB_COMMIT = 1,
    SUBXACT_CB_ABORT = 2
} SubXactCallbackEvent;
typedef void (*SubXactCallback)(SubXactCallbackEvent event, SubTransactionId mySubid,
                                SubTransactionId parentSubid, void *arg);

void RegisterXactCallback(XactCallback callback, void *arg);
void UnregisterXactCallback(XactCallback callback, void *arg);
void RegisterSubXactCallback(SubXactCallback callback, void *arg);
void UnregisterSubXactCallback(SubXactCallback callback, void *arg);

/* ---- Commit and abort records (resource manager 1) ---- */

#define XLOG_XACT_COMMIT 0x00
#define XLOG_XACT_PREPARE 0x10
#define XLOG_XACT_ABORT 0x20
#define XLOG_XACT_COMMIT_PREPARED 0x30
#define XLOG_XACT_ABORT_PREPARED 0x40

/* The fixed part of commit and abort records; relCount RelFileNodes and
 * subxactCount transaction ids follow. */
typedef struct XactCommitData {
    int32 endTime; /* seconds since 1970 */
    int32 relCount;
    int32 subxactCount;
} XactCommitData;

typedef XactCommitData XactAbortData;

static_assert(sizeof(XactCommitData) == 12);
constexpr uint32 MinSizeOfXactCommit = 12;
constexpr uint32 MinSizeOfXactAbort = 12;

/* The number of committed children of the current level, and (when any) a
 * palloc'd array of them. */
int xactGetCommittedChildren(TransactionId **ptr);

void xact_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void xact_desc(StringInfo buf, uint8 xl_info, char *rec);

#endif
