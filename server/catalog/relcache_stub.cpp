/*
 * Least version of the relation cache until it exists: callers fill in
 * relation records themselves; closing one drops the reference its holder
 * recorded, and nothing is cached that a transaction's end would clear.
 */
#include "server/catalog/relcache.h"

#include "server/catalog/rel.h"
#include "server/foundation/resowner.h"

void RelationClose(Relation relation)
{
    relation->refCount--;
    ResourceOwnerForgetRelationRef(CurrentResourceOwner, relation);
}

void AtEOXact_RelationCache(bool) {}

void AtEOSubXact_RelationCache(bool, SubTransactionId, SubTransactionId) {}
