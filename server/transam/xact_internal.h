/*
 * Internals of the transaction manager shared by its three modules:
 * xact.cpp (the state machine and the top level), xact_sub.cpp
 * (subtransactions and savepoints) and xact_record.cpp (commit and abort
 * records, their replay and descriptions); two-phase commit (twophase.cpp)
 * records the end of prepared transactions through the last two.
 */
#ifndef ZQ_TRANSAM_XACT_INTERNAL_H
#define ZQ_TRANSAM_XACT_INTERNAL_H

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/resowner.h"
#include "server/storage/relfilenode.h"
#include "server/transam/xact.h"

namespace zq_xact
{

/* Low-level state of one transaction level. */
typedef enum TransState {
    TRANS_DEFAULT = 0, /* idle */
    TRANS_START = 1,
    TRANS_INPROGRESS = 2,
    TRANS_COMMIT = 3,
    TRANS_ABORT = 4,
    TRANS_PREPARE = 5
} TransState;

/* High-level (block) state, driven by the client's commands. */
typedef enum BlockState {
    TBLOCK_DEFAULT = 0,           /* idle, no transaction */
    TBLOCK_STARTED = 1,           /* single-statement transaction running */
    TBLOCK_BEGIN = 2,             /* BEGIN seen; in a block from the end of the command */
    TBLOCK_INPROGRESS = 3,        /* inside a transaction block */
    TBLOCK_END = 4,               /* COMMIT seen; commit at the end of the command */
    TBLOCK_ABORT = 5,             /* failed block, waiting for ROLLBACK */
    TBLOCK_ABORT_END = 6,         /* failed block ended by the client */
    TBLOCK_ABORT_PENDING = 7,     /* live block rolled back by the client */
    TBLOCK_PREPARE = 8,           /* PREPARE TRANSACTION seen */
    TBLOCK_SUBBEGIN = 9,          /* savepoint pushed, to be started */
    TBLOCK_SUBINPROGRESS = 10,    /* subtransaction running */
    TBLOCK_SUBEND = 11,           /* RELEASE (or COMMIT) seen */
    TBLOCK_SUBABORT = 12,         /* failed subtransaction, waiting for ROLLBACK TO */
    TBLOCK_SUBABORT_END = 13,     /* failed subtransaction to be cleaned up */
    TBLOCK_SUBABORT_PENDING = 14, /* live subtransaction to be aborted */
    TBLOCK_SUBRESTART = 15,       /* live target of ROLLBACK TO */
    TBLOCK_SUBABORT_RESTART = 16  /* failed target of ROLLBACK TO */
} BlockState;

/* One open transaction level; the top level is TopTransactionStateData,
 * subtransaction levels live in TopTransactionContext. */
typedef struct TransactionStateData {
    TransactionId xid;      /* 0 until assigned */
    SubTransactionId subid; /* 1 for the top level; 0 when idle */
    char *name;             /* savepoint name, in TopTransactionContext */
    int32 savepointLevel;   /* RELEASE/ROLLBACK TO see only this level */
    TransState state;
    BlockState blockState;
    int32 nestlvl;         /* 1 for the top level; 0 when idle */
    MemoryContext context; /* the level's memory context */
    ResourceOwner owner;   /* the level's resource owner */
    List *children;        /* committed children's xids, commit order */
    Oid currentUser;       /* role when the subtransaction began */
    bool prevReadOnly;     /* XactReadOnly when it began */
    struct TransactionStateData *parent;
} TransactionStateData;

typedef TransactionStateData *TransactionState;

extern TransactionStateData TopTransactionStateData;
extern TransactionState CurrentTransactionState;
extern SubTransactionId currentSubTransactionId;
extern CommandId currentCommandId;

const char *TransStateAsString(TransState state);
/* At DEBUG3: the label and one line per open level. */
void ShowTransactionState(const char *label);

/* "<where>: unexpected state <block state>" at elevel (ERROR or FATAL). */
[[noreturn]] void UnexpectedBlockState(int elevel, const char *where, BlockState blockState);

void CallSubXactCallbacks(SubXactCallbackEvent event, SubTransactionId mySubid,
                          SubTransactionId parentSubid);

/* Runs fn with no catch point: an ERROR inside would re-enter the abort
 * code that is running, so it ends the process (FATAL) instead. */
template <typename Fn> void RunWithoutCatchPoint(Fn fn)
{
    ZQCatchPoint *saved = ZQ_exception_stack;
    ZQ_exception_stack = nullptr;
    fn();
    ZQ_exception_stack = saved;
}

} // namespace zq_xact

/* Level machinery of subtransactions (xact_sub.cpp). */
void StartSubTransaction(void);
void CommitSubTransaction(void);
void AbortSubTransaction(void);
void CleanupSubTransaction(void);
void AssignSubTransactionId(zq_xact::TransactionState s);

/* Durable end of a (sub)transaction (xact_record.cpp). */
void RecordTransactionCommit(void);
void RecordTransactionAbort(void);
void RecordSubTransactionCommit(void);
void RecordSubTransactionAbort(void);
/* The end of a prepared transaction, recorded by the session finishing it
 * (non-transactional records of that session). */
void RecordTransactionCommitPrepared(TransactionId xid, int nchildren, TransactionId *children,
                                     int nrels, RelFileNode *rels);
void RecordTransactionAbortPrepared(TransactionId xid, int nchildren, TransactionId *children,
                                    int nrels, RelFileNode *rels);

#endif
