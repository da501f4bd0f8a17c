/*
 * Resource owners: holders of the short-lived resources (buffer pins,
 * catalog cache and relation cache references, heavyweight locks) of a
 * transaction, a subtransaction or a portal.
 *
 * Owners form a tree mirroring the nesting of transactions, subtransactions
 * and portals.  Whoever acquires a resource makes room in
 * CurrentResourceOwner first (Enlarge, which may fail), then records it
 * (Remember, which cannot fail) and forgets it when giving it back (Forget).
 * The lock manager keeps its own per-owner records and is only told, at
 * release, to move or drop the current owner's locks.
 *
 * At transaction end ResourceOwnerRelease gives back whatever a subtree of
 * owners still holds, in three phases whose order matters: pins and
 * relation references before the locks, the locks, then catalog cache
 * references after them.  Anything still held at commit is a leak and is
 * reported with a WARNING before it is released.
 */
#ifndef ZQ_FOUNDATION_RESOWNER_H
#define ZQ_FOUNDATION_RESOWNER_H

#include "server/foundation/c.h"
#include "server/storage/buffer/buf.h"

typedef struct ResourceOwnerData *ResourceOwner;
typedef struct RelationData *Relation;
typedef struct HeapTupleData *HeapTuple;
struct CatCacheList;

/* Where new resources are recorded; may be null outside transactions,
 * which only buffer pins tolerate. */
extern ResourceOwner CurrentResourceOwner;
/* Maintained by the transaction code: the innermost level's owner and the
 * top-level transaction's owner. */
extern ResourceOwner CurTransactionResourceOwner;
extern ResourceOwner TopTransactionResourceOwner;

typedef enum ResourceReleasePhase {
    ReleasePhaseBeforeLocks = 0,
    ReleasePhaseLocks = 1,
    ReleasePhaseAfterLocks = 2
} ResourceReleasePhase;

/* Called at every phase of every release, newest registration first. */
typedef void (*ResourceReleaseCallback)(ResourceReleasePhase phase, bool isCommit, bool isTopLevel,
                                        void *arg);

/* A new owner, the first child of parent (a root when parent is null);
 * name is a constant string, not copied. */
ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name);
/* Releases one phase for the owner and all its descendants (deepest
 * first); CurrentResourceOwner is unchanged afterwards, also on error. */
void ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit,
                          bool isTopLevel);
/* Deletes the owner and its descendants, which must hold nothing. */
void ResourceOwnerDelete(ResourceOwner owner);
ResourceOwner ResourceOwnerGetParent(ResourceOwner owner);
/* Moves the owner under newparent (a root when null). */
void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent);
const char *ResourceOwnerGetName(ResourceOwner owner);

void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);
void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg);

/* Buffer pins; a null owner is accepted and nothing is recorded. */
void ResourceOwnerEnlargeBuffers(ResourceOwner owner);
void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer);
void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer);

/* References to catalog cache rows and lists. */
void ResourceOwnerEnlargeCatCacheRefs(ResourceOwner owner);
void ResourceOwnerRememberCatCacheRef(ResourceOwner owner, HeapTuple tuple);
void ResourceOwnerForgetCatCacheRef(ResourceOwner owner, HeapTuple tuple);
void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner);
void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCacheList *list);
void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCacheList *list);

/* References to relation cache entries. */
void ResourceOwnerEnlargeRelationRefs(ResourceOwner owner);
void ResourceOwnerRememberRelationRef(ResourceOwner owner, Relation rel);
void ResourceOwnerForgetRelationRef(ResourceOwner owner, Relation rel);

#endif
