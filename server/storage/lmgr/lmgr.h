/*
 * Lock tags: how the rest of the server uses the lock manager.  One pair of
 * acquire and release operations per kind of lockable object, each building
 * the LockTag for its kind, plus waiting for another transaction to end by
 * locking its id.
 *
 * Every operation uses the default lock method and transaction scope (not
 * session), and waits, except those named Conditional...; each release must
 * pass the same tag and mode as its acquisition.
 *
 * Kinds and their fields (unused fields are 0):
 *   relation       database (0 for a shared relation), relation
 *   extend         database, relation
 *   page           database, relation, block
 *   tuple          database, relation, block, line pointer number
 *   transactionid  transaction id
 *   object         database (0 for a shared object), class, object, sub-id
 *   userlock       user key 1, user key 2
 */
#ifndef ZQ_STORAGE_LMGR_LMGR_H
#define ZQ_STORAGE_LMGR_LMGR_H

#include "server/storage/itemptr.h"
#include "server/storage/lmgr/lock.h"

typedef enum LockTagType {
    LOCKTAG_RELATION = 0,
    LOCKTAG_RELATION_EXTEND = 1,
    LOCKTAG_PAGE = 2,
    LOCKTAG_TUPLE = 3,
    LOCKTAG_TRANSACTION = 4,
    LOCKTAG_OBJECT = 5,
    LOCKTAG_USERLOCK = 6
} LockTagType;

#define LOCKTAG_LAST_TYPE LOCKTAG_USERLOCK

extern const char *const LockTagTypeNames[];

/* The default lock method's id (1), set by InitLockTable. */
extern LockMethodId LockTableId;

static inline void SetLockTag(LockTag *tag, uint32 f1, uint32 f2, uint32 f3, uint16 f4,
                              LockTagType type)
{
    tag->locktag_field1 = f1;
    tag->locktag_field2 = f2;
    tag->locktag_field3 = f3;
    tag->locktag_field4 = f4;
    tag->locktag_type = uint8(type);
    tag->locktag_lockmethodid = 0;
}

/* What a relation lock needs of a relation until relation descriptors
 * carry it: its lock identity (database oid 0 for a shared relation) and
 * whether it is temporary (passed on as the temporary-object flag). */
typedef struct LockRelId {
    Oid relId;
    Oid dbId;
} LockRelId;

typedef struct LockInfoData {
    LockRelId lockRelId;
    bool isTemp;
} LockInfoData;

typedef LockInfoData *LockInfo;

/* Creates the default lock method and the user-lock method (shared-memory
 * initialisation). */
void InitLockTable(void);

/* Newly acquired relation locks process pending cache invalidations. */
void LockRelation(LockInfo relation, LockMode lockmode);
bool ConditionalLockRelation(LockInfo relation, LockMode lockmode);
void UnlockRelation(LockInfo relation, LockMode lockmode);
/* Session scope: survives commit (VACUUM). */
void LockRelationForSession(LockRelId *relid, bool istemprel, LockMode lockmode);
void UnlockRelationForSession(LockRelId *relid, LockMode lockmode);
/* Serialises adding blocks to a relation. */
void LockRelationForExtension(LockInfo relation, LockMode lockmode);
void UnlockRelationForExtension(LockInfo relation, LockMode lockmode);
void LockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode);
bool ConditionalLockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode);
void UnlockPage(LockInfo relation, BlockNumber blkno, LockMode lockmode);
/* Whether this process holds the page lock in the mode (for assertions). */
bool PageLockHeldByMe(LockInfo relation, BlockNumber blkno, LockMode lockmode);
void LockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode);
bool ConditionalLockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode);
void UnlockTuple(LockInfo relation, ItemPointer tid, LockMode lockmode);

/* ExclusiveLock on the own xid, taken when a (sub)transaction gets it. */
void XactLockTableInsert(TransactionId xid);
void XactLockTableDelete(TransactionId xid);
/* Waits for the transaction to end; one that ended without a status in the
 * commit log (a crash) is marked aborted. */
void XactLockTableWait(TransactionId xid);
bool ConditionalXactLockTableWait(TransactionId xid);

void LockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode);
void UnlockDatabaseObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode);
void LockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode);
void UnlockSharedObject(Oid classid, Oid objid, uint16 objsubid, LockMode lockmode);

#endif
