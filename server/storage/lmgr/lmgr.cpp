/*
 * Lock tags (see lmgr.h): the tag builders and acquire/release pairs of
 * every lockable kind, transaction waits, and the report texts of tags.
 *
 * A relation lock newly acquired (not already held by the transaction)
 * processes pending cache invalidations, so that whatever the caller reads
 * about the relation afterwards is current.
 */
#include "server/storage/lmgr/lmgr.h"

#include "server/catalog/inval.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/procarray.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"

// Turns requests on relations, pages, tuples, database objects and transaction ids into calls on
// the lock manager. An operation fills a LockTag on its own stack and hands it, with LockTableId,
// to LockAcquire or LockRelease, mostly through lock_waiting, lock_conditional and unlock.
// InitLockTable has to run first, since it sets LockTableId. Transaction waits are built from the
// same pieces: the running transaction keeps an ExclusiveLock on its id, and wait_for_transaction
// asks for a conflicting ShareLock. DescribeLockTag reads the tags back into text. The names in
// this array are indexed by LockTagType, so their order must follow that enum.
const char *const LockTagTypeNames[] = {"relation",      "extend", "page",    "tuple",
                                        "transactionid", "object", "userlock"};

LockMethodId LockTableId = INVALID_LOCKMETHOD;

namespace
{

// Serves both relation and extension locks: the fields are the same and the type alone differs. As
// the type is part of the hashed tag, relation 900 has two separate LockObjects, and an extension
// lock never conflicts with an ordinary lock on the relation.
void SetRelationTag(LockTag *tag, const LockRelId *relid, LockTagType type)
{
    SetLockTag(tag, relid->dbId, relid->relId, 0, 0, type);
}

// The line pointer number goes into the 16-bit fourth field. Tuple (12,3) of relation 900 in
// database 5 becomes the fields 5, 900, 12, 3.
void SetTupleTag(LockTag *tag, const LockInfoData *relation, const ItemPointerData *tid)
{
    SetLockTag(tag, relation->lockRelId.dbId, relation->lockRelId.relId,
               ItemPointerGetBlockNumber(tid), ItemPointerGetOffsetNumber(tid), LOCKTAG_TUPLE);
}

// The xid takes the first field, where the other kinds here put a database, so sessions in
// different databases build the same tag for the same transaction.
void SetTransactionTag(LockTag *tag, TransactionId xid)
{
    SetLockTag(tag, xid, 0, 0, 0, LOCKTAG_TRANSACTION);
}

// The result is dropped because newly granted and already held mean the same to these callers. A
// deadlock does not return here: it is raised as an ERROR inside LockAcquire.
void lock_waiting(LockTag *tag, bool isTemp, LockMode lockmode)
{
    (void)LockAcquire(LockTableId, tag, isTemp, lockmode, false, false);
}

// A lock already held counts as success and adds one more hold, so a true result needs its own
// release.
bool lock_conditional(LockTag *tag, bool isTemp, LockMode lockmode)
{
    return LockAcquire(LockTableId, tag, isTemp, lockmode, false, true) != LOCKACQUIRE_NOT_AVAIL;
}

// Releasing something not held gives a WARNING from LockRelease and nothing more, because the
// result is ignored.
void unlock(LockTag *tag, LockMode lockmode)
{
    (void)LockRelease(LockTableId, tag, lockmode, false);
}

/* After waiting on xid's lock: the id to wait on next, or 0 when the
 * transaction has ended.  A subtransaction that ended while its parent runs
 * on leads to the parent. */
TransactionId next_xid_to_wait_for(TransactionId xid)
{
    // This test has to come after the lock was granted; asked earlier, it would say nothing about
    // whether the wait is over.
    if (!TransactionIdIsInProgress(xid))
        return InvalidTransactionId;
    TransactionId parent = SubTransGetParent(xid);
    /* Still running with no parent recorded: the lock was let go just
     * before the id was cleared; wait on it again. */
    return TransactionIdIsValid(parent) ? parent : xid;
}

/*
 * Waits for xid's transaction to end by taking and dropping a ShareLock on
 * its id (the transaction holds the ExclusiveLock); with dontWait, false as
 * soon as that would wait.  One that ended without an outcome in the commit
 * log crashed: it is recorded as aborted.
 */
bool wait_for_transaction(TransactionId xid, bool dontWait)
{
    // Climbs from a subtransaction to its parents. If 105 has let go of its lock but is still in
    // progress under parent 100, the next round waits on 100; once 100 has ended, the loop stops
    // with xid equal to 100.
    for (;;) {
        Assert(TransactionIdIsValid(xid));
        // A process's own holds never conflict with its requests, so the ShareLock on its own id
        // would be granted at once and the loop would go round without ever waiting.
        Assert(!TransactionIdEquals(xid, GetTopTransactionId()));
        LockTag tag;
        SetTransactionTag(&tag, xid);
        if (dontWait) {
            if (!lock_conditional(&tag, false, ShareLock))
                return false;
        } else {
            lock_waiting(&tag, false, ShareLock);
        }
        // The grant itself is the news that the holder let go, so the lock is dropped before the
        // status is looked at.
        unlock(&tag, ShareLock);
        TransactionId next = next_xid_to_wait_for(xid);
        if (!TransactionIdIsValid(next))
            break;
        xid = next;
    }
    // xid is now the last id waited on, which may be an ancestor of the one passed in.
    if (!TransactionIdDidCommit(xid) && !TransactionIdDidAbort(xid))
        TransactionIdAbort(xid);
    return true;
}

} // namespace

// The order matters: LockMethodTableRename copies the slot that LockMethodTableInit filled.
// Setting NumLockMethods to 1 first gives the default method id 1 and the user-lock method id 2,
// also when this runs again.
void InitLockTable(void)
{
    /* Id 0 is never used. */
    NumLockMethods = 1;
    // AccessExclusiveLock is passed as the number of modes: modes count from 1, so the highest
    // one, 8, is also the count.
    LockTableId = LockMethodTableInit("LockTable", LockConflicts, AccessExclusiveLock);
    if (!LockMethodIsValid(LockTableId))
        elog(ERROR, "could not initialize lock table");
    if (!LockMethodIsValid(LockMethodTableRename(LockTableId)))
        elog(ERROR, "could not rename user lock table");
}

// Invalidations are read after the grant, not before: the transaction waited for may have sent
// them while this process slept.
void LockRelation(LockInfo relation, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, &relation->lockRelId, LOCKTAG_RELATION);
    if (LockAcquire(LockTableId, &tag, relation->isTemp, lockmode, false, false) !=
        LOCKACQUIRE_ALREADY_HELD)
        AcceptInvalidationMessages();
}

bool ConditionalLockRelation(LockInfo relation, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, &relation->lockRelId, LOCKTAG_RELATION);
    LockAcquireResult res = LockAcquire(LockTableId, &tag, relation->isTemp, lockmode, false, true);
    // Tested first, because a refusal also differs from LOCKACQUIRE_ALREADY_HELD and would
    // otherwise go on to process invalidations.
    if (res == LOCKACQUIRE_NOT_AVAIL)
        return false;
    if (res != LOCKACQUIRE_ALREADY_HELD)
        AcceptInvalidationMessages();
    return true;
}

void UnlockRelation(LockInfo relation, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, &relation->lockRelId, LOCKTAG_RELATION);
    unlock(&tag, lockmode);
}

// The hold is counted under a null owner, which is why a LockReleaseAll without allLocks leaves it
// in place. Unlike LockRelation, this does not process invalidations.
void LockRelationForSession(LockRelId *relid, bool istemprel, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, relid, LOCKTAG_RELATION);
    (void)LockAcquire(LockTableId, &tag, istemprel, lockmode, true, false);
}

// Must be the partner of LockRelationForSession: with the session flag LockRelease looks for the
// null owner's entry, while UnlockRelation would look for the current resource owner's.
void UnlockRelationForSession(LockRelId *relid, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, relid, LOCKTAG_RELATION);
    (void)LockRelease(LockTableId, &tag, lockmode, true);
}

void LockRelationForExtension(LockInfo relation, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, &relation->lockRelId, LOCKTAG_RELATION_EXTEND);
    lock_waiting(&tag, relation->isTemp, lockmode);
}

void UnlockRelationForExtension(LockInfo relation, LockMode lockmode)
{
    LockTag tag;
    SetRelationTag(&tag, &relation->lockRelId, LOCKTAG_RELATION_EXTEND);
    unlock(&tag, lockmode);
}

void LockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, relation->lockRelId.dbId, relation->lockRelId.relId, blkno, 0, LOCKTAG_PAGE);
    lock_waiting(&tag, relation->isTemp, lockmode);
}

bool ConditionalLockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, relation->lockRelId.dbId, relation->lockRelId.relId, blkno, 0, LOCKTAG_PAGE);
    return lock_conditional(&tag, relation->isTemp, lockmode);
}

void UnlockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, relation->lockRelId.dbId, relation->lockRelId.relId, blkno, 0, LOCKTAG_PAGE);
    unlock(&tag, lockmode);
}

// Answers for exactly this mode; a stronger mode held on the page does not count.
bool PageLockHeldByMe(LockInfo relation, BlockNumber blkno, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, relation->lockRelId.dbId, relation->lockRelId.relId, blkno, 0, LOCKTAG_PAGE);
    return LockHeldByMe(LockTableId, &tag, lockmode);
}

void LockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag;
    SetTupleTag(&tag, relation, tid);
    lock_waiting(&tag, relation->isTemp, lockmode);
}

bool ConditionalLockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag;
    SetTupleTag(&tag, relation, tid);
    return lock_conditional(&tag, relation->isTemp, lockmode);
}

void UnlockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode)
{
    LockTag tag;
    SetTupleTag(&tag, relation, tid);
    unlock(&tag, lockmode);
}

// ExclusiveLock conflicts with the ShareLock that waiters ask for, while ShareLocks do not
// conflict with each other, so several waiters can go ahead together once this is released.
void XactLockTableInsert(TransactionId xid)
{
    LockTag tag;
    SetTransactionTag(&tag, xid);
    lock_waiting(&tag, false, ExclusiveLock);
}

void XactLockTableDelete(TransactionId xid)
{
    LockTag tag;
    SetTransactionTag(&tag, xid);
    unlock(&tag, ExclusiveLock);
}

void XactLockTableWait(TransactionId xid)
{
    (void)wait_for_transaction(xid, false);
}

// False means that the transaction, or an ancestor reached on the way up, still holds its lock.
bool ConditionalXactLockTableWait(TransactionId xid)
{
    return wait_for_transaction(xid, true);
}

// The current database is part of the tag, so object 40 of class 7 locked from two databases gives
// two independent locks.
void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, MyDatabaseId, classid, objid, objsubid, LOCKTAG_OBJECT);
    lock_waiting(&tag, false, lockmode);
}

void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, MyDatabaseId, classid, objid, objsubid, LOCKTAG_OBJECT);
    unlock(&tag, lockmode);
}

// InvalidOid in place of the database gives sessions in all databases the same tag, so they do
// conflict.
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, InvalidOid, classid, objid, objsubid, LOCKTAG_OBJECT);
    lock_waiting(&tag, false, lockmode);
}

void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode)
{
    LockTag tag;
    SetLockTag(&tag, InvalidOid, classid, objid, objsubid, LOCKTAG_OBJECT);
    unlock(&tag, lockmode);
}

// Prints the bare numbers of the tag without reading a catalog. The text runs from the innermost
// part outwards, so it uses the fields in reverse: 5, 900, 12, 3 prints as "tuple (12,3) of
// relation 900 of database 5".
void DescribeLockTag(StringInfo buf, const LockTag *tag)
{
    switch (LockTagType(tag->locktag_type)) {
    case LOCKTAG_RELATION:
        appendStringInfo(buf, "relation %u of database %u", tag->locktag_field2,
                         tag->locktag_field1);
        break;
    case LOCKTAG_RELATION_EXTEND:
        appendStringInfo(buf, "extension of relation %u of database %u", tag->locktag_field2,
                         tag->locktag_field1);
        break;
    case LOCKTAG_PAGE:
        appendStringInfo(buf, "page %u of relation %u of database %u", tag->locktag_field3,
                         tag->locktag_field2, tag->locktag_field1);
        break;
    case LOCKTAG_TUPLE:
        appendStringInfo(buf, "tuple (%u,%u) of relation %u of database %u", tag->locktag_field3,
                         unsigned(tag->locktag_field4), tag->locktag_field2, tag->locktag_field1);
        break;
    case LOCKTAG_TRANSACTION:
        appendStringInfo(buf, "transaction %u", tag->locktag_field1);
        break;
    case LOCKTAG_OBJECT:
        appendStringInfo(buf, "object %u of class %u of database %u", tag->locktag_field3,
                         tag->locktag_field2, tag->locktag_field1);
        break;
    case LOCKTAG_USERLOCK:
        appendStringInfo(buf, "user lock [%u,%u]", tag->locktag_field1, tag->locktag_field2);
        break;
    default:
        appendStringInfo(buf, "unrecognized locktag type %d", int(tag->locktag_type));
        break;
    }
}
