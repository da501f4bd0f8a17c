/*
 * The transaction state machine: top-level transactions and the block
 * states of the transaction statements (see xact.h).
 *
 * Every open level is a TransactionStateData on a stack (top level static,
 * subtransactions below it, see xact_sub.cpp).  Each level has a low-level
 * state (DEFAULT, START, INPROGR, COMMIT, ABORT, PREPARE) and a block state
 * that says what the client asked for.  Transaction statements only set a
 * pending block state; the CommitTransactionCommand that ends the
 * statement acts on it, so a statement's own work always runs inside the
 * transaction it belongs to.
 *
 * Abort is split in two: AbortTransaction gives back everything an error
 * may have left held (it must work after any error) and marks the
 * transaction aborted; CleanupTransaction frees its memory and owner later,
 * so a failed block can stay in ABORT until the client ends it.  An ERROR
 * raised while the abort code runs ends the process (FATAL): re-entering the
 * abort from the main loop would only fail again.
 *
 * End-of-transaction hooks of the other modules are called directly, in a
 * fixed order that matters: invalidation messages are sent before the
 * heavyweight locks are released, pins are released before locks, and the
 * process's published xid is cleared after the commit-log update but before
 * the locks go.
 *
 * Invariants: outside a transaction CurrentTransactionState is the top
 * level with state and block state DEFAULT, nestlvl 0, no context or owner;
 * while a transaction is open TopTransactionContext, TopTransactionResourceOwner
 * and the top level's fields agree; the current level is the innermost one.
 */
#include "server/transam/xact.h"

#include "server/catalog/catcache.h"
#include "server/catalog/inval.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/commands/async.h"
#include "server/commands/tablecmds.h"
#include "server/commands/trigger.h"
#include "server/executor/spi.h"
#include "server/foundation/elog.h"
#include "server/init/flatfiles.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/nodes.h"
#include "server/process/lofuncs.h"
#include "server/process/portal.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/multixact.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xact_internal.h"

namespace zq_xact
{
namespace
{
void ClearProcXids(void);
} // namespace
} // namespace zq_xact

int DefaultXactIsoLevel = XACT_READ_COMMITTED;
int XactIsoLevel = XACT_READ_COMMITTED;
bool DefaultXactReadOnly = false;
bool XactReadOnly = false;
int CommitDelay = 0;
int CommitSiblings = 5;

namespace zq_xact
{

TransactionStateData TopTransactionStateData = {};
TransactionState CurrentTransactionState = &TopTransactionStateData;
SubTransactionId currentSubTransactionId = 0;
CommandId currentCommandId = 0;

namespace
{

TimestampTz xactStartTimestamp = 0;
/* The global identifier of PREPARE TRANSACTION, in TopTransactionContext. */
char *prepareGID = nullptr;

struct XactCallbackItem {
    XactCallbackItem *next;
    XactCallback callback;
    void *arg;
};

struct SubXactCallbackItem {
    SubXactCallbackItem *next;
    SubXactCallback callback;
    void *arg;
};

XactCallbackItem *Xact_callbacks = nullptr;
SubXactCallbackItem *SubXact_callbacks = nullptr;

void CallXactCallbacks(XactCallbackEvent event)
{
    for (XactCallbackItem *item = Xact_callbacks; item != nullptr; item = item->next)
        item->callback(event, item->arg);
}

/* Removes the first item of the list whose callback and argument match. */
template <typename Item, typename Callback>
void UnregisterItem(Item **list, Callback callback, void *arg)
{
    for (Item **link = list; *link != nullptr; link = &(*link)->next) {
        Item *item = *link;
        if (item->callback == callback && item->arg == arg) {
            *link = item->next;
            pfree(item);
            return;
        }
    }
}

template <typename Item, typename Callback>
void RegisterItem(Item **list, Callback callback, void *arg)
{
    Item *item = MemoryContextAlloc_object<Item>(TopMemoryContext);
    item->callback = callback;
    item->arg = arg;
    item->next = *list;
    *list = item;
}

/* ---- Top-level transactions ---- */

void AtStart_Memory(void)
{
    TransactionState s = CurrentTransactionState;
    Assert(TopTransactionContext == nullptr);
    TopTransactionContext =
        AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    CurTransactionContext = TopTransactionContext;
    s->context = TopTransactionContext;
    MemoryContextSwitchTo(CurTransactionContext);
}

void AtStart_ResourceOwner(void)
{
    TransactionState s = CurrentTransactionState;
    Assert(TopTransactionResourceOwner == nullptr);
    ResourceOwner owner = ResourceOwnerCreate(nullptr, "TopTransaction");
    TopTransactionResourceOwner = owner;
    CurTransactionResourceOwner = owner;
    CurrentResourceOwner = owner;
    s->owner = owner;
}

void StartTransaction(void)
{
    TransactionState s = &TopTransactionStateData;
    CurrentTransactionState = s;
    if (s->state != TRANS_DEFAULT)
        elog(WARNING, "StartTransaction while in %s state", TransStateAsString(s->state));

    s->state = TRANS_START;
    s->xid = InvalidTransactionId;

    FreeXactSnapshot();

    currentCommandId = FirstCommandId;
    XactIsoLevel = DefaultXactIsoLevel;
    XactReadOnly = DefaultXactReadOnly;
    s->subid = TopSubTransactionId;
    currentSubTransactionId = TopSubTransactionId;

    AtStart_Memory();
    AtStart_ResourceOwner();

    /* Others wait for the transaction's end through the lock on its id. */
    s->xid = GetNewTransactionId(false);
    XactLockTableInsert(s->xid);

    xactStartTimestamp = GetCurrentTimestamp();

    s->nestlvl = 1;
    s->children = NIL;

    AtStart_Inval();
    AcceptInvalidationMessages();
    AfterTriggerBeginXact();

    s->state = TRANS_INPROGRESS;
    ShowTransactionState("StartTransaction");
}

/* Fires deferred triggers and converts held cursors until neither has
 * anything left to do (a held cursor's query may queue new triggers). */
void FireDeferredAndPersistCursors(bool prepare)
{
    for (;;) {
        AfterTriggerFireDeferred();
        if (prepare) {
            PrepareHoldablePortals();
            break;
        }
        if (!CommitHoldablePortals())
            break;
    }
}

/* The top level's owner released in three phases with the module hooks
 * between them; prepare hands the locks to the prepared transaction. */
void ReleaseTopLevelResources(bool isCommit, bool prepare, TransactionId xid)
{
    ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseBeforeLocks, isCommit, true);
    AtEOXact_Buffers(isCommit);
    AtEOXact_RelationCache(isCommit);
    if (prepare) {
        PostPrepare_Inval();
        PostPrepare_smgr();
        PostPrepare_MultiXact(xid);
        PostPrepare_Locks(xid);
    } else {
        /* Invalidations go out before the locks are released. */
        AtEOXact_Inval(isCommit);
        smgrDoPendingDeletes(isCommit);
        AtEOXact_MultiXact();
    }
    ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseLocks, isCommit, true);
    ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseAfterLocks, isCommit, true);
}

/* The module hooks that follow the release, in their fixed order. */
void AtEOXact_AfterRelease(bool isCommit)
{
    AtEOXact_CatCache(isCommit);
    AtEOXact_GUC(isCommit, false);
    AtEOXact_SPI(isCommit);
    AtEOXact_on_commit_actions(isCommit);
    AtEOXact_Namespace(isCommit);
}

/* Steps shared by commit, prepare and cleanup after abort: the owner, the
 * memory and the level's fields go. */
void AtEOXact_FreeLevel(void)
{
    TransactionState s = CurrentTransactionState;

    CurrentResourceOwner = nullptr;
    if (TopTransactionResourceOwner != nullptr)
        ResourceOwnerDelete(TopTransactionResourceOwner);
    s->owner = nullptr;
    CurTransactionResourceOwner = nullptr;
    TopTransactionResourceOwner = nullptr;

    MemoryContextSwitchTo(TopMemoryContext);
    if (TopTransactionContext != nullptr)
        MemoryContextDelete(TopTransactionContext);
    TopTransactionContext = nullptr;
    CurTransactionContext = nullptr;
    s->context = nullptr;
    /* The list lived in TopTransactionContext. */
    s->children = NIL;
    prepareGID = nullptr;

    s->xid = InvalidTransactionId;
    s->subid = InvalidSubTransactionId;
    s->nestlvl = 0;
    s->state = TRANS_DEFAULT;
}

void CommitTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    ShowTransactionState("CommitTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "CommitTransaction while in %s state", TransStateAsString(s->state));
    Assert(s->parent == nullptr);

    FireDeferredAndPersistCursors(false);
    AfterTriggerEndXact(true);
    AtCommit_Portals();
    PreCommit_on_commit_actions();
    AtEOXact_LargeObject(true);
    AtCommit_Notify();
    AtEOXact_UpdateFlatFiles(true);

    HOLD_INTERRUPTS();

    s->state = TRANS_COMMIT;
    RecordTransactionCommit();
    ClearProcXids();

    CallXactCallbacks(XACT_CB_COMMIT);

    ReleaseTopLevelResources(true, false, s->xid);
    AtEOXact_AfterRelease(true);
    AtEOXact_Files();
    zqstat_count_xact_commit();

    AtEOXact_FreeLevel();
    RESUME_INTERRUPTS();
}

void PrepareTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    TransactionId xid = GetCurrentTransactionId();

    ShowTransactionState("PrepareTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "PrepareTransaction while in %s state", TransStateAsString(s->state));
    Assert(s->parent == nullptr);

    FireDeferredAndPersistCursors(true);
    AfterTriggerEndXact(true);
    AtCommit_Portals();
    PreCommit_on_commit_actions();
    AtEOXact_LargeObject(true);

    HOLD_INTERRUPTS();
    s->state = TRANS_PREPARE;

    TimestampTz prepared_at = GetCurrentTimestamp();
    BufmgrCommit();

    GlobalTransaction gxact =
        MarkAsPreparing(xid, prepareGID, prepared_at, GetUserId(), MyDatabaseId);
    prepareGID = nullptr;

    StartPrepare(gxact);
    AtPrepare_Notify();
    AtPrepare_UpdateFlatFiles();
    AtPrepare_Inval();
    AtPrepare_Locks();
    AtPrepare_MultiXact();
    EndPrepare(gxact);

    /* The per-transaction WAL bookkeeping belongs to the prepared entry. */
    MyLastRecPtr.xrecoff = 0;
    MyXactMadeXLogEntry = false;
    MyXactMadeTempRelUpdate = false;

    /* The prepared entry's process record now stands for the transaction. */
    ClearProcXids();

    CallXactCallbacks(XACT_CB_PREPARE);

    ReleaseTopLevelResources(true, true, xid);
    /* PREPARE acts as COMMIT for settings; no statistics count. */
    AtEOXact_AfterRelease(true);
    AtEOXact_Files();

    AtEOXact_FreeLevel();
    RESUME_INTERRUPTS();
}

void AbortTransactionSteps(void)
{
    TransactionState s = CurrentTransactionState;

    /* What an error can leave held goes first. */
    LWLockReleaseAll();
    AbortBufferIO();
    UnlockBuffers();
    LockWaitCancel();

    if (s->state != TRANS_INPROGRESS && s->state != TRANS_PREPARE)
        elog(WARNING, "AbortTransaction while in %s state", TransStateAsString(s->state));
    Assert(s->parent == nullptr);

    s->state = TRANS_ABORT;

    MemoryContextSwitchTo(TopTransactionContext != nullptr ? TopTransactionContext
                                                           : TopMemoryContext);
    CurrentResourceOwner = TopTransactionResourceOwner;

    AtAbort_UserId();
    AfterTriggerEndXact(false);
    AtAbort_Portals();
    AtEOXact_LargeObject(false);
    AtAbort_Notify();
    AtEOXact_UpdateFlatFiles(false);

    if (TransactionIdIsValid(s->xid))
        RecordTransactionAbort();
    ClearProcXids();

    CallXactCallbacks(XACT_CB_ABORT);

    /* A transaction that failed while it started may have no owner yet. */
    if (TopTransactionResourceOwner != nullptr) {
        ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseBeforeLocks, false, true);
        AtEOXact_Buffers(false);
        AtEOXact_RelationCache(false);
        AtEOXact_Inval(false);
        smgrDoPendingDeletes(false);
        AtEOXact_MultiXact();
        ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseLocks, false, true);
        ResourceOwnerRelease(TopTransactionResourceOwner, ReleasePhaseAfterLocks, false, true);
    }

    AtEOXact_AfterRelease(false);
    smgrabort();
    AtEOXact_Files();
    zqstat_count_xact_rollback();
}

void AbortTransaction(void)
{
    HOLD_INTERRUPTS();
    RunWithoutCatchPoint(AbortTransactionSteps);
    RESUME_INTERRUPTS();
}

void CleanupTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->state != TRANS_ABORT)
        elog(FATAL, "CleanupTransaction: unexpected state %s", TransStateAsString(s->state));

    AtCleanup_Portals();
    AtEOXact_FreeLevel();
}

/* Aborts the top level and cleans it up at once. */
void AbortAndCleanupTransaction(void)
{
    AbortTransaction();
    CleanupTransaction();
    CurrentTransactionState->blockState = TBLOCK_DEFAULT;
}

/* ---- Pieces of CommitTransactionCommand ---- */

/* SUB END: commit levels into their parents while they are SUB END, then
 * act on what the block asked for. */
void CommitReleasedSubTransactions(void)
{
    do {
        CommitSubTransaction();
    } while (CurrentTransactionState->blockState == TBLOCK_SUBEND);

    TransactionState s = CurrentTransactionState;
    if (s->blockState == TBLOCK_END) {
        Assert(s->parent == nullptr);
        CommitTransaction();
        s->blockState = TBLOCK_DEFAULT;
    } else if (s->blockState == TBLOCK_PREPARE) {
        Assert(s->parent == nullptr);
        PrepareTransaction();
        s->blockState = TBLOCK_DEFAULT;
    } else {
        Assert(s->blockState == TBLOCK_INPROGRESS || s->blockState == TBLOCK_SUBINPROGRESS);
    }
}

/* SUB RESTART and SUB AB RESTRT: abort (when live) and remove the level,
 * then push and start it again empty under the same name and level. */
void RestartSubTransaction(bool abortFirst)
{
    TransactionState s = CurrentTransactionState;
    char *name = s->name;
    int32 savepointLevel = s->savepointLevel;
    s->name = nullptr; /* kept: cleanup must not free it */

    if (abortFirst)
        AbortSubTransaction();
    CleanupSubTransaction();

    DefineSavepoint(nullptr);
    s = CurrentTransactionState;
    s->name = name;
    s->savepointLevel = savepointLevel;

    Assert(s->blockState == TBLOCK_SUBBEGIN);
    StartSubTransaction();
    s->blockState = TBLOCK_SUBINPROGRESS;
}

/* Sets every level from the current one up to the top: subtransaction
 * levels by subMap, the top level by topMap; a state neither maps is FATAL. */
template <typename SubMap, typename TopMap>
void WalkLevelsToTop(const char *where, SubMap subMap, TopMap topMap)
{
    TransactionState s = CurrentTransactionState;
    for (; s->parent != nullptr; s = s->parent) {
        BlockState next = subMap(s->blockState);
        if (next == TBLOCK_DEFAULT)
            UnexpectedBlockState(FATAL, where, s->blockState);
        s->blockState = next;
    }
    BlockState next = topMap(s->blockState);
    if (next == TBLOCK_DEFAULT)
        UnexpectedBlockState(FATAL, where, s->blockState);
    s->blockState = next;
}

/* ROLLBACK of every level: live ones abort, failed ones are cleaned up. */
BlockState RollbackSubLevel(BlockState b)
{
    if (b == TBLOCK_SUBINPROGRESS)
        return TBLOCK_SUBABORT_PENDING;
    if (b == TBLOCK_SUBABORT)
        return TBLOCK_SUBABORT_END;
    return TBLOCK_DEFAULT;
}

BlockState RollbackTopLevel(BlockState b)
{
    if (b == TBLOCK_INPROGRESS)
        return TBLOCK_ABORT_PENDING;
    if (b == TBLOCK_ABORT)
        return TBLOCK_ABORT_END;
    return TBLOCK_DEFAULT;
}

void WarnNoTransactionInProgress(void)
{
    ereport(WARNING, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                      errmsg("there is no transaction in progress")));
}

/* Is the statement node part of the current query (not of a function)? */
bool StatementInQueryContext(void *stmtNode)
{
    return QueryContext != nullptr && MemoryContextContains(QueryContext, stmtNode);
}

} // namespace

namespace
{

const char *BlockStateAsString(BlockState blockState)
{
    switch (blockState) {
    case TBLOCK_DEFAULT:
        return "DEFAULT";
    case TBLOCK_STARTED:
        return "STARTED";
    case TBLOCK_BEGIN:
        return "BEGIN";
    case TBLOCK_INPROGRESS:
        return "INPROGRESS";
    case TBLOCK_END:
        return "END";
    case TBLOCK_ABORT:
        return "ABORT";
    case TBLOCK_ABORT_END:
        return "ABORT END";
    case TBLOCK_ABORT_PENDING:
        return "ABORT PEND";
    case TBLOCK_PREPARE:
        return "PREPARE";
    case TBLOCK_SUBBEGIN:
        return "SUB BEGIN";
    case TBLOCK_SUBINPROGRESS:
        return "SUB INPROGRS";
    case TBLOCK_SUBEND:
        return "SUB END";
    case TBLOCK_SUBABORT:
        return "SUB ABORT";
    case TBLOCK_SUBABORT_END:
        return "SUB ABORT END";
    case TBLOCK_SUBABORT_PENDING:
        return "SUB ABRT PEND";
    case TBLOCK_SUBRESTART:
        return "SUB RESTART";
    case TBLOCK_SUBABORT_RESTART:
        return "SUB AB RESTRT";
    }
    return "UNRECOGNIZED";
}

} // namespace

const char *TransStateAsString(TransState state)
{
    switch (state) {
    case TRANS_DEFAULT:
        return "DEFAULT";
    case TRANS_START:
        return "START";
    case TRANS_INPROGRESS:
        return "INPROGR";
    case TRANS_COMMIT:
        return "COMMIT";
    case TRANS_ABORT:
        return "ABORT";
    case TRANS_PREPARE:
        return "PREPARE";
    }
    return "UNRECOGNIZED";
}

static void ShowTransactionStateRec(TransactionState s)
{
    if (s->parent != nullptr)
        ShowTransactionStateRec(s->parent);
    char *children = nodeToString(s->children);
    ereport(DEBUG3,
            (errmsg_internal("name: %s; blockState: %13s; state: %7s, xid/subid/cid: %u/%u/%u, "
                             "nestlvl: %d, children: %s",
                             s->name != nullptr ? s->name : "unnamed",
                             BlockStateAsString(s->blockState), TransStateAsString(s->state),
                             s->xid, s->subid, currentCommandId, s->nestlvl, children)));
    pfree(children);
}

void ShowTransactionState(const char *label)
{
    if (log_min_messages > DEBUG3 && client_min_messages > DEBUG3)
        return;
    ereport(DEBUG3, (errmsg_internal("%s", label)));
    ShowTransactionStateRec(CurrentTransactionState);
}

void UnexpectedBlockState(int elevel, const char *where, BlockState blockState)
{
    elog(elevel, "%s: unexpected state %s", where, BlockStateAsString(blockState));
    abort(); /* ERROR and FATAL do not return */
}

void CallSubXactCallbacks(SubXactCallbackEvent event, SubTransactionId mySubid,
                          SubTransactionId parentSubid)
{
    for (SubXactCallbackItem *item = SubXact_callbacks; item != nullptr; item = item->next)
        item->callback(event, mySubid, parentSubid, item->arg);
}

namespace
{

/* Clears the process's published xid, xmin and subtransaction cache under
 * ProcArrayLock: other processes now see the transaction as finished. */
void ClearProcXids(void)
{
    if (MyProc == nullptr)
        return;
    LWLockAcquire(ProcArrayLock, LW_EXCLUSIVE);
    __atomic_store_n(&MyProc->xid, InvalidTransactionId, __ATOMIC_RELAXED);
    __atomic_store_n(&MyProc->xmin, InvalidTransactionId, __ATOMIC_RELAXED);
    __atomic_store_n(&MyProc->subxids.nxids, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&MyProc->subxids.overflowed, false, __ATOMIC_RELAXED);
    LWLockRelease(ProcArrayLock);
}

} // namespace

} // namespace zq_xact

using namespace zq_xact;

/* ---- Query boundaries ---- */

void StartTransactionCommand(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_DEFAULT:
        StartTransaction();
        s->blockState = TBLOCK_STARTED;
        break;
    case TBLOCK_INPROGRESS:
    case TBLOCK_SUBINPROGRESS:
    case TBLOCK_ABORT:
    case TBLOCK_SUBABORT:
        /* Inside a block; a failed one accepts only its ending commands,
         * which the main loop checks. */
        break;
    default:
        UnexpectedBlockState(ERROR, "StartTransactionCommand", s->blockState);
    }
    Assert(CurTransactionContext != nullptr);
    MemoryContextSwitchTo(CurTransactionContext);
}

void CommitTransactionCommand(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_DEFAULT:
        UnexpectedBlockState(FATAL, "CommitTransactionCommand", s->blockState);
    case TBLOCK_STARTED:
    case TBLOCK_END:
        CommitTransaction();
        s->blockState = TBLOCK_DEFAULT;
        break;
    case TBLOCK_BEGIN:
        s->blockState = TBLOCK_INPROGRESS;
        break;
    case TBLOCK_INPROGRESS:
    case TBLOCK_SUBINPROGRESS:
        CommandCounterIncrement();
        break;
    case TBLOCK_ABORT:
    case TBLOCK_SUBABORT:
        break;
    case TBLOCK_ABORT_END:
        CleanupTransaction();
        s->blockState = TBLOCK_DEFAULT;
        break;
    case TBLOCK_ABORT_PENDING:
        AbortAndCleanupTransaction();
        break;
    case TBLOCK_PREPARE:
        PrepareTransaction();
        s->blockState = TBLOCK_DEFAULT;
        break;
    case TBLOCK_SUBBEGIN:
        StartSubTransaction();
        s->blockState = TBLOCK_SUBINPROGRESS;
        break;
    case TBLOCK_SUBEND:
        CommitReleasedSubTransactions();
        break;
    case TBLOCK_SUBABORT_END:
        CleanupSubTransaction();
        CommitTransactionCommand();
        break;
    case TBLOCK_SUBABORT_PENDING:
        AbortSubTransaction();
        CleanupSubTransaction();
        CommitTransactionCommand();
        break;
    case TBLOCK_SUBRESTART:
        RestartSubTransaction(true);
        break;
    case TBLOCK_SUBABORT_RESTART:
        RestartSubTransaction(false);
        break;
    }
}

void AbortCurrentTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_DEFAULT:
        if (s->state == TRANS_DEFAULT)
            break;
        /* An error while the transaction started: no warning for that. */
        if (s->state == TRANS_START)
            s->state = TRANS_INPROGRESS;
        AbortAndCleanupTransaction();
        break;
    case TBLOCK_STARTED:
    case TBLOCK_BEGIN:
    case TBLOCK_END:
    case TBLOCK_ABORT_PENDING:
    case TBLOCK_PREPARE:
        AbortAndCleanupTransaction();
        break;
    case TBLOCK_INPROGRESS:
        /* Cleanup waits for the client's ROLLBACK. */
        AbortTransaction();
        s->blockState = TBLOCK_ABORT;
        break;
    case TBLOCK_ABORT:
    case TBLOCK_SUBABORT:
        break;
    case TBLOCK_ABORT_END:
        CleanupTransaction();
        s->blockState = TBLOCK_DEFAULT;
        break;
    case TBLOCK_SUBINPROGRESS:
        AbortSubTransaction();
        s->blockState = TBLOCK_SUBABORT;
        break;
    case TBLOCK_SUBBEGIN:
    case TBLOCK_SUBEND:
    case TBLOCK_SUBABORT_PENDING:
    case TBLOCK_SUBRESTART:
        AbortSubTransaction();
        CleanupSubTransaction();
        AbortCurrentTransaction();
        break;
    case TBLOCK_SUBABORT_END:
    case TBLOCK_SUBABORT_RESTART:
        CleanupSubTransaction();
        AbortCurrentTransaction();
        break;
    }
}

void AbortOutOfAnyTransaction(void)
{
    for (;;) {
        TransactionState s = CurrentTransactionState;
        switch (s->blockState) {
        case TBLOCK_DEFAULT:
            /* A half-started transaction in DEFAULT is left alone. */
            return;
        case TBLOCK_SUBBEGIN:
        case TBLOCK_SUBINPROGRESS:
        case TBLOCK_SUBEND:
        case TBLOCK_SUBABORT_PENDING:
        case TBLOCK_SUBRESTART:
            AbortSubTransaction();
            CleanupSubTransaction();
            break;
        case TBLOCK_SUBABORT:
        case TBLOCK_SUBABORT_END:
        case TBLOCK_SUBABORT_RESTART:
            CleanupSubTransaction();
            break;
        case TBLOCK_STARTED:
        case TBLOCK_BEGIN:
        case TBLOCK_INPROGRESS:
        case TBLOCK_END:
        case TBLOCK_ABORT_PENDING:
        case TBLOCK_PREPARE:
            AbortAndCleanupTransaction();
            break;
        case TBLOCK_ABORT:
        case TBLOCK_ABORT_END:
            CleanupTransaction();
            s->blockState = TBLOCK_DEFAULT;
            break;
        }
    }
}

/* ---- Transaction statements ---- */

void BeginTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_STARTED:
        s->blockState = TBLOCK_BEGIN;
        break;
    case TBLOCK_INPROGRESS:
    case TBLOCK_SUBINPROGRESS:
    case TBLOCK_ABORT:
    case TBLOCK_SUBABORT:
        ereport(WARNING, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                          errmsg("there is already a transaction in progress")));
        break;
    default:
        UnexpectedBlockState(FATAL, "BeginTransactionBlock", s->blockState);
    }
}

bool EndTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_INPROGRESS:
        s->blockState = TBLOCK_END;
        return true;
    case TBLOCK_ABORT:
        s->blockState = TBLOCK_ABORT_END;
        return false;
    case TBLOCK_SUBINPROGRESS:
        WalkLevelsToTop(
            "EndTransactionBlock",
            [](BlockState b) { return b == TBLOCK_SUBINPROGRESS ? TBLOCK_SUBEND : TBLOCK_DEFAULT; },
            [](BlockState b) { return b == TBLOCK_INPROGRESS ? TBLOCK_END : TBLOCK_DEFAULT; });
        return true;
    case TBLOCK_SUBABORT:
        WalkLevelsToTop("EndTransactionBlock", RollbackSubLevel, RollbackTopLevel);
        return false;
    case TBLOCK_STARTED:
        /* The command's own transaction commits. */
        WarnNoTransactionInProgress();
        return true;
    default:
        UnexpectedBlockState(FATAL, "EndTransactionBlock", s->blockState);
    }
}

void UserAbortTransactionBlock(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_INPROGRESS:
        s->blockState = TBLOCK_ABORT_PENDING;
        break;
    case TBLOCK_ABORT:
        s->blockState = TBLOCK_ABORT_END;
        break;
    case TBLOCK_SUBINPROGRESS:
    case TBLOCK_SUBABORT:
        WalkLevelsToTop("UserAbortTransactionBlock", RollbackSubLevel, RollbackTopLevel);
        break;
    case TBLOCK_STARTED:
        WarnNoTransactionInProgress();
        s->blockState = TBLOCK_ABORT_PENDING;
        break;
    default:
        UnexpectedBlockState(FATAL, "UserAbortTransactionBlock", s->blockState);
    }
}

bool PrepareTransactionBlock(char *gid)
{
    bool result = EndTransactionBlock();
    if (!result)
        return false;

    TransactionState s = CurrentTransactionState;
    while (s->parent != nullptr)
        s = s->parent;
    if (s->blockState != TBLOCK_END)
        return false; /* no block: EndTransactionBlock warned */
    prepareGID = MemoryContextStrdup(TopTransactionContext, gid);
    s->blockState = TBLOCK_PREPARE;
    return true;
}

void PreventTransactionChain(void *stmtNode, const char *stmtType)
{
    if (IsTransactionBlock())
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("%s cannot run inside a transaction block", stmtType)));
    if (IsSubTransaction())
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("%s cannot run inside a subtransaction", stmtType)));
    if (!StatementInQueryContext(stmtNode))
        ereport(ERROR, (errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
                        errmsg("%s cannot be executed from a function", stmtType)));
    BlockState b = CurrentTransactionState->blockState;
    if (b != TBLOCK_DEFAULT && b != TBLOCK_STARTED)
        elog(FATAL, "cannot prevent transaction chain");
}

void RequireTransactionChain(void *stmtNode, const char *stmtType)
{
    if (IsTransactionBlock() || IsSubTransaction() || !StatementInQueryContext(stmtNode))
        return;
    ereport(ERROR, (errcode(ERRCODE_NO_ACTIVE_SQL_TRANSACTION),
                    errmsg("%s may only be used in transaction blocks", stmtType)));
}

bool IsInTransactionChain(void *stmtNode)
{
    if (IsTransactionBlock() || IsSubTransaction() || !StatementInQueryContext(stmtNode))
        return true;
    BlockState b = CurrentTransactionState->blockState;
    return b != TBLOCK_DEFAULT && b != TBLOCK_STARTED;
}

/* ---- State ---- */

bool IsTransactionState(void)
{
    switch (CurrentTransactionState->state) {
    case TRANS_START:
    case TRANS_INPROGRESS:
    case TRANS_COMMIT:
    case TRANS_ABORT:
    case TRANS_PREPARE:
        return true;
    case TRANS_DEFAULT:
        break;
    }
    return false;
}

bool IsAbortedTransactionBlockState(void)
{
    BlockState b = CurrentTransactionState->blockState;
    return b == TBLOCK_ABORT || b == TBLOCK_SUBABORT;
}

bool IsTransactionBlock(void)
{
    BlockState b = CurrentTransactionState->blockState;
    return b != TBLOCK_DEFAULT && b != TBLOCK_STARTED;
}

bool IsTransactionOrTransactionBlock(void)
{
    return CurrentTransactionState->blockState != TBLOCK_DEFAULT;
}

bool IsSubTransaction(void)
{
    return CurrentTransactionState->nestlvl >= 2;
}

char TransactionBlockStatusCode(void)
{
    BlockState b = CurrentTransactionState->blockState;
    switch (b) {
    case TBLOCK_DEFAULT:
    case TBLOCK_STARTED:
        return 'I';
    case TBLOCK_BEGIN:
    case TBLOCK_INPROGRESS:
    case TBLOCK_END:
    case TBLOCK_PREPARE:
    case TBLOCK_SUBBEGIN:
    case TBLOCK_SUBINPROGRESS:
    case TBLOCK_SUBEND:
        return 'T';
    case TBLOCK_ABORT:
    case TBLOCK_ABORT_END:
    case TBLOCK_ABORT_PENDING:
    case TBLOCK_SUBABORT:
    case TBLOCK_SUBABORT_END:
    case TBLOCK_SUBABORT_PENDING:
    case TBLOCK_SUBRESTART:
    case TBLOCK_SUBABORT_RESTART:
        return 'E';
    }
    elog(FATAL, "invalid transaction block state: %s", BlockStateAsString(b));
    return 0;
}

TransactionId GetTopTransactionId(void)
{
    return TopTransactionStateData.xid;
}

TransactionId GetCurrentTransactionId(void)
{
    TransactionState s = CurrentTransactionState;
    if (!TransactionIdIsValid(s->xid))
        AssignSubTransactionId(s);
    return s->xid;
}

TransactionId GetCurrentTransactionIdIfAny(void)
{
    return CurrentTransactionState->xid;
}

SubTransactionId GetCurrentSubTransactionId(void)
{
    return CurrentTransactionState->subid;
}

CommandId GetCurrentCommandId(void)
{
    return currentCommandId;
}

TimestampTz GetCurrentTransactionStartTimestamp(void)
{
    return xactStartTimestamp;
}

int GetCurrentTransactionNestLevel(void)
{
    return CurrentTransactionState->nestlvl;
}

bool TransactionIdIsCurrentTransactionId(TransactionId xid)
{
    /* Rows made while the cluster was built are nobody's current work. */
    if (xid == BootstrapTransactionId)
        return false;
    for (TransactionState s = CurrentTransactionState; s != nullptr; s = s->parent) {
        if (s->state == TRANS_ABORT || !TransactionIdIsValid(s->xid))
            continue;
        if (s->xid == xid)
            return true;
        ListCell *cell;
        foreach (cell, s->children) {
            if (lfirst_oid(cell) == xid)
                return true;
        }
    }
    return false;
}

void CommandCounterIncrement(void)
{
    currentCommandId++;
    if (currentCommandId == FirstCommandId) {
        currentCommandId--;
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("cannot have more than 2^32-1 commands in a transaction")));
    }

    /* Scans under the transaction's snapshots see the earlier commands. */
    if (SerializableSnapshot != nullptr)
        SerializableSnapshot->curcid = currentCommandId;
    if (LatestSnapshot != nullptr)
        LatestSnapshot->curcid = currentCommandId;

    /* This process's caches see its own catalog changes. */
    CommandEndInvalidationMessages();
    AcceptInvalidationMessages();
}

/* ---- Callbacks ---- */

void RegisterXactCallback(XactCallback callback, void *arg)
{
    RegisterItem(&Xact_callbacks, callback, arg);
}

void UnregisterXactCallback(XactCallback callback, void *arg)
{
    UnregisterItem(&Xact_callbacks, callback, arg);
}

void RegisterSubXactCallback(SubXactCallback callback, void *arg)
{
    RegisterItem(&SubXact_callbacks, callback, arg);
}

void UnregisterSubXactCallback(SubXactCallback callback, void *arg)
{
    UnregisterItem(&SubXact_callbacks, callback, arg);
}
