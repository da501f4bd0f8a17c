/*
 * Resource owners (see resowner.h).
 *
 * Each owner keeps one growable array per kind of resource (buffer pins,
 * catalog cache rows, catalog cache lists, relation references), allocated
 * in TopMemoryContext so that recording never allocates from a context a
 * transaction may reset.  A resource acquired twice is recorded twice.
 * Resources are recorded at the end and forgotten by searching from the end,
 * so the usual pattern (give back what was taken last) costs constant time;
 * a forgotten entry's successors move down one place, keeping their order.
 *
 * Invariants: an owner is linked into exactly one sibling list (its
 * parent's) or is a root; an owner is deleted only when it and its
 * descendants hold nothing; releasing a phase visits children before the
 * parent and gives back resources newest first, each release forgetting the
 * newest record, so the release loops end when the counts reach zero.
 */
#include "server/foundation/resowner.h"

#include "server/access/gist/gist.h"
#include "server/access/hash/hash.h"
#include "server/access/rtree/rtree.h"
#include "server/catalog/catcache.h"
#include "server/catalog/rel.h"
#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"

namespace
{
void PrintRelCacheLeakWarning(Relation rel);
} // namespace

namespace
{

/* The records of one kind of resource. */
template <typename T> struct ResourceArray {
    int count;
    T *items;     /* in TopMemoryContext, allocated on first use */
    int capacity; /* entries allocated */
};

constexpr int InitialCapacity = 16;

template <typename T> void Enlarge(ResourceArray<T> *arr)
{
    if (arr->count < arr->capacity)
        return;
    if (arr->items == nullptr) {
        arr->items = MemoryContextAlloc_array<T>(TopMemoryContext, InitialCapacity);
        arr->capacity = InitialCapacity;
    } else {
        int newcap = arr->capacity * 2;
        arr->items = repalloc_array(arr->items, Size(newcap));
        arr->capacity = newcap;
    }
}

template <typename T> void Remember(ResourceArray<T> *arr, T item)
{
    /* The caller made room first, so that recording cannot fail. */
    Assert(arr->count < arr->capacity);
    arr->items[arr->count++] = item;
}

/* Removes the newest record of item; false when there is none. */
template <typename T> bool Forget(ResourceArray<T> *arr, T item)
{
    for (int i = arr->count - 1; i >= 0; i--) {
        if (arr->items[i] == item) {
            for (int j = i; j < arr->count - 1; j++)
                arr->items[j] = arr->items[j + 1];
            arr->count--;
            return true;
        }
    }
    return false;
}

template <typename T> T Newest(const ResourceArray<T> *arr)
{
    Assert(arr->count > 0);
    return arr->items[arr->count - 1];
}

template <typename T> void FreeArray(ResourceArray<T> *arr)
{
    if (arr->items != nullptr)
        pfree(arr->items);
}

} // namespace

typedef struct ResourceOwnerData {
    ResourceOwner parent;
    ResourceOwner firstchild;
    ResourceOwner nextchild; /* next sibling */
    const char *name;        /* constant string, not copied */
    ResourceArray<Buffer> buffers;
    ResourceArray<HeapTuple> catrefs;
    ResourceArray<CatCacheList *> catlistrefs;
    ResourceArray<Relation> relrefs;
} ResourceOwnerData;

ResourceOwner CurrentResourceOwner = nullptr;
ResourceOwner CurTransactionResourceOwner = nullptr;
ResourceOwner TopTransactionResourceOwner = nullptr;

namespace
{

/* The registered release callbacks, newest first. */
struct ReleaseCallbackItem {
    ReleaseCallbackItem *next;
    ResourceReleaseCallback callback;
    void *arg;
};

ReleaseCallbackItem *release_callbacks = nullptr;

void ReleaseBeforeLocks(ResourceOwner owner, bool isCommit)
{
    while (owner->buffers.count > 0) {
        Buffer buffer = Newest(&owner->buffers);
        if (isCommit)
            PrintBufferLeakWarning(buffer);
        ReleaseBuffer(buffer); /* forgets it */
    }
    while (owner->relrefs.count > 0) {
        Relation rel = Newest(&owner->relrefs);
        if (isCommit)
            PrintRelCacheLeakWarning(rel);
        RelationClose(rel); /* forgets it */
    }
}

void ReleaseLocks(ResourceOwner owner, bool isCommit, bool isTopLevel)
{
    if (isTopLevel) {
        /* Every lock of the process goes at once; portal owners released at
         * top level hold none of their own. */
        if (owner == TopTransactionResourceOwner)
            ProcReleaseLocks(isCommit);
    } else if (isCommit) {
        LockReassignCurrentOwner(); /* to the parent owner */
    } else {
        LockReleaseCurrentOwner();
    }
}

void ReleaseAfterLocks(ResourceOwner owner, bool isCommit)
{
    while (owner->catrefs.count > 0) {
        HeapTuple tuple = Newest(&owner->catrefs);
        if (isCommit)
            PrintCatCacheLeakWarning(tuple);
        ReleaseCatCache(tuple); /* forgets it */
    }
    while (owner->catlistrefs.count > 0) {
        CatCacheList *list = Newest(&owner->catlistrefs);
        if (isCommit)
            PrintCatCacheListLeakWarning(list);
        ReleaseCatCacheList(list); /* forgets it */
    }
    /* Index scans the index methods registered for this owner. */
    ReleaseResources_gist();
    ReleaseResources_hash();
    ReleaseResources_rtree();
}

void ReleaseInternal(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit,
                     bool isTopLevel)
{
    for (ResourceOwner child = owner->firstchild; child != nullptr; child = child->nextchild)
        ReleaseInternal(child, phase, isCommit, isTopLevel);

    /* The other modules' release functions forget from the current owner. */
    ResourceOwner save = CurrentResourceOwner;
    CurrentResourceOwner = owner;

    switch (phase) {
    case ReleasePhaseBeforeLocks:
        ReleaseBeforeLocks(owner, isCommit);
        break;
    case ReleasePhaseLocks:
        ReleaseLocks(owner, isCommit, isTopLevel);
        break;
    case ReleasePhaseAfterLocks:
        ReleaseAfterLocks(owner, isCommit);
        break;
    }

    for (ReleaseCallbackItem *item = release_callbacks; item != nullptr; item = item->next)
        item->callback(phase, isCommit, isTopLevel, item->arg);

    CurrentResourceOwner = save;
}

void Unlink(ResourceOwner owner)
{
    if (owner->parent == nullptr)
        return;
    ResourceOwner *link = &owner->parent->firstchild;
    while (*link != owner) {
        Assert(*link != nullptr);
        link = &(*link)->nextchild;
    }
    *link = owner->nextchild;
    owner->parent = nullptr;
    owner->nextchild = nullptr;
}

void LinkUnder(ResourceOwner owner, ResourceOwner parent)
{
    Assert(owner->parent == nullptr);
    if (parent == nullptr)
        return;
    owner->parent = parent;
    owner->nextchild = parent->firstchild;
    parent->firstchild = owner;
}

} // namespace

ResourceOwner ResourceOwnerCreate(ResourceOwner parent, const char *name)
{
    ResourceOwner owner = static_cast<ResourceOwner>(
        MemoryContextAllocZero(TopMemoryContext, sizeof(ResourceOwnerData)));
    owner->name = name;
    LinkUnder(owner, parent);
    return owner;
}

void ResourceOwnerRelease(ResourceOwner owner, ResourceReleasePhase phase, bool isCommit,
                          bool isTopLevel)
{
    ResourceOwner save = CurrentResourceOwner;
    ZQ_TRY();
    {
        ReleaseInternal(owner, phase, isCommit, isTopLevel);
    }
    ZQ_CATCH();
    {
        CurrentResourceOwner = save;
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    CurrentResourceOwner = save;
}

void ResourceOwnerDelete(ResourceOwner owner)
{
    /* Nothing may be held any more, and the owner must not be current. */
    Assert(owner != CurrentResourceOwner);
    Assert(owner->buffers.count == 0 && owner->catrefs.count == 0 &&
           owner->catlistrefs.count == 0 && owner->relrefs.count == 0);

    while (owner->firstchild != nullptr)
        ResourceOwnerDelete(owner->firstchild);
    Unlink(owner);

    FreeArray(&owner->buffers);
    FreeArray(&owner->catrefs);
    FreeArray(&owner->catlistrefs);
    FreeArray(&owner->relrefs);
    pfree(owner);
}

ResourceOwner ResourceOwnerGetParent(ResourceOwner owner)
{
    return owner->parent;
}

const char *ResourceOwnerGetName(ResourceOwner owner)
{
    return owner->name;
}

void ResourceOwnerNewParent(ResourceOwner owner, ResourceOwner newparent)
{
    Unlink(owner);
    LinkUnder(owner, newparent);
}

void RegisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    auto *item = MemoryContextAlloc_object<ReleaseCallbackItem>(TopMemoryContext);
    item->callback = callback;
    item->arg = arg;
    item->next = release_callbacks;
    release_callbacks = item;
}

void UnregisterResourceReleaseCallback(ResourceReleaseCallback callback, void *arg)
{
    ReleaseCallbackItem **link = &release_callbacks;
    for (; *link != nullptr; link = &(*link)->next) {
        ReleaseCallbackItem *item = *link;
        if (item->callback == callback && item->arg == arg) {
            *link = item->next;
            pfree(item);
            return;
        }
    }
}

/* ---- Buffer pins ---- */

void ResourceOwnerEnlargeBuffers(ResourceOwner owner)
{
    if (owner != nullptr)
        Enlarge(&owner->buffers);
}

void ResourceOwnerRememberBuffer(ResourceOwner owner, Buffer buffer)
{
    if (owner != nullptr)
        Remember(&owner->buffers, buffer);
}

void ResourceOwnerForgetBuffer(ResourceOwner owner, Buffer buffer)
{
    if (owner != nullptr && !Forget(&owner->buffers, buffer))
        elog(ERROR, "buffer %d is not owned by resource owner %s", buffer, owner->name);
}

/* ---- Catalog cache references ---- */

void ResourceOwnerEnlargeCatCacheRefs(ResourceOwner owner)
{
    Enlarge(&owner->catrefs);
}

void ResourceOwnerRememberCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    Remember(&owner->catrefs, tuple);
}

void ResourceOwnerForgetCatCacheRef(ResourceOwner owner, HeapTuple tuple)
{
    if (!Forget(&owner->catrefs, tuple))
        elog(ERROR, "catcache reference %p is not owned by resource owner %s",
             static_cast<void *>(tuple), owner->name);
}

void ResourceOwnerEnlargeCatCacheListRefs(ResourceOwner owner)
{
    Enlarge(&owner->catlistrefs);
}

void ResourceOwnerRememberCatCacheListRef(ResourceOwner owner, CatCacheList *list)
{
    Remember(&owner->catlistrefs, list);
}

void ResourceOwnerForgetCatCacheListRef(ResourceOwner owner, CatCacheList *list)
{
    if (!Forget(&owner->catlistrefs, list))
        elog(ERROR, "catcache list reference %p is not owned by resource owner %s",
             static_cast<void *>(list), owner->name);
}

/* ---- Relation cache references ---- */

void ResourceOwnerEnlargeRelationRefs(ResourceOwner owner)
{
    Enlarge(&owner->relrefs);
}

void ResourceOwnerRememberRelationRef(ResourceOwner owner, Relation rel)
{
    Remember(&owner->relrefs, rel);
}

void ResourceOwnerForgetRelationRef(ResourceOwner owner, Relation rel)
{
    if (!Forget(&owner->relrefs, rel))
        elog(ERROR, "relcache reference %s is not owned by resource owner %s",
             RelationGetRelationName(rel), owner->name);
}

namespace
{

/* WARNING "relcache reference leak: relation \"%s\" not closed". */
void PrintRelCacheLeakWarning(Relation rel)
{
    elog(WARNING, "relcache reference leak: relation \"%s\" not closed",
         RelationGetRelationName(rel));
}

} // namespace
