/*
 * The portal manager (see portal.h).
 *
 * Portals live in the process-local table "Portal hash", keyed by their
 * name cut to 63 characters; each portal record is allocated in
 * "PortalMemory" and owns a heap context, a resource owner (a child of the
 * creating transaction level's owner) and, for held cursors, a hold store in
 * its own context.
 *
 * Transaction rules.  A portal belongs to the (sub)transaction that created
 * it (createSubid) until that level ends: at subtransaction commit it passes
 * to the parent, at abort it loses its owner and its cleanup hook runs,
 * and cleanup after the abort drops it.  At top-level commit every portal of
 * the transaction is dropped except held cursors, which were converted
 * before (createSubid 0, no owner) and live on until closed.
 *
 * Invariants: an active portal is never dropped; a portal whose owner is
 * null holds no resources of its own (the transaction's release took them);
 * a portal with createSubid 0 belongs to no transaction.
 */
#include "server/process/portal.h"

#include <cstdio>
#include <cstring>

#include "server/commands/portalcmds.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"

namespace
{

constexpr int MAX_PORTALNAME_LEN = NAMEDATALEN;

/* One entry of the portal table: the key, then the portal. */
struct PortalHashEnt {
    char portalname[MAX_PORTALNAME_LEN];
    Portal portal;
};

DynaHashTable *PortalHashTable = nullptr;
MemoryContext PortalMemory = nullptr;

/* The name as a zero-padded table key, cut to 63 characters. */
void MakeKey(char *key, const char *name)
{
    memset(key, 0, MAX_PORTALNAME_LEN);
    strncpy(key, name, MAX_PORTALNAME_LEN - 1);
}

PortalHashEnt *Lookup(const char *name, DynaHashAction action, bool *found)
{
    char key[MAX_PORTALNAME_LEN];
    MakeKey(key, name);
    return static_cast<PortalHashEnt *>(hash_search(PortalHashTable, key, action, found));
}

/* Runs a portal's cleanup hook once. */
void RunCleanupHook(Portal portal)
{
    if (portal->cleanup != nullptr) {
        void (*cleanup)(Portal) = portal->cleanup;
        portal->cleanup = nullptr;
        cleanup(portal);
    }
}

/* Calls fn on each portal until it returns true (then the scan starts over,
 * because fn may have dropped other portals), or until the end. */
template <typename Fn> void ForEachPortalRestarting(Fn fn)
{
    DynaHashSeqStatus status;
    hash_seq_init(&status, PortalHashTable);
    PortalHashEnt *hentry;
    while ((hentry = static_cast<PortalHashEnt *>(hash_seq_search(&status))) != nullptr) {
        if (fn(hentry->portal))
            hash_seq_init(&status, PortalHashTable);
    }
}

/* Calls fn on every portal; fn must drop none. */
template <typename Fn> void ForEachPortal(Fn fn)
{
    DynaHashSeqStatus status;
    hash_seq_init(&status, PortalHashTable);
    PortalHashEnt *hentry;
    while ((hentry = static_cast<PortalHashEnt *>(hash_seq_search(&status))) != nullptr)
        fn(hentry->portal);
}

/* A held cursor: WITH HOLD, created in the current transaction, ready. */
bool IsHeldCursor(Portal portal)
{
    return (portal->cursorOptions & CURSOR_OPT_HOLD) &&
           portal->createSubid != InvalidSubTransactionId && portal->status == PortalReady;
}

} // namespace

void EnablePortalManager(void)
{
    Assert(PortalMemory == nullptr);
    PortalMemory =
        AllocSetContextCreate(TopMemoryContext, "PortalMemory", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);

    DynaHashParams ctl;
    memset(&ctl, 0, sizeof(ctl));
    ctl.keysize = MAX_PORTALNAME_LEN;
    ctl.entrysize = sizeof(PortalHashEnt);
    /* String keys: the table's default hashing, comparison and copying. */
    PortalHashTable = hash_create("Portal hash", 16, &ctl, HASHFLAG_ELEM);
}

Portal GetPortalByName(const char *name)
{
    if (name == nullptr)
        return nullptr;
    PortalHashEnt *hentry = Lookup(name, HASHACTION_FIND, nullptr);
    return hentry != nullptr ? hentry->portal : nullptr;
}

Portal CreatePortal(const char *name, bool allowDup, bool dupSilent)
{
    Assert(name != nullptr);

    Portal old = GetPortalByName(name);
    if (old != nullptr) {
        if (!allowDup)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_CURSOR),
                            errmsg("cursor \"%s\" already exists", name)));
        if (!dupSilent)
            ereport(WARNING, (errcode(ERRCODE_DUPLICATE_CURSOR),
                              errmsg("closing existing cursor \"%s\"", name)));
        PortalDrop(old, false);
    }

    Portal portal =
        static_cast<Portal>(MemoryContextAllocZero(PortalMemory, sizeof(PortalData)));
    portal->heap =
        AllocSetContextCreate(PortalMemory, "PortalHeapMemory", ALLOCSET_SMALL_MINSIZE,
                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    portal->resowner = ResourceOwnerCreate(CurTransactionResourceOwner, "Portal");
    portal->cleanup = PortalCleanup;
    portal->createSubid = GetCurrentSubTransactionId();
    portal->strategy = PortalMultiQuery;
    portal->cursorOptions = CURSOR_OPT_NO_SCROLL;
    portal->atStart = true;
    portal->atEnd = true;
    portal->status = PortalNew;

    bool found;
    PortalHashEnt *hentry = Lookup(name, HASHACTION_ENTER, &found);
    if (found)
        elog(ERROR, "duplicate portal name");
    hentry->portal = portal;
    portal->name = hentry->portalname;
    return portal;
}

Portal CreateNewPortal(void)
{
    static unsigned int unnamed_portal_count = 0;
    char portalname[MAX_PORTALNAME_LEN];

    /* Skip names a client has already taken for a cursor. */
    for (;;) {
        unnamed_portal_count++;
        snprintf(portalname, sizeof(portalname), "<unnamed portal %u>", unnamed_portal_count);
        if (GetPortalByName(portalname) == nullptr)
            break;
    }
    return CreatePortal(portalname, false, false);
}

void PortalDefineQuery(Portal portal, const char *sourceText, const char *commandTag,
                       List *parseTrees, List *planTrees, MemoryContext queryContext)
{
    Assert(portal->status == PortalNew);
    Assert(commandTag != nullptr || parseTrees == nullptr);
    portal->sourceText = sourceText;
    portal->commandTag = commandTag;
    portal->parseTrees = parseTrees;
    portal->planTrees = planTrees;
    portal->queryContext = queryContext;
}

void PortalCreateHoldStore(Portal portal)
{
    Assert(portal->holdContext == nullptr && portal->holdStore == nullptr);
    portal->holdContext = AllocSetContextCreate(PortalMemory, "PortalHoldContext",
                                                ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                                ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(portal->holdContext);
    /* Random access, kept across transactions. */
    portal->holdStore = tuplestore_begin_heap(true, true, work_mem);
    MemoryContextSwitchTo(oldcxt);
}

/* Gives back what the portal's owner (and its children) still hold and
 * deletes it. */
static void PortalReleaseOwner(Portal portal, bool isCommit)
{
    ResourceOwnerRelease(portal->resowner, ReleasePhaseBeforeLocks, isCommit, false);
    ResourceOwnerRelease(portal->resowner, ReleasePhaseLocks, isCommit, false);
    ResourceOwnerRelease(portal->resowner, ReleasePhaseAfterLocks, isCommit, false);
    ResourceOwnerDelete(portal->resowner);
}

void PortalDrop(Portal portal, bool isTopCommit)
{
    Assert(PortalIsValid(portal));
    if (portal->status == PortalActive)
        elog(ERROR, "cannot drop active portal");

    bool found;
    Lookup(portal->name, HASHACTION_REMOVE, &found);
    if (!found)
        elog(WARNING, "trying to delete portal name that does not exist");

    RunCleanupHook(portal);

    /* At a clean top-level commit the transaction's own release takes the
     * owner, a descendant of the transaction's owner. */
    if (portal->resowner != nullptr && (!isTopCommit || portal->status == PortalFailed))
        PortalReleaseOwner(portal, portal->status != PortalFailed);
    portal->resowner = nullptr;

    if (portal->holdStore != nullptr) {
        MemoryContext oldcxt = MemoryContextSwitchTo(portal->holdContext);
        tuplestore_end(portal->holdStore);
        MemoryContextSwitchTo(oldcxt);
        portal->holdStore = nullptr;
    }
    if (portal->holdContext != nullptr)
        MemoryContextDelete(portal->holdContext);

    MemoryContextDelete(portal->heap);
    pfree(portal);
}

void DropDependentPortals(MemoryContext queryContext)
{
    ForEachPortalRestarting([queryContext](Portal portal) {
        if (portal->queryContext != queryContext)
            return false;
        PortalDrop(portal, false);
        return true;
    });
}

bool PortalsDependOn(MemoryContext queryContext)
{
    bool found = false;
    ForEachPortal([&found, queryContext](Portal portal) {
        if (portal->queryContext == queryContext)
            found = true;
    });
    return found;
}

bool CommitHoldablePortals(void)
{
    bool result = false;
    ForEachPortal([&result](Portal portal) {
        if (!IsHeldCursor(portal))
            return;
        PortalCreateHoldStore(portal);
        PersistHoldablePortal(portal);
        /* The transaction releases what the cursor's owner holds; the
         * portal now belongs to no transaction. */
        portal->resowner = nullptr;
        portal->createSubid = InvalidSubTransactionId;
        result = true;
    });
    return result;
}

void PrepareHoldablePortals(void)
{
    ForEachPortal([](Portal portal) {
        if (IsHeldCursor(portal))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot PREPARE a transaction that has created a cursor WITH "
                                   "HOLD")));
    });
}

void AtCommit_Portals(void)
{
    ForEachPortalRestarting([](Portal portal) {
        /* Only a utility statement that runs several transactions can be
         * active at commit; its owner is about to go away. */
        if (portal->status == PortalActive) {
            portal->resowner = nullptr;
            return false;
        }
        if (portal->createSubid == InvalidSubTransactionId)
            return false; /* a held cursor of an earlier transaction */
        PortalDrop(portal, true);
        return true;
    });
}

void AtAbort_Portals(void)
{
    ForEachPortal([](Portal portal) {
        if (portal->status == PortalActive)
            portal->status = PortalFailed;
        if (portal->createSubid == InvalidSubTransactionId)
            return;
        /* The portal's memory may still be needed while the abort goes on:
         * only the hook runs now, and the abort releases the resources. */
        RunCleanupHook(portal);
        portal->resowner = nullptr;
    });
}

void AtCleanup_Portals(void)
{
    ForEachPortalRestarting([](Portal portal) {
        if (portal->createSubid == InvalidSubTransactionId)
            return false;
        PortalDrop(portal, false);
        return true;
    });
}

void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid,
                         ResourceOwner parentXactOwner)
{
    ForEachPortal([=](Portal portal) {
        if (portal->createSubid != mySubid)
            return;
        portal->createSubid = parentSubid;
        if (portal->resowner != nullptr)
            ResourceOwnerNewParent(portal->resowner, parentXactOwner);
    });
}

void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId, ResourceOwner)
{
    ForEachPortal([=](Portal portal) {
        if (portal->createSubid != mySubid)
            return;
        if (portal->status == PortalActive)
            portal->status = PortalFailed;
        RunCleanupHook(portal);
        portal->resowner = nullptr;
    });
}

void AtSubCleanup_Portals(SubTransactionId mySubid)
{
    ForEachPortalRestarting([=](Portal portal) {
        if (portal->createSubid != mySubid)
            return false;
        PortalDrop(portal, false);
        return true;
    });
}
