/*
 * The relation cache: what resource owners and the transaction manager ask
 * of it.  Least version in relcache_stub.cpp until the cache exists.
 */
#ifndef ZQ_CATALOG_RELCACHE_H
#define ZQ_CATALOG_RELCACHE_H

#include "server/foundation/c.h"

typedef struct RelationData *Relation;

/* Gives back one reference (forgetting it from CurrentResourceOwner). */
void RelationClose(Relation relation);

/* End of a (sub)transaction: entries created in it are cleared or
 * discarded. */
void AtEOXact_RelationCache(bool isCommit);
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid,
                               SubTransactionId parentSubid);

#endif
