/*
 * Subtransactions and savepoints: the levels below the top-level
 * transaction (see xact.h and xact.cpp for the block states that drive
 * them).
 *
 * A level is pushed by SAVEPOINT (or BeginInternalSubTransaction) and
 * started by the CommitTransactionCommand that ends the command; it has its
 * own memory context (a child of its parent's), resource owner (a child of
 * its parent's) and subtransaction id, but a transaction id only when it
 * first needs one.  At commit its work, its id and its committed children
 * pass to the parent; at abort its locks and resources are given back and
 * it leaves the stack at cleanup.
 *
 * Invariants: a level's parent gets its transaction id before the level
 * does; subtransaction ids of one top-level transaction increase from 2 and
 * never wrap; savepoint names are found only within the current savepoint
 * level.
 */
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
#include "server/process/portal.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/process/lofuncs.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/transam/xact_internal.h"

namespace
{
void PopTransaction(void);
void PushTransaction(void);
} // namespace

using namespace zq_xact;

namespace
{

[[noreturn]] void NoSuchSavepoint(void)
{
    ereport(ERROR, (errcode(ERRCODE_S_E_INVALID_SPECIFICATION), errmsg("no such savepoint")));
    abort(); /* not reached */
}

/* The "savepoint_name" option of a statement (the last one if several). */
const char *SavepointNameOption(List *options)
{
    const char *name = nullptr;
    ListCell *cell;
    foreach (cell, options) {
        DefElem *elem = static_cast<DefElem *>(lfirst(cell));
        if (strcmp(elem->defname, "savepoint_name") == 0)
            name = strVal(elem->arg);
    }
    Assert(name != nullptr);
    return name;
}

/* The nearest level at or above the current one named name, within the
 * current savepoint level; "no such savepoint" otherwise. */
TransactionState FindSavepoint(const char *name)
{
    TransactionState s = CurrentTransactionState;
    TransactionState target = s;
    for (; target != nullptr; target = target->parent) {
        if (target->name != nullptr && strcmp(target->name, name) == 0)
            break;
    }
    if (target == nullptr || target->savepointLevel != s->savepointLevel)
        NoSuchSavepoint();
    return target;
}

void AtSubStart_Memory(void)
{
    TransactionState s = CurrentTransactionState;
    Assert(CurTransactionContext != nullptr);
    CurTransactionContext = AllocSetContextCreate(
        CurTransactionContext, "CurTransactionContext", ALLOCSET_DEFAULT_MINSIZE,
        ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    s->context = CurTransactionContext;
}

void AtSubStart_ResourceOwner(void)
{
    TransactionState s = CurrentTransactionState;
    Assert(s->parent != nullptr);
    s->owner = ResourceOwnerCreate(s->parent->owner, "SubTransaction");
    CurTransactionResourceOwner = s->owner;
    CurrentResourceOwner = s->owner;
}

/* Owners and context back to the parent's; the level's owner goes. */
void AtSubEnd_ResourceOwner(TransactionState s)
{
    CurrentResourceOwner = s->parent->owner;
    CurTransactionResourceOwner = s->parent->owner;
    if (s->owner != nullptr)
        ResourceOwnerDelete(s->owner);
    s->owner = nullptr;
}

/* A new level, named name (copied) when not null. */
void PushNamedLevel(const char *name)
{
    PushTransaction();
    if (name != nullptr)
        CurrentTransactionState->name = MemoryContextStrdup(TopTransactionContext, name);
}

/* The level leaves the stack: back in the parent's context, the level's
 * own context deleted (unless keepData and it holds something, when it
 * stays as a child of the parent's until the parent ends). */
void LeaveLevel(TransactionState s, bool keepData)
{
    CurTransactionContext = s->parent->context;
    MemoryContextSwitchTo(CurTransactionContext);
    if (s->context != nullptr && !(keepData && !MemoryContextIsEmpty(s->context)))
        MemoryContextDelete(s->context);
    s->context = nullptr;
    s->state = TRANS_DEFAULT;
    PopTransaction();
}

/* The three release phases of the level's owner, with the module hooks
 * that belong between them at commit. */
void ReleaseSubCommitResources(TransactionState s)
{
    ResourceOwnerRelease(s->owner, ReleasePhaseBeforeLocks, true, false);
    AtEOSubXact_RelationCache(true, s->subid, s->parent->subid);
    AtEOSubXact_Inval(true);
    AtSubCommit_smgr();

    /* Waiters on the subtransaction now wait for its parent. */
    CurrentResourceOwner = s->owner;
    if (TransactionIdIsValid(s->xid))
        XactLockTableDelete(s->xid);
    ResourceOwnerRelease(s->owner, ReleasePhaseLocks, true, false);
    ResourceOwnerRelease(s->owner, ReleasePhaseAfterLocks, true, false);
}

/* The level hooks after the release. */
void AtEOSubXact_AfterRelease(bool isCommit, TransactionState s)
{
    AtEOXact_GUC(isCommit, true);
    AtEOSubXact_SPI(isCommit, s->subid);
    AtEOSubXact_on_commit_actions(isCommit, s->subid, s->parent->subid);
    AtEOSubXact_Namespace(isCommit, s->subid, s->parent->subid);
    AtEOSubXact_Files(isCommit, s->subid, s->parent->subid);
}

void AbortSubTransactionSteps(void)
{
    TransactionState s = CurrentTransactionState;

    LWLockReleaseAll();
    AbortBufferIO();
    UnlockBuffers();
    LockWaitCancel();

    MemoryContextSwitchTo(TopTransactionContext);
    CurrentResourceOwner = s->owner;

    /* Failed after its start completed: the modules know the level. */
    if (s->owner != nullptr) {
        SubTransactionId parentSubid = s->parent->subid;
        AfterTriggerEndSubXact(false);
        AtSubAbort_Portals(s->subid, parentSubid, s->parent->owner);
        AtEOSubXact_LargeObject(false, s->subid, parentSubid);
        AtSubAbort_Notify();
        AtEOSubXact_UpdateFlatFiles(false, s->subid, parentSubid);

        if (TransactionIdIsValid(s->xid))
            RecordSubTransactionAbort();
        s->children = NIL;

        CallSubXactCallbacks(SUBXACT_CB_ABORT, s->subid, parentSubid);

        ResourceOwnerRelease(s->owner, ReleasePhaseBeforeLocks, false, false);
        AtEOSubXact_RelationCache(false, s->subid, parentSubid);
        AtEOSubXact_Inval(false);
        AtSubAbort_smgr();
        ResourceOwnerRelease(s->owner, ReleasePhaseLocks, false, false);
        ResourceOwnerRelease(s->owner, ReleasePhaseAfterLocks, false, false);
        AtEOSubXact_AfterRelease(false, s);
    }

    SetUserId(s->currentUser);
    XactReadOnly = s->prevReadOnly;
}

} // namespace

/* ---- Level machinery ---- */

namespace
{

void PushTransaction(void)
{
    TransactionState p = CurrentTransactionState;
    Oid currentUser = GetUserId();

    TransactionState s = static_cast<TransactionState>(
        MemoryContextAllocZero(TopTransactionContext, sizeof(TransactionStateData)));

    currentSubTransactionId += 1;
    if (currentSubTransactionId == InvalidSubTransactionId) {
        currentSubTransactionId -= 1;
        pfree(s);
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("cannot have more than 2^32-1 subtransactions in a transaction")));
    }

    s->xid = InvalidTransactionId;
    s->subid = currentSubTransactionId;
    s->parent = p;
    s->nestlvl = p->nestlvl + 1;
    s->savepointLevel = p->savepointLevel;
    s->state = TRANS_DEFAULT;
    s->blockState = TBLOCK_SUBBEGIN;
    s->currentUser = currentUser;
    s->prevReadOnly = XactReadOnly;

    CurrentTransactionState = s;
}

void PopTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->state != TRANS_DEFAULT)
        elog(WARNING, "PopTransaction while in %s state", TransStateAsString(s->state));
    if (s->parent == nullptr)
        elog(FATAL, "PopTransaction with no parent");

    CurrentTransactionState = s->parent;
    CurTransactionContext = s->parent->context;
    MemoryContextSwitchTo(CurTransactionContext);
    CurTransactionResourceOwner = s->parent->owner;
    CurrentResourceOwner = s->parent->owner;

    if (s->name != nullptr)
        pfree(s->name);
    pfree(s);
}

} // namespace

void AssignSubTransactionId(TransactionState s)
{
    Assert(s->parent != nullptr);
    Assert(s->state == TRANS_INPROGRESS);

    /* Parents get their ids first. */
    if (!TransactionIdIsValid(s->parent->xid))
        AssignSubTransactionId(s->parent);

    s->xid = GetNewTransactionId(true);
    SubTransSetParent(s->xid, s->parent->xid);

    /* The lock on the id belongs to the subtransaction's owner. */
    ResourceOwner currentOwner = CurrentResourceOwner;
    ZQ_TRY();
    {
        CurrentResourceOwner = s->owner;
        XactLockTableInsert(s->xid);
    }
    ZQ_CATCH();
    {
        CurrentResourceOwner = currentOwner;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurrentResourceOwner = currentOwner;
}

void StartSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->state != TRANS_DEFAULT)
        elog(WARNING, "StartSubTransaction while in %s state", TransStateAsString(s->state));

    s->state = TRANS_START;
    AtSubStart_Memory();
    AtSubStart_ResourceOwner();
    AtSubStart_Inval();
    AtSubStart_Notify();
    AfterTriggerBeginSubXact();

    s->state = TRANS_INPROGRESS;
    CallSubXactCallbacks(SUBXACT_CB_START, s->subid, s->parent->subid);
    ShowTransactionState("StartSubTransaction");
}

void CommitSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    ShowTransactionState("CommitSubTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "CommitSubTransaction while in %s state", TransStateAsString(s->state));

    s->state = TRANS_COMMIT;
    /* The parent sees the work. */
    CommandCounterIncrement();

    if (TransactionIdIsValid(s->xid)) {
        RecordSubTransactionCommit();
        MemoryContext old = MemoryContextSwitchTo(TopTransactionContext);
        s->parent->children = lappend_oid(s->parent->children, s->xid);
        s->parent->children = list_concat(s->parent->children, s->children);
        s->children = NIL;
        MemoryContextSwitchTo(old);
    }

    SubTransactionId parentSubid = s->parent->subid;
    AfterTriggerEndSubXact(true);
    AtSubCommit_Portals(s->subid, parentSubid, s->parent->owner);
    AtEOSubXact_LargeObject(true, s->subid, parentSubid);
    AtSubCommit_Notify();
    AtEOSubXact_UpdateFlatFiles(true, s->subid, parentSubid);
    CallSubXactCallbacks(SUBXACT_CB_COMMIT, s->subid, parentSubid);

    ReleaseSubCommitResources(s);
    AtEOSubXact_AfterRelease(true, s);

    XactReadOnly = s->prevReadOnly;
    AtSubEnd_ResourceOwner(s);

    /* A context that holds data stays until the parent ends. */
    LeaveLevel(s, true);
}

void AbortSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    ShowTransactionState("AbortSubTransaction");
    if (s->state != TRANS_INPROGRESS)
        elog(WARNING, "AbortSubTransaction while in %s state", TransStateAsString(s->state));

    HOLD_INTERRUPTS();
    s->state = TRANS_ABORT;
    RunWithoutCatchPoint(AbortSubTransactionSteps);
    RESUME_INTERRUPTS();
}

void CleanupSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;

    ShowTransactionState("CleanupSubTransaction");
    if (s->state != TRANS_ABORT)
        elog(WARNING, "CleanupSubTransaction while in %s state", TransStateAsString(s->state));

    AtSubCleanup_Portals(s->subid);
    AtSubEnd_ResourceOwner(s);
    LeaveLevel(s, false);
}

/* ---- Savepoint commands ---- */

void DefineSavepoint(char *name)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_INPROGRESS:
    case TBLOCK_SUBINPROGRESS:
        PushNamedLevel(name);
        break;
    default:
        UnexpectedBlockState(FATAL, "DefineSavepoint", s->blockState);
    }
}

void ReleaseSavepoint(List *options)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_INPROGRESS:
        NoSuchSavepoint();
    case TBLOCK_SUBINPROGRESS:
        break;
    default:
        UnexpectedBlockState(FATAL, "ReleaseSavepoint", s->blockState);
    }

    TransactionState target = FindSavepoint(SavepointNameOption(options));
    /* Committed innermost first by the end of the command. */
    for (TransactionState x = s;; x = x->parent) {
        Assert(x->blockState == TBLOCK_SUBINPROGRESS);
        x->blockState = TBLOCK_SUBEND;
        if (x == target)
            break;
    }
}

void RollbackToSavepoint(List *options)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_INPROGRESS:
    case TBLOCK_ABORT:
        NoSuchSavepoint();
    case TBLOCK_SUBINPROGRESS:
    case TBLOCK_SUBABORT:
        break;
    default:
        UnexpectedBlockState(FATAL, "RollbackToSavepoint", s->blockState);
    }

    TransactionState target = FindSavepoint(SavepointNameOption(options));

    /* The levels inside the target are aborted and removed... */
    for (TransactionState x = s; x != target; x = x->parent) {
        if (x->blockState == TBLOCK_SUBINPROGRESS)
            x->blockState = TBLOCK_SUBABORT_PENDING;
        else if (x->blockState == TBLOCK_SUBABORT)
            x->blockState = TBLOCK_SUBABORT_END;
        else
            UnexpectedBlockState(FATAL, "RollbackToSavepoint", x->blockState);
    }
    /* ...and the target itself starts again empty. */
    if (target->blockState == TBLOCK_SUBINPROGRESS)
        target->blockState = TBLOCK_SUBRESTART;
    else if (target->blockState == TBLOCK_SUBABORT)
        target->blockState = TBLOCK_SUBABORT_RESTART;
    else
        UnexpectedBlockState(FATAL, "RollbackToSavepoint", target->blockState);
}

void BeginInternalSubTransaction(char *name)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_STARTED:
    case TBLOCK_INPROGRESS:
    case TBLOCK_SUBINPROGRESS:
        PushNamedLevel(name);
        break;
    default:
        UnexpectedBlockState(FATAL, "BeginInternalSubTransaction", s->blockState);
    }
    /* Starts the level, then switches to its context. */
    CommitTransactionCommand();
    StartTransactionCommand();
}

void ReleaseCurrentSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    if (s->blockState != TBLOCK_SUBINPROGRESS)
        UnexpectedBlockState(ERROR, "ReleaseCurrentSubTransaction", s->blockState);
    MemoryContextSwitchTo(CurTransactionContext);
    CommitSubTransaction();
}

void RollbackAndReleaseCurrentSubTransaction(void)
{
    TransactionState s = CurrentTransactionState;
    switch (s->blockState) {
    case TBLOCK_SUBINPROGRESS:
        AbortSubTransaction();
        break;
    case TBLOCK_SUBABORT:
        break;
    default:
        UnexpectedBlockState(FATAL, "RollbackAndReleaseCurrentSubTransaction", s->blockState);
    }
    CleanupSubTransaction();
}
