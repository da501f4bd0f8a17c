/*
 * The per-process registry of open hash scans.  A bucket split must not
 * run under a scan of this backend (its own bucket lock does not conflict
 * with itself), and neither may VACUUM's bulk delete; both look here.
 * Entries live in TopMemoryContext, so a reset of the context current at
 * begin scan cannot leave the list pointing at freed memory; scans that
 * are never ended are forgotten when their resource owner is released.
 */
#include "server/access/hash/hash_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/resowner.h"

namespace
{

struct HashScanEntry {
    IndexScanDescriptor scan;
    ResourceOwner owner;
    HashScanEntry *next;
};

HashScanEntry *HashScans = nullptr;

} // namespace

void _hash_regscan(IndexScanDescriptor scan)
{
    auto *entry = MemoryContextAlloc_object<HashScanEntry>(TopMemoryContext);
    entry->scan = scan;
    entry->owner = CurrentResourceOwner;
    entry->next = HashScans;
    HashScans = entry;
}

void _hash_dropscan(IndexScanDescriptor scan)
{
    for (HashScanEntry **link = &HashScans; *link != nullptr; link = &(*link)->next) {
        if ((*link)->scan == scan) {
            HashScanEntry *entry = *link;
            *link = entry->next;
            pfree(entry);
            return;
        }
    }
    elog(ERROR, "hash scan list trashed; can't find 0x%p", (void *)scan);
}

bool _hash_has_active_scan(Relation rel, uint32 bucket)
{
    Oid relid = RelationGetRelid(rel);
    for (HashScanEntry *entry = HashScans; entry != nullptr; entry = entry->next) {
        auto *so = static_cast<HashScanState *>(entry->scan->opaque);
        if (RelationGetRelid(entry->scan->indexRelation) == relid && so != nullptr &&
            so->bucket_set && so->bucket == bucket)
            return true;
    }
    return false;
}

void ReleaseResources_hash(void)
{
    for (HashScanEntry **link = &HashScans; *link != nullptr;) {
        HashScanEntry *entry = *link;
        if (entry->owner == CurrentResourceOwner) {
            *link = entry->next;
            pfree(entry);
        } else {
            link = &entry->next;
        }
    }
}
