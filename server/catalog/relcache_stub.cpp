/*
 * Least version of the relation cache until the catalog caches exist: the
 * records of relations created in this process (RelationBuildLocalRelation)
 * in a process-local table in CacheMemoryContext, kept for the life of the
 * process.  Nothing is read from the catalogs, nothing is invalidated, and
 * references are counted but not recorded in resource owners.
 */
#include "server/catalog/relcache.h"

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"
#include "server/types/name.h"

// Keeps descriptors of relations built in this process in a hash table from OID to record.
// RelationBuildLocalRelation creates the table on first use, fills a record and enters it;
// RelationIdGetRelation later finds it by OID. Both hand the caller a counted reference, which
// RelationClose gives back. Closing only lowers the count: a record whose count reaches zero stays
// in the table and can be found again.
DynaHashTable *RelationIdCache = nullptr;

/* The bootstrap superuser, owner of relations built here. */
static const Oid BOOTSTRAP_SUPERUSER_ID = 10;

// Run once, by the first RelationBuildLocalRelation; until then the null table pointer means that
// no relation is known.
static void init_relation_cache(void)
{
    // The context is shared with other caches and may already exist; replacing it would lose the
    // pointer to what they allocated there.
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext =
            AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    DynaHashParams ctl = {};
    ctl.keysize = sizeof(Oid);
    ctl.entrysize = sizeof(RelationIdCacheEnt);
    ctl.hash = oid_hash;
    ctl.hcxt = CacheMemoryContext;
    RelationIdCache = hash_create("Relcache by OID", 400, &ctl,
                                  HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
}

// Returns null, not an error, for an OID that was not built here. A non-null result carries one
// reference that the caller must give back with RelationClose.
Relation RelationIdGetRelation(Oid relationId)
{
    if (RelationIdCache == nullptr)
        return nullptr;
    auto *entry = (RelationIdCacheEnt *)hash_search(RelationIdCache, &relationId,
                                                    HASHACTION_FIND, nullptr);
    if (entry == nullptr)
        return nullptr;
    RelationIncrementReferenceCount(entry->reldesc);
    return entry->reldesc;
}

void RelationIncrementReferenceCount(Relation rel)
{
    rel->refCount++;
}

void RelationDecrementReferenceCount(Relation rel)
{
    Assert(rel->refCount > 0);
    rel->refCount--;
}

void RelationClose(Relation relation)
{
    RelationDecrementReferenceCount(relation);
}

/* The descriptor's columns for relation relid, with their not-null flags
 * and, when one is not null, a constraint part saying so. */
static TupleDesc local_descriptor(TupleDesc tupDesc, Oid relid)
{
    // Allocates in the current context, so the caller must already have switched to
    // CacheMemoryContext for the descriptor to live as long as its relation.
    TupleDesc desc = CreateTupleDescCopy(tupDesc);
    bool has_not_null = false;
    for (int i = 0; i < desc->natts; i++) {
        // The flag is taken from the source descriptor again, so the result does not depend on
        // whether the copy carries constraints over.
        desc->attrs[i]->attnotnull = tupDesc->attrs[i]->attnotnull;
        has_not_null |= tupDesc->attrs[i]->attnotnull;
        desc->attrs[i]->attrelid = relid;
    }
    if (has_not_null) {
        desc->constr = (TupleConstr *)palloc0(sizeof(TupleConstr));
        desc->constr->has_not_null = true;
    }
    return desc;
}

static bool is_nailed_catalog(Oid relid)
{
    return relid == ZQ_TYPE_RELATION_ID || relid == ZQ_ATTRIBUTE_RELATION_ID ||
           relid == ZQ_PROC_RELATION_ID || relid == ZQ_CLASS_RELATION_ID;
}

// Builds the record in memory only and returns it with one reference for the caller. The OID
// serves as file node number too, so relNode and relfilenode both equal relid.
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid reltablespace, bool shared_relation)
{
    if (RelationIdCache == nullptr)
        init_relation_cache();
    // The record, its class row and its descriptor must all outlive the caller's context, since
    // the table keeps pointing at them.
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);

    auto *rel = (Relation)palloc0(sizeof(RelationData));
    rel->targetBlock = InvalidBlockNumber;
    rel->smgr = nullptr;
    rel->isNailed = is_nailed_catalog(relid);
    // A nailed catalog starts with a reference of its own. With the caller's added at the end it
    // has 2, and RelationClose brings it to 1, while an ordinary relation goes from 1 to 0.
    rel->refCount = rel->isNailed ? 1 : 0;
    rel->createSubid = GetCurrentSubTransactionId();
    rel->isTemp = false;
    rel->tupleDesc = local_descriptor(tupDesc, relid);

    rel->classRow = (FormData_zq_class *)palloc0(sizeof(FormData_zq_class));
    namestrcpy(&rel->classRow->relname, relname);
    rel->classRow->relnamespace = relnamespace;
    rel->classRow->relkind = 'u';
    rel->classRow->relhasoids = tupDesc->tdhasoid;
    rel->classRow->relnatts = (int16)tupDesc->natts;
    rel->classRow->reltype = InvalidOid;
    rel->classRow->relowner = BOOTSTRAP_SUPERUSER_ID;
    rel->classRow->relisshared = shared_relation;
    rel->classRow->relfilenode = relid;
    rel->classRow->reltablespace = reltablespace;

    rel->relId = relid;
    rel->lockInfo.lockRelId.relId = relid;
    // A shared relation belongs to no single database, so its lock identity and file node carry
    // database 0 and come out the same from every database.
    rel->lockInfo.lockRelId.dbId = shared_relation ? InvalidOid : MyDatabaseId;
    rel->lockInfo.isTemp = rel->isTemp;
    // The class row keeps a zero tablespace as given, but the file node needs a real one, so zero
    // becomes the database's default here.
    rel->node.spcNode = OidIsValid(reltablespace) ? reltablespace : MyDatabaseTableSpace;
    rel->node.dbNode = shared_relation ? InvalidOid : MyDatabaseId;
    rel->node.relNode = relid;

    // Entering an OID that is already present yields the existing entry, whose pointer then moves
    // to the new record.
    auto *entry = (RelationIdCacheEnt *)hash_search(RelationIdCache, &relid, HASHACTION_ENTER,
                                                    nullptr);
    entry->reldesc = rel;
    MemoryContextSwitchTo(oldcxt);

    RelationIncrementReferenceCount(rel);
    return rel;
}

void AtEOXact_RelationCache(bool) {}

void AtEOSubXact_RelationCache(bool, SubTransactionId, SubTransactionId) {}
