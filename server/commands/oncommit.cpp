/*
 * ON COMMIT actions of temporary tables.
 *
 * The backend keeps one singly linked list of entries, newest first, in
 * CacheMemoryContext so that entries outlive the transaction that made
 * them.  An entry records the subtransaction that created it and the one
 * that dropped its table (0 while the table lives); the end-of-transaction
 * hooks use them to forget entries of rolled-back creations and to revive
 * entries whose drop was rolled back.
 *
 * Invariants: only DELETE ROWS and DROP entries are stored; outside a
 * transaction every entry has both subtransaction ids 0.
 */
#include "server/commands/tablecmds.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/transam/xact.h"

namespace
{

struct CommitActionEntry {
    CommitActionEntry *next;
    Oid relid;
    OnCommitAction oncommit;
    SubTransactionId creating_subid;
    SubTransactionId deleting_subid;
};

CommitActionEntry *on_commits = nullptr;

/* Unlinks and frees every entry the predicate selects. */
template <typename Pred> void remove_entries(Pred doomed)
{
    CommitActionEntry **link = &on_commits;
    while (*link != nullptr) {
        CommitActionEntry *oc = *link;
        if (doomed(oc)) {
            *link = oc->next;
            pfree(oc);
        } else {
            link = &oc->next;
        }
    }
}

} // namespace

void register_on_commit_action(Oid relid, OnCommitAction action)
{
    if (action == ONCOMMIT_NOOP || action == ONCOMMIT_PRESERVE_ROWS)
        return;
    auto *oc = MemoryContextAlloc_object<CommitActionEntry>(CacheMemoryContext);
    oc->relid = relid;
    oc->oncommit = action;
    oc->creating_subid = GetCurrentSubTransactionId();
    oc->deleting_subid = InvalidSubTransactionId;
    oc->next = on_commits;
    on_commits = oc;
}

void remove_on_commit_action(Oid relid)
{
    for (CommitActionEntry *oc = on_commits; oc != nullptr; oc = oc->next) {
        if (oc->relid == relid) {
            oc->deleting_subid = GetCurrentSubTransactionId();
            break;
        }
    }
}

void PreCommit_on_commit_actions(void)
{
    List *oids_to_truncate = NIL;
    for (CommitActionEntry *oc = on_commits; oc != nullptr; oc = oc->next) {
        if (oc->deleting_subid != InvalidSubTransactionId)
            continue;
        switch (oc->oncommit) {
        case ONCOMMIT_DELETE_ROWS:
            oids_to_truncate = lappend_oid(oids_to_truncate, oc->relid);
            break;
        case ONCOMMIT_DROP: {
            ObjectAddress object{ZQ_CLASS_RELATION_ID, oc->relid, 0};
            /* Marks this entry deleted through remove_on_commit_action. */
            performDeletion(&object, DROP_CASCADE);
            Assert(oc->deleting_subid != InvalidSubTransactionId);
            break;
        }
        default:
            Assert(false);
        }
    }
    if (oids_to_truncate != NIL) {
        heap_truncate(oids_to_truncate);
        CommandCounterIncrement();
    }
}

void AtEOXact_on_commit_actions(bool isCommit)
{
    remove_entries([isCommit](CommitActionEntry *oc) {
        return isCommit ? oc->deleting_subid != InvalidSubTransactionId
                        : oc->creating_subid != InvalidSubTransactionId;
    });
    for (CommitActionEntry *oc = on_commits; oc != nullptr; oc = oc->next) {
        oc->creating_subid = InvalidSubTransactionId;
        oc->deleting_subid = InvalidSubTransactionId;
    }
}

void AtEOSubXact_on_commit_actions(bool isCommit, SubTransactionId mySubid,
                                   SubTransactionId parentSubid)
{
    if (!isCommit)
        remove_entries([mySubid](CommitActionEntry *oc) { return oc->creating_subid == mySubid; });
    for (CommitActionEntry *oc = on_commits; oc != nullptr; oc = oc->next) {
        if (oc->creating_subid == mySubid)
            oc->creating_subid = parentSubid;
        if (oc->deleting_subid == mySubid)
            oc->deleting_subid = isCommit ? parentSubid : InvalidSubTransactionId;
    }
}
